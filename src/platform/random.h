// Random bytes from the system's random source, through libsodium, for every token, key and
// id the app makes.
#pragma once

#include <cstddef>

namespace platform {

// Fills `size` bytes at `out`. Never fails: should the system have no random source at all,
// libsodium ends the process rather than hand out predictable bytes.
void random_bytes(void* out, std::size_t size);

}  // namespace platform
