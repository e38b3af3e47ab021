/*
 * Walks a JSON text with a single pointer, p_, that only moves forward. Callers peek first: peek
 * leaves p_ on the byte that picks the reader, and the readers assume that byte without testing
 * it. A failure throws TextError with a count taken from p_, so how far p_ has moved before a fail
 * is part of the error, and position_suffix turns that count into a line and column. open raises
 * depth_, and next_member, next_element or close_array lowers it on the closing bracket, so
 * whoever opens a container must read it to its end.
 */
#include "types/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "types/json_write.h"
#include "types/text.h"

namespace types::json_text {
namespace {

// Nesting deeper than this is refused, so that a hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 128;

// Bytes that end a plain run inside a string: the quote, the backslash, controls, non-ASCII.
constexpr std::array<bool, 256> kStop = [] {
  // Whatever stays false here, 0x7F included, is copied into the string without a closer look.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// False at the end of the text as well, so callers need no end check of their own before asking.
bool is_digit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

// Gives -1 for a byte that is no hex digit, which read_hex4 relies on to spot a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a well-formed number token that does not fit a double is too large (rather than
// too small): decided by the decimal exponent of its first significant digit.
bool too_large(const char* p, const char* end) {
  if (*p == '-') ++p;
  // For 123 this ends at 2, for 0.001 at -3. Leading zeros before the point are skipped and do not
  // count.
  long long first = 0;  // decimal exponent of the first significant digit
  bool found = false;
  while (p != end && *p == '0') ++p;
  for (; is_digit(p, end); ++p) {
    first += found ? 1 : 0;
    found = true;
  }
  if (p != end && *p == '.') {
    ++p;
    for (; is_digit(p, end); ++p) {
      if (!found) {
        --first;
        if (*p != '0') found = true;
      }
    }
  }
  long long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    // The cap keeps a very long exponent from overflowing while leaving it far beyond what a
    // double can hold.
    for (; is_digit(p, end); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  // The sign alone decides, because a token that does not fit is either huge or tiny: 1e400 gives
  // 400 and 1e-400 gives -400.
  return first + exponent > 0;
}

}  // namespace

std::string position_suffix(std::string_view text, std::size_t consumed) {
  std::string_view done = text.substr(0, consumed);
  std::size_t last_newline = done.rfind('\n');
  std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line = 1 + std::count(done.begin(), done.begin() + line_start, '\n');
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

void Cursor::fail(std::string text) const { throw TextError{std::move(text), consumed()}; }

// Counts the offending byte without moving p_. In `[1 2]`, next_element stops with 3 bytes
// consumed and reports 4, the column of the 2. The cap keeps the count within the text when
// nothing is ahead.
void Cursor::fail_ahead(std::string text) const {
  std::size_t size = static_cast<std::size_t>(end_ - begin_);
  throw TextError{std::move(text), std::min(consumed() + 1, size)};
}

void Cursor::read_string(std::string& out) {
  out.clear();
  scan_string(&out);
}

void Cursor::skip_string() { scan_string(nullptr); }

// Copies whole runs instead of single bytes: the inner loop passes over plain ASCII and valid
// UTF-8 sequences and stops at a quote, a backslash, a control or the end. The run is then
// appended at once. On failure, out may already hold the part before the fault.
void Cursor::scan_string(std::string* out) {
  ++p_;  // the opening quote
  for (;;) {
    const char* run = p_;
    for (;;) {
      while (p_ != end_ && !kStop[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x80) break;
      const text::Utf8Sequence seq = text::decode_utf8(p_, end_);
      if (seq.length == 0) {
        if (seq.cut_off) {
          p_ = end_;
          fail("EOF while parsing a string");
        }
        // Steps over the first bad byte so that the reported position includes it.
        ++p_;
        fail("invalid unicode code point");
      }
      p_ += seq.length;
    }
    if (out) out->append(run, p_ - run);
    if (p_ == end_) fail("EOF while parsing a string");
    char c = *p_++;
    if (c == '"') return;
    if (c == '\\') {
      read_escape(out);
    } else {
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }
}

// Entered with the backslash already consumed. The escape letter is consumed before it is judged,
// so a failure counts it.
void Cursor::read_escape(std::string* out) {
  if (p_ == end_) fail("EOF while parsing a string");
  if (char c = *p_++; c != 'u') {
    char decoded;
    switch (c) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      default: fail("invalid escape");
    }
    if (out) *out += decoded;
    return;
  }
  unsigned cp = read_hex4();
  // A skipped string is only checked as JSON: any four hex digits are an escape there.
  if (!out) return;
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed by the escape of a trailing one.
    for (char want : {'\\', 'u'}) {
      if (p_ == end_) fail("EOF while parsing a string");
      if (*p_++ != want) fail("unexpected end of hex escape");
    }
    unsigned low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append_utf8(*out, cp);
}

// All four bytes are consumed before a bad digit is reported, so the position is the same
// whichever digit is wrong. The value built from a bad digit is never returned.
unsigned Cursor::read_hex4() {
  if (end_ - p_ < 4) {
    p_ = end_;
    fail("EOF while parsing a string");
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(p_[i]);
    valid = valid && h >= 0;
    value = value * 16 + h;
  }
  p_ += 4;
  if (!valid) fail("invalid escape");
  return static_cast<unsigned>(value);
}

// Checks the grammar and gathers the integer digits in one pass, so skip_value can use it without
// converting. When it returns true, `whole` may have wrapped or lack the fraction and must not be
// used.
bool Cursor::scan_number(std::uint64_t& whole) {
  if (*p_ == '-') ++p_;
  if (p_ == end_) fail("EOF while parsing a value");
  char first = *p_++;
  whole = 0;
  bool floating = false;  // fraction, exponent or beyond 64 bits
  if (first == '0') {
    if (is_digit(p_, end_)) fail_ahead("invalid number");
  } else if (first >= '1' && first <= '9') {
    whole = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; is_digit(p_, end_); ++p_) {
      unsigned d = static_cast<unsigned>(*p_ - '0');
      // Tests before multiplying, so the wrap is caught in advance. With 1844674407370955161 read
      // so far, a next digit 5 still fits 64 bits, while 6 makes the number floating.
      if (whole > (kMax - d) / 10) floating = true;
      whole = whole * 10 + d;
    }
  } else {
    fail("invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!is_digit(p_, end_))
      fail_ahead(p_ == end_ ? "EOF while parsing a value" : "invalid number");
    while (is_digit(p_, end_)) ++p_;
    floating = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) fail("EOF while parsing a value");
    if (!is_digit(p_, end_)) {
      // Consumes the offending byte so that fail counts it.
      ++p_;
      fail("invalid number");
    }
    while (is_digit(p_, end_)) ++p_;
    floating = true;
  }
  return floating;
}

Number Cursor::read_number() {
  const char* start = p_;
  bool negative = *p_ == '-';
  std::uint64_t whole = 0;
  bool floating = scan_number(whole);
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;  // of the lowest i64
  // Rounding is symmetric, so the magnitude's double with the sign is the number's double.
  const double whole_value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
  if (!floating && !negative) return {Number::Kind::unsigned_integer, whole, 0, whole_value};
  // The limit is inclusive: -9223372036854775808 stays an integer, and one lower goes on to
  // from_chars. The subtraction is done unsigned because negating the lowest i64 as a signed value
  // would overflow. -0 also lands here, with i as 0 and the sign kept only in f.
  if (!floating && whole <= kMinMagnitude) {
    return {Number::Kind::signed_integer, 0, static_cast<std::int64_t>(0 - whole), whole_value};
  }
  double value = 0.0;
  // The token has already passed scan_number, so only the range can fail. from_chars leaves value
  // untouched in that case, hence the choice below.
  auto r = std::from_chars(start, p_, value);
  if (r.ec == std::errc::result_out_of_range) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Below the smallest double a number reads as zero.
    value = too_large(start, p_) ? (negative ? -kInf : kInf) : (negative ? -0.0 : 0.0);
  }
  return {Number::Kind::floating, 0, 0, value};
}

// Takes the letters after the first and does not look at what follows them; in `nullx` the x is
// left for the next peek to refuse.
void Cursor::read_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == end_) fail("EOF while parsing a value");
    if (*p_++ != *rest) fail("expected ident");
  }
}

void Cursor::read_null() {
  ++p_;
  read_ident("ull");
}

void Cursor::open() {
  // The 128th nested container is accepted and the 129th refused. Since skip_value calls open
  // before it recurses, this also bounds its recursion.
  if (++depth_ > kMaxDepth) fail_ahead("recursion limit exceeded");
  ++p_;
}

// The caller sets first to true before the loop, and this method clears it. The closing brace is
// tested before the comma, so `{}` and `{"a":1}` end normally, while `{"a":1,}` meets the brace
// after the comma and fails. Repeated keys are handed over like others.
bool Cursor::next_member(bool& first, std::string* key) {
  int c = peek();
  if (c == -1) fail_ahead("EOF while parsing an object");
  if (c == '}') {
    ++p_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') fail_ahead("expected `,` or `}`");
    ++p_;
    c = peek();
    if (c == -1) fail_ahead("EOF while parsing a value");
    if (c == '}') fail_ahead("trailing comma");
  }
  first = false;
  if (c != '"') fail_ahead("key must be a string");
  if (key) {
    read_string(*key);
  } else {
    skip_string();
  }
  return true;
}

void Cursor::expect_colon() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return;
  }
  fail_ahead(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

// Leaves p_ on the first byte of the element without judging it: for `[,` it returns true, and the
// value reader has to refuse the comma.
bool Cursor::next_element(bool& first) {
  int c = peek();
  if (c == -1) fail_ahead("EOF while parsing a list");
  if (c == ']') {
    ++p_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') fail_ahead("expected `,` or `]`");
    ++p_;
    c = peek();
    if (c == -1) fail_ahead("EOF while parsing a value");
    if (c == ']') fail_ahead("trailing comma");
  }
  first = false;
  return true;
}

// Called after the last expected element. For `[1,2,3]` read as two elements, the comma is
// consumed and the failure points at the 3; `[1,2,]` is reported as a trailing comma instead.
void Cursor::close_array() {
  int c = peek();
  if (c == ']') {
    ++p_;
    --depth_;
    return;
  }
  if (c == -1) fail_ahead("EOF while parsing a list");
  if (c == ',') {
    ++p_;
    if (peek() == ']') fail_ahead("trailing comma");
  }
  fail_ahead("trailing characters");
}

void Cursor::skip_value() {
  switch (peek()) {
    case '{': {
      open();
      bool first = true;
      while (next_member(first, nullptr)) {
        expect_colon();
        skip_value();
      }
      return;
    }
    case '[': {
      open();
      bool first = true;
      while (next_element(first)) skip_value();
      return;
    }
    case '"': skip_string(); return;
    case 'n': read_null(); return;
    case 't':
      ++p_;
      read_ident("rue");
      return;
    case 'f':
      ++p_;
      read_ident("alse");
      return;
    // clang-format off
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      // clang-format on
      std::uint64_t whole;
      scan_number(whole);  // checked, not converted: a skipped value has no range
      return;
    }
    case -1: fail_ahead("EOF while parsing a value");
    default: fail_ahead("expected value");
  }
}

// Scalars are read in full first, so a malformed one fails with its own syntax error rather than
// the type error. Arrays and objects are only named: their bracket is not consumed, and the
// position is the one just before it.
void Cursor::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      read_null();
      found = "null";
      break;
    case 't':
      ++p_;
      read_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++p_;
      read_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      read_string(scratch_);
      found = json_write::found_string(scratch_);
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    // clang-format off
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      // clang-format on
      Number n = read_number();
      switch (n.kind) {
        case Number::Kind::unsigned_integer: found = json_write::found_integer(n.u); break;
        case Number::Kind::signed_integer: found = json_write::found_integer(n.i); break;
        case Number::Kind::floating: found = json_write::found_float(n.f); break;
      }
      break;
    }
    case -1: fail_ahead("EOF while parsing a value");
    default: fail_ahead("expected value");
  }
  fail(json_write::invalid_type(found, expected));
}

void Cursor::finish() {
  if (peek() != -1) fail_ahead("trailing characters");
}

}  // namespace types::json_text
