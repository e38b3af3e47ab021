// The task runtime for asynchronous commands: each task runs on a thread of its own, which
// is detached, so the process can end at once without waiting for it.
#pragma once

#include <cstddef>
#include <functional>

#include "types/result.h"

namespace platform {

// Fails with the system's text when no thread can be made; the task then never runs.
types::Status spawn_task(std::function<void()> task);

// Calls `work(i)` for every i below `count`, spread over a few threads (this one among them),
// and returns when all calls have returned. Should no thread be made, this thread does the
// rest itself; `work` must not throw.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

// Runs `job` on a new thread named `name` with a stack of `stack_bytes`, and returns when it
// has returned: 0, or the error number when no such thread can be made (the job then never
// runs). `job` must not throw.
int run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& job);

}  // namespace platform
