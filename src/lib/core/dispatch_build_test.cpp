// start_build through the command table, against a stand-in cargo.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/build.h"
#include "commands/build_fake_cargo_test.h"
#include "fake_app_handle.h"
#include "lib/core/dispatch.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
  std::vector<std::pair<std::string, std::string>> events_before;  // events sent by then
};

// The reply keeps a pointer to the fixture and its sink touches the lock, the answer and the fake
// application. Each test must therefore wait for its answer before it ends, or the task could
// write into a destroyed object.
class DispatchBuildTest : public ::testing::Test {
 protected:
  // The flag is shared by the whole process, so a cancel set by an earlier test would otherwise
  // still stand when this build starts.
  void SetUp() override { commands::build::CANCEL_FLAG.store(false); }

  void call(lib::Args args) {
    lib::Reply reply([this](bool ok, std::string text) {
      std::lock_guard<std::mutex> lock(mu_);
      // The events are copied inside the sink, at the moment of the answer. Copying them after the
      // wait could include events sent later and would prove nothing about the order.
      answer_ = Answer{ok, std::move(text), std::this_thread::get_id(), app_->events()};
      cv_.notify_all();
    });
    ASSERT_TRUE(lib::dispatch_command({"start_build", std::move(args), reply}, state_, app_));
  }
  // Empty when no answer came within 20 seconds, so callers check it before they look inside.
  std::optional<Answer> wait_answer() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return answer_.has_value(); });
    return answer_;
  }

  testsupport::TempDir tmp_;
  lib::AppState state_ = lib::AppState::under(tmp_.path());
  std::shared_ptr<testsupport::FakeAppHandle> app_ =
      std::make_shared<testsupport::FakeAppHandle>(tmp_.path() / "per-id");
  buildtest::FakeCargo cargo_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

TEST_F(DispatchBuildTest, AnswersTheRecordAfterItsEventsFromATask) {
  cargo_.plan("tool", {.out = "line\n", .program = "BIN"});
  call(json{{"build", {{"appName", "Tool"}, {"version", "1.2.3"}}}});
  const auto answer = wait_answer();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_NE(answer->thread, std::this_thread::get_id());

  const json record = json::parse(answer->text);
  EXPECT_EQ(record["status"], "success");
  EXPECT_EQ(record["appName"], "Tool");
  // The answer keeps the declaration order, the event the ascending one.
  EXPECT_TRUE(answer->text.starts_with("{\"id\":\"build_")) << answer->text;
  // One line of cargo output gives one log event, and the end of the build gives the second.
  ASSERT_EQ(answer->events_before.size(), 2u);
  EXPECT_EQ(answer->events_before[0].first, "build-log");
  EXPECT_EQ(answer->events_before[1].first, "build-done");
  // Parsed values compare by content, so the different member order of the two texts does not
  // matter.
  EXPECT_EQ(json::parse(answer->events_before[1].second), record);
}

TEST_F(DispatchBuildTest, MissingArgumentIsRefused) {
  call(json::object());
  const auto answer = wait_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text,
            "invalid args `build` for command `start_build`: command start_build missing "
            "required key build");
  EXPECT_TRUE(app_->events().empty());
}

// Null passes through any_value() and the build falls back to its default name and version. No
// program is planned, so the build fails, yet the call is resolved: a failed build is a record
// with status "failed", not a rejection.
TEST_F(DispatchBuildTest, AnyValueIsABuildRequest) {
  cargo_.plan("my_ai_tool", {});
  call(json{{"build", nullptr}});
  const auto answer = wait_answer();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->text;
  const json record = json::parse(answer->text);
  EXPECT_EQ(record["appName"], "my_ai_tool");
  EXPECT_EQ(record["version"], "1.0.0");
  EXPECT_EQ(record["status"], "failed");
}

// The build value is read where it stands: a member nested far deeper than any stack holds
// copies of changes nothing.
TEST_F(DispatchBuildTest, ADeeplyNestedBuildValueIsNotCopied) {
  json deep = json::array();
  json* inner = &deep;
  // Each step adds an empty array to the innermost one and moves the pointer into it, giving
  // 300000 further levels without recursion in the test itself.
  for (int i = 0; i < 300000; ++i) inner = &inner->emplace_back(json::array());
  json build = json::object();
  build["appName"] = "Deep";
  // From here to the handler the value is only moved or pointed to. One copy on the way would
  // recurse through all the levels and could exhaust the stack.
  build["extra"] = std::move(deep);
  json args = json::object();
  args["build"] = std::move(build);
  cargo_.plan("deep", {.program = "BIN"});
  call(std::move(args));
  const auto answer = wait_answer();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->text;
  EXPECT_EQ(json::parse(answer->text)["status"], "success");
}

TEST_F(DispatchBuildTest, ArgumentsTheShellCouldNotReadAreRefusedFromTheTask) {
  // The reason text stands in for arguments that never became JSON. read_arg() puts the command
  // and key in front of it, inside the task, so even this refusal comes from another thread.
  call(lib::UnreadableArgs{"recursion limit exceeded"});
  const auto answer = wait_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->text,
            "invalid args `build` for command `start_build`: recursion limit exceeded");
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  EXPECT_TRUE(app_->events().empty());
}

}  // namespace
