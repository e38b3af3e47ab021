// The project store: one pretty-printed JSON file per project in the projects folder.
#pragma once

#include <string>
#include <vector>

#include "lib/core/app_state.h"
#include "types/records.h"

namespace commands::projects {

types::Result<std::vector<types::Project>> list_projects(const lib::AppState& state);
types::Result<types::Project> save_project(const lib::AppState& state, types::Project project);
types::Status delete_project(const lib::AppState& state, const std::string& id);
types::Result<types::Project> duplicate_project(const lib::AppState& state, const std::string& id);

}  // namespace commands::projects
