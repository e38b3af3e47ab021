// Reading and writing a project file of about 1 MiB: our strict reader and pretty writer
// against nlohmann::json's parse and dump(2) of the same text. After the runs the ratios
// (ours / nlohmann; below 1 means ours is faster) are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/projects.h"
#include "lib/core/app_state.h"
#include "temp_dir.h"
#include "types/records.h"

namespace {

// A generated tool as the AI answers it: one page with style and script, a few hundred lines.
std::string tool_page(int n) {
  // The markup mixes umlauts, double quotes and line breaks, so the text to be read and written is
  // not plain ASCII and needs escaping inside a JSON string.
  std::string s =
      "<!doctype html>\n<html lang=\"de\">\n<head>\n  <meta charset=\"utf-8\">\n"
      "  <title>Werkzeug " +
      std::to_string(n) +
      "</title>\n  <style>\n"
      "    :root { --bg: #101418; --fg: #e8eef3; --accent: #4fa3ff; }\n"
      "    body { margin: 0; font: 15px/1.5 system-ui, sans-serif; background: var(--bg); }\n"
      "    .card { padding: 16px 20px; border-radius: 12px; box-shadow: 0 2px 8px #0006; }\n"
      "    button:hover { filter: brightness(1.1); }\n  </style>\n</head>\n<body>\n"
      "  <main class=\"card\">\n    <h1>Zähler für Aufgaben – Übersicht</h1>\n"
      "    <p id=\"status\">Bereit.</p>\n    <ul id=\"list\"></ul>\n"
      "    <button id=\"add\">Hinzufügen</button>\n  </main>\n  <script>\n";
  for (int i = 0; i < 40; ++i) {
    // Step numbers stay distinct between pages because i stays below 100: page 3 gets step300 to
    // step339, page 4 starts at step400.
    std::string k = std::to_string(n * 100 + i);
    // Each function adds quotes, a real tab and a backslash, characters that JSON must escape, so
    // the escaping work is spread through the whole page.
    s += "    function step" + k +
         "(state) {\n"
         "      const items = JSON.parse(localStorage.getItem(\"items\") || \"[]\");\n"
         "      if (items.length > " +
         k +
         ") { items.splice(0, 1); }\n"
         "      items.push({ id: \"" +
         k +
         "\", text: `Eintrag ${items.length}`, done: false });\n"
         "      localStorage.setItem(\"items\", JSON.stringify(items));\n"
         "      document.getElementById('status').textContent = 'Gespeichert: ' + items.length;\n"
         "      return state + " +
         k + ";\t// tab\\backslash\n    }\n";
  }
  s += "  </script>\n</body>\n</html>\n";
  return s;
}

// Builds the project in memory by adding one generation per round until its pretty-printed text
// reaches 1 MiB.
types::Project big_project() {
  types::Project p{"proj_1718000000000_x1y2z3",
                   "Aufgaben-Zähler",
                   "Ein kleines Werkzeug",
                   "aufgaben",
                   "0.1.0",
                   "\U0001F9EE",
                   1718000000000,
                   1718000999999,
                   {},
                   {},
                   {}};
  std::size_t size = 0;
  // The size is tested before each round and starts at 0, so at least one generation exists when
  // the loop ends, and the text passes 1 MiB by no more than the last round's additions.
  for (int n = 0; size < (1u << 20); ++n) {
    types::GenerationParams params{"openai-fast", 0.7, 1500, static_cast<std::uint32_t>(n)};
    std::string id = "gen_" + std::to_string(1718000000000 + n);
    std::vector<types::GeneratedFile> files = {
        {"dist/index.html", tool_page(n)}, {"README.md", "# Werkzeug\n\nStart: `index.html`\n"}};
    p.generations.push_back({id, "Baue einen Zähler für Aufgaben Nr. " + std::to_string(n), "auto",
                             params, files, 1718000000000 + n, "success", std::nullopt});
    // Every fourth generation, starting with n = 0, also gets a snapshot: n = 0, 4, 8 and so on.
    // The snapshot repeats the file list, so these rounds add its text twice.
    if (n % 4 == 0) {
      // This must follow the push above, since back() is read as the generation just added.
      p.history.push_back({id, p.name, 1718000000500 + n, p.generations.back().prompt, files,
                           p.app_name, p.version});
    }
    // Serializes the whole project again each round. That is slow but exact, and it happens only
    // while the data is built.
    size = types::to_pretty(p).size();
  }
  // front() is valid here because the loop above ran at least once.
  p.current_generation_id = p.generations.front().id;
  return p;
}

// Built on the first call and then shared, so the write benchmark and the text below rest on the
// same data.
const types::Project& project() {
  static const types::Project p = big_project();
  return p;
}

// The one text that both parsers read; its first call also builds the project.
const std::string& project_text() {
  static const std::string text = types::to_pretty(project());
  return text;
}

void BM_ReadProject(benchmark::State& state) {
  // Fetched before the loop, so building the text never falls into the timed part.
  const std::string& text = project_text();
  for (auto _ : state) {
    auto r = types::read_project(text);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Both read benchmarks count the same input bytes, so their throughput figures compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadProject)->Unit(benchmark::kMicrosecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = project_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);

void BM_WritePretty(benchmark::State& state) {
  const types::Project& p = project();
  // Keeps the length of the last output; the project does not change, so one length stands for all
  // iterations.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = types::to_pretty(p);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDump2(benchmark::State& state) {
  // Parsed once outside the loop, so only the dump is timed.
  const nlohmann::json j = nlohmann::json::parse(project_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = j.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump2)->Unit(benchmark::kMicrosecond);

// ---- list_projects over 300 stored projects of about 100 KiB each ----

// A projects folder made once for every run of the case, removed at exit.
struct StoredProjects {
  testsupport::TempDir base;
  // Must stay declared after base: members are initialized in declaration order, and this one
  // reads base.path().
  lib::AppState state = lib::AppState::under(base.path());
  // Sum of the pretty-printed sizes, used for the throughput and the mean size per project.
  std::int64_t bytes = 0;

  StoredProjects() {
    for (int i = 0; i < 300; ++i) {
      // The updated time uses (i * 7919) % 300. As 7919 leaves 119 modulo 300, which shares no
      // factor with 300, all 300 offsets differ: i = 1, 2, 3 give 119, 238, 57.
      types::Project p{"proj_" + std::to_string(1718000000000 + i) + "_bench",
                       "Projekt " + std::to_string(i),
                       "Ein Werkzeug",
                       "tool",
                       "1.0.0",
                       "\U0001F9F0",
                       1718000000000 + i,
                       // scattered times, so the sort has work to do
                       1718000000000 + (i * 7919) % 300,
                       {},
                       {},
                       {}};
      std::string readme = "# Werkzeug\n";
      while (readme.size() < 1000) readme += "Eine Zeile Beschreibung mit Umlauten: äöü.\n";
      for (int g = 0; g < 3; ++g) {
        // i * 3 + g gives every generation in the store its own page number, from 0 to 899.
        std::vector<types::GeneratedFile> files = {{"dist/index.html", tool_page(i * 3 + g)},
                                                   {"README.md", readme}};
        std::string id = "gen_" + std::to_string(i) + "_" + std::to_string(g);
        p.generations.push_back({id,
                                 "Baue einen Zähler",
                                 "auto",
                                 {"openai-fast", 0.7, 1500, 42},
                                 files,
                                 p.created_at + g,
                                 "success",
                                 std::nullopt});
        // Only g = 0 and g = 1 get a snapshot, so a project holds five file lists: three in
        // generations and two in history.
        if (g < 2) {
          p.history.push_back(
              {id, p.name, p.created_at + g, "Baue einen Zähler", files, p.app_name, p.version});
        }
      }
      p.current_generation_id = p.generations.front().id;
      // The benchmark expects exactly 300 projects, so a failed save ends the process instead of
      // leaving a smaller store to be measured.
      if (!commands::projects::save_project(state, p).ok()) std::abort();
      bytes += static_cast<std::int64_t>(types::to_pretty(p).size());
    }
  }
};

void BM_ListProjects_300(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the 300 projects from being written again, and its setup runs before the timed
  // loop.
  static const StoredProjects stored;
  for (auto _ : state) {
    auto listed = commands::projects::list_projects(stored.state);
    // The size is read only when the listing succeeded, and error() below only when it failed.
    if (!listed.ok() || listed->size() != 300) {
      state.SkipWithError(listed.ok() ? "wrong number of projects" : listed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(state.iterations() * stored.bytes);
  state.counters["KiB_per_project"] = static_cast<double>(stored.bytes) / 300 / 1024;
}
BENCHMARK(BM_ListProjects_300)->Unit(benchmark::kMillisecond);

// Keeps the mean time of every run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the mean stands for the benchmark; otherwise its one run.
    for (const Run& run : runs) {
      // The run name carries no aggregate suffix, so single runs and their mean share one key.
      std::string name = run.run_name.str();
      // Of the aggregates only the mean is taken; a single run counts only while no mean is known.
      // With three repetitions of 10, 12 and 11 us, each overwrites the last, then the mean of 11
      // replaces them, and median and deviation are passed over.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "mean" : !means_.count(name)) {
        times_[name] = run.GetAdjustedRealTime();
        if (run.run_type == Run::RT_Aggregate) means_.insert(name);
      }
    }
    // The base class still prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratio(const char* what, const char* ours, const char* theirs) const {
    auto a = times_.find(ours), b = times_.find(theirs);
    // Prints nothing when either benchmark did not run, for example under a filter, or when the
    // divisor is not positive. Times of 800 us and 1000 us give 0.800.
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    // The "us" label holds because the compared benchmarks are registered with kMicrosecond, the
    // unit the stored times are in.
    std::printf("%s: ours / nlohmann = %.3f (%.0f us vs %.0f us)\n", what, a->second / b->second,
                a->second, b->second);
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> means_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is reported and ends
  // the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // These calls also build the shared project and its text before any benchmark starts.
  std::printf("project text: %zu bytes, %zu generations, %zu snapshots\n", project_text().size(),
              project().generations.size(), project().history.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names are map keys and must match the registered run names exactly; an option that adds a
  // suffix to the name would make the lookup fail and the line vanish.
  reporter.print_ratio("read (read_project vs json::parse)", "BM_ReadProject", "BM_NlohmannParse");
  reporter.print_ratio("write (to_pretty vs dump(2))", "BM_WritePretty", "BM_NlohmannDump2");
  benchmark::Shutdown();
  return 0;
}
