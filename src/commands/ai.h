// The AI generation client: `generate` (text service) and `generate_image` (image service),
// with the pure functions that build requests and read the answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/app_state.h"
#include "types/records.h"

namespace commands::ai {

// Where the two services live and how long a run pauses before a further chat attempt.
struct ClientOptions {
  std::string text_base;
  std::string image_base;
  std::chrono::milliseconds retry_pause{8000};
};

// The production addresses "https://text.pollinations.ai" and "https://image.pollinations.ai",
// each replaced by QUILLMERE_TEXT_URL / QUILLMERE_IMAGE_URL when that is set and not empty.
ClientOptions default_options();

// Blocking for the whole run (up to three attempts with pauses, then a GET fallback); the
// dispatcher runs it on a task thread. Reads the key through read_settings, logs each step to
// "ai-debug.log" in the data folder. Service errors come back inside a "failed" Generation;
// only an unbuildable client, an unsendable request, an unreadable answer or a success answer
// without JSON fail the command.
types::Result<types::Generation> generate(const lib::AppState& state, types::AiRequest request);
types::Result<types::Generation> generate(const lib::AppState& state, types::AiRequest request,
                                          const ClientOptions& options);

// Blocking, at most 120 seconds; answers the picture as standard padded Base64 text.
types::Result<std::string> generate_image(types::ImageRequest request);
types::Result<std::string> generate_image(types::ImageRequest request,
                                          const ClientOptions& options);

// The chat request's body: one compact JSON object with the keys max_tokens, messages (the
// system message, then `user_message`), model, response_format, seed and temperature in this
// order. Strings go out with the records' escapes, their other bytes unchanged.
std::string chat_body(std::int32_t max_tokens, std::string_view user_message,
                      const types::GenerationParams& params);

// Appends "<now_ms> <message>\n" to "ai-debug.log" in `data_dir` with one write, creating the
// folder when missing. Never fails: every failure is ignored. Any thread may call it.
void ai_log(const std::filesystem::path& data_dir, std::string_view message);

// Milliseconds since 1970-01-01 00:00 UTC; 0 before 1970.
std::int64_t now_ms();

// Percent-encodes every UTF-8 byte except A-Z, a-z, 0-9, "-", ".", "_" and "~" (capital hex).
std::string encode_url(std::string_view text);

// The JSON value in an AI answer text: fences stripped, then the whole text, then the stretch
// from the first "{" to the last "}". Fails with "Ungültige KI-Antwort: " and a detail.
types::Result<nlohmann::json> extract_json_value(std::string_view text);

// The files of a whole answer: first from the JSON inside the chat content, then from the
// answer itself. None when neither gives a non-empty list.
std::optional<std::vector<types::GeneratedFile>> extract_generation_files(
    const nlohmann::json& answer);

// The `files` array of an object, element by element ("output.txt" / empty content standing
// in for members that are no text); empty in every other case.
std::vector<types::GeneratedFile> parse_files(const nlohmann::json& value);

// The German text for an error answer of the text service.
std::string status_error(std::uint16_t status, std::string_view body);

}  // namespace commands::ai
