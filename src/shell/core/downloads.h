// Where a download started by the page is saved: the user's download folder, under the name
// the page suggested, never over an existing file. GTK-free.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// The suggested name made safe as one file name: "/" and control characters become "_";
// an empty name, "." and ".." become "download".
std::string safe_file_name(std::string_view suggested);

// `dir` / `name` when no such file exists, else the first free of "stem (1).ext",
// "stem (2).ext", ... (a name without extension, or a dot file, gets the number at its end).
std::filesystem::path free_destination(const std::filesystem::path& dir, std::string_view name);

}  // namespace shell
