// Child processes: a program found on the search path, exact arguments, never a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"

namespace platform {

// The file-name ending of programs on this platform: none here, ".exe" on Windows.
extern const std::string_view kExecutableSuffix;

struct SpawnOptions {
  // Working folder of the child; empty keeps the caller's.
  std::filesystem::path cwd;
  // true: standard input is the null device; false: inherited.
  bool null_stdin = false;
};

// How a child ended: `code` is set for a normal exit, empty when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  bool success() const { return code.has_value() && *code == 0; }
};

// A running child with its standard output and standard error connected to pipes.
// Not copyable; the destructor closes the pipe ends it still owns but never waits or kills.
class Child {
 public:
  // Starts `program` (looked up on PATH when it holds no slash) with `args` (argv[1..]).
  // Fails with the OS text ("No such file or directory (os error 2)") when it cannot start.
  static types::Result<Child> spawn(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const SpawnOptions& options = {});

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The read ends of the two pipes; release_* hands the descriptor to the caller, who closes it.
  int release_stdout();
  int release_stderr();

  // Asks without blocking whether the child has ended.
  types::Result<std::optional<ExitStatus>> try_wait();
  // Stops the child (SIGKILL); a child that already ended is no failure.
  types::Status kill();
  // Blocks until the child ends.
  types::Result<ExitStatus> wait();
  // Pauses for `timeout`, or less when the child ends meanwhile; it neither reaps the child nor
  // reports anything (ask try_wait). A polling loop thus sees the end at once.
  void pause_until_exit(std::chrono::milliseconds timeout);

 private:
  Child() = default;
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
};

struct CapturedRun {
  ExitStatus status;
  std::string out;  // raw bytes
  std::string err;  // raw bytes
};

// Runs a program to its end, collecting both streams whole (read side by side so neither
// pipe can fill up). Standard input as the options say.
types::Result<CapturedRun> run_captured(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const SpawnOptions& options = {});

// Reads `fd` to its end (or a read failure), handing each chunk of at most `buffer_size`
// bytes to `sink`. Closes `fd`, also when `sink` throws (the exception then goes on).
void read_all(int fd, std::size_t buffer_size, const std::function<void(std::string_view)>& sink);

}  // namespace platform
