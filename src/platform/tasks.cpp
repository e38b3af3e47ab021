/*
 * Offers three ways to run work on threads: a detached task, an index range shared among a few
 * threads, and one job on a thread with a chosen stack size. The last two join before they return,
 * so their threads may refer to the caller's locals; the detached task must own what it uses. A
 * thread that cannot be made becomes a failed status, less parallelism or an error number,
 * respectively.
 */
#include "platform/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs.h"

namespace platform {

types::Status spawn_task(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return types::fail(os_error_text(e.code()));
  }
  return types::ok_status();
}

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  // Each thread takes the next index until none is left; three helpers at most.
  const std::size_t cores = std::thread::hardware_concurrency();
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  // The caller works too, hence the "- 1": 8 cores and 1000 items give min(3, 7, 999) = 3 helpers,
  // 2 items give at most 1. An unknown core count, reported as 0, gives none.
  const std::size_t helpers =
      std::min<std::size_t>({3, cores > 0 ? cores - 1 : 0, count > 0 ? count - 1 : 0});
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;
    }
  }
  drain();
  for (std::thread& t : threads) t.join();
}

namespace {

void* run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

int run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& job) {
  // A pthread, since std::thread cannot be given a stack size.
  std::function<void()> named = [&] {
    pthread_setname_np(pthread_self(), name);
    job();
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (err == 0) err = pthread_create(&thread, &attr, &run_job, &named);
  pthread_attr_destroy(&attr);
  if (err != 0) return err;
  pthread_join(thread, nullptr);
  return 0;
}

}  // namespace platform
