// Key protection on this platform: the per-user secret key file instead of the Windows
// data-protection facility, with the same contract (padded Base64 out, trimmed key back).
#include <string>

#include "platform/keys.h"
#include "types/text.h"
#include "utils/dpapi.h"

namespace utils::dpapi {
namespace {

constexpr std::string_view kNotBase64 = "Gespeicherter Schlüssel ist kein Base64-Text";

bool only_base64_characters(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

types::Result<std::string> encrypt(std::string_view plain_key) {
  return platform::seal_with_user_key(plain_key);
}

types::Result<std::string> decrypt(std::string_view stored_value) {
  if (!only_base64_characters(stored_value)) return types::fail(std::string(kNotBase64));
  auto plain = platform::open_with_user_key(stored_value);
  if (!plain) return plain.failure();
  // The facility's key comes back as printed text, decoded and trimmed; keep that here too.
  return std::string(types::text::trim(types::text::utf8_lossy(*plain)));
}

}  // namespace utils::dpapi
