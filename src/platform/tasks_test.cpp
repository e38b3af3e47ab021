/*
 * Checks the two joining calls of the task runtime, whose results can be read as soon as they
 * return.
 */
#include "platform/tasks.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

TEST(RunParallel, CallsEveryIndexExactlyOnceAndReturnsAfterTheLast) {
  for (std::size_t count : {0u, 1u, 2u, 5u, 1000u}) {
    // One counter per index reveals both a skipped and a repeated call.
    std::vector<std::atomic<int>> calls(count);
    platform::run_parallel(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << count << " " << i;
  }
}

TEST(RunOnThread, RunsTheJobOnANamedThreadWithTheStackAskedFor) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::thread::id ran_on;
  std::size_t stack = 0;
  char name[16] = {};
  const int err = platform::run_on_thread(kStack, "qm-test", [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    // A failed ASSERT leaves only this lambda; `stack` then stays 0 and the size check after the
    // join fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_EQ(err, 0);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kStack);
  EXPECT_STREQ(name, "qm-test");
}

TEST(RunOnThread, AStackTooSmallIsTheSystemsErrorAndTheJobNeverRuns) {
  bool ran = false;
  // One byte is below the system's minimum stack, so setting the attribute already fails, before
  // any thread is created.
  EXPECT_EQ(platform::run_on_thread(1, "qm-test", [&] { ran = true; }), EINVAL);
  EXPECT_FALSE(ran);
}

}  // namespace
