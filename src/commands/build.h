// The build commands: run one build, cancel every running build, list the built programs.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/core/app_state.h"
#include "platform/app_handle.h"
#include "types/records.h"

namespace commands::build {

// One process-wide flag for every build: start_build clears it, cancel_build sets it.
// All accesses are sequentially consistent.
extern std::atomic<bool> CANCEL_FLAG;

// Blocking; the dispatcher runs it on a task thread. Sends "build-log" events and then
// "build-done" through `app` before it answers.
types::Result<types::BuildInfo> start_build(const lib::AppState& state, platform::AppHandlePtr app,
                                            const nlohmann::json& build);
void cancel_build();
types::Result<std::vector<types::BuildInfo>> list_builds(const lib::AppState& state);

}  // namespace commands::build
