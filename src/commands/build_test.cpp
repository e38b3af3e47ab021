/*
 * Drives start_build, cancel_build and list_builds as a caller would, with a shell script in place
 * of cargo. A JSON request goes in; the job streams "build-log" events, then one "build-done"
 * event carries the same record that the call returns. Listing is checked separately, because it
 * works from the output folders alone and can differ from what a build reported. Tests that cancel
 * run the build on a second thread and wait for a sign that it is under way, since start_build
 * clears the cancel flag when it begins.
 */
#include "commands/build.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "commands/build_fake_cargo_test.h"
#include "fake_app_handle.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using buildtest::CargoPlan;
using buildtest::FakeCargo;
using nlohmann::json;
using testsupport::read_file;
using testsupport::write_file;

// The three escaped bytes are an en dash in UTF-8; the space after them ends the last hex escape.
const char* const kFailedMessage = "Build fehlgeschlagen \xE2\x80\x93 siehe Log";

class BuildCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::build::CANCEL_FLAG.store(false); }
  void TearDown() override { commands::build::CANCEL_FLAG.store(false); }

  // Uses EXPECT because a fatal ASSERT needs a function returning void. On an error it hands back
  // an empty record, so the caller's checks fail without reading a value that is not there.
  types::BuildInfo build(const json& request) {
    auto r = commands::build::start_build(state_, app_, request);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : types::BuildInfo{};
  }
  // The request is captured by value, as the caller's temporary is gone before the thread may read
  // it. The future waits in its destructor, which keeps the fixture alive as long as the build.
  std::future<types::BuildInfo> build_async(json request) {
    return std::async(std::launch::async, [this, request] { return build(request); });
  }
  std::vector<std::string> names_of_events() const {
    std::vector<std::string> names;
    for (const auto& e : app_->events()) names.push_back(e.first);
    return names;
  }
  // The project as cargo found it, copied before the script wrote any output into it.
  fs::path seen(const std::string& pkg) const { return cargo_.report(pkg) / "seen"; }

  // First member, since the paths of state_ and app_ are built from it.
  testsupport::TempDir tmp_;
  // Only the outputs folder matters here (AppState's own code lives in a later library).
  lib::AppState state_{.projects_dir = {},
                       .settings_path = {},
                       .outputs_dir = tmp_.path() / "roaming" / "quillmere" / "builder-outputs"};
  std::shared_ptr<testsupport::FakeAppHandle> app_ = std::make_shared<testsupport::FakeAppHandle>(
      tmp_.path() / "roaming" / "com.tamberlin.quillmere");
  FakeCargo cargo_;
};

TEST_F(BuildCommands, SuccessfulBuildRecordEventsAndListing) {
  cargo_.plan("mein_tool", {.out = "Compiling\n", .err = "Finished\n", .program = "BIN"});
  // "projectName" and "icon" are there to be ignored: the record below carries a fixed project
  // name instead of "P".
  const json request = {{"projectName", "P"},
                        {"appName", "Mein Tool"},
                        {"version", "2.0.0"},
                        {"icon", "x"},
                        {"files", {{{"path", "index.html"}, {"content", "<p>t</p>"}}}}};
  const types::BuildInfo info = build(request);

  // The shape of a random (version 4) UUID: the third group starts with 4, the fourth with 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(
      info.id,
      std::regex("build_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << info.id;
  EXPECT_EQ(info.project_name, "quillmere-project");
  EXPECT_EQ(info.app_name, "Mein Tool");
  EXPECT_EQ(info.version, "2.0.0");
  EXPECT_EQ(info.status, "success");
  EXPECT_EQ(info.message, "Build erfolgreich");
  const fs::path copy = state_.outputs_dir / "mein_tool" / "mein_tool";
  EXPECT_EQ(info.exe_path, copy.string());
  EXPECT_EQ(read_file(copy), "BIN");
  // Compared as a set because the lines come from two streams, read by two threads in no fixed
  // order.
  EXPECT_EQ(std::set<std::string>(info.log.begin(), info.log.end()),
            (std::set<std::string>{"Compiling", "Finished"}));
  EXPECT_EQ(read_file(seen("mein_tool") / "dist" / "index.html"), "<p>t</p>");

  // Both lines, then the record, which is the last event when the command answers.
  const auto events = app_->events();
  EXPECT_EQ(names_of_events(), (std::vector<std::string>{"build-log", "build-log", "build-done"}));
  const std::string& done = events.back().second;
  // Page and caller must get the same record, down to the text of its JSON.
  EXPECT_EQ(done, types::to_value(info).dump());
  EXPECT_TRUE(done.starts_with("{\"appName\":\"Mein Tool\",\"exePath\":")) << done;
  EXPECT_EQ(json::parse(done)["exePath"], copy.string());

  auto listed = commands::build::list_builds(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // The listing takes its id from the folder name, not from the "build_..." id of the record.
  EXPECT_EQ(listed->front().id, "mein_tool");
  EXPECT_EQ(listed->front().exe_path, info.exe_path);
}

TEST_F(BuildCommands, StatusAndMessageFollowTheOutcome) {
  // One package each: a program left in "target" by one case would count in the next.
  struct Case {
    const char* name;
    CargoPlan plan;
    const char* status;
    const char* message;
  };
  // The first case writes a program and still fails, because its exit code is not 0; the second
  // exits with 0 but leaves no program.
  const Case cases[] = {
      {"failedexit",
       {.err = "error\n", .program = "BIN", .exit_code = 101},
       "failed",
       kFailedMessage},
      {"noprogram", {.out = "ok\n"}, "failed", kFailedMessage},
      {"success", {.program = "BIN"}, "success", "Build erfolgreich"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cargo_.plan(c.name, c.plan);
    const types::BuildInfo info = build({{"appName", c.name}});
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.message, c.message);
    EXPECT_EQ(info.exe_path.has_value(), std::string(c.status) == "success");
    // Events pile up over the loop; the last one belongs to the build just finished.
    const auto done = json::parse(app_->events().back().second);
    EXPECT_EQ(done["status"], c.status);
    EXPECT_EQ(done["exePath"].is_null(), !info.exe_path.has_value());
  }
}

TEST_F(BuildCommands, ReadsOnlyAppNameVersionAndFilesWithDefaults) {
  struct Case {
    json request;
    std::string app_name, version, package, cargo_version;
  };
  // A request or field of the wrong type gives the defaults, but an empty app name is a valid
  // string and stays empty in the record, while its package falls back. " Zwei " keeps its spaces
  // in the record and becomes "zwei" as a package. Version "abc" is reported as given, yet
  // Cargo.toml gets "1.0.0"; " 3.4.5 " is written there without its spaces.
  const Case cases[] = {
      {json::object(), "my_ai_tool", "1.0.0", "my_ai_tool", "1.0.0"},
      {42, "my_ai_tool", "1.0.0", "my_ai_tool", "1.0.0"},
      {json::array({"x"}), "my_ai_tool", "1.0.0", "my_ai_tool", "1.0.0"},
      {{{"appName", 5}, {"version", nullptr}}, "my_ai_tool", "1.0.0", "my_ai_tool", "1.0.0"},
      {{{"appName", ""}}, "", "1.0.0", "my_ai_tool", "1.0.0"},
      {{{"appName", " Zwei "}, {"version", "abc"}}, " Zwei ", "abc", "zwei", "1.0.0"},
      {{{"appName", "v"}, {"version", " 3.4.5 "}}, "v", " 3.4.5 ", "v", "3.4.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // Several cases share the package "my_ai_tool". Planning clears the earlier report, so the
    // checks below see this round's run.
    cargo_.plan(c.package, {});
    // With an empty plan the build itself fails for want of a program; that does not matter here,
    // as the project is recorded before.
    const types::BuildInfo info = build(c.request);
    EXPECT_EQ(info.app_name, c.app_name);
    EXPECT_EQ(info.version, c.version);
    ASSERT_TRUE(cargo_.ran(c.package));
    EXPECT_NE(
        read_file(seen(c.package) / "Cargo.toml").find("version = \"" + c.cargo_version + "\""),
        std::string::npos);
    // No files: the placeholder page with the app name as read.
    EXPECT_NE(
        read_file(seen(c.package) / "dist" / "index.html").find("<h1>" + c.app_name + "</h1>"),
        std::string::npos);
  }
}

TEST_F(BuildCommands, EveryFileElementIsPassedOn) {
  cargo_.plan("f", {});
  build({{"appName", "f"},
         {"files",
          {{{"content", "no path"}},
           7,
           {{"path", "a.js"}, {"content", 9}},
           {{"path", "b.css"}, {"content", "b"}}}}});
  const fs::path dist = seen("f") / "dist";
  // Content that is not a string ends up as an empty file rather than dropping the file.
  EXPECT_EQ(read_file(dist / "a.js"), "");
  EXPECT_EQ(read_file(dist / "b.css"), "b");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dist)) names.insert(e.path().filename().string());
  // The two elements without a path leave no file behind, and "index.html" is there although the
  // request did not name it.
  EXPECT_EQ(names, (std::set<std::string>{"a.js", "b.css", "index.html"}));
}

TEST_F(BuildCommands, CargoMissingFailsWithTheStartLineOnly) {
  testsupport::TempDir empty;
  testsupport::ScopedEnv path("PATH", empty.path().c_str());
  const types::BuildInfo info = build({{"appName", "x"}});
  EXPECT_EQ(info.status, "failed");
  EXPECT_EQ(info.message, kFailedMessage);
  EXPECT_FALSE(info.exe_path);
  EXPECT_EQ(info.log,
            std::vector<std::string>{
                "cargo konnte nicht gestartet werden: No such file or directory (os error 2)"});
  // The start failure goes straight into the log of the record; no reader ran that could send it
  // as an event.
  EXPECT_EQ(names_of_events(), std::vector<std::string>{"build-done"});
}

// A handle whose path resolver breaks down: the job cannot run to its end.
class BrokenHandle : public testsupport::FakeAppHandle {
 public:
  BrokenHandle() : FakeAppHandle("unused") {}
  // build_base_dir calls this before the project is written or cargo started, so the exception
  // leaves run_build_task at once.
  types::Result<fs::path> app_data_dir() const override {
    throw std::runtime_error("resolver exploded");
  }
};

TEST_F(BuildCommands, AbnormalJobRejectsAndSendsNoRecord) {
  auto broken = std::make_shared<BrokenHandle>();
  // Called directly, because the build() helper would count the expected error as a failure.
  auto r = commands::build::start_build(state_, broken, {{"appName", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Buildtask konnte nicht gestartet werden: resolver exploded");
  EXPECT_TRUE(broken->events().empty());
}

TEST_F(BuildCommands, StartClearsAnEarlierCancel) {
  cargo_.plan("c", {.program = "BIN"});
  // Set before the start: were the flag not cleared, the wait loop would kill cargo on its first
  // pass.
  commands::build::cancel_build();
  EXPECT_EQ(build({{"appName", "c"}}).status, "success");
}

TEST_F(BuildCommands, CancelWhileRunning) {
  cargo_.plan("slow", {.out = "first\n", .run_until_stopped = true});
  auto job = build_async({{"appName", "slow"}});
  // The event proves that the build has begun. A cancel sent earlier could be wiped when
  // start_build clears the flag.
  ASSERT_TRUE(FakeCargo::wait_for([&] { return !app_->events().empty(); }));
  commands::build::cancel_build();
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const types::BuildInfo info = job.get();
  // A tool that was not stopped would end after 30 s with code 0 and a program, giving "success"
  // instead.
  EXPECT_EQ(info.status, "canceled");
  EXPECT_EQ(info.message, "Build abgebrochen");
  EXPECT_FALSE(info.exe_path);
  EXPECT_EQ(info.log, std::vector<std::string>{"first"});
  EXPECT_EQ(names_of_events(), (std::vector<std::string>{"build-log", "build-done"}));
}

TEST_F(BuildCommands, CancelAfterACleanExitStillCopiesTheProgram) {
  // The stand-in exits with code 0 but a child keeps both streams open, so the job is still
  // reading when the cancel comes.
  cargo_.plan("late", {.program = "BIN", .hold_streams = true});
  auto job = build_async({{"appName", "late"}});
  ASSERT_TRUE(FakeCargo::wait_for([&] { return cargo_.exited("late"); }));
  // Longer than one poll interval: the wait loop has seen the exit by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The wait loop is over, so nothing is killed and run_cargo still finds the program.
  // run_build_task then sees the flag, marks the result canceled and copies the program all the
  // same. The cancel must come before release(), or the job could end before the flag is set.
  commands::build::cancel_build();
  cargo_.release("late");
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const types::BuildInfo info = job.get();
  EXPECT_EQ(info.status, "canceled");
  EXPECT_FALSE(info.exe_path);
  // Written by the child that held the streams, after its parent had exited: the readers run to
  // the end of the stream, not to the end of the tool.
  EXPECT_EQ(info.log, std::vector<std::string>{"late"});

  auto listed = commands::build::list_builds(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // The listing knows only that a program lies in the folder, so this canceled build counts as a
  // success.
  EXPECT_EQ(listed->front().status, "success");
  EXPECT_EQ(read_file(state_.outputs_dir / "late" / "late"), "BIN");
}

TEST_F(BuildCommands, ASecondBuildRunsBesideTheFirst) {
  cargo_.plan("long", {.run_until_stopped = true});
  cargo_.plan("quick", {.program = "BIN"});
  auto first = build_async({{"appName", "long"}});
  ASSERT_TRUE(FakeCargo::wait_for([&] { return cargo_.started("long"); }));
  EXPECT_EQ(build({{"appName", "quick"}}).status, "success");
  // A wait of zero only asks for the state: the first build is still running although the second
  // has finished.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Sent only after the second build is done, because its start clears the same flag.
  commands::build::cancel_build();  // one flag for all builds
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(first.get().status, "canceled");
}

TEST_F(BuildCommands, ListBuildsReadsTheOutputFolders) {
  // No build has run, so the outputs folder does not exist yet; that counts as an empty list, not
  // as an error.
  auto empty = commands::build::list_builds(state_);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());

  const fs::path out = state_.outputs_dir;
  write_file(out / "alpha" / "alpha", "BIN");
  write_file(out / "nothing" / "other", "BIN");  // no program named after the folder
  write_file(out / "loose", "BIN");              // a program outside any folder
  write_file(tmp_.path() / "elsewhere" / "linked", "BIN");
  // The folder is reached through a link, and the program inside is named after the link, not
  // after the link's target.
  fs::create_directory_symlink(tmp_.path() / "elsewhere", out / "linked");
  write_file(out / "\xFF" / "\xFF", "BIN");  // a name that is no UTF-8

  auto listed = commands::build::list_builds(state_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::map<std::string, types::BuildInfo> by_id;
  for (const auto& b : *listed) by_id[b.id] = b;
  // Three of the five entries count: "alpha", "linked" and the \xFF folder. This comes before the
  // lookups below, as operator[] would add a missing key and change the size.
  ASSERT_EQ(by_id.size(), 3u);
  const types::BuildInfo& alpha = by_id["alpha"];
  EXPECT_EQ(alpha.project_name, "quillmere-project");
  EXPECT_EQ(alpha.app_name, "alpha");
  EXPECT_EQ(alpha.version, "1.0.0");
  EXPECT_EQ(alpha.status, "success");
  EXPECT_EQ(alpha.message, "Build erfolgreich");
  EXPECT_EQ(alpha.exe_path, (out / "alpha" / "alpha").string());
  EXPECT_TRUE(alpha.log.empty());
  EXPECT_EQ(by_id.count("linked"), 1u);
  // The id is decoded for display, so the one invalid byte shows as one replacement character.
  EXPECT_EQ(by_id.count("\xEF\xBF\xBD"), 1u);
}

TEST_F(BuildCommands, ListBuildsRejectsAnOutputsPathThatIsNoFolder) {
  // Puts a plain file where the folder belongs. Unlike a missing folder, this is reported as an
  // error, with the system's own text for it.
  write_file(state_.outputs_dir, "not a folder");
  auto listed = commands::build::list_builds(state_);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
}

}  // namespace
