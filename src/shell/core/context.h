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

// A named set of granted page functions for the windows whose labels it lists, valid only for
// pages served from the embedded assets.
struct Capability {
  std::string name;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
  std::optional<std::string> content_security_policy;  // none is configured
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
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
