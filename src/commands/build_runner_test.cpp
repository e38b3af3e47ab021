/*
 * Runs the build job against a shell script standing in for cargo, then checks the returned
 * result, the events sent and the files on disk. A test stores a plan under a package name and
 * runs the job with an app name that maps to it; the script looks its plan up by the folder it
 * runs in, so a mismatch ends with code 99. CANCEL_FLAG belongs to the whole process and
 * run_build_task does not clear it, so the fixture resets it before and after its tests.
 */
#include "commands/build_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "commands/build.h"
#include "commands/build_fake_cargo_test.h"
#include "fake_app_handle.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using buildtest::CargoPlan;
using buildtest::FakeCargo;
using commands::build::BuildOutput;
using testsupport::read_file;
using testsupport::write_file;

// A character outside ASCII counts once, however many bytes it has: of the emoji's four bytes only
// the first adds "_", the three continuation bytes add nothing, so the result is "x_y".
TEST(PackageName, FollowsTheRule) {
  struct Case {
    const char* app;
    const char* package;
  };
  // The name starting with \xC3\x9C is split in two literals because a hex escape swallows the hex
  // digits after it: written in one piece, \x9C would run on into the "be" of "ber".
  const Case cases[] = {
      {"Mein Tool 2", "mein_tool_2"},
      {"3D Viewer", "a3d_viewer"},
      {"\xC3\x9C"
       "ber-App",
       "ber_app"},
      {"a--b", "a__b"},
      {"", "my_ai_tool"},
      {"___", "my_ai_tool"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "my_ai_tool"},
      {"_x_", "x"},
      {"Caf\xC3\xA9 Bar", "caf__bar"},
      {"x\xF0\x9F\x98\x80y", "x_y"},
      {"9", "a9"},
      {"ABC_def", "abc_def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(commands::build::package_name_for(c.app), c.package) << "app name: " << c.app;
}

TEST(BuildBaseDir, FallsBackToTheRoamingFolderThenTheCurrentOne) {
  testsupport::TempDir tmp;
  {
    testsupport::FakeAppHandle app(tmp.path() / "per-id");
    EXPECT_EQ(commands::build::build_base_dir(app), tmp.path() / "per-id");
  }
  // The empty path makes the handle's own folder lookup fail, which sends build_base_dir on to its
  // fallbacks in both blocks below.
  testsupport::FakeAppHandle unresolved{fs::path()};
  {
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "xdg").c_str());
    EXPECT_EQ(commands::build::build_base_dir(unresolved), tmp.path() / "xdg");
  }
  {
    // With neither variable set there is nothing to derive a roaming folder from, which leaves
    // ".".
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    testsupport::ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(commands::build::build_base_dir(unresolved), fs::path("."));
  }
}

class BuildRunner : public ::testing::Test {
 protected:
  void SetUp() override { commands::build::CANCEL_FLAG.store(false); }
  void TearDown() override { commands::build::CANCEL_FLAG.store(false); }

  BuildOutput run(const std::string& app_name, std::vector<types::GeneratedFile> files = {}) {
    return commands::build::run_build_task(app_, outputs_, app_name, "1.0.0", std::move(files));
  }
  // The future of std::async waits in its destructor, so even a test that leaves early at a failed
  // ASSERT does not tear down the fixture under a running job.
  std::future<BuildOutput> run_async(const std::string& app_name) {
    return std::async(std::launch::async, [this, app_name] { return run(app_name); });
  }
  fs::path project(const std::string& pkg) const { return data_ / "builder" / pkg; }
  // The job names both the folder and the program in it after the package, hence the name twice.
  fs::path copy(const std::string& pkg) const { return outputs_ / pkg / pkg; }

  // Parsing doubles as a check of the payload: a line with a quote or control character left
  // unescaped would make parse throw and fail the test.
  std::vector<std::string> event_lines() const {
    std::vector<std::string> lines;
    for (const auto& [name, payload] : app_->events()) {
      EXPECT_EQ(name, "build-log");
      const auto v = nlohmann::json::parse(payload);
      EXPECT_EQ(v.size(), 1u) << payload;
      lines.push_back(v.at("line").get<std::string>());
    }
    return lines;
  }

  // Declared first because the paths below are built from it; destroyed last, after cargo_ has
  // given up its place on PATH.
  testsupport::TempDir tmp_;
  fs::path data_ = tmp_.path() / "data" / "com.tamberlin.quillmere";
  fs::path outputs_ = tmp_.path() / "quillmere" / "builder-outputs";
  std::shared_ptr<testsupport::FakeAppHandle> app_ =
      std::make_shared<testsupport::FakeAppHandle>(data_);
  FakeCargo cargo_;
};

// The lines of `all` that belong to `mine`, in the order of `all`.
std::vector<std::string> only(const std::vector<std::string>& all,
                              const std::vector<std::string>& mine) {
  // Two reader threads append to one log, so lines of the two streams may mix in any order while
  // each stream keeps its own. Filtering by one stream's lines gives a stable result, provided the
  // streams have no line text in common.
  std::vector<std::string> out;
  for (const auto& l : all)
    if (std::find(mine.begin(), mine.end(), l) != mine.end()) out.push_back(l);
  return out;
}

TEST_F(BuildRunner, RunsCargoOnTheWrittenProject) {
  cargo_.plan("mein_tool_2", {.program = "BIN"});
  run("Mein Tool 2", {{"index.html", "<p>tool</p>"}, {"app.js", "go()"}});

  const fs::path report = cargo_.report("mein_tool_2");
  EXPECT_EQ(read_file(report / "args"), "build\n--release\n");
  // The script records its folder with "pwd -P", which resolves links, so the expected path has to
  // be made canonical too.
  EXPECT_EQ(read_file(report / "cwd"), fs::canonical(project("mein_tool_2")).string() + "\n");
  // The script copies the folder before it writes a program or lock file, so this is the project
  // exactly as the job handed it over.
  const fs::path seen = report / "seen";
  EXPECT_NE(read_file(seen / "Cargo.toml").find("\nname = \"mein_tool_2\"\n"), std::string::npos);
  const auto conf = nlohmann::json::parse(read_file(seen / "tauri.conf.json"));
  EXPECT_EQ(conf["productName"], "Mein Tool 2");
  EXPECT_EQ(conf["identifier"], "com.tamberlin.quillmere.mein-tool-2");
  EXPECT_EQ(conf["app"]["windows"][0]["title"], "Mein Tool 2");
  EXPECT_EQ(read_file(seen / "dist" / "index.html"), "<p>tool</p>");
  EXPECT_EQ(read_file(seen / "dist" / "app.js"), "go()");
  EXPECT_TRUE(fs::exists(seen / "icons" / "icon.ico"));
  EXPECT_TRUE(fs::exists(seen / "capabilities" / "default.json"));
}

TEST_F(BuildRunner, KeepsDecodedTrimmedNonEmptyLinesOfBothStreams) {
  const std::string longline(20000, 'x');  // far longer than one read
  // Six lines survive: the blank ones, including "\r" and a lone tab, are dropped, and \xFF\xFE
  // become two replacement characters. The long line needs at least three reads of 8,192 bytes,
  // and the last one is taken at the end of the stream.
  const std::string out =
      "one\r\n  two  \n\n   \n\r\n\t\nbad \xFF\xFE end\n" + longline + "\n" + "ab\nlast without lf";
  // The em space (\xE2\x80\x83) before "\r" counts as white space and is trimmed, while the
  // leading tab stays. The lone \xC3 starts a character that never ends and becomes one
  // replacement character.
  const std::string err = "e1\n\n\te2 \xE2\x80\x83\r\n\xC3";
  cargo_.plan("t", {.out = out, .err = err, .exit_code = 1});
  const BuildOutput result = run("t");

  const std::vector<std::string> expected_out = {
      "one", "  two", "bad \xEF\xBF\xBD\xEF\xBF\xBD end", longline, "ab", "last without lf"};
  const std::vector<std::string> expected_err = {"e1", "\te2", "\xEF\xBF\xBD"};
  // only() silently drops lines found in neither list, so the total of 9 is what rules out extra
  // ones.
  EXPECT_EQ(result.logs.size(), expected_out.size() + expected_err.size());
  EXPECT_EQ(only(result.logs, expected_out), expected_out);
  EXPECT_EQ(only(result.logs, expected_err), expected_err);

  // Events are sent after the list's lock is released, so their order across the streams may
  // differ from the log's; it is compared for each stream alone.
  const auto sent = event_lines();
  EXPECT_EQ(sent.size(), result.logs.size());
  EXPECT_EQ(only(sent, expected_out), expected_out);
  EXPECT_EQ(only(sent, expected_err), expected_err);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.exe_path);
}

TEST_F(BuildRunner, SplitsLinesAcrossReadBoundaries) {
  // Lines made mostly of three-byte characters: wherever a read of at most 8,192 bytes ends,
  // it most likely cuts a character or a line, which must come out whole.
  std::string out;
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    std::string line = std::to_string(100000 + i);
    for (int k = 0; k < 31; ++k) line += "\xE2\x82\xAC";  // the euro sign
    expected.push_back(line);
    out += line + "\n";
  }
  cargo_.plan("split", {.out = out});
  const BuildOutput result = run("split");
  // Nothing goes to standard error, so the whole log has one fixed order and can be compared
  // directly.
  EXPECT_EQ(result.logs, expected);
}

TEST_F(BuildRunner, SuccessCopiesTheProgramToTheOutputs) {
  cargo_.plan("ok", {.out = "Compiling ok\n", .program = "PROGRAM"});
  const BuildOutput result = run("OK");
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.canceled);
  ASSERT_TRUE(result.exe_path);
  EXPECT_EQ(*result.exe_path, copy("ok").string());
  EXPECT_EQ(read_file(copy("ok")), "PROGRAM");
  // The script sets mode 755 on the program; the copy must still be runnable.
  EXPECT_NE(fs::status(copy("ok")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(result.logs, std::vector<std::string>{"Compiling ok"});
  // No temporary is left beside the copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(outputs_ / "ok"), fs::directory_iterator()), 1);
}

// A package name may be as long as a file name can be; the copy goes through all the same.
TEST_F(BuildRunner, NamesUpToTheFileNameLimitAreCopiedAndListed) {
  std::set<std::string> names;
  // A name of the letter c alone is its own package name. At 255 bytes, the usual limit for one
  // name on Linux, there is no room to form a temporary name by adding to it.
  for (std::size_t length : {217u, 218u, 255u}) {
    const std::string name(length, 'c');
    SCOPED_TRACE(length);
    names.insert(name);
    cargo_.plan(name, {.program = "BIN"});
    const BuildOutput result = run(name);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.exe_path, copy(name).string());
    EXPECT_EQ(read_file(copy(name)), "BIN");
    EXPECT_EQ(std::distance(fs::directory_iterator(outputs_ / name), fs::directory_iterator()), 1);
  }
  const auto listed = commands::build::list_builds(lib::AppState{{}, {}, outputs_});
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::set<std::string> ids;
  for (const auto& b : *listed) ids.insert(b.id);
  EXPECT_EQ(ids, names);
}

TEST_F(BuildRunner, ReplacesAnOlderCopy) {
  write_file(copy("ok"), "OLD");
  cargo_.plan("ok", {.program = "NEW"});
  EXPECT_TRUE(run("ok").success);
  EXPECT_EQ(read_file(copy("ok")), "NEW");
}

TEST_F(BuildRunner, CleanExitWithoutProgramFails) {
  // Exit code 0 alone is not success: run_cargo derives success from having found a program.
  cargo_.plan("none", {.out = "done\n"});
  const BuildOutput result = run("none");
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.canceled);
  EXPECT_FALSE(result.exe_path);
  EXPECT_FALSE(fs::exists(copy("none")));
}

TEST_F(BuildRunner, FailedExitIgnoresAnOlderProgramInTarget) {
  cargo_.plan("p", {.program = "v1"});
  ASSERT_TRUE(run("p").success);
  // Planning anew wipes the script's control folder, not the project, so the program of the first
  // run is still in "target". run_cargo looks there only after a clean exit.
  cargo_.plan("p", {.err = "error[E0425]\n", .exit_code = 101});
  const BuildOutput result = run("p");
  // Confirms the old program is really there; without it the checks below would prove nothing.
  EXPECT_TRUE(fs::exists(project("p") / "target" / "release" / "p"));
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.exe_path);
  EXPECT_EQ(result.logs, std::vector<std::string>{"error[E0425]"});
}

TEST_F(BuildRunner, RewriteKeepsTargetButDropsOldFilesAndTheLockFile) {
  cargo_.plan("p", {.program = "v1", .lock_file = true});
  ASSERT_TRUE(run("p", {{"old.js", "old"}, {"index.html", "v1"}}).success);
  ASSERT_TRUE(fs::exists(project("p") / "Cargo.lock"));

  cargo_.plan("p", {.program = "v2"});
  ASSERT_TRUE(run("p", {{"index.html", "v2"}}).success);
  const fs::path seen = cargo_.report("p") / "seen";
  // Still "v1" because the folder was copied before the second run wrote its program: "target"
  // outlived the rewrite, which lets cargo reuse earlier work.
  EXPECT_EQ(read_file(seen / "target" / "release" / "p"), "v1");
  EXPECT_FALSE(fs::exists(seen / "Cargo.lock"));
  EXPECT_FALSE(fs::exists(seen / "dist" / "old.js"));
  EXPECT_EQ(read_file(seen / "dist" / "index.html"), "v2");
}

TEST_F(BuildRunner, CargoMissingGivesOneLineAndNoEvent) {
  testsupport::TempDir empty;
  testsupport::ScopedEnv path("PATH", empty.path().c_str());
  for (bool flag : {false, true}) {
    commands::build::CANCEL_FLAG.store(flag);
    const BuildOutput result = run("x");
    EXPECT_EQ(result.logs,
              std::vector<std::string>{
                  "cargo konnte nicht gestartet werden: No such file or directory (os error 2)"});
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.exe_path);
    // A failed start returns before the wait loop, so the flag is noticed only by the check after
    // run_cargo.
    EXPECT_EQ(result.canceled, flag);
    // The project is written all the same.
    EXPECT_TRUE(fs::exists(project("x") / "Cargo.toml"));
  }
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(BuildRunner, CancelStopsTheRunningTool) {
  cargo_.plan("slow", {.out = "before cancel\n", .err = "warming up\n", .run_until_stopped = true});
  auto job = run_async("slow");
  // Both events must have arrived before the cancel, or the count of two log lines below would
  // depend on timing.
  ASSERT_TRUE(
      FakeCargo::wait_for([&] { return cargo_.started("slow") && app_->events().size() == 2; }));
  commands::build::cancel_build();
  // 20 s is less than the 30 s after which the script ends by itself, so a kill that does not work
  // fails here.
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const BuildOutput result = job.get();
  EXPECT_TRUE(result.canceled);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.exe_path);
  EXPECT_EQ(only(result.logs, {"before cancel"}), std::vector<std::string>{"before cancel"});
  EXPECT_EQ(result.logs.size(), 2u);
  EXPECT_FALSE(fs::exists(copy("slow")));
}

TEST_F(BuildRunner, CopyFailureKeepsTheOlderCopy) {
  // A folder in the copy's place cannot be replaced by a file: the copy fails, and what is
  // there is named.
  write_file(copy("busy") / "inside", "x");
  cargo_.plan("busy", {.program = "BIN"});
  const BuildOutput result = run("busy");
  EXPECT_TRUE(result.success);
  // The result of the copy is ignored; the path is chosen by whether something exists there, and a
  // folder does.
  EXPECT_EQ(result.exe_path, copy("busy").string());
}

TEST_F(BuildRunner, CopyFailureWithoutCopyNamesTheBuiltProgram) {
  write_file(outputs_ / "lone", "a file where the package folder belongs");
  cargo_.plan("lone", {.program = "BIN"});
  const BuildOutput result = run("lone");
  EXPECT_TRUE(result.success);
  // The file blocks the creation of the package folder, so no copy can exist and the path found by
  // run_cargo stays.
  EXPECT_EQ(result.exe_path, (project("lone") / "target" / "release" / "lone").string());
}

}  // namespace
