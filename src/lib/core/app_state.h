// The application state: the three paths of the data folder, built once at start-up and
// never changed, so every thread may read it without a lock.
#pragma once

#include <filesystem>

namespace lib {

struct AppState {
  std::filesystem::path projects_dir;
  std::filesystem::path settings_path;
  std::filesystem::path outputs_dir;

  // The data folder is "quillmere" in the roaming application-data folder, or in "." when
  // the system names none. Creates, opens and tests nothing on disk. (`new` is a keyword.)
  static AppState create();
  // The same three paths below a given base folder (tests, tools).
  static AppState under(const std::filesystem::path& base);
};

}  // namespace lib
