/*
 * Runs real system programs such as sh, printf, head and sleep through the process layer and
 * checks what comes back: output, exit status, error text and the handling of descriptors. One
 * group uses run_captured, which takes a program from start to exit in a single call; the next
 * drives a Child step by step through spawn, try_wait, kill, wait and pause_until_exit; the last
 * hands a released stdout descriptor to read_all. Tests that start a 30-second sleep finish with
 * kill and wait, so no child is left running behind them.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using platform::Child;
using platform::run_captured;
using platform::SpawnOptions;

// printf reuses its format until the arguments run out, so the six arguments give six bracketed
// lines. The last one, "[]", shows that an empty argument is passed on and not dropped. A shell
// would have expanded $HOME and *, and run the echo after the semicolon.
TEST(RunCaptured, PassesArgumentsExactlyWithoutAShell) {
  const std::vector<std::string> args = {"a b", "$HOME", "'q'", "*", "x;echo no", ""};
  auto run = run_captured("printf", [&] {
    std::vector<std::string> a = {"[%s]\n"};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }());
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "[a b]\n[$HOME]\n['q']\n[*]\n[x;echo no]\n[]\n");
  EXPECT_EQ(run->err, "");
  EXPECT_TRUE(run->status.success());
}

TEST(RunCaptured, ReadsBothStreamsSideBySide) {
  // Each stream far above a pipe's capacity: a reader that drains one stream first would hang.
  auto run = run_captured(
      "sh",
      {"-c", "head -c 300000 /dev/zero >&2; head -c 500000 /dev/zero; head -c 7 /dev/zero >&2"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out.size(), 500000u);
  // 300000 bytes come before the stdout output and 7 after it, so stderr has to be read to its own
  // end, not just until stdout is done.
  EXPECT_EQ(run->err.size(), 300007u);
}

TEST(RunCaptured, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    // Empty for a child ended by a signal, which has no exit code.
    std::optional<int> code;
  };
  const Case cases[] = {
      {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -9 $$", std::nullopt}};
  for (const auto& c : cases) {
    auto run = run_captured("sh", {"-c", c.script});
    ASSERT_TRUE(run.ok()) << c.script << ": " << run.error();
    EXPECT_EQ(run->status.code, c.code) << c.script;
    // An empty optional compares unequal to 0, so the killed shell is expected to be no success
    // either.
    EXPECT_EQ(run->status.success(), c.code == 0) << c.script;
  }
}

TEST(RunCaptured, MissingProgramFailsWithTheSystemText) {
  testsupport::TempDir dir;
  // With only an empty folder on PATH the lookup must fail, whatever is installed on the machine.
  testsupport::ScopedEnv path("PATH", dir.path().c_str());
  auto run = run_captured("qm-no-such-program", {});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

TEST(RunCaptured, FindsProgramsOnTheCurrentPath) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.path() / "qm-tool", "#!/bin/sh\necho found \"$@\"\n");
  // Without the execute permission the script could be found but not started.
  std::filesystem::permissions(dir.path() / "qm-tool", std::filesystem::perms::owner_all);
  // The old value is copied into `path` before PATH is replaced, because the pointer from getenv
  // need not stay valid after a change.
  std::string path = dir.path().string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "");
  testsupport::ScopedEnv env("PATH", path.c_str());
  auto run = run_captured("qm-tool", {"x"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "found x\n");
}

TEST(RunCaptured, RunsInTheGivenFolder) {
  testsupport::TempDir dir;
  SpawnOptions opts;
  opts.cwd = dir.path();
  // -P prints the path with symbolic links resolved, hence the comparison with the canonical form:
  // the temporary folder may itself be reached through a link.
  auto run = run_captured("pwd", {"-P"}, opts);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, std::filesystem::canonical(dir.path()).string() + "\n");

  // A missing working folder fails the start itself, with the same text as a missing program.
  opts.cwd = dir.path() / "missing";
  auto missing = run_captured("pwd", {}, opts);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// cat copies its input until the end, so it can finish here only because stdin ends at once. With
// an inherited terminal it would wait for typing.
TEST(RunCaptured, NullStdinGivesAnEmptyInput) {
  SpawnOptions opts;
  opts.null_stdin = true;
  auto run = run_captured("cat", {}, opts);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "");
  EXPECT_TRUE(run->status.success());
}

TEST(Child, TryWaitKillAndWait) {
  auto spawned = Child::spawn("sleep", {"30"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  Child child = std::move(spawned.value());
  auto running = child.try_wait();
  ASSERT_TRUE(running.ok()) << running.error();
  // The outer result says whether the query worked; the empty optional inside means that the child
  // is still running.
  EXPECT_FALSE(running->has_value());

  ASSERT_TRUE(child.kill().ok());
  auto ended = child.wait();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_FALSE(ended->code.has_value());
  EXPECT_FALSE(ended->success());

  // After the end: killing is no failure, and both waits repeat the same status.
  EXPECT_TRUE(child.kill().ok());
  // The system hands out a child's exit status only once, so a repeated answer has to come from
  // what the Child kept.
  auto again = child.try_wait();
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->has_value());
  EXPECT_FALSE((*again)->code.has_value());
}

TEST(Child, TryWaitSeesANormalEnd) {
  auto spawned = Child::spawn("sh", {"-c", "exit 3"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  Child child = std::move(spawned.value());
  std::optional<platform::ExitStatus> status;
  // try_wait does not block, and the first calls may come before the shell has exited; the 1 ms
  // sleep keeps the loop from spinning.
  while (!status) {
    auto r = child.try_wait();
    ASSERT_TRUE(r.ok()) << r.error();
    status = *r;
    if (!status) ::usleep(1000);
  }
  EXPECT_EQ(status->code, 3);
}

TEST(Child, PipeEndsDoNotLeakIntoLaterChildren) {
  auto first = Child::spawn("sleep", {"30"});
  ASSERT_TRUE(first.ok()) << first.error();
  // Once released, both descriptors belong to the test, which closes them below. They must stay
  // open while the second child runs: an inherited copy would then be listed under the same
  // number.
  int out = first->release_stdout();
  int err = first->release_stderr();

  auto run = run_captured("sh", {"-c", "ls /proc/$$/fd"});
  ASSERT_TRUE(run.ok()) << run.error();
  std::istringstream in(run->out);
  for (std::string fd; in >> fd;) {
    EXPECT_NE(fd, std::to_string(out));
    EXPECT_NE(fd, std::to_string(err));
  }
  ::close(out);
  ::close(err);
  ASSERT_TRUE(first->kill().ok());
  ASSERT_TRUE(first->wait().ok());
}

TEST(Child, PauseEndsWhenTheChildEnds) {
  auto spawned = Child::spawn("sleep", {"0.1"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // A pause far longer than the test may take: only the child's end can cut it short.
  auto paused =
      std::async(std::launch::async, [&] { spawned->pause_until_exit(std::chrono::minutes(10)); });
  ASSERT_EQ(paused.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // One query without polling is enough, as the pause may return early only once the child has
  // ended.
  auto status = spawned->try_wait();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->has_value());
}

TEST(Child, PauseKeepsItsTimeoutWhileTheChildRuns) {
  auto spawned = Child::spawn("sleep", {"30"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  spawned->pause_until_exit(std::chrono::milliseconds(20));
  auto status = spawned->try_wait();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(status->has_value());
  ASSERT_TRUE(spawned->kill().ok());
  ASSERT_TRUE(spawned->wait().ok());
  spawned->pause_until_exit(std::chrono::minutes(10));  // reaped: returns at once
}

TEST(ReadAll, ClosesTheDescriptorWhenTheSinkThrows) {
  auto spawned = Child::spawn("head", {"-c", "100000", "/dev/zero"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  // 100000 bytes exceed the usual 64 KiB pipe capacity, so head still has data to write when the
  // sink throws on its first chunk.
  const int fd = spawned->release_stdout();
  EXPECT_THROW(
      platform::read_all(fd, 4096, [](std::string_view) { throw std::runtime_error("stop"); }),
      std::runtime_error);
  // fcntl gives -1 for a number that is no longer open.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // The writer is not left blocked on a pipe nobody reads: it ends (by SIGPIPE).
  auto ended = spawned->wait();
  ASSERT_TRUE(ended.ok()) << ended.error();
}

TEST(ReadAll, DeliversEverythingInBoundedChunks) {
  auto spawned = Child::spawn("head", {"-c", "100000", "/dev/zero"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  std::size_t total = 0, largest = 0;
  platform::read_all(spawned->release_stdout(), 4096, [&](std::string_view chunk) {
    total += chunk.size();
    largest = std::max(largest, chunk.size());
  });
  // With chunks of at most 4096 bytes this takes 25 calls or more, so the sum also shows that
  // nothing is lost between them.
  EXPECT_EQ(total, 100000u);
  EXPECT_LE(largest, 4096u);
  EXPECT_GT(largest, 0u);
  ASSERT_TRUE(spawned->wait().ok());
}

}  // namespace
