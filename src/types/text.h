// UTF-8 and the text rules every layer shares: reading one sequence, validity, the lossy
// decoding, Unicode white space, counting characters and the ASCII escapes of the page's
// JSON texts. The reading of one sequence is inline: the JSON reader and the ASCII conversion
// run it on every non-ASCII byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace types::text {

// One UTF-8 sequence read at the start of a text, by the well-formed forms of Unicode (no
// overlong forms, no surrogates, nothing above U+10FFFF).
struct Utf8Sequence {
  char32_t code_point;  // when well-formed
  std::size_t length;   // its bytes, 1 to 4; 0 when malformed
  // When malformed: the bytes one U+FFFD stands for (the maximal subpart, at least 1), and
  // whether it is malformed only because the text ends inside a sequence well-formed so far.
  std::size_t consumed;
  bool cut_off;
};

// Reads the sequence at `p`, which must be before `end`.
inline Utf8Sequence decode_utf8(const char* p, const char* end) {
  const auto byte = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)); };
  const unsigned lead = byte(p[0]);
  if (lead < 0x80) return {lead, 1, 1, false};
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  std::size_t n;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 0, 1, false};
  }
  for (std::size_t k = 1; k < n; ++k, lo = 0x80, hi = 0xBF) {
    if (p + k == end) return {0, 0, k, true};
    const unsigned b = byte(p[k]);
    if (b < lo || b > hi) return {0, 0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n, n, false};
}

// The sequence at `text[i]`, `i` below the size.
inline Utf8Sequence decode_utf8(std::string_view text, std::size_t i) {
  return decode_utf8(text.data() + i, text.data() + text.size());
}

// Appends the UTF-8 form of the scalar value `cp`.
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view bytes);
// Decodes bytes as UTF-8, each invalid sequence (its maximal subpart) becoming one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The code points with the Unicode White_Space property (tab to carriage return, blank,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without white space at either end, or at its end only. Bytes that are no valid
// UTF-8 count as non-space.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// The first `n` code points of `text` (all of it when shorter). Never cuts a UTF-8 sequence:
// a malformed lead byte and the continuation bytes after it (three at most) count as one
// character, as does a stray continuation byte with those that follow it.
std::string_view first_chars(std::string_view text, std::size_t n);

// Appends `text` with every character beyond ASCII as a \u escape in lower-case hex (two,
// a surrogate pair, beyond U+FFFF), and every byte of invalid UTF-8 as \ufffd. ASCII bytes
// are copied as they are, so a JSON text stays the same JSON value.
void append_ascii_escaped(std::string& out, std::string_view text);

// `text` as a JSON string literal in ASCII: quote, backslash and the controls escaped (\b \t
// \n \f \r, the others as \u00xx), DEL and everything beyond ASCII as \u escapes, each invalid
// sequence (its maximal subpart, as utf8_lossy reads it) as \ufffd.
std::string ascii_json_string(std::string_view text);

}  // namespace types::text
