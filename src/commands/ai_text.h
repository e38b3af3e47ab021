// Text helpers of the AI client that count characters as Unicode code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace commands::ai::text {

// `text` without Unicode white space (the White_Space property) at either end. Bytes that are
// no valid UTF-8 count as non-space.
std::string_view trim(std::string_view text);

// The first `n` code points of `text` (all of it when shorter). Never cuts a UTF-8 sequence:
// a malformed byte counts as one character.
std::string_view first_chars(std::string_view text, std::size_t n);

// A float as the shortest plain decimal that reads back to the same value, never with an
// exponent nor a trailing ".0" ("0.7", "1", "0.0000001", 1e23 as "1" and 23 zeros).
std::string plain_decimal(double value);

}  // namespace commands::ai::text
