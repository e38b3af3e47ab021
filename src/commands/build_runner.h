// The build job behind start_build: writes the desktop project, runs the build tool with its
// output streamed as "build-log" events, honours CANCEL_FLAG and copies the built program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "types/records.h"

namespace commands::build {

// The result of one build job; start_build turns it into a BuildInfo.
struct BuildOutput {
  std::vector<std::string> logs;        // kept output lines, or the one start-failure line
  std::optional<std::string> exe_path;  // the copy when it exists, else the built program
  bool success = false;                 // a program was found and the build was not canceled
  bool canceled = false;                // the tool was stopped, or the flag was set at the end
};

// The prefix of the one log line of a build tool that could not be started.
inline constexpr std::string_view kCargoStartFailed = "cargo konnte nicht gestartet werden: ";

// The file-system-safe name for an app name: ASCII letters lower-cased, digits kept, every
// other character one "_", outer "_" removed; "my_ai_tool" when empty, "a" before a digit.
std::string package_name_for(std::string_view app_name);

// Where the generated projects live: the application's per-identifier data folder, else the
// roaming data folder itself, else ".".
std::filesystem::path build_base_dir(const platform::AppHandle& app);

// The whole job. Blocking; call it on a thread that may wait for the build tool. Never fails
// on the build's account; an exception (a reader thread that cannot start) ends it abnormally.
BuildOutput run_build_task(platform::AppHandlePtr app, std::filesystem::path outputs_dir,
                           std::string app_name, std::string version,
                           std::vector<types::GeneratedFile> files);

// Runs "cargo build --release" in `project_dir`, streaming both output streams, stopping the
// tool when CANCEL_FLAG is set, and looks up "target/release/<package>" after a clean exit.
BuildOutput run_cargo(const platform::AppHandlePtr& app, const std::filesystem::path& project_dir,
                      const std::string& package_name);

}  // namespace commands::build
