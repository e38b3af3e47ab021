#include "commands/ai_text.h"

#include <gtest/gtest.h>

namespace commands::ai::text {
namespace {

TEST(Trim, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u2003\u3000x\u2028\u0085", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is the byte-order mark
      {" \xff ", "\xff"},                  // malformed bytes are kept as content
      {" \xc2", "\xc2"},                   // a cut sequence at the end is content
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

TEST(FirstChars, CountsCodePoints) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  } cases[] = {
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 5, "abc"},
      {"äöü", 2, "äö"},
      {"a😀b", 2, "a😀"},
      {"\xe2\x82xyz", 1, "\xe2\x82"},  // a malformed sequence is one character, never split
      {"\x80\x80z", 2, "\x80\x80z"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_chars(c.in, c.n), c.out) << "input: " << c.in;
}

TEST(PlainDecimal, Table) {
  struct Case {
    double in;
    std::string out;
  } cases[] = {
      {0.7, "0.7"},
      {1.0, "1"},
      {2.0, "2"},
      {0.0, "0"},
      {1.5e-7, "0.00000015"},
      {1e16, "10000000000000000"},
      {-0.25, "-0.25"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {-2.5e-5, "-0.000025"},
      {-0.0, "-0"},
      // the shortest digits, padded with zeros, wherever the value lies
      {1e17, "100000000000000000"},
      {1e23, "100000000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {9007199254740993.0, "9007199254740992"},
      {1e300, "1" + std::string(300, '0')},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {2.2250738585072014e-308, "0." + std::string(307, '0') + "22250738585072014"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_decimal(c.in), c.out) << "value: " << c.in;
}

}  // namespace
}  // namespace commands::ai::text
