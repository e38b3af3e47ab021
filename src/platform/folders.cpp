/*
 * Finds per-user folders from an XDG variable, or else from a fixed suffix below HOME, without
 * looking at the disk.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

std::optional<std::filesystem::path> from_env(const char* xdg_var, std::string_view home_suffix) {
  // An empty variable counts as unset: with XDG_CONFIG_HOME empty and HOME=/home/u, config_dir
  // gives /home/u/.config.
  if (const char* v = std::getenv(xdg_var); v != nullptr && *v != '\0') {
    return std::filesystem::path(v);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / std::filesystem::path(home_suffix);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
  return from_env("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> config_dir() { return from_env("XDG_CONFIG_HOME", ".config"); }

}  // namespace platform
