// Start-up: the process's fixed order of registering its pieces with the shell, building the
// application context on a thread of its own, and running the event loop.
#pragma once

#include <cstddef>
#include <functional>

#include "shell/app.h"
#include "shell/core/context.h"

namespace lib {

// main's whole work. Returns only when the application cannot be run (exit code 101, with a
// message on standard error); closing the window ends the process from inside the shell.
int run(int argc, char** argv);

// Gives the window "main" the embedded 512 x 512 icon. Never fails: a missing window, an icon
// that cannot be decoded or set leaves things as they are.
types::Status setup_hook(shell::App& app);

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

using ContextBuilder = std::function<shell::AppContext(shell::AssetTable)>;

// Runs `build` with `assets` on a new thread with a stack of `stack_bytes` and waits for it.
// Ends the process with exit code 101 and a message on standard error when the thread cannot be
// created or `build` throws. The stack size is a parameter only so that tests can make the
// thread creation fail.
shell::AppContext build_context_on_thread(const ContextBuilder& build, shell::AssetTable assets,
                                          std::size_t stack_bytes = kContextStackBytes);

}  // namespace lib
