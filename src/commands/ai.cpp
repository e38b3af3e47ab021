// The two AI commands: `generate` against the text service and `generate_image` against the
// image service, plus the request log.
#include "commands/ai.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands/ai_text.h"
#include "commands/settings.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/uuid.h"
#include "types/json_write.h"
#include "utils/prompt.h"

namespace commands::ai {
namespace {

using namespace std::chrono_literals;
using types::fail;

constexpr std::string_view kTextBase = "https://text.pollinations.ai";
constexpr std::string_view kImageBase = "https://image.pollinations.ai";
constexpr auto kTextTimeout = 90s;
// Our bound on an image service that accepts the request and stays silent.
constexpr auto kImageTimeout = 120s;
constexpr int kAttempts = 3;
constexpr std::int32_t kMinTokens = 256;
constexpr std::int32_t kMaxTokens = 1500;
constexpr std::size_t kHeadChars = 160;
constexpr std::size_t kDumpChars = 3000;

constexpr std::string_view kClientFailed = "KI-Client konnte nicht erstellt werden: ";
constexpr std::string_view kSendFailed = "KI-Request fehlgeschlagen: ";
constexpr std::string_view kReadFailed = "KI-Response konnte nicht gelesen werden: ";
constexpr std::string_view kNoFiles = "Die KI hat keine nutzbaren Dateien zurückgegeben.";
constexpr std::string_view kImageFailed = "Bild-Generierung fehlgeschlagen: ";
constexpr std::string_view kKeyNotSendable =
    "the API key holds a control character that no HTTP header may carry";

types::GenerationParams default_params() { return {"openai-fast", 0.7, 1500, 0}; }

bool is_success(std::uint16_t s) { return s >= 200 && s <= 299; }
bool allows_further_attempt(std::uint16_t s) {
  return s == 404 || s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
}
bool means_endpoint_missing(std::uint16_t s) { return s == 404 || s == 405 || s == 501; }

std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return std::string(v != nullptr && *v != '\0' ? std::string_view(v) : fallback);
}

// base + path, without a doubled slash when the base ends in one.
std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

// "<label> status=<status> chars=<bytes> head=<first characters on one line>".
std::string answer_line(std::string_view label, std::uint16_t status, std::string_view body) {
  std::string head(text::first_chars(body, kHeadChars));
  std::replace(head.begin(), head.end(), '\n', ' ');
  return std::string(label) + " status=" + std::to_string(status) +
         " chars=" + std::to_string(body.size()) + " head=" + head;
}

// A header value must not hold CR, LF or other controls: they would end the header early
// and let the text that follows pass for further headers.
bool fits_header(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// The folder of "ai-debug.log": the data folder beside "settings.json", and none when the
// system names no roaming application-data folder (the state then stands in ".").
std::optional<std::filesystem::path> log_folder(const lib::AppState& state) {
  if (!platform::roaming_data_dir()) return std::nullopt;
  std::filesystem::path dir = state.settings_path.parent_path();
  if (dir.empty()) return std::nullopt;
  return dir;
}

// The run's log: "ai-debug.log" in the data folder, or nowhere when there is none.
class RunLog {
 public:
  explicit RunLog(const lib::AppState& state) : dir_(log_folder(state)) {}
  void operator()(std::string_view message) const {
    if (dir_) ai_log(*dir_, message);
  }

 private:
  std::optional<std::filesystem::path> dir_;
};

// What every request of one run is made from.
struct RunInput {
  std::string prompt_type;
  types::GenerationParams params;
  std::string user_message;
  std::string key;          // trimmed; empty sends no Authorization
  std::int32_t max_tokens;  // clamped; only the requests carry it
};

// What the chat attempts (and the fallback after them) leave for the answer.
struct RunOutcome {
  std::vector<types::GeneratedFile> files;
  std::string last_error;
  bool endpoint_missing = false;
  std::uint16_t last_status = 0;
};

// The effective values, the user message and the stored key; an unreadable settings file
// counts as no key.
RunInput prepare(const lib::AppState& state, const types::AiRequest& request) {
  RunInput in;
  in.prompt_type = request.prompt_type.value_or("auto");
  in.params = request.generation_params.value_or(default_params());
  in.user_message =
      utils::prompt::compose_prompt(request.prompt, in.prompt_type, types::to_compact(in.params));
  if (auto settings = settings::read_settings(state.settings_path); settings.ok()) {
    in.key = std::string(text::trim(settings->api_key));
  }
  in.max_tokens = std::clamp(in.params.max_tokens, kMinTokens, kMaxTokens);
  return in;
}

void add_key(platform::HttpRequest& request, const std::string& key) {
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
}

platform::HttpRequest chat_request(const RunInput& in, const ClientOptions& options) {
  platform::HttpRequest chat;
  chat.method = "POST";
  chat.url = join_url(options.text_base, "/openai");
  chat.headers.emplace_back("Content-Type", "application/json");
  add_key(chat, in.key);
  chat.body = chat_body(in.max_tokens, in.user_message, in.params);
  return chat;
}

platform::HttpRequest fallback_request(const RunInput& in, const ClientOptions& options) {
  platform::HttpRequest get;
  get.url = join_url(options.text_base, "/" + encode_url(in.user_message)) + "?" +
            platform::form_query({{"model", in.params.model},
                                  {"temperature", text::plain_decimal(in.params.temperature)},
                                  {"max_tokens", std::to_string(in.max_tokens)},
                                  {"seed", std::to_string(in.params.seed)},
                                  {"json", "true"}});
  add_key(get, in.key);
  return get;
}

// Up to three chat attempts, pausing before each further one. An attempt that cannot be sent
// or read, or a success answer without JSON, fails the command; every other answer ends in
// the outcome.
types::Result<RunOutcome> chat_attempts(platform::HttpClient& client,
                                        const platform::HttpRequest& chat, const std::string& key,
                                        const RunLog& log, std::chrono::milliseconds pause) {
  RunOutcome run;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = "attempt " + std::to_string(attempt);
    auto answer = fits_header(key)
                      ? client.send(chat)
                      : types::Result<platform::HttpResponse>(fail(std::string(kKeyNotSendable)));
    if (!answer) {
      log(name + " send error: " + answer.error());
      return fail(std::string(kSendFailed) + answer.error());
    }
    if (!answer->body_error.empty()) return fail(std::string(kReadFailed) + answer->body_error);
    const std::string body = answer->text();
    run.last_status = answer->status;
    log(answer_line(name, run.last_status, body));

    if (is_success(run.last_status)) {
      // A success answer never leads to a further attempt, with files or without.
      auto value = extract_json_value(body);
      if (!value) return value.failure();
      if (auto found = extract_generation_files(*value)) {
        run.files = std::move(*found);
      } else {
        log("no files. response body: " + std::string(text::first_chars(body, kDumpChars)));
        run.last_error = kNoFiles;
      }
      return run;
    }
    run.last_error = status_error(run.last_status, body);
    run.endpoint_missing = means_endpoint_missing(run.last_status);
    if (!allows_further_attempt(run.last_status) || attempt == kAttempts - 1) break;
    std::this_thread::sleep_for(pause);
  }
  return run;
}

// The GET fallback once the chat endpoint seemed missing. Its files become the run's; its error
// replaces the chat's only after a success chat answer. One that cannot be sent or read, or
// brings no usable files, changes nothing: the chat answers decide.
void fall_back(platform::HttpClient& client, const RunInput& in, const ClientOptions& options,
               const RunLog& log, RunOutcome& run) {
  log("post endpoint missing, trying GET fallback");
  auto answer = client.send(fallback_request(in, options));
  if (!answer.ok() || !answer->body_error.empty()) return;
  const std::string body = answer->text();
  log(answer_line("fallback", answer->status, body));
  if (is_success(answer->status)) {
    if (auto value = extract_json_value(body); value.ok()) {
      if (auto found = extract_generation_files(*value)) run.files = std::move(*found);
    }
  } else if (is_success(run.last_status)) {
    run.last_error = status_error(answer->status, body);
  }
}

types::Generation make_generation(std::string prompt, const RunInput& in, RunOutcome run) {
  types::Generation g;
  g.id = "gen_" + platform::uuid_v4();
  g.prompt = std::move(prompt);
  g.prompt_type = in.prompt_type;
  g.params = in.params;
  g.created_at = now_ms();
  if (run.files.empty()) {
    g.status = "failed";
    g.error = std::move(run.last_error);
  } else {
    g.status = "success";
  }
  g.files = std::move(run.files);
  return g;
}

}  // namespace

// By hand, as nlohmann's bytes differ for two inputs: a temperature such as 0.00001 (it writes
// 1e-05) and a text that is not UTF-8 (it throws; here its bytes go out as they are).
std::string chat_body(std::int32_t max_tokens, std::string_view user_message,
                      const types::GenerationParams& params) {
  using types::json_write::append_double;
  using types::json_write::append_integer;
  using types::json_write::append_quoted;
  std::string b;
  b.reserve(user_message.size() + utils::prompt::kSystemMessage.size() + 256);
  b += "{\"max_tokens\":";
  append_integer(b, static_cast<std::int64_t>(max_tokens));
  b += ",\"messages\":[{\"content\":";
  append_quoted(b, utils::prompt::kSystemMessage);
  b += ",\"role\":\"system\"},{\"content\":";
  append_quoted(b, user_message);
  b += ",\"role\":\"user\"}],\"model\":";
  append_quoted(b, params.model);
  b += ",\"response_format\":{\"type\":\"json_object\"},\"seed\":";
  append_integer(b, static_cast<std::uint64_t>(params.seed));
  b += ",\"temperature\":";
  append_double(b, params.temperature);
  b += '}';
  return b;
}

ClientOptions default_options() {
  ClientOptions o;
  o.text_base = env_or("QUILLMERE_TEXT_URL", kTextBase);
  o.image_base = env_or("QUILLMERE_IMAGE_URL", kImageBase);
  return o;
}

std::int64_t now_ms() { return platform::now_ms(); }

void ai_log(const std::filesystem::path& data_dir, std::string_view message) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  std::string line = std::to_string(now_ms());
  line += ' ';
  line += message;
  line += '\n';
  std::FILE* f = std::fopen((data_dir / "ai-debug.log").c_str(), "ab");
  if (f == nullptr) return;
  // Unbuffered, so the whole line goes out in one write and runs at once never mix lines.
  std::setvbuf(f, nullptr, _IONBF, 0);
  (void)std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

types::Result<types::Generation> generate(const lib::AppState& state, types::AiRequest request) {
  return generate(state, std::move(request), default_options());
}

types::Result<types::Generation> generate(const lib::AppState& state, types::AiRequest request,
                                          const ClientOptions& options) {
  const RunInput in = prepare(state, request);
  auto client = platform::HttpClient::create(kTextTimeout);
  if (!client) return fail(std::string(kClientFailed) + client.error());
  const RunLog log(state);
  const platform::HttpRequest chat = chat_request(in, options);
  log("generate start model=" + in.params.model + " max_tokens=" + std::to_string(in.max_tokens) +
      " prompt_chars=" + std::to_string(in.user_message.size()));

  auto run = chat_attempts(*client, chat, in.key, log, options.retry_pause);
  if (!run) return run.failure();
  if (run->files.empty() && run->endpoint_missing) fall_back(*client, in, options, log, *run);

  std::string done = "generate done status=" + std::to_string(run->last_status) +
                     " files=" + std::to_string(run->files.size());
  if (run->files.empty()) done += " error=" + run->last_error;
  log(done);
  return make_generation(std::move(request.prompt), in, std::move(*run));
}

types::Result<std::string> generate_image(types::ImageRequest request) {
  return generate_image(std::move(request), default_options());
}

types::Result<std::string> generate_image(types::ImageRequest request,
                                          const ClientOptions& options) {
  const std::int32_t width = request.width.value_or(1024);
  const std::int32_t height = request.height.value_or(1024);
  const auto failed = [](const std::string& why) { return fail(std::string(kImageFailed) + why); };

  platform::HttpRequest get;
  get.url = join_url(options.image_base, "/prompt/" + encode_url(request.prompt)) + "?" +
            platform::form_query({{"width", std::to_string(width)},
                                  {"height", std::to_string(height)},
                                  {"model", request.model}});
  const auto is_error = [](std::uint16_t s) { return s >= 400 && s <= 599; };
  get.want_body = [is_error](std::uint16_t s) { return !is_error(s); };

  auto client = platform::HttpClient::create(kImageTimeout);
  if (!client) return failed(client.error());
  auto answer = client->send(get);
  if (!answer) return failed(answer.error());
  if (is_error(answer->status)) return failed(platform::http_status_text(answer->status));
  if (!answer->body_error.empty()) return failed(answer->body_error);

  const std::string& bytes = answer->body;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace commands::ai
