// File-system helpers with the failure texts the commands pass on unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"
#include "types/text.h"

namespace platform {

// "<system message> (os error <errno>)", the one form every OS failure takes.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// Reads a whole file; fails with the OS text, or "stream did not contain valid UTF-8".
types::Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces `path` in one step: a temporary file in the same folder, flushed, then renamed
// over the old one. On failure the old content survives and the temporary is removed. The
// temporary's name is short and comes from the target's, so a target at the file-name limit
// can be written and a temporary that a crash left behind is taken over by the next
// replacement of that file. Replacements of one file, from any thread or process, wait for
// each other.
types::Status write_file_atomic(const std::filesystem::path& path, std::string_view content);
// The same with a copy of the file `from` as the new content, which also takes `from`'s
// permission bits.
types::Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `dir` with every missing parent; an existing folder is no failure.
types::Status create_dirs(const std::filesystem::path& dir);

// Whether the system can look at `path` (links followed): false when it is missing or cannot
// be reached.
bool path_exists(const std::filesystem::path& path);
// Whether `path` is a folder, links followed; false when it cannot be looked at.
bool is_folder(const std::filesystem::path& path);
// The names in the folder `dir` in the system's listing order, without "." and "..".
types::Result<std::vector<std::string>> list_folder(const std::filesystem::path& dir);
// Removes the file `path`.
types::Status remove_file(const std::filesystem::path& path);

// The UTF-8 rules the readers here apply, for the callers that decode what they read.
using types::text::is_valid_utf8;
using types::text::utf8_lossy;

}  // namespace platform
