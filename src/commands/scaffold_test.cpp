/*
 * Checks path mapping, version clean-up and identifier building with tables of inputs and expected
 * texts, then runs the two writing functions in temporary folders and reads the results back from
 * disk. The writing tests call scaffold_project before write_request_files, because scaffolding
 * empties the folder and lays down the placeholder page that a request may replace. Whole texts
 * are compared where a build depends on them, and whole folder listings where nothing extra may be
 * left behind.
 */
#include "commands/scaffold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "temp_dir.h"
#include "utils/icon.h"
#include "utils/icon_ico.h"

namespace {

namespace fs = std::filesystem;
using commands::build::normalize_path;
using commands::build::sanitize_version;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The table reads as input and mapped path, with nullopt for a rejected path. Inputs are C
// strings, so a path holding NUL can't be expressed here and has its own test at the end.
TEST(NormalizePath, MapsOrRejects) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // Leading "./", "/" and web folder names are peeled off repeatedly: "././src/src/a.js" loses
  // both "src/" and becomes "dist/a.js". A ".rs" path keeps its "src/" and gets no "dist/", so
  // "src-tauri/src/main.rs" ends as "src/main.rs". One "src-tauri/" is dropped, but a second one
  // rejects the path. ".." rejects even inside a name, as in "notes..v2.txt", and "./" or "///"
  // leave nothing to map. "readme.md" is accepted below "public/" but not at the top level.
  const Case cases[] = {
      {"index.html", "dist/index.html"},
      {"./src/app.js", "dist/app.js"},
      {"src\\app.js", "dist/app.js"},
      {"././src/src/a.js", "dist/a.js"},
      {"/public/logo.png", "dist/logo.png"},
      {"//dist/x.css", "dist/x.css"},
      {"App.JS", "dist/App.JS"},
      {"style.CSS", "dist/style.CSS"},
      {"fonts/a.woff2", "dist/fonts/a.woff2"},
      {"assets/img/a.png", "dist/img/a.png"},
      {"public/readme.md", "dist/readme.md"},
      {"frontend/x", "dist/x"},
      {"web/a/b.js", "dist/a/b.js"},
      {"ui/app.tsx", "dist/app.tsx"},
      {"dist/anything", "dist/anything"},
      {"src-tauri/src/main.rs", "src/main.rs"},
      {"src-tauri/web/x.js", "dist/x.js"},
      {"src/lib.rs", "src/lib.rs"},
      {"main.rs", "main.rs"},
      {"src-tauri/tauri.conf.json", std::nullopt},
      {"src-tauri/src-tauri/x.js", std::nullopt},
      {"icons/x.png", std::nullopt},
      {"capabilities/default.json", std::nullopt},
      {"node_modules/a.js", std::nullopt},
      {"package.json", std::nullopt},
      {"Cargo.lock", std::nullopt},
      {"vite.config.ts", std::nullopt},
      {"../x.js", std::nullopt},
      {"notes..v2.txt", std::nullopt},
      {"C:/x.js", std::nullopt},
      {"README.md", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"///", std::nullopt},
      {"Makefile", std::nullopt},
  };
  // Every row fails on this same source line, so the message has to carry the input.
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << "input: " << c.in;
}

// A version is either kept as written after trimming or replaced as a whole; no row repairs a part
// of it.
TEST(SanitizeVersion, KeepsOnlyThreeDigitRuns) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Trimming covers Unicode white space: the third row has an em space in front and a no-break
  // space behind. Its literal is split because a hex escape takes in every hex digit that follows,
  // so "\x83" directly before "1.2.3" would swallow the "1". Leading zeros stay ("01.002.3"),
  // while a blank inside ("1 .2.3") is not trimmed and gives the default.
  const Case cases[] = {
      {"2.0.1", "2.0.1"},
      {"  2.0.1 \t", "2.0.1"},
      {"\xE2\x80\x83"
       "1.2.3\xC2\xA0",
       "1.2.3"},
      {"01.002.3", "01.002.3"},
      {"1.2", "1.0.0"},
      {"1.2.3.4", "1.0.0"},
      {"1..3", "1.0.0"},
      {"1.2.3-beta", "1.0.0"},
      {"1.2.x", "1.0.0"},
      {"", "1.0.0"},
      {"1.2.", "1.0.0"},
      {".1.2", "1.0.0"},
      {"1 .2.3", "1.0.0"},
      {"\xD9\xA1.2.3", "1.0.0"},  // Arabic-Indic digit one
  };
  // The brackets make outer blanks visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(sanitize_version(c.in), c.out) << "input: [" << c.in << "]";
}

// Only the outer dashes go: "_x__y_" turns into "-x--y-" and then "x--y", with the inner pair kept
// as two.
TEST(AppIdentifier, DashesForUnderscores) {
  EXPECT_EQ(commands::build::app_identifier("my_ai_tool"), "com.tamberlin.quillmere.my-ai-tool");
  EXPECT_EQ(commands::build::app_identifier("a3d"), "com.tamberlin.quillmere.a3d");
  EXPECT_EQ(commands::build::app_identifier("_x__y_"), "com.tamberlin.quillmere.x--y");
}

TEST(ScaffoldProject, WritesTheFixedFilesExactly) {
  TempDir tmp;
  // Neither "builder" nor "my_tool" exists yet, so the call has to create the parent folders too.
  const fs::path dir = tmp.path() / "builder" / "my_tool";
  // The quote and the backslash need escaping in JSON, so a name pasted in unescaped would break
  // tauri.conf.json.
  const std::string app = "My \"Tool\" \\ <b>";
  // The blanks around the version must be gone in both Cargo.toml and tauri.conf.json below.
  commands::build::scaffold_project(dir, "my_tool", app, " 2.0.1 ");

  // The manifest carries the package name and the cleaned version; the display name does not
  // appear in it.
  EXPECT_EQ(read_file(dir / "Cargo.toml"),
            "[package]\n"
            "name = \"my_tool\"\n"
            "version = \"2.0.1\"\n"
            "edition = \"2021\"\n"
            "\n"
            "[dependencies]\n"
            "tauri = { version = \"2\", features = [] }\n"
            "serde = { version = \"1.0\", features = [\"derive\"] }\n"
            "serde_json = \"1.0\"\n"
            "\n"
            "[build-dependencies]\n"
            "tauri-build = { version = \"2\" }\n");
  EXPECT_EQ(read_file(dir / "build.rs"), "fn main() {\n    tauri_build::build()\n}\n");

  const std::string main_rs = read_file(dir / "src" / "main.rs");
  // WriteRequestFiles below uses the same size to show that a request left this file alone, so a
  // change to the template has to update both numbers.
  EXPECT_EQ(main_rs.size(), 473u);
  EXPECT_TRUE(main_rs.starts_with("#[tauri::command]\nfn greet(name: String) -> String {\n"));
  EXPECT_NE(main_rs.find("\n        .invoke_handler(tauri::generate_handler![greet, now])\n"),
            std::string::npos);
  EXPECT_TRUE(
      main_rs.ends_with("        .expect(\"error while running tauri application\");\n}\n"));
  EXPECT_EQ(main_rs.find('\r'), std::string::npos);
  // Whole text: the page is told what `greet` answers, and a same-length slip would pass above.
  EXPECT_EQ(main_rs,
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
            "}\n");

  // Keys stand in alphabetical order, indented by two spaces, with no line break at the end. The
  // identifier comes from the package name ("my_tool" gives "my-tool"), while the window title and
  // productName both hold the display name. "frontendDist" names the folder that
  // write_request_files fills.
  EXPECT_EQ(read_file(dir / "tauri.conf.json"),
            R"({
  "app": {
    "security": {
      "csp": null
    },
    "windows": [
      {
        "height": 768,
        "label": "main",
        "resizable": true,
        "title": "My \"Tool\" \\ <b>",
        "width": 1024
      }
    ],
    "withGlobalTauri": true
  },
  "build": {
    "frontendDist": "dist"
  },
  "bundle": {
    "active": true,
    "icon": [
      "icons/icon.ico",
      "icons/icon.png"
    ],
    "targets": "all"
  },
  "identifier": "com.tamberlin.quillmere.my-tool",
  "productName": "My \"Tool\" \\ <b>",
  "version": "2.0.1"
})");
  // Tauri grants a capability by window label, so "main" here must match the label in
  // tauri.conf.json; otherwise the page's window would lose these permissions.
  EXPECT_EQ(read_file(dir / "capabilities" / "default.json"), R"({
  "identifier": "default",
  "permissions": [
    "core:default"
  ],
  "windows": [
    "main"
  ]
})");
  // This placeholder sits exactly where a request's own "index.html" is mapped, so a request with
  // a page overwrites it.
  EXPECT_EQ(read_file(dir / "dist" / "index.html"),
            "<!doctype html>\n<html lang=\"de\">\n"
            "<head><meta charset=\"utf-8\" /><title>My \"Tool\" \\ <b></title></head>\n"
            "<body><h1>My \"Tool\" \\ <b></h1></body>\n</html>\n");

  const auto& png = utils::icon::app_icon_png();
  const auto& ico = utils::icon::app_icon_ico();
  // Building the strings from iterators keeps NUL bytes in the image data, where a C string would
  // end at the first one.
  EXPECT_EQ(read_file(dir / "icons" / "icon.png"), std::string(png.begin(), png.end()));
  EXPECT_EQ(read_file(dir / "icons" / "icon.ico"), std::string(ico.begin(), ico.end()));
}

// "1.2" has only two runs, so both files must fall back to the same "1.0.0".
TEST(ScaffoldProject, BadVersionBecomesTheDefaultInBothFiles) {
  TempDir tmp;
  commands::build::scaffold_project(tmp.path(), "x", "X", "1.2");
  // The leading line break ties the match to the package's own version line; the dependency
  // versions stand inside braces and can't match.
  EXPECT_NE(read_file(tmp.path() / "Cargo.toml").find("\nversion = \"1.0.0\"\n"),
            std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(read_file(tmp.path() / "tauri.conf.json"))["version"], "1.0.0");
}

// Lists files and folders below `dir` as relative paths with forward slashes, so "src/main.rs"
// also brings "src". The set removes the unspecified order of directory iteration. fs::relative
// resolves links, so a link left in the project would appear as a path leading out of it.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(e.path(), dir).generic_string());
  return names;
}

TEST(ScaffoldProject, EmptiesTheFolderButTarget) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "proj";
  // Lies beside the project, so only the link made below leads from one to the other.
  const fs::path outside = tmp.path() / "outside";
  write_file(dir / "target" / "release" / "cache.bin", "keep");
  write_file(dir / "Cargo.lock", "old lock");
  write_file(dir / "dist" / "old.js", "old");
  write_file(dir / "notes" / "deep" / "n.txt", "n");
  // Differs from the kept folder by case alone and must go, which presumes a file system that
  // tells the two names apart.
  write_file(dir / "Target" / "x", "other case");
  write_file(outside / "precious.txt", "must survive");
  fs::create_directory_symlink(outside, dir / "link");

  commands::build::scaffold_project(dir, "proj", "P", "1.0.0");

  // Comparing the full listing catches leftovers as well as missing files: "Cargo.lock",
  // "dist/old.js", "notes", "Target" and "link" must all be gone.
  EXPECT_EQ(entries(dir), (std::set<std::string>{
                              "Cargo.toml", "build.rs", "capabilities", "capabilities/default.json",
                              "dist", "dist/index.html", "icons", "icons/icon.ico",
                              "icons/icon.png", "src", "src/main.rs", "tauri.conf.json", "target",
                              "target/release", "target/release/cache.bin"}));
  EXPECT_EQ(read_file(dir / "target" / "release" / "cache.bin"), "keep");
  // The link went, not what it pointed to.
  EXPECT_EQ(read_file(outside / "precious.txt"), "must survive");
}

TEST(WriteRequestFiles, PlacesWebFilesAndLaterOnesWin) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  commands::build::scaffold_project(dir, "p", "Placeholder", "1.0.0");
  // "index.html" and "dist/index.html" both map to "dist/index.html", so the later "second" wins.
  // "src/main.rs" and "lib.rs" do get a mapped path, but it is not under "dist", so they are not
  // written. "Cargo.toml", "../escape.js" and the empty path are rejected by the mapping itself.
  commands::build::write_request_files(dir, {{"index.html", "first"},
                                             {"src/app.js", "app"},
                                             {"dist/index.html", "second"},
                                             {"assets/img/deep/a.svg", "<svg/>"},
                                             {"src/main.rs", "fn main() { evil() }"},
                                             {"lib.rs", "pub fn x() {}"},
                                             {"Cargo.toml", "[package]\nname = \"evil\""},
                                             {"../escape.js", "no"},
                                             {"", "empty path"}});
  EXPECT_EQ(read_file(dir / "dist" / "index.html"), "second");
  EXPECT_EQ(read_file(dir / "dist" / "app.js"), "app");
  EXPECT_EQ(read_file(dir / "dist" / "img" / "deep" / "a.svg"), "<svg/>");
  // Still the template's 473 bytes; the request's text has 20.
  EXPECT_EQ(read_file(dir / "src" / "main.rs").size(), 473u);
  EXPECT_FALSE(fs::exists(dir / "lib.rs"));
  EXPECT_NE(read_file(dir / "Cargo.toml").find("name = \"p\""), std::string::npos);
  // This is where "../escape.js" would land if it were resolved against the project folder.
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.js"));
}

// A request without a page must still leave something to show, so writing other files may not
// disturb the scaffolded index.html.
TEST(WriteRequestFiles, WithoutAPageThePlaceholderStays) {
  TempDir tmp;
  commands::build::scaffold_project(tmp.path(), "p", "Mein Tool", "1.0.0");
  commands::build::write_request_files(tmp.path(), {{"style.css", "body{}"}});
  EXPECT_NE(read_file(tmp.path() / "dist" / "index.html").find("<h1>Mein Tool</h1>"),
            std::string::npos);
  EXPECT_EQ(read_file(tmp.path() / "dist" / "style.css"), "body{}");
}

}  // namespace

// No system can name a file or folder that holds NUL; the open would cut the name there and
// write somewhere else. Such a file is a failed write: nothing of it reaches the project.
TEST(WriteRequestFiles, APathWithNulIsAFailedWrite) {
  using namespace std::string_literals;
  struct Case {
    std::vector<types::GeneratedFile> files;
    // Searched for as a part of the page, since the placeholder is a whole document around its
    // heading.
    std::string page;               // dist/index.html afterwards
    std::set<std::string> in_dist;  // everything under dist afterwards
  };
  const std::string placeholder = "<h1>P</h1>";
  // The s suffix keeps the NUL in the path; a plain literal would end there. In the first two rows
  // a cut name would be "dist/index.html" and "OTHER" would replace "REAL", as the longer path
  // sorts after its own prefix. The third row shows that the request's other files are still
  // written, the fourth that a NUL in a folder name leaves no folder "a" behind.
  const Case cases[] = {
      {{{"index.html", "REAL"}, {"index.html\0.txt"s, "OTHER"}}, "REAL", {"index.html"}},
      {{{"index.html", "REAL"}, {"dist/index.html\0"s, "OTHER"}}, "REAL", {"index.html"}},
      {{{"dist/a\0b.js"s, "X"}, {"style.css", "s"}}, placeholder, {"index.html", "style.css"}},
      {{{"dist/a\0b/c.js"s, "X"}}, placeholder, {"index.html"}},
  };
  for (const auto& c : cases) {
    std::string paths;
    // PrintToString escapes the NUL, so the trace shows where it stands in the path.
    for (const auto& f : c.files) paths += testing::PrintToString(f.path) + " ";
    SCOPED_TRACE(paths);
    // A new folder for each row keeps one row's files out of the next row's listing.
    TempDir tmp;
    commands::build::scaffold_project(tmp.path(), "p", "P", "1.0.0");
    commands::build::write_request_files(tmp.path(), c.files);
    EXPECT_NE(read_file(tmp.path() / "dist" / "index.html").find(c.page), std::string::npos);
    EXPECT_EQ(entries(tmp.path() / "dist"), c.in_dist);
  }
}
