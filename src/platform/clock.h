#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since 1970-01-01 00:00 UTC: whole seconds times 1000 plus the sub-second
// nanoseconds divided by 1,000,000 (truncated); 0 when the clock stands before 1970.
std::int64_t now_ms();

}  // namespace platform
