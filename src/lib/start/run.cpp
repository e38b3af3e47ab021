#include "lib/start/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

namespace lib {
namespace {

struct ContextJob {
  const ContextBuilder* build;
  shell::AssetTable assets;
  std::optional<shell::AppContext> context;
};

void* run_context_job(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "qm-context");
  try {
    job->context = (*job->build)(std::move(job->assets));
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

shell::AppContext build_context_on_thread(const ContextBuilder& build, shell::AssetTable assets,
                                          std::size_t stack_bytes) {
  ContextJob job{&build, std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (err == 0) err = pthread_create(&thread, &attr, &run_context_job, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr,
                 "quillmere: failed to create the thread with the 8 MiB stack that builds the "
                 "application context: %s\n",
                 std::strerror(err));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr,
                 "quillmere: the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

types::Status setup_hook(shell::App& app) {
  shell::Window* main = app.window("main");
  if (main == nullptr) return types::ok_status();
  const auto png = app.assets().get("/icon.png");
  if (!png) return types::ok_status();
  const auto image = app.decode_png(*png);
  if (!image) return types::ok_status();
  (void)main->set_icon(*image);
  return types::ok_status();
}

}  // namespace lib
