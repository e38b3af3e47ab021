/*
 * Drives the command table through dispatch_command() with a reply that records what comes back,
 * and tests the reply channel on its own as well. Most tests use the fixture's call(), which
 * relies on synchronous commands having answered before the dispatcher returns. Saved projects and
 * settings go to temporary folders, and answers are compared with the compact JSON of the same
 * records. The channel tests check that one answer at most gets through, whether it is sent as
 * text, in parts, from a task or by several threads at once.
 */
#include "lib/core/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/build.h"
#include "commands/projects.h"
#include "fake_app_handle.h"
#include "platform/tasks.h"
#include "temp_dir.h"
#include "types/records.h"

namespace {

using nlohmann::json;
using testsupport::ScopedEnv;
using testsupport::TempDir;

struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Collects what the dispatcher sends down a reply channel, from whichever thread.
class Recorder {
 public:
  // The sink keeps a pointer to this recorder, so the recorder must outlive every copy of the
  // reply that may still answer.
  lib::Reply reply() {
    return lib::Reply([this](bool ok, std::string text) {
      std::lock_guard<std::mutex> lock(mu_);
      answers_.push_back({ok, std::move(text), std::this_thread::get_id()});
      cv_.notify_all();
    });
  }
  // Waits up to 10 seconds for `n` answers and returns a copy of what is there. After a timeout
  // that may be fewer, so callers check the size first.
  std::vector<Answer> wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= n; });
    return answers_;
  }
  // Does not wait. It suits calls that have answered by the time they return, and checks that
  // nothing more arrived.
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> lock(mu_);
    return answers_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

// Two samples differ only in id, name and update time. The id becomes the file name and the update
// time decides the place in the listing, so these are the two values a test chooses.
types::Project sample_project(const std::string& id, std::int64_t updated_at) {
  types::Project p;
  p.id = id;
  p.name = "Name " + id;
  p.app_name = "app";
  p.version = "1.0.0";
  p.icon = "🚀";
  p.created_at = 1;
  p.updated_at = updated_at;
  types::Generation g;
  g.id = "gen_1";
  g.prompt = "Zähler";
  g.prompt_type = "auto";
  g.params = {"openai-fast", 0.7, 1500, 7};
  g.files = {{"dist/index.html", "<!doctype html>"}};
  g.status = "success";
  p.generations = {g};
  p.current_generation_id = "gen_1";
  return p;
}

// Goes through the record's own compact text, so the argument has the same member names and shape
// as the JSON the page exchanges.
json as_value(const types::Project& p) { return json::parse(types::to_compact(p)); }

// The state comes from under() and so does not depend on the data-folder variables. The
// configuration folder is redirected too, which keeps the tests away from the real one of the
// user.
class DispatchTest : public testing::Test {
 protected:
  TempDir base_;
  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().c_str()};
  lib::AppState state_ = lib::AppState::under(base_.path());
  platform::AppHandlePtr app_ = std::make_shared<testsupport::FakeAppHandle>(base_.path() / "app");

  // Dispatches one call and returns its single answer; fails the test if there is none.
  Answer call(const std::string& name, lib::Args args) {
    Recorder rec;
    const bool handled = lib::dispatch_command({name, std::move(args), rec.reply()}, state_, app_);
    EXPECT_TRUE(handled) << name;
    const auto answers = rec.answers();  // synchronous: answered before returning
    EXPECT_EQ(answers.size(), 1u) << name;
    // An empty answer stands in when none came, because front() on an empty vector is undefined.
    // The check above has already failed the test by then.
    return answers.empty() ? Answer{} : answers.front();
  }
};

TEST_F(DispatchTest, NamesOutsideTheTableAreLeftUnanswered) {
  // The names probe the switch on length from both sides. Some have a command's length but other
  // bytes, such as "Generate" with 8; others have a length with no case, such as 15, 16 or 18. The
  // last is "list_builds" plus a zero byte, 12 bytes in all: a comparison that stopped at the zero
  // would wrongly accept it.
  const std::string names[] = {
      "",
      "Generate",
      "generate ",
      "List_projects",
      "list_projects ",
      " list_projects",
      "LIST_BUILDS",
      "get_setting",         // 11 bytes
      "list_buildz",         // 11 bytes, last byte differs
      "list_proj",           // 9
      "list_build",          // 10
      "list_projects__",     // 15
      "duplicate_projec",    // 16
      "duplicate_projects",  // 18
      "delete_projectx",
      std::string("list_builds\0", 12),
  };
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    Recorder rec;
    lib::Reply reply = rec.reply();
    EXPECT_FALSE(lib::dispatch_command({name, json::object(), reply}, state_, app_));
    // The dispatcher was given a copy that shares this channel, so an answer sent through the copy
    // would show here. The channel must still be free for the caller to answer an unknown command.
    EXPECT_FALSE(reply.answered());
  }
  EXPECT_EQ(lib::command_not_found_text("Generate"), "Command Generate not found");
}

TEST_F(DispatchTest, ArgumentsThatCannotBeReadAreRefusedWithTheShellsText) {
  struct Case {
    std::string name;
    lib::Args args;
    std::string expected;
  };
  // Takes the expected reason from the type's own reader, so the test fixes the "invalid args"
  // frame and not the reader's wording. If the reader accepted the value, the placeholder text
  // would make the comparison fail.
  const auto reader = [](auto result) {
    return result.ok() ? std::string("<read well>") : result.error();
  };
  // The cases follow the order of checks in read_arg(): bytes, unreadable arguments, a missing
  // key, then a value of the wrong kind. An array or a bare string counts as a missing key, "ID"
  // does not match "id", and an empty byte payload is still a byte payload.
  const Case cases[] = {
      {"save_project", json::object(),
       "invalid args `project` for command `save_project`: command save_project missing required "
       "key project"},
      {"save_project", json::array({1}),
       "invalid args `project` for command `save_project`: command save_project missing required "
       "key project"},
      {"delete_project", json("id"),
       "invalid args `id` for command `delete_project`: command delete_project missing required "
       "key id"},
      {"delete_project", json{{"ID", "proj_1"}},
       "invalid args `id` for command `delete_project`: command delete_project missing required "
       "key id"},
      {"duplicate_project", lib::Bytes{{1, 2, 3}},
       "invalid args `id` for command `duplicate_project`: command duplicate_project expected a "
       "value for key id but the IPC call used a bytes payload"},
      {"save_settings", lib::Bytes{},
       "invalid args `settings` for command `save_settings`: command save_settings expected a "
       "value for key settings but the IPC call used a bytes payload"},
      {"save_settings", json{{"settings", json::object()}},
       "invalid args `settings` for command `save_settings`: missing field `language`"},
      {"delete_project", json{{"id", 5}},
       "invalid args `id` for command `delete_project`: " +
           reader(types::string_from_value(json(5)))},
      {"delete_project", json{{"id", nullptr}},
       "invalid args `id` for command `delete_project`: " +
           reader(types::string_from_value(json(nullptr)))},
      {"save_project", json{{"project", json{{"id", "proj_1"}}}},
       "invalid args `project` for command `save_project`: " +
           reader(types::project_from_value(json{{"id", "proj_1"}}))},
      {"save_project", lib::UnreadableArgs{"recursion limit exceeded"},
       "invalid args `project` for command `save_project`: recursion limit exceeded"},
      {"delete_project", lib::UnreadableArgs{"recursion limit exceeded"},
       "invalid args `id` for command `delete_project`: recursion limit exceeded"},
  };
  // One case sends the number 5 as id. Were it turned into the text "5", this project would be
  // deleted, so the file is there to be found again at the end.
  testsupport::write_file(state_.projects_dir / "5.json", types::to_pretty(sample_project("5", 1)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.expected);
  }
  EXPECT_TRUE(std::filesystem::exists(state_.projects_dir / "5.json"));
  // The refused save_settings calls must stop before the handler, so no settings file may have
  // appeared.
  EXPECT_FALSE(std::filesystem::exists(state_.settings_path));
}

TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreWhateverWasSent) {
  // With one project stored, the answers below have real content to agree on; an empty list would
  // prove less.
  ASSERT_TRUE(call("save_project", json{{"project", as_value(sample_project("proj_a", 2))}}).ok);
  const Answer plain = call("list_projects", json::object());
  ASSERT_TRUE(plain.ok) << plain.text;
  // Covers each kind of argument a call can carry: JSON of several shapes, raw bytes and
  // unreadable text. The rows for these commands never look at the arguments, so even unreadable
  // ones cause no refusal.
  const lib::Args others[] = {json{{"id", "x"}, {"projects", json::array()}},
                              json::array({1, 2}),
                              json("text"),
                              json(nullptr),
                              lib::Bytes{{0xFF}},
                              lib::UnreadableArgs{"recursion limit exceeded"}};
  for (const auto& args : others) {
    const Answer a = call("list_projects", args);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, plain.text);
  }
  const Answer settings = call("get_settings", lib::Bytes{});
  EXPECT_TRUE(settings.ok) << settings.text;
}

TEST_F(DispatchTest, InjectedValuesComeFromTheApplicationNotThePage) {
  TempDir elsewhere;
  // Both spellings of the member are offered, so neither could slip through as a replacement for
  // the real folder.
  const json fake_state = {{"projects_dir", elsewhere.path().string()},
                           {"projectsDir", elsewhere.path().string()}};
  const auto project = sample_project("proj_s", 3);
  const Answer saved = call(
      "save_project", json{{"project", as_value(project)}, {"state", fake_state}, {"app", "x"}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_TRUE(std::filesystem::exists(state_.projects_dir / "proj_s.json"));
  // Nothing was written to the folder the page named; the project went to the one in the
  // application's state.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  const Answer listed = call("list_projects", json{{"state", fake_state}});
  EXPECT_EQ(listed.text, "[" + types::to_compact(project) + "]");
}

// The records of a longer list are written side by side; the answer is still the compact form
// of the whole listing, in its order.
TEST_F(DispatchTest, ListOfManyProjectsIsTheCompactListing) {
  // An empty list has a path of its own. The closing bracket is normally attached to the last
  // record, so without records the parts would end at "[".
  EXPECT_EQ(call("list_projects", json::object()).text, "[]");
  // Thirty projects make 31 parts: the opening bracket, 29 records followed by a comma, and the
  // last one followed by the closing bracket.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(call("save_project",
                     json{{"project", as_value(sample_project("proj_" + std::to_string(i), i))}})
                    .ok);
  }
  const auto listing = commands::projects::list_projects(state_);
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(call("list_projects", json::object()).text, types::to_compact(*listing));
}

// Where the channel takes parts, the list is handed over unwritten: made in any order, the
// parts are the same text. A listing that fails is the same rejection, and no part is made.
TEST_F(DispatchTest, ListInPartsIsTheSameTextAndAFailingListIsNone) {
  // Twelve projects share only five update times, so several tie. The listing must put the tied
  // ones in the same order on each call, or the comparison of the two answers would fail.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(
        call("save_project",
             json{{"project", as_value(sample_project("proj_" + std::to_string(i), i % 5))}})
            .ok);
  }
  const std::string plain = call("list_projects", json::object()).text;

  // Lists the projects through a reply that accepts parts. Returns what the plain text sink
  // received and the joined parts, the latter empty if no parts were offered. Capturing locals by
  // reference works because this command answers before the dispatcher returns.
  const auto in_parts = [&] {
    Answer answer;
    std::optional<std::string> made;
    lib::Reply reply(
        [&](bool ok, std::string text) {
          answer = {ok, std::move(text), {}};
        },
        [&](std::size_t count, lib::Reply::MakePart make) {
          std::vector<std::string> parts(count);
          // Runs from the last index to 0 and asks for each part exactly once. Once is the limit,
          // because the row clears a record after writing it and a second request would give an
          // empty project.
          for (std::size_t i = count; i-- > 0;) parts[i] = make(i);
          made.emplace();
          for (const std::string& p : parts) *made += p;
        });
    EXPECT_TRUE(lib::dispatch_command({"list_projects", json::object(), reply}, state_, app_));
    return std::make_pair(answer, made);
  };
  const auto [untouched, whole] = in_parts();
  // The text sink stayed unused: a successful list went out through the parts alone.
  EXPECT_EQ(untouched.text, "");
  EXPECT_EQ(whole, plain);

  // a file half-way through the listing that cannot be read
  const auto broken = state_.projects_dir / "proj_5.json";
  // Half of a JSON object has no closing brace, so the file no longer parses. One such file makes
  // the whole listing fail instead of being left out.
  std::filesystem::resize_file(broken, std::filesystem::file_size(broken) / 2);
  const Answer failed = call("list_projects", json::object());
  ASSERT_FALSE(failed.ok);
  const auto [rejected, none] = in_parts();
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.text, failed.text);
  // The row reads the complete listing before it offers any part, so a failure can still become an
  // ordinary rejection.
  EXPECT_EQ(none, std::nullopt);
}

TEST_F(DispatchTest, StoreCommandsAnswerCompactJson) {
  const auto older = sample_project("proj_old", 10);
  const auto newer = sample_project("proj_new", 20);
  for (const auto& p : {older, newer}) {
    const Answer a = call("save_project", json{{"project", as_value(p)}});
    ASSERT_TRUE(a.ok) << a.text;
    // A save answers with the record itself, here unchanged from what was sent.
    EXPECT_EQ(a.text, types::to_compact(p));
  }
  // The project saved last comes first because its update time of 20 is later than 10.
  EXPECT_EQ(call("list_projects", json::object()).text,
            "[" + types::to_compact(newer) + "," + types::to_compact(older) + "]");

  const Answer copy = call("duplicate_project", json{{"id", "proj_old"}});
  ASSERT_TRUE(copy.ok) << copy.text;
  EXPECT_EQ(json::parse(copy.text).at("name"), "Name proj_old (Copy)");

  const Answer missing = call("duplicate_project", json{{"id", "proj_none"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Projekt nicht gefunden");

  const Answer deleted = call("delete_project", json{{"id", "proj_old"}});
  EXPECT_TRUE(deleted.ok);
  // Deleting has no result to return, so success is the JSON text null and not an empty answer.
  EXPECT_EQ(deleted.text, "null");
  EXPECT_FALSE(std::filesystem::exists(state_.projects_dir / "proj_old.json"));

  // The id is used as a file name, and a slash in it would lead into another folder. The argument
  // reads well as a project; it is the handler that refuses it, so the text has no "invalid args"
  // frame.
  const Answer refused =
      call("save_project", json{{"project", as_value(sample_project("a/b", 1))}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Ungültige Projekt-ID: a/b");
}

TEST_F(DispatchTest, SettingsCommandsAnswerCompactJson) {
  // No settings file exists yet, so these are the built-in defaults, and reading them is not an
  // error.
  const Answer defaults = call("get_settings", json::object());
  ASSERT_TRUE(defaults.ok) << defaults.text;
  EXPECT_EQ(defaults.text, R"({"language":"de","theme":"dark","apiKey":"","model":"openai-fast",)"
                           R"("imageModel":"flux","temperature":0.7,"maxTokens":1500})");

  // The whole number 1 is sent as temperature and the key has a space on each side, to show what
  // each does on the way through.
  const json sent = {{"language", "en"},  {"theme", "light"}, {"apiKey", " sk-1 "}, {"model", "m"},
                     {"imageModel", "i"}, {"temperature", 1}, {"maxTokens", 10}};
  const Answer saved = call("save_settings", json{{"settings", sent}});
  ASSERT_TRUE(saved.ok) << saved.text;
  // The temperature comes back as 1.0 because the field holds a floating-point number. The key is
  // echoed with its spaces.
  EXPECT_EQ(saved.text, R"({"language":"en","theme":"light","apiKey":" sk-1 ","model":"m",)"
                        R"("imageModel":"i","temperature":1.0,"maxTokens":10})");
  // Reading the settings again gives the key without the spaces, so the answer to a save and a
  // later read can differ.
  EXPECT_EQ(json::parse(call("get_settings", json::object()).text).at("apiKey"), "sk-1");
}

TEST_F(DispatchTest, BuildListAndCancelAreRouted) {
  // Cleared first, so that finding it set afterwards proves this call did it.
  commands::build::CANCEL_FLAG.store(false);
  const Answer canceled = call("cancel_build", json{{"build", 1}});
  EXPECT_TRUE(canceled.ok);
  EXPECT_EQ(canceled.text, "null");
  EXPECT_TRUE(commands::build::CANCEL_FLAG.load());

  const Answer listed = call("list_builds", json::object());
  // The outcome is not fixed in advance. Whatever the handler gives when called directly, a list
  // or an error, the routed call must give the same text.
  auto direct = commands::build::list_builds(state_);
  ASSERT_EQ(listed.ok, direct.ok());
  EXPECT_EQ(listed.text, direct.ok() ? types::to_compact(*direct) : direct.error());
}

TEST_F(DispatchTest, SynchronousCommandsRunOnTheCallingThread) {
  // These four need no argument, so they can all be called with an empty object. The recorded
  // thread is the one the sink ran on.
  for (const char* name : {"list_projects", "get_settings", "list_builds", "cancel_build"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, json::object()).thread, std::this_thread::get_id());
  }
}

TEST(Reply, AnswersOnceAndDropsLaterAnswers) {
  Recorder rec;
  lib::Reply reply = rec.reply();
  lib::Reply copy = reply;  // copies share the channel
  EXPECT_FALSE(reply.answered());
  // Answered through the copy but checked through the original, which shows that the answered
  // state belongs to the shared channel and not to the handle.
  copy.resolve("1");
  EXPECT_TRUE(reply.answered());
  // Neither a late rejection nor a second result replaces the first answer; both are dropped
  // without an error.
  reply.reject("late");
  copy.resolve("2");
  const auto answers = rec.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "1");
}

// An answer in parts is the text they make joined: handed over to be made where the channel
// takes parts, made and joined where it does not; either way it is the one answer.
TEST(Reply, AnAnswerInPartsIsTheirJoinedText) {
  // The empty third part adds nothing to the joined text, but where parts are handed over it must
  // still be counted and kept in its place.
  const std::vector<std::string> parts = {"[", "{\"a\":1},", "", "{\"b\":2}]"};
  const auto make = [parts](std::size_t i) { return parts[i]; };
  Recorder rec;
  lib::Reply plain = rec.reply();
  plain.resolve_parts(parts.size(), make);
  plain.resolve("late");
  const auto answers = rec.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].text, R"([{"a":1},{"b":2}])");

  std::vector<std::vector<std::string>> taken;
  int texts = 0;
  // Makes the parts at once, in order, and stores them as one entry. The number of entries
  // therefore tells how often parts were offered.
  const auto take = [&](std::size_t count, const lib::Reply::MakePart& m) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(m(i));
    taken.push_back(std::move(made));
  };
  // This reply has both sinks. A result in parts must use the second one and leave the text
  // counter at 0, while the repeated call and the rejection after it are dropped.
  lib::Reply both([&](bool, std::string) { ++texts; }, take);
  both.resolve_parts(parts.size(), make);
  both.resolve_parts(parts.size(), make);
  both.reject("late");
  EXPECT_EQ(texts, 0);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], parts);

  // The reverse order: a plain rejection uses up the channel, so the parts offered next are never
  // asked for. The text counter rises to 1 and the number of stored entries stays at 1 from
  // before.
  lib::Reply first_text([&](bool, std::string) { ++texts; }, take);
  first_text.reject("no");
  first_text.resolve_parts(parts.size(), make);
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(taken.size(), 1u);
}

TEST(Reply, AnswerFromATaskThreadReachesTheSink) {
  Recorder rec;
  lib::Reply reply = rec.reply();
  // The task captures its own copy of the reply, so it does not depend on the local handle. The
  // recorder must still be alive when it answers, which the wait below sees to.
  ASSERT_TRUE(platform::spawn_task([reply] { reply.reject("from the task"); }).ok());
  const auto answers = rec.wait_for(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "from the task");
  EXPECT_NE(answers[0].thread, std::this_thread::get_id());
}

// A race shows itself only now and then, so 50 rounds with 8 threads each give a faulty channel
// many chances to let a second answer through.
TEST(Reply, RacingAnswersFromManyThreadsGiveExactlyOne) {
  for (int round = 0; round < 50; ++round) {
    Recorder rec;
    lib::Reply reply = rec.reply();
    // Holds the threads back until all have been created. Without it the first might answer before
    // the last had started, and there would be little to race for.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // The number is captured by value because the loop goes on changing it. The rest is captured
      // by reference and stays valid, since the threads are joined within the same round.
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        reply.resolve(std::to_string(t));
      });
    }
    go.store(true);
    // Joining first ensures that every attempt is over before the answers are counted and the
    // recorder is destroyed.
    for (auto& t : threads) t.join();
    ASSERT_EQ(rec.answers().size(), 1u);
  }
}

}  // namespace
