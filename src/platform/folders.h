// Where the per-user folders are on this platform.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The roaming application-data folder: $XDG_DATA_HOME, else $HOME/.local/share;
// empty when neither is set (callers then use ".").
std::optional<std::filesystem::path> roaming_data_dir();

// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; empty when
// neither is set.
std::optional<std::filesystem::path> config_dir();

}  // namespace platform
