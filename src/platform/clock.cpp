/*
 * Turns the system clock's time into whole milliseconds, dropping the remainder: 1.2349 s gives 1
 * * 1000 + 234,900,000 / 1,000,000 = 1234.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 + nanos.count() / 1'000'000;
}

}  // namespace platform
