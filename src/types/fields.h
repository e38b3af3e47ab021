// The one description of every record's JSON fields: key, member and whether the key must be
// present. The readers (text and value), the object and array forms and every writer are
// driven by these tables, so a record's layout is spelled exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "types/records.h"

namespace types::fields {

enum class Presence { required, optional };

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class T>
struct Field {
  using Type = T;
  std::string_view key;
  T R::*member;
  Presence presence;
};

// An optional key is exactly a std::optional member: absent and null both leave it empty.
template <class R, class T>
constexpr Field<R, T> required(std::string_view key, T R::*member) {
  static_assert(!is_optional_v<T>, "a required key needs a plain member");
  return {key, member, Presence::required};
}
template <class R, class T>
constexpr Field<R, T> optional(std::string_view key, T R::*member) {
  static_assert(is_optional_v<T>, "an optional key needs a std::optional member");
  return {key, member, Presence::optional};
}

// Schema<R>::name is the record's name in failure texts; Schema<R>::fields lists the fields
// in declaration order (the order of every writer and of the array form).
template <class R>
struct Schema;

template <>
struct Schema<GeneratedFile> {
  static constexpr std::string_view name = "GeneratedFile";
  static constexpr auto fields = std::tuple{
      required("path", &GeneratedFile::path),
      required("content", &GeneratedFile::content),
  };
};

template <>
struct Schema<GenerationParams> {
  static constexpr std::string_view name = "GenerationParams";
  static constexpr auto fields = std::tuple{
      required("model", &GenerationParams::model),
      required("temperature", &GenerationParams::temperature),
      required("maxTokens", &GenerationParams::max_tokens),
      required("seed", &GenerationParams::seed),
  };
};

template <>
struct Schema<Generation> {
  static constexpr std::string_view name = "Generation";
  static constexpr auto fields = std::tuple{
      required("id", &Generation::id),
      required("prompt", &Generation::prompt),
      required("promptType", &Generation::prompt_type),
      required("params", &Generation::params),
      required("files", &Generation::files),
      required("createdAt", &Generation::created_at),
      required("status", &Generation::status),
      optional("error", &Generation::error),
  };
};

template <>
struct Schema<ProjectSnapshot> {
  static constexpr std::string_view name = "ProjectSnapshot";
  static constexpr auto fields = std::tuple{
      required("id", &ProjectSnapshot::id),
      required("name", &ProjectSnapshot::name),
      required("savedAt", &ProjectSnapshot::saved_at),
      required("prompt", &ProjectSnapshot::prompt),
      required("files", &ProjectSnapshot::files),
      required("appName", &ProjectSnapshot::app_name),
      required("version", &ProjectSnapshot::version),
  };
};

template <>
struct Schema<Project> {
  static constexpr std::string_view name = "Project";
  static constexpr auto fields = std::tuple{
      required("id", &Project::id),
      required("name", &Project::name),
      required("description", &Project::description),
      required("appName", &Project::app_name),
      required("version", &Project::version),
      required("icon", &Project::icon),
      required("createdAt", &Project::created_at),
      required("updatedAt", &Project::updated_at),
      required("history", &Project::history),
      optional("currentGenerationId", &Project::current_generation_id),
      required("generations", &Project::generations),
  };
};

template <>
struct Schema<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  static constexpr auto fields = std::tuple{
      required("language", &AppSettings::language),
      required("theme", &AppSettings::theme),
      required("apiKey", &AppSettings::api_key),
      required("model", &AppSettings::model),
      required("imageModel", &AppSettings::image_model),
      required("temperature", &AppSettings::temperature),
      required("maxTokens", &AppSettings::max_tokens),
  };
};

// Written only; `exePath` is null when the build produced no program.
template <>
struct Schema<BuildInfo> {
  static constexpr std::string_view name = "BuildInfo";
  static constexpr auto fields = std::tuple{
      required("id", &BuildInfo::id),
      required("projectName", &BuildInfo::project_name),
      required("appName", &BuildInfo::app_name),
      required("version", &BuildInfo::version),
      required("status", &BuildInfo::status),
      required("message", &BuildInfo::message),
      optional("exePath", &BuildInfo::exe_path),
      required("log", &BuildInfo::log),
  };
};

template <>
struct Schema<AiRequest> {
  static constexpr std::string_view name = "AiRequest";
  static constexpr auto fields = std::tuple{
      required("prompt", &AiRequest::prompt),
      optional("promptType", &AiRequest::prompt_type),
      optional("generationParams", &AiRequest::generation_params),
  };
};

template <>
struct Schema<ImageRequest> {
  static constexpr std::string_view name = "ImageRequest";
  static constexpr auto fields = std::tuple{
      required("prompt", &ImageRequest::prompt),
      required("model", &ImageRequest::model),
      optional("width", &ImageRequest::width),
      optional("height", &ImageRequest::height),
  };
};

template <class R>
concept Described = requires {
  Schema<R>::fields;
};

template <Described R>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cv_t<decltype(Schema<R>::fields)>>;

// Calls f(field) for every field in declaration order.
template <Described R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, Schema<R>::fields);
}

// Calls f(field) for the field with index i (declaration order).
template <Described R, class F>
constexpr void with_field(std::size_t i, F&& f) {
  const auto visit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((i == I ? (f(std::get<I>(Schema<R>::fields)), 0) : 0), ...);
  };
  visit(std::make_index_sequence<field_count<R>>{});
}

template <Described R>
inline constexpr auto keys = [] {
  std::array<std::string_view, field_count<R>> k{};
  std::size_t i = 0;
  for_each_field<R>([&](const auto& field) { k[i++] = field.key; });
  return k;
}();

// The index of the field with this key, compared byte for byte; -1 for a foreign key.
template <Described R>
constexpr int find_field(std::string_view key) {
  for (std::size_t i = 0; i < keys<R>.size(); ++i) {
    if (keys<R>[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The first required key (declaration order) whose field was not met, or empty.
template <Described R>
constexpr std::string_view first_missing(const std::array<bool, field_count<R>>& seen) {
  std::string_view missing;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& field) {
    if (missing.empty() && !seen[i] && field.presence == Presence::required) missing = field.key;
    ++i;
  });
  return missing;
}

}  // namespace types::fields
