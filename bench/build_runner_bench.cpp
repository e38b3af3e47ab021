// The build runner's cost over a plain read: a stand-in "cargo" writes 200,000 lines, half
// on each stream, as fast as the pipes take them. run_cargo (readers, line splitting, UTF-8
// decoding, trimming, the shared list and one event per line) is measured against reading the
// same output through plain pipes (run_captured). After the runs the ratio is printed, and a
// run whose lines were lost or reordered within a stream fails. A third benchmark measures how
// long a running build takes to end after cancel_build (the wait loop tests the flag every
// 200 ms, so the mean should lie near 100 ms and no run above about 200 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/build.h"
#include "commands/build_runner.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerStream = 100000;

// Counts events and drops them, so the page side is not what gets measured. Each reader
// thread counts on its own and adds its count when it ends, so the two readers do not
// contend for one counter (which would measure this handle rather than the runner).
class CountingHandle : public platform::AppHandle {
 public:
  types::Status emit(std::string_view, std::string payload) override {
    thread_local struct Local {
      long n = 0;
      std::atomic<long>* total = nullptr;
      ~Local() {
        if (total) total->fetch_add(n);
      }
    } local;
    local.total = &count;
    ++local.n;
    benchmark::DoNotOptimize(payload.data());
    return types::ok_status();
  }
  types::Result<fs::path> app_data_dir() const override { return fs::path("."); }
  std::atomic<long> count{0};
};

// Lines shaped like the build tool's: "<tag> <index> ..." with a carriage return on some.
std::string stream_text(char tag) {
  std::string s;
  char buf[160];
  for (int i = 0; i < kLinesPerStream; ++i) {
    const int n = std::snprintf(
        buf, sizeof buf,
        "%c %06d    Compiling crate-%d v0.%d.3 (registry+https://example.test/index)%s\n", tag, i,
        i % 977, i % 13, i % 7 == 0 ? "  \r" : "");
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

struct Setup {
  testsupport::TempDir dir;
  fs::path project = dir.path() / "builder" / "bench_tool";
  fs::path hanging = dir.path() / "builder" / "bench_hang";  // a build that runs until stopped
  std::string path_value;
  Setup() {
    fs::create_directories(project);
    fs::create_directories(hanging);
    testsupport::write_file(dir.path() / "out.txt", stream_text('o'));
    testsupport::write_file(dir.path() / "err.txt", stream_text('e'));
    const fs::path bin = dir.path() / "bin";
    testsupport::write_file(bin / "cargo",
                            "#!/bin/sh\n"
                            "if [ \"$(basename \"$PWD\")\" = bench_hang ]; then\n"
                            "  echo started\n"
                            "  while :; do sleep 0.01 </dev/null >/dev/null 2>&1; done\n"
                            "fi\n"
                            "cat '" +
                                (dir.path() / "out.txt").string() +
                                "' &\n"
                                "cat '" +
                                (dir.path() / "err.txt").string() +
                                "' >&2\n"
                                "wait\nexit 1\n");
    fs::permissions(bin / "cargo", fs::perms::owner_all);
    path_value = bin.string() + ":/usr/bin:/bin";
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Both streams complete, each in its own order.
bool lines_intact(const std::vector<std::string>& logs) {
  if (logs.size() != 2u * kLinesPerStream) return false;
  int next_o = 0, next_e = 0;
  for (const auto& l : logs) {
    if (l.size() < 9 || l.back() == '\r' || l.back() == ' ') return false;
    const int index = std::stoi(l.substr(2, 6));
    int& next = l[0] == 'o' ? next_o : next_e;
    if (index != next) return false;
    ++next;
  }
  return next_o == kLinesPerStream && next_e == kLinesPerStream;
}

void BM_RunCargo(benchmark::State& state) {
  testsupport::ScopedEnv path("PATH", setup().path_value.c_str());
  commands::build::CANCEL_FLAG.store(false);
  auto app = std::make_shared<CountingHandle>();
  app->count = 0;
  platform::AppHandlePtr handle = app;
  for (auto _ : state) {
    auto out = std::make_unique<commands::build::BuildOutput>(
        commands::build::run_cargo(handle, setup().project, "bench_tool"));
    // Checking the lines and freeing them is the caller's work, after the job.
    state.PauseTiming();
    const bool intact = lines_intact(out->logs);
    const long events = app->count.exchange(0);
    out.reset();
    state.ResumeTiming();
    if (!intact) {
      state.SkipWithError("lines lost or reordered");
      break;
    }
    if (events != 2L * kLinesPerStream) {
      state.SkipWithError("an event per line expected");
      break;
    }
  }
  state.counters["lines"] =
      benchmark::Counter(2.0 * kLinesPerStream * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PlainPipeRead(benchmark::State& state) {
  testsupport::ScopedEnv path("PATH", setup().path_value.c_str());
  platform::SpawnOptions options;
  options.cwd = setup().project;
  for (auto _ : state) {
    auto run = platform::run_captured("cargo", {"build", "--release"}, options);
    if (!run || run->out.size() + run->err.size() < 2u * kLinesPerStream) {
      state.SkipWithError("plain read failed");
      break;
    }
    benchmark::DoNotOptimize(run->out.data());
  }
  state.counters["lines"] =
      benchmark::Counter(2.0 * kLinesPerStream * state.iterations(), benchmark::Counter::kIsRate);
}

// Notes the first event, so the benchmark knows the build is running.
class StartedHandle : public platform::AppHandle {
 public:
  types::Status emit(std::string_view, std::string) override {
    started = true;
    return types::ok_status();
  }
  types::Result<fs::path> app_data_dir() const override { return fs::path("."); }
  std::atomic<bool> started{false};
};

void BM_CancelToEnd(benchmark::State& state) {
  testsupport::ScopedEnv path("PATH", setup().path_value.c_str());
  double worst = 0;
  for (auto _ : state) {
    commands::build::CANCEL_FLAG.store(false);
    auto app = std::make_shared<StartedHandle>();
    commands::build::BuildOutput result;
    std::thread job(
        [&] { result = commands::build::run_cargo(app, setup().hanging, "bench_hang"); });
    while (!app->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A random moment within the wait loop's period, as a user's click would be.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 200));
    const auto t0 = std::chrono::steady_clock::now();
    commands::build::cancel_build();
    job.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    worst = std::max(worst, s);
    if (!result.canceled || result.logs != std::vector<std::string>{"started"}) {
      state.SkipWithError("not canceled as expected");
      break;
    }
  }
  commands::build::CANCEL_FLAG.store(false);
  state.counters["worst_ms"] = worst * 1000;
}

BENCHMARK(BM_RunCargo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainPipeRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CancelToEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto runner = reporter.times.find("BM_RunCargo/min_time:2.000/real_time");
  const auto plain = reporter.times.find("BM_PlainPipeRead/min_time:2.000/real_time");
  if (runner != reporter.times.end() && plain != reporter.times.end()) {
    const double ratio = runner->second / plain->second;
    std::printf("run_cargo / plain pipe read = %.2f (goal: at most 2.00)\n", ratio);
  } else {
    for (const auto& [name, t] : reporter.times) std::printf("%s: %.3f ms\n", name.c_str(), t);
  }
  benchmark::Shutdown();
  return 0;
}
