// Text helpers of the build pipeline: Unicode white space around UTF-8 text.
#pragma once

#include <string_view>

namespace commands::build {

// True for the code points with the Unicode White_Space property (tab to carriage return,
// blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white(char32_t c);

// `text` (valid UTF-8) without its trailing, or leading and trailing, white space.
std::string_view trim_white_end(std::string_view text);
std::string_view trim_white(std::string_view text);

}  // namespace commands::build
