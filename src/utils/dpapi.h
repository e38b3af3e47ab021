// Protection of the stored API key. `run_powershell` and the two scripts reach the Windows
// data-protection facility; on this platform `encrypt`/`decrypt` protect with a per-user secret
// key instead, keeping the same Base64 contract.
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"
#include "types/text.h"

namespace utils::dpapi {

// Runs "powershell -NoProfile -NonInteractive -Command <script>" found on the search path, with
// the null device as standard input. Exit code 0: standard output decoded as UTF-8 (invalid
// bytes become U+FFFD) and trimmed; otherwise the failure is standard error, decoded, untrimmed.
types::Result<std::string> run_powershell(const std::string& script);
std::string protect_script(std::string_view base64_key);
std::string unprotect_script(std::string_view stored_value);

// The protected form of `plain_key` (standard padded Base64); differs at every call.
types::Result<std::string> encrypt(std::string_view plain_key);
// The plain key, trimmed like the runner's output. A value with any character outside the
// Base64 alphabet and "=" is refused before anything else is done.
types::Result<std::string> decrypt(std::string_view stored_value);

// `text` without Unicode white space (the White_Space property) at either end: the trim of
// the text module, which every caller of the runner applies too.
inline std::string_view trim_white_space(std::string_view text) { return types::text::trim(text); }

}  // namespace utils::dpapi
