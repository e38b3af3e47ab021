// The settings store: "settings.json" with the API key kept only in protected form.
#pragma once

#include <filesystem>

#include "lib/core/app_state.h"
#include "types/records.h"

namespace commands::settings {

// The current settings with the API key in plain text; the defaults when no file exists.
types::Result<types::AppSettings> read_settings(const std::filesystem::path& settings_path);
types::Result<types::AppSettings> get_settings(const lib::AppState& state);
types::Result<types::AppSettings> save_settings(const lib::AppState& state,
                                                types::AppSettings settings);

}  // namespace commands::settings
