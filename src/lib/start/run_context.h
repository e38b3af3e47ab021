// The context builder: the fixed application configuration put together with the embedded
// assets. It reads nothing of the user's and keeps no state.
#pragma once

#include "shell/core/context.h"

namespace run {

// Called once, on the context thread of start-up. Throws only if its own constants are broken.
shell::AppContext inner(shell::AssetTable assets);

}  // namespace run
