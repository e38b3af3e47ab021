#include "platform/random.h"

#include <sodium.h>

namespace platform {

void random_bytes(void* out, std::size_t size) {
  if (sodium_init() < 0) {
    // sodium_init only fails when no random source exists; randombytes would abort anyway.
  }
  randombytes_buf(out, size);
}

}  // namespace platform
