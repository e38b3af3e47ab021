#include "lib/start/run_context.h"

#include <stdexcept>

#include "platform/app_handle.h"

namespace run {
namespace {

shell::SemVer version_of(std::string_view text) {
  const auto v = shell::parse_semver(text);
  if (!v) throw std::invalid_argument("not a semantic version: " + std::string(text));
  return *v;
}

}  // namespace

shell::AppContext inner(shell::AssetTable assets) {
  shell::AppContext context;

  shell::AppConfig& config = context.config;
  config.product_name = "Quillmere";
  config.version = version_of("0.1.0");
  config.identifier = std::string(platform::kAppIdentifier);
  shell::WindowConfig main;
  main.label = "main";
  main.start_page = "index.html";
  main.title = "Quillmere";
  main.width = 1280;
  main.height = 860;
  main.min_width = 960;
  main.min_height = 640;
  main.centered = true;
  main.resizable = true;
  config.windows.push_back(std::move(main));
  // The page of the window "main" may call every command and subscribe to events.
  config.capabilities.push_back({"default", {"main"}, {"core:default"}});
  config.content_security_policy = std::nullopt;

  context.package.name = config.product_name;
  context.package.version = version_of("0.1.0");
  context.package.description =
      "Quillmere (Tamberlin) \u2013 Erstellt KI-Tools, Browser-Extensions und Web-Apps per "
      "nat\u00fcrlicher Sprache";
  context.package.package_name = "quillmere";
  context.package.authors = {"Tamberlin"};

  context.assets = std::make_shared<const shell::AssetSet>(std::move(assets));
  // This platform has no icon resource in the executable to take a default icon from.
  context.default_icon_png = std::nullopt;
  return context;
}

}  // namespace run
