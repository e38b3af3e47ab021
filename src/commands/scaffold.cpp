/*
 * Lays out a Tauri project folder for a build: scaffold_project clears the folder and writes the
 * fixed sources, settings and icons, then write_request_files puts the request's files on top.
 * They must run in that order, since the first deletes nearly everything and writes a start page
 * that the second may replace. normalize_path decides where a requested file goes, or that it is
 * refused. File errors are not reported to the caller.
 */
#include "commands/scaffold.h"

#include <array>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "types/text.h"
#include "utils/icon.h"
#include "utils/icon_ico.h"

namespace commands::build {
namespace fs = std::filesystem;

namespace {

// Ends with a dot because app_identifier appends the name directly.
constexpr std::string_view kIdentifierPrefix = "com.tamberlin.quillmere.";

// The program entry: the two commands that the tool's page may call.
constexpr std::string_view kMainRs =
    "#[tauri::command]\n"
    "fn greet(name: String) -> String {\n"
    "    format!(\"Hallo, {}!\", name)\n"
    "}\n"
    "\n"
    "#[tauri::command]\n"
    "fn now() -> i64 {\n"
    "    std::time::SystemTime::now()\n"
    "        .duration_since(std::time::UNIX_EPOCH)\n"
    "        .map(|d| d.as_millis() as i64)\n"
    "        .unwrap_or(0)\n"
    "}\n"
    "\n"
    "fn main() {\n"
    "    tauri::Builder::default()\n"
    "        .invoke_handler(tauri::generate_handler![greet, now])\n"
    "        .run(tauri::generate_context!())\n"
    "        .expect(\"error while running tauri application\");\n"
    "}\n";

constexpr std::string_view kBuildRs =
    "fn main() {\n"
    "    tauri_build::build()\n"
    "}\n";

// The name goes between the quotes without escaping, so the caller must pass one that is valid as
// a Cargo package name. The version has already been through sanitize_version.
std::string cargo_toml(const std::string& package_name, const std::string& version) {
  std::string s;
  s += "[package]\n";
  s += "name = \"" + package_name + "\"\n";
  s += "version = \"" + version + "\"\n";
  s += "edition = \"2021\"\n";
  s += "\n";
  s += "[dependencies]\n";
  s += "tauri = { version = \"2\", features = [] }\n";
  s += "serde = { version = \"1.0\", features = [\"derive\"] }\n";
  s += "serde_json = \"1.0\"\n";
  s += "\n";
  s += "[build-dependencies]\n";
  s += "tauri-build = { version = \"2\" }\n";
  return s;
}

// nlohmann's object keeps its keys in ascending byte order, which is the order these files
// need; invalid UTF-8 in the app name (only possible from a native caller) becomes U+FFFD.
std::string dump_pretty(const nlohmann::json& v) {
  return v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string tauri_conf_json(const std::string& app_name, const std::string& version,
                            const std::string& identifier) {
  // The label must match the window named in capabilities_json, which grants its permissions to
  // "main" only.
  nlohmann::json window = {{"height", 768},
                           {"label", "main"},
                           {"resizable", true},
                           {"title", app_name},
                           {"width", 1024}};
  // The paths in here are relative to the project folder and must agree with what scaffold_project
  // writes: "dist" for the pages and the two files under "icons". withGlobalTauri lets a plain
  // page call the commands through a global object, without a bundler or imports.
  nlohmann::json conf = {
      {"app",
       {{"security", {{"csp", nullptr}}},
        {"windows", nlohmann::json::array({window})},
        {"withGlobalTauri", true}}},
      {"build", {{"frontendDist", "dist"}}},
      {"bundle",
       {{"active", true},
        {"icon", nlohmann::json::array({"icons/icon.ico", "icons/icon.png"})},
        {"targets", "all"}}},
      {"identifier", identifier},
      {"productName", app_name},
      {"version", version},
  };
  return dump_pretty(conf);
}

std::string capabilities_json() {
  nlohmann::json caps = {{"identifier", "default"},
                         {"permissions", nlohmann::json::array({"core:default"})},
                         {"windows", nlohmann::json::array({"main"})}};
  return dump_pretty(caps);
}

// The app name goes in as it is: the page is the tool's own, and the name is the user's.
std::string placeholder_page(const std::string& app_name) {
  // This page lasts only until a request brings its own: normalize_path maps "index.html" to the
  // same dist/index.html, and put_file overwrites it.
  return "<!doctype html>\n"
         "<html lang=\"de\">\n"
         "<head><meta charset=\"utf-8\" /><title>" +
         app_name +
         "</title></head>\n"
         "<body><h1>" +
         app_name +
         "</h1></body>\n"
         "</html>\n";
}

// Creates or truncates `path`; a failure leaves the file missing or short, which the build
// tool's output then shows.
void put_file(const fs::path& path, std::string_view bytes) {
  // The parent folder must exist already, as opening a stream creates no folders. Binary mode
  // keeps the icon bytes and line ends as they are.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The view owns nothing, so the vector must outlive it. A temporary vector is fine inside the call
// to put_file, since it lives until that call returns.
std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (s.starts_with(p)) return true;
  return false;
}

// Changes only A to Z, so the bytes of UTF-8 letters stay intact and the locale has no influence.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Underscores become dashes, then dashes at both ends are cut: "_my_app_" turns into "-my-app-"
// and then "my-app". A name of nothing but dashes and underscores leaves just the prefix.
std::string app_identifier(std::string_view package_name) {
  std::string name(package_name);
  for (char& c : name)
    if (c == '_') c = '-';
  const auto first = name.find_first_not_of('-');
  if (first == std::string::npos)
    name.clear();
  else
    name = name.substr(first, name.find_last_not_of('-') - first + 1);
  return std::string(kIdentifierPrefix) + name;
}

// Accepts exactly three dot-separated groups of digits and answers "1.0.0" for anything else.
// "1.2" has too few parts, "1.2." ends in an empty one, and "1.2.3-beta" has a part with other
// characters.
std::string sanitize_version(std::string_view version) {
  const std::string_view v = types::text::trim(version);
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = v.find('.', start);
    const std::string_view part =
        v.substr(start, dot == std::string_view::npos ? v.npos : dot - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
      return "1.0.0";
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3 ? std::string(v) : "1.0.0";
}

// Turns a requested path into one relative to the project folder, or nullopt if the file is not
// wanted. The steps depend on their order: slashes are unified first so that the prefix tests need
// one form, and the refusals come before the rules that would move a file into dist.
std::optional<std::string> normalize_path(std::string_view input) {
  std::string p(input);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string_view s = p;
  while (s.starts_with("./")) s.remove_prefix(2);
  while (s.starts_with('/')) s.remove_prefix(1);
  // Refuses ".." anywhere, even inside a name such as "a..b.js", and a colon, which covers drive
  // letters.
  if (s.empty() || s.find("..") != s.npos || s.find(':') != s.npos) return std::nullopt;
  // Strips one "src-tauri/", so "src-tauri/Cargo.toml" meets the reserved names below. A second
  // one is left standing and refused with the folder prefixes.
  if (s.starts_with("src-tauri/")) s.remove_prefix(10);

  static constexpr std::array<std::string_view, 9> kReserved = {
      "build.rs",       "Cargo.toml",     "Cargo.lock",      "package.json",     "tsconfig.json",
      "vite.config.ts", "vite.config.js", "tauri.conf.json", "package-lock.json"};
  // Compares the whole path, so only files at the top level are reserved. Without this,
  // "package.json" would match the ".json" ending further down and land in dist.
  for (auto r : kReserved)
    if (s == r) return std::nullopt;
  if (starts_with_any(s, {"capabilities/", "icons/", "node_modules/", "src-tauri/"}))
    return std::nullopt;

  if (s.starts_with("src/")) {
    // Rust sources keep their place, while other files under src are taken as page files:
    // "src/src/app.js" becomes "dist/app.js".
    if (s.ends_with(".rs")) return std::string(s);
    while (s.starts_with("src/")) s.remove_prefix(4);
    return "dist/" + std::string(s);
  }
  if (s == "index.html") return "dist/index.html";
  if (s.starts_with("dist/")) return std::string(s);
  // One such prefix is replaced by dist and the rest is kept, whatever its ending:
  // "public/css/a.css" becomes "dist/css/a.css".
  for (std::string_view prefix : {"public/", "frontend/", "web/", "ui/", "assets/"})
    if (s.starts_with(prefix)) return "dist/" + std::string(s.substr(prefix.size()));

  static constexpr std::array<std::string_view, 16> kWebEndings = {
      ".html", ".htm", ".css",  ".js",  ".mjs",  ".svg", ".png",  ".jpg",
      ".jpeg", ".gif", ".webp", ".ico", ".json", ".txt", ".woff", ".woff2"};
  // The lower-case copy serves only the comparison; "LOGO.PNG" passes and keeps its spelling as
  // "dist/LOGO.PNG".
  const std::string lower = ascii_lower(s);
  for (auto e : kWebEndings)
    if (std::string_view(lower).ends_with(e)) return "dist/" + std::string(s);
  if (s.ends_with(".rs")) return std::string(s);
  return std::nullopt;
}

void scaffold_project(const fs::path& project_dir, const std::string& package_name,
                      const std::string& app_name, const std::string& version) {
  std::error_code ec;
  // Collect first, remove after: removing while a directory stream is open is unspecified.
  std::vector<fs::directory_entry> doomed;
  // A missing project folder sets `ec`, so the loop does not run and the folders are created
  // below.
  for (fs::directory_iterator it(project_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Cargo's output folder survives, so a later build can reuse what is already compiled.
    if (it->path().filename() == "target") continue;
    doomed.push_back(*it);
  }
  for (const auto& entry : doomed) {
    // Each entry has its own error code, so one that cannot be removed does not keep the others
    // from being tried.
    std::error_code e;
    // A link is removed as a link, never followed.
    if (entry.symlink_status(e).type() == fs::file_type::directory)
      fs::remove_all(entry.path(), e);
    else
      fs::remove(entry.path(), e);
  }

  for (const char* dir : {"src", "icons", "capabilities", "dist"})
    fs::create_directories(project_dir / dir, ec);

  // Cleaned once and used for both Cargo.toml and tauri.conf.json, so the two always carry the
  // same version.
  const std::string clean_version = sanitize_version(version);
  put_file(project_dir / "Cargo.toml", cargo_toml(package_name, clean_version));
  put_file(project_dir / "build.rs", kBuildRs);
  put_file(project_dir / "src" / "main.rs", kMainRs);
  put_file(project_dir / "tauri.conf.json",
           tauri_conf_json(app_name, clean_version, app_identifier(package_name)));
  put_file(project_dir / "capabilities" / "default.json", capabilities_json());
  put_file(project_dir / "dist" / "index.html", placeholder_page(app_name));
  put_file(project_dir / "icons" / "icon.png", as_chars(utils::icon::app_icon_png()));
  put_file(project_dir / "icons" / "icon.ico", as_chars(utils::icon::app_icon_ico()));
}

void write_request_files(const fs::path& project_dir,
                         const std::vector<types::GeneratedFile>& files) {
  // Several requested paths can lead to one target, such as "index.html" and "public/index.html".
  // The later entry in `files` wins and each target is written once. The pointers refer into
  // `files`, which outlives the map.
  std::map<std::string, const std::string*> placed;
  for (const auto& f : files) {
    auto path = normalize_path(f.path);
    // Rust files are dropped, so src/main.rs stays the one from the template. The paths that
    // remain all start with "dist/".
    if (!path || path->ends_with(".rs")) continue;
    placed[*path] = &f.content;
  }
  for (const auto& [path, content] : placed) {
    // No system names a file or folder with NUL in it, and the open would cut the name there
    // and write another file: such a path is a write that failed.
    if (path.find('\0') != std::string::npos) continue;
    const fs::path target = project_dir / fs::path(path);
    std::error_code ec;
    // A failure here is not checked, because put_file then cannot open the target and that file is
    // simply left out.
    fs::create_directories(target.parent_path(), ec);
    put_file(target, *content);
  }
}

}  // namespace commands::build
