// Start-up's context step: failures end the process with exit code 101 before any window.
#include "lib/run.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "lib/run_context.h"

namespace {

shell::AppContext throwing_builder(shell::AssetTable) {
  throw std::runtime_error("broken constant");
}

TEST(ContextThreadDeathTest, ABuilderThatThrowsEndsTheProcessWith101) {
  EXPECT_EXIT(lib::build_context_on_thread(&throwing_builder, {}), testing::ExitedWithCode(101),
              "the generated application context failed during its creation");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeMadeEndsTheProcessWith101) {
  // A stack larger than any address space makes the thread creation fail.
  EXPECT_EXIT(lib::build_context_on_thread(&run::inner, {}, std::size_t{1} << 62),
              testing::ExitedWithCode(101), "thread with the 8 MiB stack");
}

TEST(ContextThread, TheBuilderRunsOnAThreadOfItsOwnWithTheLargeStack) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  const lib::ContextBuilder probe = [&](shell::AssetTable assets) {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return run::inner(std::move(assets));
  };
  // ask for an unusual size, so the default cannot pass by chance
  const shell::AppContext context = lib::build_context_on_thread(probe, {}, 12 * 1024 * 1024);
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 12u * 1024 * 1024);
  EXPECT_EQ(context.config.windows.size(), 1u);
  ASSERT_NE(context.assets, nullptr);
}

}  // namespace
