// The PowerShell runner and the two data-protection scripts, shared by every platform.
#include "utils/dpapi.h"

#include <cstdint>

#include "platform/fs.h"
#include "platform/process.h"

namespace utils::dpapi {
namespace {

constexpr std::string_view kCannotStart = "PowerShell konnte nicht gestartet werden: ";
constexpr std::string_view kScriptBegin = "$b=[System.Convert]::FromBase64String('";
constexpr std::string_view kProtectEnd =
    "');$p=[System.Security.Cryptography.ProtectedData]::Protect($b,$null,$null);"
    "$o=[Convert]::ToBase64String($p);Write-Output $o";
constexpr std::string_view kUnprotectEnd =
    "');$p=[System.Security.Cryptography.ProtectedData]::Unprotect($b,$null,$null);"
    "$o=[Text.Encoding]::UTF8.GetString($p);Write-Output $o";

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the character of `len` bytes at `s`; lead-byte checks only, callers hand valid text.
std::uint32_t decode(const unsigned char* s, std::size_t len) {
  switch (len) {
    case 1:
      return s[0];
    case 2:
      return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    case 3:
      return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    default:
      return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
  }
}

std::size_t lead_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string script(std::string_view value, std::string_view end) {
  std::string s;
  s.reserve(kScriptBegin.size() + value.size() + end.size());
  s.append(kScriptBegin).append(value).append(end);
  return s;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t len = lead_length(p[begin]);
    if (len == 0 || begin + len > end || !is_white_space(decode(p + begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (p[start] & 0xC0) == 0x80) --start;
    const std::size_t len = end - start;
    if (lead_length(p[start]) != len || !is_white_space(decode(p + start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

types::Result<std::string> run_powershell(const std::string& script_text) {
  platform::SpawnOptions options;
  options.null_stdin = true;
  auto run = platform::run_captured(
      "powershell", {"-NoProfile", "-NonInteractive", "-Command", script_text}, options);
  if (!run) return types::fail(std::string(kCannotStart) + run.error());
  if (run->status.success()) {
    return std::string(trim_white_space(platform::utf8_lossy(run->out)));
  }
  return types::fail(platform::utf8_lossy(run->err));
}

std::string protect_script(std::string_view base64_key) { return script(base64_key, kProtectEnd); }

std::string unprotect_script(std::string_view stored_value) {
  return script(stored_value, kUnprotectEnd);
}

}  // namespace utils::dpapi
