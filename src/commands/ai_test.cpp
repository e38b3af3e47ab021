// `generate` and `generate_image` against a local fake of the two services.
#include "commands/ai.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <regex>
#include <thread>

#include "commands/settings.h"
#include "fake_service.h"
#include "raw_service.h"
#include "temp_dir.h"
#include "utils/prompt.h"

namespace commands::ai {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::FakeService;
using testsupport::RawService;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using Reply = FakeService::Reply;
using Action = FakeService::Action;

// Unique enough that a hit in the log can only be a leak.
const std::string kPrompt = "Ein geheimer Wecker-Rechner fuer Zauberer";
const std::string kKey = "sk-geheim-4711";
const std::string kBusy =
    "Der kostenlose KI-Dienst ist gerade ausgelastet. Bitte in ca. 30 Sekunden erneut versuchen "
    "oder einen API-Key in den Einstellungen hinterlegen.";
const std::string kNoFiles = "Die KI hat keine nutzbaren Dateien zurückgegeben.";
const std::string kFilesJson =
    R"({"files":[{"path":"dist/index.html","content":"<h1>Hallo</h1>"}]})";
const std::vector<types::GeneratedFile> kFiles = {{"dist/index.html", "<h1>Hallo</h1>"}};

// The content goes in as a string, so dump() escapes its quotes and the reader has to parse twice:
// the answer first, then the text inside it.
std::string chat_answer(const std::string& content) {
  return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
}

// What generate assumes when a request has no parameters, as the compact text that goes into the
// prompt. It is written out by hand, so key names, order and number format are checked too.
std::string default_params_json() {
  return R"({"model":"openai-fast","temperature":0.7,"maxTokens":1500,"seed":0})";
}

types::AiRequest request(std::optional<std::string> type = std::nullopt,
                         std::optional<types::GenerationParams> params = std::nullopt) {
  return types::AiRequest{kPrompt, std::move(type), std::move(params)};
}

// The state that start-up builds when the roaming folder is `base` (lib is not linked here).
lib::AppState state_under(const std::filesystem::path& base) {
  const auto data = base / "quillmere";
  return {data / "projects", data / "settings.json", data / "builder-outputs"};
}

// Sorting a copy makes the list independent of the order on the wire. Tests compare the whole
// list, so an additional header fails them just as a missing one does.
std::vector<std::pair<std::string, std::string>> sorted_headers(const FakeService::Seen& s) {
  auto h = s.headers;
  std::sort(h.begin(), h.end());
  return h;
}

// Runs generate against a scripted service with its folders in a temporary directory. Members are
// built in order of declaration: tmp must come before the two environment settings and state,
// which use its path, and it goes away after them. Tests that change pause do so before run(),
// since options() reads it at the call.
class GenerateTest : public ::testing::Test {
 protected:
  // Runs after each test, also one that an ASSERT ended early, so each scenario also checks that
  // neither the description nor the key was logged.
  void TearDown() override {
    const std::string log = testsupport::read_file(log_path());
    EXPECT_EQ(log.find(kPrompt), std::string::npos) << "the description reached the log";
    EXPECT_EQ(log.find(kKey), std::string::npos) << "the key reached the log";
  }

  ClientOptions options() const { return {service.base_url(), service.base_url(), pause}; }
  types::Result<types::Generation> run(types::AiRequest req) {
    return generate(state, std::move(req), options());
  }
  // Saves through the settings command, so generate reads a file in the format the program writes.
  // The ASSERT leaves only this helper, not the test that called it.
  void store_key(const std::string& key) {
    types::AppSettings s{"de", "dark", key, "openai-fast", "flux", 0.7, 1500};
    ASSERT_TRUE(settings::save_settings(state, s).ok());
  }
  // The log follows XDG_DATA_HOME, not the paths in state; NoRoamingFolderMeansNoLog shows the two
  // apart.
  std::filesystem::path log_path() const { return tmp.path() / "quillmere" / "ai-debug.log"; }

  // The log's messages without their times; a message with line feeds stays one entry.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    const std::string text = testsupport::read_file(log_path());
    // The loop below builds on this: with a closing line feed, each find hits.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    // The class [\s\S] replaces a dot because in this regex grammar a dot matches no carriage
    // return, and logged bodies can hold some.
    static const std::regex timed("^([0-9]+) ([\\s\\S]*)$");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t nl = text.find('\n', start);
      const std::string line = text.substr(start, nl - start);
      start = nl + 1;
      std::smatch m;
      // A leading number counts as a time only when it is not before the start of the test. A body
      // line such as "42 x" therefore stays part of the entry above it.
      if (std::regex_match(line, m, timed) && std::stoll(m[1]) >= started_ms_) {
        out.push_back(m[2]);
      } else {
        EXPECT_FALSE(out.empty()) << "untimed first line: " << line;
        if (!out.empty()) out.back() += "\n" + line;
      }
    }
    return out;
  }

  std::string user_message(const std::string& type = "auto",
                           const std::string& params = default_params_json()) const {
    return utils::prompt::compose_prompt(kPrompt, type, params);
  }
  // The path carries the whole prompt percent-encoded, so a slash, question mark or line feed in
  // it cannot end the path. The default query fits a request without parameters.
  std::string fallback_target(const std::string& query =
                                  "model=openai-fast&temperature=0.7&max_tokens=1500&seed=0&"
                                  "json=true") const {
    return "/" + encode_url(user_message()) + "?" + query;
  }

  // Declared first, so it is taken before anything can log and serves log_messages() as the lower
  // bound for times.
  std::int64_t started_ms_ = now_ms();
  TempDir tmp;
  // Sends the log into tmp; without it the tests could write to the data folder of whoever runs
  // them.
  ScopedEnv data_env{"XDG_DATA_HOME", tmp.path().c_str()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (tmp.path() / "config").c_str()};
  lib::AppState state = state_under(tmp.path());
  FakeService service;
  // Long, so that a pause where none belongs shows in the elapsed time.
  std::chrono::milliseconds pause = 3s;
};

TEST_F(GenerateTest, FirstAnswerWithFilesSendsTheExactChatRequest) {
  service.script({{200, chat_answer(kFilesJson)}});
  const auto before = now_ms();
  const auto g = run(request());
  const auto after = now_ms();
  ASSERT_TRUE(g.ok()) << g.error();

  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/openai");
  const std::string body =
      R"({"max_tokens":1500,"messages":[{"content":"You are an expert desktop UI engineer. Always answer with a single valid json object and nothing else.","role":"system"},{"content":)" +
      json(user_message()).dump() +
      R"(,"role":"user"}],"model":"openai-fast","response_format":{"type":"json_object"},"seed":0,"temperature":0.7})";
  EXPECT_EQ(seen[0].body, body);
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Accept", "*/*"},
      {"Content-Length", std::to_string(body.size())},
      {"Content-Type", "application/json"},
      {"Host", service.base_url().substr(7)}};
  EXPECT_EQ(sorted_headers(seen[0]), headers);

  // A version 4 UUID follows the prefix: its third group opens with 4, its fourth with 8, 9, a or
  // b.
  EXPECT_TRUE(std::regex_match(
      g->id, std::regex("gen_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << g->id;
  EXPECT_EQ(g->prompt, kPrompt);
  EXPECT_EQ(g->prompt_type, "auto");
  EXPECT_EQ(g->params, (types::GenerationParams{"openai-fast", 0.7, 1500, 0}));
  EXPECT_EQ(g->files, kFiles);
  EXPECT_EQ(g->status, "success");
  EXPECT_EQ(g->error, std::nullopt);
  EXPECT_GE(g->created_at, before);
  EXPECT_LE(g->created_at, after);

  const std::string answer = chat_answer(kFilesJson);
  // Three entries make a plain run: start, attempt, done. The head holds at most 160 characters of
  // the answer; counting bytes with substr fits because this answer is ASCII.
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "generate start model=openai-fast max_tokens=1500 prompt_chars=" +
                                    std::to_string(user_message().size()),
                                "attempt 0 status=200 chars=" + std::to_string(answer.size()) +
                                    " head=" + answer.substr(0, 160),
                                "generate done status=200 files=1"}));
}

// The request is held between 256 and 1500, while the Generation and the parameters inside the
// prompt keep the number given: 100000 is sent as 1500 but recorded as 100000.
TEST_F(GenerateTest, MaxTokensIsClampedOnlyInTheRequest) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 256}, {255, 256}, {256, 256}, {257, 257}, {1500, 1500}, {1501, 1500}, {100000, 1500}};
  for (const auto& [given, sent] : cases) {
    SCOPED_TRACE("maxTokens " + std::to_string(given));
    FakeService one;
    one.script({{200, chat_answer(kFilesJson)}});
    const types::GenerationParams params{"openai", 1.0, given, 42};
    const auto g = generate(state, request("web", params), {one.base_url(), "", pause});
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->params.max_tokens, given);
    const json body = json::parse(one.requests().at(0).body);
    EXPECT_EQ(body["max_tokens"], sent);
    EXPECT_EQ(body["model"], "openai");
    EXPECT_EQ(body["seed"], 42);
    const std::string content = body["messages"][1]["content"];
    EXPECT_EQ(content, utils::prompt::compose_prompt(kPrompt, "web", types::to_compact(params)));
  }
}

// The chat body keeps the fraction of a whole number, 1.0 and not 1. The fallback query writes the
// same value as 1.
TEST_F(GenerateTest, WholeTemperatureIsWrittenAsAFloatInTheChatBody) {
  service.script({{200, chat_answer(kFilesJson)}});
  ASSERT_TRUE(run(request("auto", types::GenerationParams{"m", 1.0, 700, 7})).ok());
  const std::string body = service.requests().at(0).body;
  EXPECT_NE(body.find(R"(,"seed":7,"temperature":1.0})"), std::string::npos) << body;
}

// Only a missing type turns into "auto"; an empty one is a given value and leaves the "Tool type:
// " line without a word.
TEST_F(GenerateTest, PromptTypeReachesTheUserMessage) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "auto"}, {"", ""}, {"browser-extension", "browser-extension"}};
  for (const auto& [given, effective] : cases) {
    FakeService one;
    one.script({{200, chat_answer(kFilesJson)}});
    const auto g = generate(state, request(given), {one.base_url(), "", pause});
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->prompt_type, effective);
    const std::string content = json::parse(one.requests().at(0).body)["messages"][1]["content"];
    EXPECT_NE(content.find("\nTool type: " + effective + "\nUser request: "), std::string::npos)
        << content;
  }
}

// 405 leads straight to the GET, so one run shows both requests with the key. The blanks and the
// tab around it are gone, and the GET has no Content-Type, as it has no body.
TEST_F(GenerateTest, StoredKeyIsSentTrimmedOnChatAndFallback) {
  store_key("  " + kKey + "\t");
  service.script({{405, "Method Not Allowed", "text/plain"}, {200, kFilesJson}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->status, "success");
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + kKey);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, fallback_target());
  EXPECT_EQ(sorted_headers(seen[1]), (std::vector<std::pair<std::string, std::string>>{
                                         {"Accept", "*/*"},
                                         {"Authorization", "Bearer " + kKey},
                                         {"Host", service.base_url().substr(7)}}));
}

TEST_F(GenerateTest, BlankOrMissingKeySendsNoAuthorization) {
  // The last key is an ideographic space and a tab: trimming knows Unicode blanks, and a key that
  // trims to nothing adds no header.
  for (const std::string key : {"", "   ", "\u3000\t"}) {
    store_key(key);
    FakeService one;
    one.script({{200, chat_answer(kFilesJson)}});
    ASSERT_TRUE(generate(state, request(), {one.base_url(), "", pause}).ok());
    EXPECT_FALSE(one.requests().at(0).has_header("Authorization")) << "key '" << key << "'";
  }
  // An unreadable settings file counts as no key.
  testsupport::write_file(state.settings_path, "{ kaputt");
  service.script({{200, chat_answer(kFilesJson)}});
  ASSERT_TRUE(run(request()).ok());
  EXPECT_FALSE(service.requests().at(0).has_header("Authorization"));
}

// Trimming takes blanks off the ends only, so the break inside the key remains. The request then
// counts as unsendable: the command fails and the service sees nothing.
TEST_F(GenerateTest, KeyWithALineBreakIsNeverSentAsAHeader) {
  store_key(kKey + "\r\nX-Injected: 1");
  service.script({{200, chat_answer(kFilesJson)}});
  const auto g = run(request());
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().rfind("KI-Request fehlgeschlagen: ", 0), 0u) << g.error();
  EXPECT_TRUE(service.requests().empty());
}

// Pauses fall between attempts, two for three, hence at least 200 ms at 100 ms each. The fourth
// scripted answer holds files, so a fallback after 503 would turn the run into a success.
TEST_F(GenerateTest, ThreeBusyAnswersPauseTwiceAndSkipTheFallback) {
  pause = 100ms;
  service.script({{503, "busy"}, {503, "busy"}, {503, "busy"}, {200, kFilesJson}});
  const auto t0 = std::chrono::steady_clock::now();
  const auto g = run(request());
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_GE(elapsed, 200ms);
  EXPECT_EQ(g->status, "failed");
  EXPECT_EQ(g->error, kBusy);
  EXPECT_TRUE(g->files.empty());
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.body, seen[0].body);
  }
  // Neighbouring attempts must come from different ports, which shows that the second does not
  // reuse the connection of the first.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_NE(seen[i].remote_port, seen[i - 1].remote_port) << "each attempt on its own connection";
  }
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1], "attempt 0 status=503 chars=4 head=busy");
  EXPECT_EQ(log[2], "attempt 1 status=503 chars=4 head=busy");
  EXPECT_EQ(log[3], "attempt 2 status=503 chars=4 head=busy");
  EXPECT_EQ(log[4], "generate done status=503 files=0 error=" + kBusy);
}

// 405 gets no second try, so the GET follows without a pause. It fails too, and the error stays
// that of the POST, not "GET kaputt".
TEST_F(GenerateTest, MethodNotAllowedFallsBackAtOnceAndKeepsItsText) {
  service.script(
      {{405, "Method Not Allowed", "text/plain"}, {500, R"({"error":{"message":"GET kaputt"}})"}});
  const auto t0 = std::chrono::steady_clock::now();
  const auto g = run(request());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, pause) << "no pause after 405";
  ASSERT_TRUE(g.ok()) << g.error();
  const std::string text405 = "KI-Anfrage fehlgeschlagen (HTTP 405): Method Not Allowed";
  EXPECT_EQ(g->status, "failed");
  EXPECT_EQ(g->error, text405);
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, fallback_target());
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].has_header("Content-Type"));
  // chars=18 and chars=34 are the sizes of the two bodies. The done line names the POST's status
  // 405, although the GET was the last request.
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "generate start model=openai-fast max_tokens=1500 prompt_chars=" +
                    std::to_string(user_message().size()),
                "attempt 0 status=405 chars=18 head=Method Not Allowed",
                "post endpoint missing, trying GET fallback",
                R"(fallback status=500 chars=34 head={"error":{"message":"GET kaputt"}})",
                "generate done status=405 files=0 error=" + text405}));
}

// Unlike 405, a 404 is tried again up to the third attempt before the GET goes out. The last
// answer shows that a fallback text may be fenced like a chat content.
TEST_F(GenerateTest, NotFoundThreeTimesThenFallbackSuccess) {
  pause = 50ms;
  service.script(
      {{404, "{}"}, {404, "{}"}, {404, "{}"}, {200, "```json\n" + kFilesJson + "\n```"}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->status, "success");
  EXPECT_EQ(g->files, kFiles);
  EXPECT_EQ(g->error, std::nullopt);
  ASSERT_EQ(service.requests().size(), 4u);
  const auto log = log_messages();
  // Start, three attempts, the fallback notice, the fallback's answer, done. The last still says
  // status=404, since it reports the chat request even when the files came from the GET.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[4], "post endpoint missing, trying GET fallback");
  EXPECT_EQ(log[6], "generate done status=404 files=1");
}

// The earlier 404 still counts after the 200: without it, an answer that has no files would end
// the run, as in the next test. The last chat answer was no error status, and the text of the
// failed GET is the one reported.
TEST_F(GenerateTest, NotFoundThenAnswerWithoutFilesThenFallbackError) {
  pause = 50ms;
  const std::string empty = chat_answer(R"({"files":[]})");
  const std::string err500 = R"({"error":{"code":"X","message":"Fallback down"}})";
  service.script({{404, "{}"}, {200, empty}, {500, err500}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->status, "failed");
  EXPECT_EQ(g->error, "KI-Anfrage fehlgeschlagen (HTTP 500): Fallback down");
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[3], "no files. response body: " + empty);
  EXPECT_EQ(log[4], "post endpoint missing, trying GET fallback");
  EXPECT_EQ(log[6],
            "generate done status=200 files=0 error=KI-Anfrage fehlgeschlagen (HTTP 500): "
            "Fallback down");
}

// The same kind of answer with no 404 before it: one request, and the run ends with the text for
// no files.
TEST_F(GenerateTest, AnswerWithoutFilesAloneDoesNotFallBack) {
  service.script({{200, chat_answer("{\"note\":1}")}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->error, kNoFiles);
  EXPECT_EQ(service.requests().size(), 1u);
}

// 501 acts like 405 and goes straight to the GET. That answer is a success without JSON, which
// would fail the command on a chat attempt; from the fallback it leaves the POST's error in place.
TEST_F(GenerateTest, NotImplementedGetsNoFurtherAttemptButTheFallback) {
  service.script({{501, "nope", "text/plain"}, {200, "leider kein JSON"}});
  const auto t0 = std::chrono::steady_clock::now();
  const auto g = run(request());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, pause) << "no pause after 501";
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->error, "KI-Anfrage fehlgeschlagen (HTTP 501): nope");
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
}

TEST_F(GenerateTest, StatusesWithoutFurtherAttemptOrFallback) {
  // The second scripted answer would bring files to a further POST, and a further request of
  // either kind would raise the count to 2.
  for (int status : {400, 401, 403, 418}) {
    FakeService one;
    one.script({{status, "{}"}, {200, chat_answer(kFilesJson)}});
    const auto g = generate(state, request(), {one.base_url(), "", pause});
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->status, "failed") << status;
    EXPECT_EQ(one.requests().size(), 1u) << status;
  }
}

// The service goes away after its first answer, so the second attempt gets no reply. That is not
// reported as a failed Generation: the command itself fails.
TEST_F(GenerateTest, SendFailureAfterBusyFailsTheCommand) {
  pause = 50ms;
  service.script({{503, "busy", "text/plain", Action::kStopAfter}});
  const auto g = run(request());
  ASSERT_FALSE(g.ok());
  const std::string prefix = "KI-Request fehlgeschlagen: ";
  ASSERT_EQ(g.error().rfind(prefix, 0), 0u) << g.error();
  const std::string description = g.error().substr(prefix.size());
  EXPECT_FALSE(description.empty());
  const auto log = log_messages();
  // There is no done line: the run breaks off after the send error, and log and caller get the
  // same description.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "attempt 0 status=503 chars=4 head=busy");
  EXPECT_EQ(log[2], "attempt 1 send error: " + description);
}

// The service keeps the connection of the first answer alive and hangs up on the second
// request after reading it: that attempt had no answer and ends the run; nothing is sent again.
TEST_F(GenerateTest, AttemptThatTheServiceDroppedEndsTheRun) {
  pause = 50ms;
  // The third answer holds files, so a silent repeat of the dropped request, by generate or by the
  // HTTP client under it, would show as a success and a third request.
  RawService raw({{503, "busy"}, RawService::dropped(), {200, chat_answer(kFilesJson)}});
  const auto g = generate(state, request(), {raw.base_url(), "", pause});
  ASSERT_FALSE(g.ok()) << "ended " << g->status;
  const std::string prefix = "KI-Request fehlgeschlagen: ";
  ASSERT_EQ(g.error().rfind(prefix, 0), 0u) << g.error();
  const std::string description = g.error().substr(prefix.size());
  const auto seen = raw.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, seen[0].body);
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "attempt 0 status=503 chars=4 head=busy");
  EXPECT_EQ(log[2], "attempt 1 send error: " + description);
}

// Unlike a chat attempt, a fallback without an answer does not fail the command; the run ends with
// the 501 text of the POST.
TEST_F(GenerateTest, FallbackThatTheServiceDroppedIsSentOnce) {
  RawService raw({{501, "nope"}, RawService::dropped(), {200, kFilesJson}});
  const auto g = generate(state, request(), {raw.base_url(), "", pause});
  ASSERT_TRUE(g.ok()) << g.error();
  const std::string text501 = "KI-Anfrage fehlgeschlagen (HTTP 501): nope";
  EXPECT_EQ(g->status, "failed");
  EXPECT_EQ(g->error, text501);
  const auto seen = raw.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, fallback_target());
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "attempt 0 status=501 chars=4 head=nope");
  EXPECT_EQ(log[2], "post endpoint missing, trying GET fallback");
  EXPECT_EQ(log[3], "generate done status=501 files=0 error=" + text501);
}

// 500 is tried again like 503. The second answer has a success status but holds prose, so the
// reader's error becomes the error of the command and there is no Generation.
TEST_F(GenerateTest, SuccessAnswerThatIsNoJsonFailsTheCommand) {
  pause = 50ms;
  service.script({{500, "{}"}, {200, "Das ist leider nur Prosa."}});
  const auto g = run(request());
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), "Ungültige KI-Antwort: Das ist leider nur Prosa.");
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].rfind("attempt 1 status=200", 0), 0u);
}

// The status arrives but the body ends early. This has its own prefix, apart from that of a
// request that could not be sent, and only the start line is logged, as an attempt line names the
// size and head of a body.
TEST_F(GenerateTest, BodyCutShortFailsTheCommandWithoutALogLine) {
  service.script({{200, "{\"choices\":", "application/json", Action::kTruncatedBody}});
  const auto g = run(request());
  ASSERT_FALSE(g.ok());
  const std::string prefix = "KI-Response konnte nicht gelesen werden: ";
  EXPECT_EQ(g.error().rfind(prefix, 0), 0u) << g.error();
  EXPECT_GT(g.error().size(), prefix.size());
  EXPECT_EQ(log_messages().size(), 1u);
}

TEST_F(GenerateTest, LogHeadIsOneLineOfCodePointsWhileTheDumpKeepsItsLines) {
  const std::string prefix = "{\"a\":1,\n\"b\":\r\n\"";
  std::string body = prefix;
  for (int i = 0; i < 200; ++i) body += "ä";
  body += "\"}";
  service.script({{200, body}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->error, kNoFiles);

  std::string head = prefix;
  std::replace(head.begin(), head.end(), '\n', ' ');  // the carriage return stays
  // The prefix is 15 ASCII characters, so 145 umlauts fill the head to 160. The chars= number
  // counts bytes instead: 15 + 400 + 2 = 417.
  for (std::size_t i = 0; i < 160 - prefix.size(); ++i) head += "ä";
  const auto log = log_messages();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "attempt 0 status=200 chars=" + std::to_string(body.size()) + " head=" + head);
  EXPECT_EQ(log[2], "no files. response body: " + body);
  const std::string raw = testsupport::read_file(log_path());
  EXPECT_NE(raw.find(" no files. response body: {\"a\":1,\n\"b\":\r\n"), std::string::npos);
}

// The byte FF, which no UTF-8 text contains, becomes U+FFFD before the body is counted, so chars=
// is two more than was sent. The mark also keeps the text from being JSON as a whole; the brace
// search still finds the object.
TEST_F(GenerateTest, MalformedBytesAreReplacedBeforeCounting) {
  service.script({{200, "\xFF" + chat_answer(kFilesJson)}});
  const auto g = run(request());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->files, kFiles);
  const auto log = log_messages();
  const std::string answer = "\xEF\xBF\xBD" + chat_answer(kFilesJson);
  EXPECT_EQ(log.at(1), "attempt 0 status=200 chars=" + std::to_string(answer.size()) +
                           " head=" + answer.substr(0, 3 + 159));
}

// The query has its own spelling: 1.0 becomes 1 and the blank in the model a plus sign, while the
// prompt in the path uses %20. A max_tokens of 20 is raised to 256 here too, though the prompt
// still says 20, and the seed is the largest 32-bit number.
TEST_F(GenerateTest, FallbackQueryCarriesTheEffectiveParameters) {
  const types::GenerationParams params{"mistral large", 1.0, 20, 4294967295u};
  service.script({{405, ""}, {200, kFilesJson}});
  const auto g = run(request("auto", params));
  ASSERT_TRUE(g.ok()) << g.error();
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  const std::string message =
      utils::prompt::compose_prompt(kPrompt, "auto", types::to_compact(params));
  EXPECT_EQ(seen[1].target, "/" + encode_url(message) +
                                "?model=mistral+large&temperature=1&max_tokens=256&"
                                "seed=4294967295&json=true");
}

TEST_F(GenerateTest, NoRoamingFolderMeansNoLog) {
  ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
  // The data folder is derived from HOME when XDG_DATA_HOME is not set, so both have to go.
  // Logging is then dropped and the run succeeds all the same.
  ScopedEnv no_home("HOME", nullptr);
  service.script({{200, chat_answer(kFilesJson)}});
  const auto g = generate(state_under(tmp.path()), request(), options());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->status, "success");
  EXPECT_FALSE(std::filesystem::exists(log_path()));
  // Looks in the working directory: an empty folder name joined with the file name would have put
  // the log there.
  EXPECT_FALSE(std::filesystem::exists("ai-debug.log"));
  EXPECT_FALSE(std::filesystem::exists("quillmere/ai-debug.log"));
}

TEST_F(GenerateTest, TwoRunsAtOnceStayApart) {
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  service.respond_with([&](const FakeService::Seen& seen) {
    const int now = ++in_flight;
    // Raises most to now unless another thread has put an equal or higher count there; a failed
    // exchange reloads m, and the condition decides again.
    for (int m = most; m < now && !most.compare_exchange_weak(m, now);) {
    }
    // Holds each request open long enough for the other to arrive, which is what lets most reach
    // 2.
    std::this_thread::sleep_for(300ms);
    --in_flight;
    const std::string who = seen.body.find("Erster") != std::string::npos ? "eins" : "zwei";
    return Reply{200, chat_answer(R"({"files":[{"path":")" + who + R"(","content":"x"}]})")};
  });
  types::Result<types::Generation> a = types::fail(""), b = types::fail("");
  std::thread ta([&] { a = generate(state, {"Erster Auftrag", {}, {}}, options()); });
  std::thread tb([&] { b = generate(state, {"Zweiter Auftrag", {}, {}}, options()); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a->files.at(0).path, "eins");
  EXPECT_EQ(b->files.at(0).path, "zwei");
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(most, 2);
  // Every line came whole: six lines, each with its time.
  EXPECT_EQ(log_messages().size(), 6u);
}

// The chat body byte for byte over awkward inputs. On the rows marked `nlohmann`, its dump of
// the same object gives these bytes too; on the others it would not (it writes 1e-05 for
// 0.00001 and throws on a text that is not UTF-8), which is why the body is written by hand.
TEST(ChatBody, BytesForAwkwardInputs) {
  struct Case {
    const char* what;
    std::string message;
    std::string model;
    double temperature;
    std::uint32_t seed;
    std::int32_t max_tokens;
    // The expected bytes of the message, the model and the three numbers.
    std::string message_json, model_json, seed_json, temperature_json, max_tokens_json;
    bool nlohmann;
  };
  using namespace std::string_literals;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The number rows fix where plain digits turn into exponents: 1e15 is written out with ".0",
  // 1e16 as 1e+16, 0.00001 plain and 1.5e-7 with an exponent. JSON has no NaN or infinity, so null
  // takes their place. Bytes that are not UTF-8 go out unchanged, and a quote after them is still
  // escaped.
  const Case cases[] = {
      {"plain", "Hallo", "openai-fast", 0.7, 0, 1500, R"("Hallo")", R"("openai-fast")", "0", "0.7",
       "1500", true},
      {"non-ASCII, solidus, U+2028", "Größe ½ — 日本 😀 a/b </script>\u2028", "m/ü", 1.0,
       4294967295u, 256, "\"Größe ½ — 日本 😀 a/b </script>\u2028\"", R"("m/ü")", "4294967295",
       "1.0", "256", true},
      {"controls, quote, backslash", "a\0b\x01\x1f\x7f\b\f\n\r\t\"\\"s, "\t", 0.1 + 0.2, 7, 257,
       "\"a\\u0000b\\u0001\\u001f\x7f\\b\\f\\n\\r\\t\\\"\\\\\"", R"("\t")", "7",
       "0.30000000000000004", "257", true},
      {"empty texts, negative zero", "", "", -0.0, 0, 1500, R"("")", R"("")", "0", "-0.0", "1500",
       true},
      {"exponent above 15", "x", "m", 1e16, 0, 1500, R"("x")", R"("m")", "0", "1e+16", "1500",
       true},
      {"not finite", "x", "m", nan, 0, 1500, R"("x")", R"("m")", "0", "null", "1500", true},
      {"infinite", "x", "m", -inf, 0, 1500, R"("x")", R"("m")", "0", "null", "1500", true},
      {"small plain", "x", "m", 0.00001, 0, 1500, R"("x")", R"("m")", "0", "0.00001", "1500",
       false},
      {"small exponent", "x", "m", 1.5e-7, 0, 1500, R"("x")", R"("m")", "0", "1.5e-7", "1500",
       false},
      {"large plain", "x", "m", 1e15, 0, 1500, R"("x")", R"("m")", "0", "1000000000000000.0",
       "1500", false},
      {"message not UTF-8", "\xFF a \xC3( \xED\xA0\x80 \xE2\x82", "m", 0.7, 0, 1500,
       "\"\xFF a \xC3( \xED\xA0\x80 \xE2\x82\"", R"("m")", "0", "0.7", "1500", false},
      {"model not UTF-8", "x", "m\xC0\xAF\"", 0.7, 0, 1500, R"("x")", "\"m\xC0\xAF\\\"\"", "0",
       "0.7", "1500", false},
  };
  const std::string system = json(std::string(utils::prompt::kSystemMessage)).dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parameters say 1500 in each row, while chat_body gets the row's own number; the rows
    // with 256 and 257 show that the argument is the one used.
    const types::GenerationParams params{c.model, c.temperature, 1500, c.seed};
    const std::string body = chat_body(c.max_tokens, c.message, params);
    EXPECT_EQ(body, R"({"max_tokens":)" + c.max_tokens_json + R"(,"messages":[{"content":)" +
                        system + R"(,"role":"system"},{"content":)" + c.message_json +
                        R"(,"role":"user"}],"model":)" + c.model_json +
                        R"(,"response_format":{"type":"json_object"},"seed":)" + c.seed_json +
                        R"(,"temperature":)" + c.temperature_json + "}");
    // dump() throws on text that is not UTF-8, so those rows must not get that far.
    if (!c.nlohmann) continue;
    // nlohmann sorts object keys by name, which gives the order of chat_body: content before role,
    // max_tokens before messages.
    const json same = {
        {"max_tokens", c.max_tokens},
        {"messages",
         json::array({{{"content", std::string(utils::prompt::kSystemMessage)}, {"role", "system"}},
                      {{"content", c.message}, {"role", "user"}}})},
        {"model", c.model},
        {"response_format", {{"type", "json_object"}}},
        {"seed", c.seed},
        {"temperature", c.temperature}};
    EXPECT_EQ(same.dump(), body);
  }
}

TEST(AiLog, AppendsOneTimedLinePerMessage) {
  TempDir tmp;
  const auto dir = tmp.path() / "neu" / "quillmere";
  const auto before = now_ms();
  ai_log(dir, "eins");
  ai_log(dir, "zwei\ndrei");
  const std::string text = testsupport::read_file(dir / "ai-debug.log");
  std::smatch m;
  // regex_match covers the whole file: two entries, nothing before, between or after them, and the
  // line feed inside the second kept.
  ASSERT_TRUE(std::regex_match(text, m, std::regex("([0-9]+) eins\n([0-9]+) zwei\ndrei\n")))
      << text;
  EXPECT_GE(std::stoll(m[1]), before);
  EXPECT_GE(std::stoll(m[2]), std::stoll(m[1]));
}

TEST(AiLog, IgnoresAFolderThatCannotBeMade) {
  TempDir tmp;
  // A regular file in the place of a parent folder makes creating the folder fail, whatever rights
  // the test runs with.
  testsupport::write_file(tmp.path() / "file", "x");
  ai_log(tmp.path() / "file" / "sub", "nichts");  // must neither throw nor crash
  EXPECT_EQ(testsupport::read_file(tmp.path() / "file"), "x");
}

// Runs generate_image against a scripted service. The text address is left empty because the
// picture request goes to the image address.
class ImageTest : public ::testing::Test {
 protected:
  ClientOptions options() const { return {"", service.base_url(), 8s}; }
  types::Result<std::string> run(types::ImageRequest req) {
    return generate_image(std::move(req), options());
  }
  FakeService service;
};

TEST_F(ImageTest, SendsThePromptInThePathAndTheSizesInTheQuery) {
  // The length is given because the bytes include a NUL. Ten bytes make 16 Base64 characters; the
  // last byte, FF, stands alone and becomes "/w==", which shows the standard alphabet and the
  // padding.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  service.script({{200, png, "image/png"}});
  const auto got = run({"ein Hund/mit ü?", "flux", std::nullopt, std::nullopt});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "iVBORw0KGgoA/w==");
  const auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // Encoded, the slash and the question mark of the prompt stay part of one path segment; missing
  // sizes become 1024.
  EXPECT_EQ(seen[0].target,
            "/prompt/ein%20Hund%2Fmit%20%C3%BC%3F?width=1024&height=1024&model=flux");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(sorted_headers(seen[0]),
            (std::vector<std::pair<std::string, std::string>>{
                {"Accept", "*/*"}, {"Host", service.base_url().substr(7)}}));
}

// Only missing sizes get the default; 0, -5 and an empty model go out unchanged. In the query a
// blank is written as + and & as %26, so a model name cannot start a new parameter.
TEST_F(ImageTest, SizesAndModelAreSentAsTheyCome) {
  struct Case {
    std::optional<std::int32_t> width, height;
    std::string model, query;
  } cases[] = {
      {std::nullopt, 512, "turbo", "width=1024&height=512&model=turbo"},
      {0, -5, "", "width=0&height=-5&model="},
      {2048, std::nullopt, "a b&c", "width=2048&height=1024&model=a+b%26c"},
  };
  for (const auto& c : cases) {
    FakeService one;
    one.script({{200, "x"}});
    ASSERT_TRUE(generate_image({"p", c.model, c.width, c.height}, {"", one.base_url(), 8s}).ok());
    EXPECT_EQ(one.requests().at(0).target, "/prompt/p?" + c.query);
  }
}

// Neither an image type nor status 200 is required: JSON, an empty body, 201 and 304 all succeed,
// and the caller gets whatever bytes came.
TEST_F(ImageTest, AnswerBodiesBecomeBase64WhateverTheirType) {
  const std::pair<Reply, std::string> cases[] = {
      {{200, R"({"a":1})"}, "eyJhIjoxfQ=="},
      {{200, ""}, ""},
      {{201, "ab", "text/plain"}, "YWI="},
      {{304, ""}, ""},
  };
  for (const auto& [reply, want] : cases) {
    FakeService one;
    one.script({reply});
    const auto got = generate_image({"p", "flux", {}, {}}, {"", one.base_url(), 8s});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, want) << reply.status;
  }
}

// The body of the answer does not reach the error text; only the client's description with the
// status does. Unlike in generate, a 500 is not tried again.
TEST_F(ImageTest, ErrorStatusesFailWithTheirDescription) {
  for (int status : {400, 404, 500, 599}) {
    FakeService one;
    one.script({{status, "{\"error\":\"x\"}"}});
    const auto got = generate_image({"p", "flux", {}, {}}, {"", one.base_url(), 8s});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Bild-Generierung fehlgeschlagen: The requested URL returned error: " +
                               std::to_string(status));
    EXPECT_EQ(one.requests().size(), 1u) << "no further attempt";
  }
}

TEST_F(ImageTest, TransportFailuresFailWithTheClientText) {
  // The status is 200, yet the picture is incomplete, so a cut body must fail instead of giving
  // shorter Base64.
  service.script({{200, "abc", "image/png", Action::kTruncatedBody}});
  auto got = run({"p", "flux", {}, {}});
  ASSERT_FALSE(got.ok());
  const std::string prefix = "Bild-Generierung fehlgeschlagen: ";
  EXPECT_EQ(got.error().rfind(prefix, 0), 0u);
  EXPECT_GT(got.error().size(), prefix.size());

  // The block ends the service, leaving an address where it no longer listens.
  std::string gone_url;
  {
    FakeService gone;
    gone_url = gone.base_url();
  }
  got = generate_image({"p", "flux", {}, {}}, {"", gone_url, 8s});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind(prefix, 0), 0u);
  EXPECT_GT(got.error().size(), prefix.size());
}

TEST(DefaultOptions, EnvironmentReplacesTheAddresses) {
  {
    ScopedEnv t("QUILLMERE_TEXT_URL", nullptr);
    ScopedEnv i("QUILLMERE_IMAGE_URL", "");
    const auto o = default_options();
    EXPECT_EQ(o.text_base, "https://text.pollinations.ai");
    EXPECT_EQ(o.image_base, "https://image.pollinations.ai");
    EXPECT_EQ(o.retry_pause, 8s);
  }
  ScopedEnv t("QUILLMERE_TEXT_URL", "http://127.0.0.1:1");
  ScopedEnv i("QUILLMERE_IMAGE_URL", "http://127.0.0.1:2");
  const auto o = default_options();
  EXPECT_EQ(o.text_base, "http://127.0.0.1:1");
  EXPECT_EQ(o.image_base, "http://127.0.0.1:2");
}

}  // namespace
}  // namespace commands::ai
