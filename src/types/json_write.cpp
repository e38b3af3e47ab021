/*
 * Turns strings, integers and doubles into JSON text appended to a caller's string, and builds the
 * phrases that describe a wrong value in failure texts. A double is first reduced to its shortest
 * digits plus a decimal exponent, and one of two layout functions then places the point or writes
 * the exponent. The found_ functions build on these appenders, and the invalid_ functions join
 * such a phrase with what was expected.
 */
#include "types/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace types::json_write {
namespace {

// Bytes that cannot stand unescaped in a JSON string.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// Whether any of the eight bytes at `p` is below 0x20, '"' or '\\'; bytes from 0x80 on are not.
bool word_needs_escape(const char* p) {
  // Subtracting n from a smaller byte borrows and sets its high bit, and masking with ~v drops
  // bytes that had that bit before: 0x0A - 0x20 gives 0xEA, a hit. XOR turns the sought character
  // into zero, which n = 1 then finds. A borrow can also mark the byte above a hit, so only zero
  // or non-zero is meaningful, not the position.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  const auto zero_in = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (v - 0x20 * kOnes) & ~v & kHigh;
  return (below_space | zero_in(v ^ ('"' * kOnes)) | zero_in(v ^ ('\\' * kOnes))) != 0;
}

// The shortest round-trip significant digits of a finite |value| and the decimal exponent of
// the first one: value = d.ddd x 10^exponent.
struct Digits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

// Takes a finite value without its sign: 1234.5 prints as "1.2345e+03" and becomes the digits
// 12345, count 5, exponent 3. Zero gives the single digit 0 with exponent 0.
Digits shortest_digits(double magnitude) {
  char buf[64];
  // Scientific form without precision gives the shortest digits: "1.2345e+03", "5e-324".
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p != r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // from_chars accepts a minus but no plus, so a plus after the e is stepped over.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, d.exponent);
  return d;
}

// For 1500 the digits 15 with exponent 3 need four whole places, so two zeros are filled in:
// 1500.0. For 0.00001 the exponent -5 puts four zeros between the point and the 1.
void append_plain(std::string& out, const Digits& d) {
  if (d.exponent >= 0) {
    int whole = d.exponent + 1;
    if (d.count <= whole) {
      out.append(d.digits, d.count);
      out.append(whole - d.count, '0');
      out += ".0";
    } else {
      out.append(d.digits, whole);
      out += '.';
      out.append(d.digits + whole, d.count - whole);
    }
  } else {
    out += "0.";
    out.append(-d.exponent - 1, '0');
    out.append(d.digits, d.count);
  }
}

void append_scientific(std::string& out, const Digits& d) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  append_integer(out, static_cast<std::int64_t>(std::abs(d.exponent)));
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes from `run` up to `p` are plain but not yet copied; they go out in one append when an
  // escape or the end is reached.
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    // Eight plain bytes are passed over at once.
    while (end - p >= 8 && !word_needs_escape(p)) p += 8;
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kNeedsEscape[c]) continue;
    out.append(run, p - run);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(run, end - run);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit also catches negative zero, which a comparison with 0 would miss; it is written as
  // -0.0.
  if (std::signbit(value)) out += '-';
  Digits d = shortest_digits(std::fabs(value));
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d);
  } else {
    append_scientific(out, d);
  }
}

void append_plain_double(std::string& out, double value) {
  if (std::signbit(value)) out += '-';
  append_plain(out, shortest_digits(std::fabs(value)));
}

void append_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr - buf);
}

void append_integer(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr - buf);
}

std::string found_integer(std::int64_t value) {
  std::string s = "integer `";
  append_integer(s, value);
  return s += '`';
}

std::string found_integer(std::uint64_t value) {
  std::string s = "integer `";
  append_integer(s, value);
  return s += '`';
}

std::string found_float(double value) {
  std::string s = "floating point `";
  if (!std::isfinite(value)) {
    // NaN is tested first, since it compares false with 0 and would otherwise read as inf.
    s += std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  } else {
    append_plain_double(s, value);
  }
  return s += '`';
}

std::string found_string(std::string_view text) {
  std::string s = "string ";
  append_quoted(s, text);
  return s;
}

namespace {

std::string found_expected(std::string_view what, std::string_view found,
                           std::string_view expected) {
  std::string s(what);
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace

std::string invalid_type(std::string_view found, std::string_view expected) {
  return found_expected("invalid type: ", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return found_expected("invalid value: ", found, expected);
}

}  // namespace types::json_write
