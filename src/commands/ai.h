// The AI generation client: `generate` (text service) and `generate_image` (image service).
#pragma once

#include <chrono>
#include <string>

#include "lib/app_state.h"
#include "types/records.h"

namespace commands::ai {

// Blocking; the dispatcher runs it on a task thread.
types::Result<types::Generation> generate(const lib::AppState& state, types::AiRequest request);
// Blocking; answers the picture as standard padded Base64 text.
types::Result<std::string> generate_image(types::ImageRequest request);

}  // namespace commands::ai
