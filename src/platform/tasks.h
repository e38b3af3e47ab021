// The task runtime for asynchronous commands: each task runs on a thread of its own, which
// is detached, so the process can end at once without waiting for it.
#pragma once

#include <functional>

namespace platform {

void spawn_task(std::function<void()> task);

}  // namespace platform
