// The seven records exchanged as JSON between the page, the files and the native side,
// plus the two request records of the AI commands. Plain values: no record checks its content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/result.h"

namespace types {

struct GeneratedFile {
  std::string path;
  std::string content;
  bool operator==(const GeneratedFile&) const = default;
};

struct GenerationParams {
  std::string model;
  double temperature = 0.0;
  std::int32_t max_tokens = 0;
  std::uint32_t seed = 0;
  bool operator==(const GenerationParams&) const = default;
};

struct Generation {
  std::string id;
  std::string prompt;
  std::string prompt_type;
  GenerationParams params;
  std::vector<GeneratedFile> files;
  std::int64_t created_at = 0;
  std::string status;
  std::optional<std::string> error;
  bool operator==(const Generation&) const = default;
};

struct ProjectSnapshot {
  std::string id;
  std::string name;
  std::int64_t saved_at = 0;
  std::string prompt;
  std::vector<GeneratedFile> files;
  std::string app_name;
  std::string version;
  bool operator==(const ProjectSnapshot&) const = default;
};

struct Project {
  std::string id;
  std::string name;
  std::string description;
  std::string app_name;
  std::string version;
  std::string icon;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::vector<ProjectSnapshot> history;
  std::optional<std::string> current_generation_id;
  std::vector<Generation> generations;
  bool operator==(const Project&) const = default;
};

struct AppSettings {
  std::string language;
  std::string theme;
  std::string api_key;
  std::string model;
  std::string image_model;
  double temperature = 0.0;
  std::int32_t max_tokens = 0;
  bool operator==(const AppSettings&) const = default;
};

struct BuildInfo {
  std::string id;
  std::string project_name;
  std::string app_name;
  std::string version;
  std::string status;
  std::string message;
  std::optional<std::string> exe_path;
  std::vector<std::string> log;
  bool operator==(const BuildInfo&) const = default;
};

// Argument of `generate`: absent/null prompt type and parameters stay empty here;
// the command applies its own defaults.
struct AiRequest {
  std::string prompt;
  std::optional<std::string> prompt_type;
  std::optional<GenerationParams> generation_params;
  bool operator==(const AiRequest&) const = default;
};

// Argument of `generate_image`: absent/null sizes stay empty; the command uses 1024.
struct ImageRequest {
  std::string prompt;
  std::string model;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool operator==(const ImageRequest&) const = default;
};

// Strict text readers: one whole JSON text holds exactly one record. Failures end with
// " at line L column C".
Result<Project> read_project(std::string_view text);
Result<AppSettings> read_app_settings(std::string_view text);

// Value readers over already-parsed JSON (command arguments). Failures carry no position.
Result<Project> project_from_value(const nlohmann::json& value);
Result<AppSettings> app_settings_from_value(const nlohmann::json& value);
Result<GenerationParams> generation_params_from_value(const nlohmann::json& value);
Result<AiRequest> ai_request_from_value(const nlohmann::json& value);
Result<ImageRequest> image_request_from_value(const nlohmann::json& value);
// A JSON string (the `id` argument); anything else fails with the invalid-type text.
Result<std::string> string_from_value(const nlohmann::json& value);

// Compact form: no white space outside texts, keys in declaration order.
std::string to_compact(const Project& r);
std::string to_compact(const ProjectSnapshot& r);
std::string to_compact(const Generation& r);
std::string to_compact(const GeneratedFile& r);
std::string to_compact(const GenerationParams& r);
std::string to_compact(const AppSettings& r);
std::string to_compact(const BuildInfo& r);
std::string to_compact(const std::vector<Project>& list);
std::string to_compact(const std::vector<BuildInfo>& list);

// Pretty form: two blanks per level, no trailing newline (project files, "settings.json").
std::string to_pretty(const Project& r);
std::string to_pretty(const AppSettings& r);

// Value form of BuildInfo: a JSON object whose keys stand in ascending byte order.
nlohmann::json to_value(const BuildInfo& r);

// A JSON string literal with the record writers' escapes (quotes included).
std::string json_quote(std::string_view text);

}  // namespace types
