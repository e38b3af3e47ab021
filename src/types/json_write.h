// Writing JSON scalars the way every record writer does, and the descriptions of a value found
// that the readers put into their invalid-type and invalid-value texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace types::json_write {

// A JSON string literal: `\"`, `\\`, `\b`, `\t`, `\n`, `\f`, `\r`, other controls as `\u00xx`;
// everything else (solidus, U+007F, non-ASCII) as its bytes.
void append_quoted(std::string& out, std::string_view text);
// The same without the quotes around it.
void append_escaped(std::string& out, std::string_view text);

// The shortest digits that read back to the same double, in plain decimal with a point when
// the first digit's decimal exponent is in -5..15 (1500.0, 0.00001), else as 1.5e-7 / 1e+16.
// A non-finite value is written as null.
void append_double(std::string& out, double value);

// A finite value as its shortest round-trip digits in plain decimal, whatever its size: never
// an exponent, ".0" after a whole number (1e23 is 100000000000000000000000.0), "-" before
// a negative value and negative zero.
void append_plain_double(std::string& out, double value);

void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

// "integer `5`", "floating point `1500.0`", "string \"abc\"": the found value in failure texts.
// Floats show the shortest digits in plain decimal, ".0" after a whole number.
std::string found_integer(std::int64_t value);
std::string found_integer(std::uint64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text);

// "invalid type: <found>, expected <expected>" and "invalid value: ...".
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace types::json_write
