#include "lib/start/run_context.h"

#include <stdexcept>

namespace run {
namespace {

constexpr std::string_view kProductName = "Quillmere";

shell::SemVer version_of(std::string_view text) {
  const auto v = shell::parse_semver(text);
  if (!v) throw std::invalid_argument("not a semantic version: " + std::string(text));
  return *v;
}

}  // namespace

shell::AppContext inner(shell::AssetTable assets) {
  shell::AppContext context;

  shell::AppConfig& config = context.config;
  config.identifier = "com.tamberlin.quillmere";
  shell::WindowConfig main;
  main.label = "main";
  main.start_page = "index.html";
  main.title = std::string(kProductName);
  main.width = 1280;
  main.height = 860;
  main.min_width = 960;
  main.min_height = 640;
  main.centered = true;
  main.resizable = true;
  config.windows.push_back(std::move(main));
  // The page of the window "main" may call every command and subscribe to events.
  config.capabilities.push_back({{"main"}});

  context.package.name = std::string(kProductName);
  // The project's version in CMake, the one place it is written.
  context.package.version = version_of(QM_VERSION);

  context.assets = std::make_shared<const shell::AssetSet>(std::move(assets));
  // This platform has no icon resource in the executable to take a default icon from.
  context.default_icon_png = std::nullopt;
  return context;
}

}  // namespace run
