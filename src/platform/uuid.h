#pragma once

#include <string>

namespace platform {

// A random version-4 UUID in lower-case hyphenated form (8-4-4-4-12), from the system's
// random source.
std::string uuid_v4();

}  // namespace platform
