// Text helpers of the AI client: characters counted as Unicode code points, and the plain
// decimals of its requests.
#pragma once

#include <string>
#include <string_view>

#include "types/text.h"

namespace commands::ai::text {

// Trimming and counting characters as the text module does them (see types/text.h).
using types::text::first_chars;
using types::text::trim;

// A float as the shortest plain decimal that reads back to the same value, never with an
// exponent nor a trailing ".0" ("0.7", "1", "0.0000001", 1e23 as "1" and 23 zeros).
std::string plain_decimal(double value);

}  // namespace commands::ai::text
