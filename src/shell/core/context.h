// The fixed application configuration under which the shell hosts the page, and the context
// that carries it, with the embedded assets, from the context builder to the shell. GTK-free.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets.h"

namespace shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

// "MAJOR.MINOR.PATCH" with decimal numbers; nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

// One window of the configuration. Sizes are logical pixels of the inner area.
struct WindowConfig {
  std::string label;
  std::string start_page;  // an asset path relative to the page's origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  bool resizable = true;
};

// Granted page functions for the windows whose labels it lists, valid only for pages served
// from the embedded assets: their page may call every command and subscribe to events.
struct Capability {
  std::vector<std::string> windows;
};

// No content-security policy is configured, so the shell sends none and changes no page.
struct AppConfig {
  std::string identifier;  // names the per-identifier folders
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
};

// The application's name and version as the shell gives them to a WebKitWebDriver session.
struct PackageInfo {
  std::string name;
  SemVer version;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::shared_ptr<const AssetSet> assets;
  // Pixels for the window before the setup hook sets its icon; this platform has no icon
  // resource in the executable, so the builder leaves it empty.
  std::optional<std::vector<std::uint8_t>> default_icon_png;
};

}  // namespace shell
