#include "types/text.h"

#include <algorithm>
#include <cstring>

#include "types/json_write.h"

namespace types::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the first byte from `i` on with its high bit set is, or the size: eight bytes a step.
std::size_t next_non_ascii(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHigh) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 15]);
}

// A code point as one \u escape, or as a surrogate pair beyond U+FFFF.
void append_code_point_escape(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    append_u_escape(out, 0xD800 + (cp >> 10));
    append_u_escape(out, 0xDC00 + (cp & 0x3FF));
  } else {
    append_u_escape(out, cp);
  }
}

// Start of the code point that ends at text[end - 1]: steps back over continuation bytes.
std::size_t start_before(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  for (int k = 0; k < 3 && i > 0 && is_cont(text[i]); ++k) --i;
  return i;
}

// The end of `text[begin, end)` without its trailing white space.
std::size_t white_end(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    const std::size_t start = start_before(text, end);
    if (start < begin) break;
    const Utf8Sequence seq = decode_utf8(text, start);
    if (seq.length != end - start || !is_white_space(seq.code_point)) break;
    end = start;
  }
  return end;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    i = next_non_ascii(bytes, i);
    if (i >= n) break;
    const std::size_t len = decode_utf8(bytes, i).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Sequence seq = decode_utf8(bytes, i);
    if (seq.length == 0) {
      out.append(kReplacement);
      i += seq.consumed;
    } else {
      out.append(bytes.substr(i, seq.length));
      i += seq.length;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Sequence seq = decode_utf8(text, begin);
    if (seq.length == 0 || !is_white_space(seq.code_point)) break;
    begin += seq.length;
  }
  return text.substr(begin, white_end(text, begin, text.size()) - begin);
}

std::string_view trim_end(std::string_view text) {
  return text.substr(0, white_end(text, 0, text.size()));
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) {
    const std::size_t len = decode_utf8(text, i).length;
    if (len != 0) {
      i += len;
    } else {
      // A malformed lead takes its continuation bytes with it, so no sequence is split.
      ++i;
      for (int k = 0; k < 3 && i < text.size() && is_cont(text[i]); ++k) ++i;
    }
  }
  return text.substr(0, i);
}

void append_ascii_escaped(std::string& out, std::string_view text) {
  std::size_t i = next_non_ascii(text, 0);
  if (i == text.size()) {
    out.append(text);
    return;
  }
  // Room for a few escapes; growing geometrically, since pieces are appended part by part.
  const std::size_t room = out.size() + text.size() + text.size() / 8;
  if (room > out.capacity()) out.reserve(std::max(room, 2 * out.capacity()));
  out.append(text.substr(0, i));
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      // A whole run of plain bytes at once.
      const std::size_t run_end = next_non_ascii(text, i);
      out.append(text.substr(i, run_end - i));
      i = run_end;
      continue;
    }
    const Utf8Sequence seq = decode_utf8(text, i);
    if (seq.length == 0) {
      append_u_escape(out, 0xFFFD);
      ++i;
      continue;
    }
    append_code_point_escape(out, seq.code_point);
    i += seq.length;
  }
}

std::string ascii_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // A run below DEL takes the JSON string escapes; the rest is written as \u escapes.
    std::size_t run_end = i;
    while (run_end < text.size() && static_cast<unsigned char>(text[run_end]) < 0x7F) ++run_end;
    json_write::append_escaped(out, text.substr(i, run_end - i));
    i = run_end;
    if (i == text.size()) break;
    const Utf8Sequence seq = decode_utf8(text, i);
    if (seq.length == 0) {
      append_u_escape(out, 0xFFFD);
      i += seq.consumed;
    } else {
      append_code_point_escape(out, seq.code_point);
      i += seq.length;
    }
  }
  out += '"';
  return out;
}

}  // namespace types::text
