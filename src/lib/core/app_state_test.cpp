/*
 * Runs create() under four settings of two environment variables and compares all three paths with
 * the data folder expected for each.
 */
#include "lib/core/app_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(AppState, DataFolderFromTheEnvironment) {
  TempDir tmp;
  // These two folders are only named, never made, so the last check can demand an empty temporary
  // folder.
  const std::string xdg = (tmp.path() / "xdg").string();
  const std::string home = (tmp.path() / "home").string();
  struct Case {
    const char* what;
    const char* xdg_data_home;
    const char* home;
    std::filesystem::path data;
  };
  // The table borrows the character pointers of `xdg` and `home`, so both strings must outlive it.
  const Case cases[] = {
      {"XDG_DATA_HOME first", xdg.c_str(), home.c_str(), std::filesystem::path(xdg) / "quillmere"},
      {"then HOME", nullptr, home.c_str(),
       std::filesystem::path(home) / ".local" / "share" / "quillmere"},
      {"an empty XDG_DATA_HOME counts as unset", "", home.c_str(),
       std::filesystem::path(home) / ".local" / "share" / "quillmere"},
      {"neither: relative to the current folder", nullptr, nullptr,
       std::filesystem::path(".") / "quillmere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables must be in place before create(), which looks up the folder anew on each
    // call.
    ScopedEnv data_env("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home_env("HOME", c.home);
    const lib::AppState state = lib::AppState::create();
    EXPECT_EQ(state.projects_dir, c.data / "projects");
    EXPECT_EQ(state.settings_path, c.data / "settings.json");
    EXPECT_EQ(state.outputs_dir, c.data / "builder-outputs");
  }
  // Building the state touches nothing on disk.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
