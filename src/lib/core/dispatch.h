// Routes the page's named commands to their handlers.
#pragma once

#include "lib/core/app_state.h"
#include "lib/core/page_call.h"
#include "platform/app_handle.h"

namespace lib {

// Handles one page call. Returns false, leaving the call unanswered, when the name is none of
// the eleven commands; true when it was answered or a task will answer it. Synchronous
// commands run to their end on the calling thread; the asynchronous ones run as tasks.
bool dispatch_command(PageCall call, const AppState& state, platform::AppHandlePtr app);

}  // namespace lib
