/*
 * Both factories only join paths: create() picks the base folder, and under() hangs the same three
 * names below it.
 */
#include "lib/core/app_state.h"

#include "platform/folders.h"

namespace lib {

AppState AppState::under(const std::filesystem::path& base) {
  const std::filesystem::path data = base / "quillmere";
  return AppState{data / "projects", data / "settings.json", data / "builder-outputs"};
}

AppState AppState::create() {
  return under(platform::roaming_data_dir().value_or(std::filesystem::path(".")));
}

}  // namespace lib
