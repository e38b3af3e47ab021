// The desktop project that a build writes around the tool's web files: the fixed files from
// our templates, the request's files under "dist", and the mapping of AI-chosen paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace commands::build {

// Empties `project_dir` except its "target" folder (the build tool's cache) and writes the
// fixed project files. Best-effort: every failure is ignored and the next step follows.
void scaffold_project(const std::filesystem::path& project_dir, const std::string& package_name,
                      const std::string& app_name, const std::string& version);

// Writes the request's files whose paths map into "dist" (see normalize_path), in ascending
// path order, a later file of the same path winning. Best-effort like scaffold_project; a path
// holding NUL counts as a write that failed.
void write_request_files(const std::filesystem::path& project_dir,
                         const std::vector<types::GeneratedFile>& files);

// The trimmed version when it is three non-empty runs of ASCII digits joined by ".",
// else "1.0.0".
std::string sanitize_version(std::string_view version);

// Maps a path that the AI chose onto the project ("dist/..." or a ".rs" path), or none when
// the path is rejected (empty, "..", ":", or one of the project's own files).
std::optional<std::string> normalize_path(std::string_view path);

// "com.tamberlin.quillmere." followed by the package name with "-" for "_", without
// leading or trailing "-".
std::string app_identifier(std::string_view package_name);

}  // namespace commands::build
