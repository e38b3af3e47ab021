// The PowerShell runner and the two data-protection scripts, shared by every platform.
#include "utils/dpapi.h"

#include "platform/process.h"
#include "types/text.h"

namespace utils::dpapi {
namespace {

// Put in front of the system's reason only when the process could not be started. A script that
// ran and failed reports its own error text without it.
constexpr std::string_view kCannotStart = "PowerShell konnte nicht gestartet werden: ";
constexpr std::string_view kScriptBegin = "$b=[System.Convert]::FromBase64String('";
// The leading quote closes the literal opened in kScriptBegin, so the pieces form a script only
// with a value between them.
constexpr std::string_view kProtectEnd =
    "');$p=[System.Security.Cryptography.ProtectedData]::Protect($b,$null,$null);"
    "$o=[Convert]::ToBase64String($p);Write-Output $o";
constexpr std::string_view kUnprotectEnd =
    "');$p=[System.Security.Cryptography.ProtectedData]::Unprotect($b,$null,$null);"
    "$o=[Text.Encoding]::UTF8.GetString($p);Write-Output $o";

std::string script(std::string_view value, std::string_view end) {
  std::string s;
  s.reserve(kScriptBegin.size() + value.size() + end.size());
  s.append(kScriptBegin).append(value).append(end);
  return s;
}

}  // namespace

types::Result<std::string> run_powershell(const std::string& script_text) {
  platform::SpawnOptions options;
  options.null_stdin = true;
  auto run = platform::run_captured(
      "powershell", {"-NoProfile", "-NonInteractive", "-Command", script_text}, options);
  if (!run) return types::fail(std::string(kCannotStart) + run.error());
  if (run->status.success()) {
    // The trimmed view is copied within this one statement, while the decoded text it points into
    // still exists.
    return std::string(types::text::trim(types::text::utf8_lossy(run->out)));
  }
  // Whatever the script printed to standard output before failing is dropped.
  return types::fail(types::text::utf8_lossy(run->err));
}

std::string protect_script(std::string_view base64_key) { return script(base64_key, kProtectEnd); }

std::string unprotect_script(std::string_view stored_value) {
  return script(stored_value, kUnprotectEnd);
}

}  // namespace utils::dpapi
