// The project store. No cache: every command works directly on the projects folder, and
// every write replaces a whole file in one step.
#include "commands/projects.h"

#include <algorithm>
#include <optional>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/tasks.h"
#include "platform/uuid.h"

namespace commands::projects {
namespace {

constexpr std::string_view kNotFound = "Projekt nicht gefunden";
constexpr std::string_view kRefusedId = "Ungültige Projekt-ID: ";

// An id names a file directly in the projects folder, so it must be one plain file-name
// component. NUL is refused too: the OS would cut the name there.
types::Status check_id(const std::string& id) {
  if (id.empty() || id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
    return types::fail(std::string(kRefusedId) + id);
  }
  return types::ok_status();
}

std::filesystem::path project_file(const lib::AppState& state, const std::string& id) {
  return state.projects_dir / (id + ".json");
}

// The part after the last dot; a name whose last dot is its first character has none.
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

types::Result<types::Project> read_project_file(const std::filesystem::path& path) {
  auto text = platform::read_text_file(path);
  if (!text) return text.failure();
  return types::read_project(*text);
}

types::Status write_project(const lib::AppState& state, const types::Project& project) {
  if (auto made = platform::create_dirs(state.projects_dir); !made) return made;
  return platform::write_file_atomic(project_file(state, project.id), types::to_pretty(project));
}

}  // namespace

types::Result<std::vector<types::Project>> list_projects(const lib::AppState& state) {
  std::vector<types::Project> projects;
  if (!platform::path_exists(state.projects_dir)) return projects;

  auto names = platform::list_folder(state.projects_dir);
  if (!names) return names.failure();
  std::vector<std::filesystem::path> files;
  for (const std::string& name : *names) {
    // No test whether the entry is a file: a folder "x.json" fails the listing when read.
    if (!has_json_extension(name)) continue;
    files.push_back(state.projects_dir / name);
  }
  // The files are read side by side; the first one in listing order that fails is the answer.
  std::vector<std::optional<types::Result<types::Project>>> read(files.size());
  platform::run_parallel(files.size(),
                         [&](std::size_t i) { read[i] = read_project_file(files[i]); });
  projects.reserve(read.size());
  for (auto& project : read) {
    if (!*project) return project->failure();
    projects.push_back(std::move(*project).value());
  }
  std::stable_sort(
      projects.begin(), projects.end(),
      [](const types::Project& a, const types::Project& b) { return a.updated_at > b.updated_at; });
  return projects;
}

types::Result<types::Project> save_project(const lib::AppState& state, types::Project project) {
  if (auto ok = check_id(project.id); !ok) return ok.failure();
  if (auto written = write_project(state, project); !written) return written.failure();
  return project;
}

types::Status delete_project(const lib::AppState& state, const std::string& id) {
  if (auto ok = check_id(id); !ok) return ok;
  const auto target = project_file(state, id);
  if (!platform::path_exists(target)) return types::ok_status();
  return platform::remove_file(target);
}

types::Result<types::Project> duplicate_project(const lib::AppState& state, const std::string& id) {
  if (auto ok = check_id(id); !ok) return ok.failure();
  const auto source = project_file(state, id);
  if (!platform::path_exists(source)) return types::fail(std::string(kNotFound));
  auto read = read_project_file(source);
  if (!read) return read.failure();

  types::Project copy = std::move(read).value();
  const std::int64_t now = platform::now_ms();
  copy.id = "proj_" + platform::uuid_v4();
  copy.name += " (Copy)";
  copy.created_at = now;
  copy.updated_at = now;
  copy.history.clear();
  for (auto& generation : copy.generations) generation.id = "gen_" + platform::uuid_v4();

  if (auto written = write_project(state, copy); !written) return written.failure();
  return copy;
}

}  // namespace commands::projects
