// A stand-in for the build tool, put first on PATH for the life of the object. Each package
// (the name of the folder cargo runs in) follows its own plan, so builds may run side by side.
// What cargo saw is kept for the test: its arguments, its folder, and a copy of that folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace buildtest {

struct CargoPlan {
  std::string out{};                     // bytes written to standard output
  std::string err{};                     // bytes written to standard error, after `out`
  std::optional<std::string> program{};  // content of target/release/<package> when set
  bool lock_file = false;                // writes Cargo.lock, as the real tool does
  int exit_code = 0;
  // Runs until stopped (ending by itself after 30 s with code 0 and a program, so a broken
  // stop shows as a success rather than a hang).
  bool run_until_stopped = false;
  // Exits at once but leaves a child holding both streams open until release() is called.
  bool hold_streams = false;
};

class FakeCargo {
 public:
  FakeCargo() : path_env_("PATH", (bin().string() + ":/usr/bin:/bin").c_str()) {}

  void plan(const std::string& package, const CargoPlan& p) {
    const auto dir = ctl(package);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    testsupport::write_file(dir / "out", p.out);
    testsupport::write_file(dir / "err", p.err);
    if (p.program) testsupport::write_file(dir / "program", *p.program);
    if (p.lock_file) testsupport::write_file(dir / "lock", "");
    if (p.run_until_stopped) testsupport::write_file(dir / "hang", "");
    if (p.hold_streams) testsupport::write_file(dir / "hold", "");
    testsupport::write_file(dir / "code", std::to_string(p.exit_code));
  }

  // What the stand-in recorded: "args" (one argument a line), "cwd", and "seen/" (its folder).
  std::filesystem::path report(const std::string& package) const { return ctl(package); }
  bool ran(const std::string& package) const {
    return std::filesystem::exists(ctl(package) / "cwd");
  }
  bool started(const std::string& package) const {
    return std::filesystem::exists(ctl(package) / "started");
  }
  bool exited(const std::string& package) const {
    return std::filesystem::exists(ctl(package) / "exited");
  }
  void release(const std::string& package) const {
    testsupport::write_file(ctl(package) / "release", "");
  }

  // Waits (at most 20 s) for a marker the stand-in writes.
  template <class Pred>
  static bool wait_for(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::filesystem::path bin() {
    const auto b = dir_.path() / "bin";
    std::filesystem::create_directories(b);
    testsupport::write_file(b / "cargo", script());
    std::filesystem::permissions(b / "cargo", std::filesystem::perms::owner_all);
    return b;
  }
  std::filesystem::path ctl(const std::string& package) const {
    return dir_.path() / "ctl" / package;
  }

  std::string script() const {
    const std::string c = (dir_.path() / "ctl").string();
    return "#!/bin/sh\n"
           "pkg=$(basename \"$PWD\")\n"
           "ctl='" +
           c +
           "'/$pkg\n"
           "[ -d \"$ctl\" ] || { echo \"no plan for $pkg\" >&2; exit 99; }\n"
           "printf '%s\\n' \"$@\" > \"$ctl/args\"\n"
           "rm -rf \"$ctl/seen\"; mkdir \"$ctl/seen\"; cp -R . \"$ctl/seen/\"\n"
           "pwd -P > \"$ctl/cwd\"\n"
           "cat \"$ctl/out\"\n"
           "cat \"$ctl/err\" >&2\n"
           "[ -e \"$ctl/lock\" ] && echo '# lock' > Cargo.lock\n"
           "make_program() { mkdir -p target/release; cp \"$ctl/program\" \"target/release/$pkg\";"
           " chmod 755 \"target/release/$pkg\"; }\n"
           "[ -e \"$ctl/program\" ] && make_program\n"
           "if [ -e \"$ctl/hang\" ]; then\n"
           "  : > \"$ctl/started\"\n"
           "  i=0; while [ $i -lt 1500 ]; do sleep 0.02 </dev/null >/dev/null 2>&1; i=$((i+1)); "
           "done\n"
           "  echo 'not stopped'; printf x > \"$ctl/program\"; make_program; exit 0\n"
           "fi\n"
           "if [ -e \"$ctl/hold\" ]; then\n"
           "  ( i=0; while [ ! -e \"$ctl/release\" ] && [ $i -lt 1500 ]; do"
           " sleep 0.02 </dev/null >/dev/null 2>&1; i=$((i+1)); done; echo late ) &\n"
           "fi\n"
           ": > \"$ctl/exited\"\n"
           "exit $(cat \"$ctl/code\")\n";
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv path_env_;
};

}  // namespace buildtest
