#include "commands/ai_text.h"

#include <cmath>
#include <cstdint>

#include "types/json_write.h"

namespace commands::ai::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at s[i] (0 when malformed); its value in `cp`.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!is_cont(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Start of the code point that ends at s[end - 1]: steps back over continuation bytes.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  for (int k = 0; k < 3 && i > 0 && is_cont(static_cast<unsigned char>(s[i])); ++k) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    const std::size_t len = decode_at(s, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = start_before(s, end);
    char32_t cp;
    if (start < begin || decode_at(s, start, cp) != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < s.size(); ++count) {
    char32_t cp;
    const std::size_t len = decode_at(s, i, cp);
    if (len != 0) {
      i += len;
    } else {
      // A malformed lead takes its continuation bytes with it, so no sequence is split.
      ++i;
      for (int k = 0; k < 3 && i < s.size() && is_cont(static_cast<unsigned char>(s[i])); ++k) ++i;
    }
  }
  return s.substr(0, i);
}

std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits padded with zeros; fixed notation would print every digit of a large
  // binary value (1e23 as 99999999999999991611392).
  std::string out;
  types::json_write::append_plain_double(out, value);
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

}  // namespace commands::ai::text
