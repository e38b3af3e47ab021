/*
 * Makes a suggested name a single path component, then looks for an unused path for it. Clean the
 * name first: free_destination joins it to the folder as given.
 */
#include "shell/core/downloads.h"

namespace shell {

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    name.push_back(c == '/' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path free_destination(const std::filesystem::path& dir, std::string_view name) {
  std::filesystem::path candidate = dir / std::string(name);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as taken.
  if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;

  const std::string whole(name);
  const std::size_t dot = whole.rfind('.');
  // ".profile" has no extension here; "a.tar.gz" splits at its last dot, giving "a.tar (1).gz".
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? whole.substr(0, dot) : whole;
  const std::string ext = has_ext ? whole.substr(dot) : "";
  for (unsigned n = 1;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace shell
