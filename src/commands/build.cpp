#include "commands/build.h"

#include "commands/build_runner.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/uuid.h"

namespace commands::build {
namespace fs = std::filesystem;

std::atomic<bool> CANCEL_FLAG{false};

namespace {

constexpr std::string_view kTaskFailed = "Buildtask konnte nicht gestartet werden: ";
constexpr std::string_view kProjectName = "quillmere-project";

// A member as text when it is one, else the default; `build` may be any JSON value.
std::string text_member(const nlohmann::json& build, const char* key, const char* fallback) {
  if (build.is_object()) {
    auto it = build.find(key);
    if (it != build.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

std::vector<types::GeneratedFile> files_member(const nlohmann::json& build) {
  std::vector<types::GeneratedFile> files;
  if (!build.is_object()) return files;
  auto it = build.find("files");
  if (it == build.end() || !it->is_array()) return files;
  for (const auto& element : *it) {
    // Every element becomes a file, whatever its type: the project rejects the empty path.
    types::GeneratedFile f;
    f.path = text_member(element, "path", "");
    f.content = text_member(element, "content", "");
    files.push_back(std::move(f));
  }
  return files;
}

types::BuildInfo make_record(std::string id, std::string app_name, std::string version,
                             BuildOutput out) {
  types::BuildInfo info;
  info.id = std::move(id);
  info.project_name = kProjectName;
  info.app_name = std::move(app_name);
  info.version = std::move(version);
  if (out.canceled) {
    info.status = "canceled";
    info.message = "Build abgebrochen";
  } else if (out.success) {
    info.status = "success";
    info.message = "Build erfolgreich";
    info.exe_path = std::move(out.exe_path);
  } else {
    info.status = "failed";
    info.message = "Build fehlgeschlagen \u2013 siehe Log";
  }
  info.log = std::move(out.logs);
  return info;
}

// The "build-done" payload: the value form, compact; "{}" when a text in it is not UTF-8
// (a path on this platform may hold any bytes).
std::string done_payload(const types::BuildInfo& info) {
  try {
    return types::to_value(info).dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace

types::Result<types::BuildInfo> start_build(const lib::AppState& state, platform::AppHandlePtr app,
                                            const nlohmann::json& build) {
  CANCEL_FLAG.store(false);
  std::string id = "build_" + platform::uuid_v4();
  std::string app_name = text_member(build, "appName", "my_ai_tool");
  std::string version = text_member(build, "version", "1.0.0");
  std::vector<types::GeneratedFile> files = files_member(build);

  // The dispatcher already runs this on a task thread of its own, so the job runs right here;
  // an exception out of it is the job ending abnormally.
  BuildOutput out;
  try {
    out = run_build_task(app, state.outputs_dir, app_name, version, std::move(files));
  } catch (const std::exception& e) {
    return types::fail(std::string(kTaskFailed) + e.what());
  } catch (...) {
    return types::fail(std::string(kTaskFailed) + "unknown exception");
  }

  types::BuildInfo info =
      make_record(std::move(id), std::move(app_name), std::move(version), std::move(out));
  (void)app->emit("build-done", done_payload(info));
  return info;
}

void cancel_build() { CANCEL_FLAG.store(true); }

types::Result<std::vector<types::BuildInfo>> list_builds(const lib::AppState& state) {
  std::vector<types::BuildInfo> builds;
  if (!platform::path_exists(state.outputs_dir)) return builds;

  auto names = platform::list_folder(state.outputs_dir);
  if (!names) return names.failure();
  for (const std::string& raw_name : *names) {
    const fs::path dir = state.outputs_dir / raw_name;
    if (!platform::is_folder(dir)) continue;  // follows links, so a link to a folder counts
    const fs::path program = dir / (raw_name + std::string(platform::kExecutableSuffix));
    if (!platform::path_exists(program)) continue;
    types::BuildInfo info;
    info.id = platform::utf8_lossy(raw_name);
    info.project_name = kProjectName;
    info.app_name = info.id;
    info.version = "1.0.0";
    info.status = "success";
    info.message = "Build erfolgreich";
    info.exe_path = platform::utf8_lossy(program.string());
    builds.push_back(std::move(info));
  }
  return builds;
}

}  // namespace commands::build
