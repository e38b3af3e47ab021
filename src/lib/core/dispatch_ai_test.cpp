// The AI commands through the command table, against the local fake services.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/settings.h"
#include "fake_app_handle.h"
#include "fake_service.h"
#include "lib/core/dispatch.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::FakeService;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The message content is itself JSON text inside a JSON string, at choices[0].message.content. The
// handler therefore has to parse twice before it reaches the file list.
const std::string kFilesAnswer =
    json{{"choices",
          {{{"message",
             {{"content", R"({"files":[{"path":"dist/index.html","content":"<p>ok</p>"}]})"}}}}}}}
        .dump();

struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Gathers answers that arrive on task threads, hence the lock. The reply holds a plain pointer to
// this object, so a test must wait for its answers before the fixture goes away.
class Answers {
 public:
  lib::Reply reply() {
    return lib::Reply([this](bool ok, std::string text) {
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back({ok, std::move(text), std::this_thread::get_id()});
      cv_.notify_all();
    });
  }
  // Gives back a copy of whatever has arrived once there are `n` answers or 20 seconds have
  // passed. After a timeout the list is shorter than asked, so callers check its size before they
  // index it.
  std::vector<Answer> wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 20s, [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Answer> got_;
};

// Member order matters here. The temporary folder exists before the variables that point into it,
// the services before the variables that carry their URLs, and `data_env` before `state`, because
// create() reads XDG_DATA_HOME.
class DispatchAiTest : public ::testing::Test {
 protected:
  // True means only that the name is in the command table. Success or failure of the command
  // itself comes later through `answers`.
  bool call(const std::string& name, json args) {
    return lib::dispatch_command({name, std::move(args), answers.reply()}, state, app);
  }

  TempDir tmp;
  ScopedEnv data_env{"XDG_DATA_HOME", (tmp.path() / "data").c_str()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (tmp.path() / "config").c_str()};
  FakeService text_service;
  FakeService image_service;
  ScopedEnv text_env{"QUILLMERE_TEXT_URL", text_service.base_url().c_str()};
  ScopedEnv image_env{"QUILLMERE_IMAGE_URL", image_service.base_url().c_str()};
  lib::AppState state = lib::AppState::create();
  platform::AppHandlePtr app = std::make_shared<testsupport::FakeAppHandle>(tmp.path());
  Answers answers;
};

TEST_F(DispatchAiTest, GenerateSendsTheStoredKeyAndAnswersFromATask) {
  const std::string key = "sk-dispatch-0815";
  types::AppSettings s{"de", "dark", key, "openai-fast", "flux", 0.7, 1500};
  ASSERT_TRUE(commands::settings::save_settings(state, s).ok());
  ASSERT_EQ(testsupport::read_file(state.settings_path).find(key), std::string::npos)
      << "the key is stored protected";
  // The answer is scripted before the call, because the request goes out from another thread as
  // soon as the task runs.
  text_service.script({{200, kFilesAnswer}});

  // A null promptType has to come out as "auto" below. The extra "state" member has no effect,
  // since this command reads nothing but "request" from the page.
  ASSERT_TRUE(call("generate", {{"request", {{"prompt", "Ein Zähler"}, {"promptType", nullptr}}},
                                {"state", "ignored"}}));
  const auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].ok) << got[0].text;
  EXPECT_NE(got[0].thread, std::this_thread::get_id());

  const auto seen = text_service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/openai");
  // The bearer value equals the plain key, so the handler has read the protected settings back and
  // undone the protection before sending.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + key);

  const json g = json::parse(got[0].text);
  EXPECT_EQ(g["prompt"], "Ein Zähler");
  EXPECT_EQ(g["promptType"], "auto");
  EXPECT_EQ(g["status"], "success");
  EXPECT_EQ(g["error"], nullptr);
  EXPECT_EQ(g["files"], json::parse(R"([{"path":"dist/index.html","content":"<p>ok</p>"}])"));
  // The log lies beside settings.json and holds neither key nor description.
  const std::string log =
      testsupport::read_file(state.settings_path.parent_path() / "ai-debug.log");
  EXPECT_NE(log.find("generate done status=200 files=1"), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos);
  EXPECT_EQ(log.find("Zähler"), std::string::npos);
}

// Each response is held back for 300 ms so that the two calls overlap. Either may finish first, so
// the test asks only that ids and prompts differ, not which answer belongs to which call.
TEST_F(DispatchAiTest, TwoGenerateCallsAnswerIndependently) {
  text_service.respond_with([](const FakeService::Seen&) {
    return FakeService::Reply{200, kFilesAnswer, "application/json", FakeService::Action::kAnswer,
                              300ms};
  });
  ASSERT_TRUE(call("generate", {{"request", {{"prompt", "eins"}}}}));
  ASSERT_TRUE(call("generate", {{"request", {{"prompt", "zwei"}}}}));
  const auto got = answers.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0].ok && got[1].ok);
  const json a = json::parse(got[0].text), b = json::parse(got[1].text);
  EXPECT_NE(a["id"], b["id"]);
  EXPECT_NE(a["prompt"], b["prompt"]);
}

TEST_F(DispatchAiTest, GenerateImageAnswersAJsonString) {
  image_service.script({{200, "PNG", "image/png"}});
  ASSERT_TRUE(call("generate_image",
                   {{"request", {{"prompt", "ein Baum"}, {"model", "flux"}, {"width", 64}}}}));
  const auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].ok) << got[0].text;
  // The body bytes 50 4E 47 ("PNG") split into the six-bit values 20, 4, 57 and 7, which are U, E,
  // 5 and H in Base64. The outer quotes come from writing the result as a JSON string.
  EXPECT_EQ(got[0].text, "\"UE5H\"");
  // The space in the prompt is percent-encoded, the given width of 64 is kept, and the height the
  // page left out becomes 1024.
  EXPECT_EQ(image_service.requests().at(0).target,
            "/prompt/ein%20Baum?width=64&height=1024&model=flux");
}

// All three calls return true although their arguments are bad, because the argument is read
// inside the task.
TEST_F(DispatchAiTest, ArgumentErrorsAreRejectedByTheTask) {
  ASSERT_TRUE(call("generate", {{"request", {{"promptType", "web"}}}}));
  ASSERT_TRUE(call("generate_image", {{"request", {{"prompt", "p"}}}}));
  ASSERT_TRUE(call("generate", json::object()));
  auto got = answers.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::string> texts;
  for (const auto& a : got) {
    EXPECT_FALSE(a.ok);
    texts.push_back(a.text);
  }
  // The tasks may finish in any order, so the texts are sorted first. "generate_image" precedes
  // "generate" because the underscore (0x5F) sorts before the closing backquote (0x60).
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "invalid args `request` for command `generate_image`: missing field "
                       "`model`",
                       "invalid args `request` for command `generate`: command generate missing "
                       "required key request",
                       "invalid args `request` for command `generate`: missing field `prompt`"}));
  // Reading the argument comes before the handler runs, so a refused call sends no request.
  EXPECT_TRUE(text_service.requests().empty());
  EXPECT_TRUE(image_service.requests().empty());
}

TEST_F(DispatchAiTest, FailureTextsPassUnchanged) {
  image_service.script({{404, "nope"}});
  ASSERT_TRUE(call("generate_image", {{"request", {{"prompt", "p"}, {"model", "flux"}}}}));
  const auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  // The handler's error text reaches the page with no "invalid args" wrapper, which belongs to
  // argument errors alone. The response body "nope" is not part of it.
  EXPECT_EQ(got[0].text, "Bild-Generierung fehlgeschlagen: The requested URL returned error: 404");
}

}  // namespace
