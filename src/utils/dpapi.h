// Protection of the stored API key. `run_powershell` and the two scripts reach the Windows
// data-protection facility; on this platform `encrypt`/`decrypt` protect with a per-user secret
// key instead, keeping the same Base64 contract.
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"

namespace utils::dpapi {

types::Result<std::string> run_powershell(const std::string& script);
std::string protect_script(std::string_view base64_key);
std::string unprotect_script(std::string_view stored_value);

types::Result<std::string> encrypt(std::string_view plain_key);
types::Result<std::string> decrypt(std::string_view stored_value);

}  // namespace utils::dpapi
