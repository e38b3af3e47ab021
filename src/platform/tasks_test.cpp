#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(RunParallel, CallsEveryIndexExactlyOnceAndReturnsAfterTheLast) {
  for (std::size_t count : {0u, 1u, 2u, 5u, 1000u}) {
    std::vector<std::atomic<int>> calls(count);
    platform::run_parallel(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << count << " " << i;
  }
}

}  // namespace
