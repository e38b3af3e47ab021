// The task runtime for asynchronous commands: each task runs on a thread of its own, which
// is detached, so the process can end at once without waiting for it.
#pragma once

#include <functional>

#include "types/result.h"

namespace platform {

// Fails with the system's text when no thread can be made; the task then never runs.
types::Status spawn_task(std::function<void()> task);

}  // namespace platform
