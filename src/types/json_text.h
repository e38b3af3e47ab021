// The byte-level JSON reader under the strict text readers: white space, strings, numbers,
// the punctuation of objects and arrays, and skipping a value of any shape. It fails by
// throwing TextError, which the record readers turn into a failure text with its position;
// the exception never leaves the types module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace types::json_text {

// A reading failure: its text and how many bytes had been consumed when reading stopped.
struct TextError {
  std::string text;
  std::size_t consumed;
};

// " at line L column C" for a failure after `consumed` bytes of `text`: lines count from 1,
// the column is the number of bytes consumed on that line.
std::string position_suffix(std::string_view text, std::size_t consumed);

// A JSON number as read: a whole number that fits 64 bits stays an integer, everything else
// (fraction, exponent, beyond the 64-bit range) is a double.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind;
  std::uint64_t u = 0;  // unsigned_integer
  std::int64_t i = 0;   // signed_integer (written with a minus sign)
  // The value as a double, for every kind: -0 is -0.0, and a number beyond the double range
  // is an infinity, which a float field refuses.
  double f = 0.0;
};

class Cursor {
 public:
  explicit Cursor(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Skips blank, tab, line feed and carriage return; gives the next byte or -1 at the end.
  int peek() {
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++p_;
    }
    return -1;
  }

  std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }

  // Fails at the bytes consumed so far.
  [[noreturn]] void fail(std::string text) const;
  // Fails at the byte ahead (the one that made reading stop), or at the end of the text.
  [[noreturn]] void fail_ahead(std::string text) const;

  // At '"': reads the string into out, escapes decoded; its bytes must be UTF-8.
  void read_string(std::string& out);
  // At '"': checks the string as JSON only (escapes well-formed, bytes UTF-8), keeping
  // nothing; an escape that decodes to no text, such as a lone surrogate, passes.
  void skip_string();
  // At '-' or a digit. Never fails for range: see Number::f.
  Number read_number();
  // At 'n': reads "null".
  void read_null();

  // Object members: at '{', call open(); then while (next_member(first, &key)) { check the key;
  // expect_colon(); read the value; }. next_member consumes the closing brace. With a null
  // key the key is skipped as skip_string does.
  // Arrays: at '[', call open(); then next_element(first) before every element; false means
  // the closing bracket was consumed. close_array() ends an array whose length is fixed.
  void open();
  bool next_member(bool& first, std::string* key);
  void expect_colon();
  bool next_element(bool& first);
  void close_array();

  // Checks any one JSON value for JSON grammar only, keeping nothing (its strings as
  // skip_string does).
  void skip_value();

  // Fails with "invalid type: <what is ahead>, expected <expected>", after consuming the
  // value when it is a scalar; fails with the syntax error when no value is ahead.
  [[noreturn]] void fail_invalid_type(std::string_view expected);

  // After the record: only white space may follow.
  void finish();

 private:
  // Both decode into out, or only check when out is null.
  void scan_string(std::string* out);
  void read_escape(std::string* out);
  unsigned read_hex4();
  void read_ident(const char* rest);
  // Reads a number's bytes; true when it is no 64-bit whole number. `whole` is its digits.
  bool scan_number(std::uint64_t& whole);

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string scratch_;  // a string described in a failure text
};

}  // namespace types::json_text
