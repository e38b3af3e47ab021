#include "types/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace types::text {
namespace {

std::string encode(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

// Every scalar value written and read back, so the writer and the reader agree on every form.
TEST(DecodeUtf8, ReadsEveryScalarValueWhole) {
  EXPECT_EQ(encode(0x7F) + encode(0xE9) + encode(0x20AC) + encode(0x1F916) + encode(0x10FFFF),
            "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA4\x96\xF4\x8F\xBF\xBF");
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = encode(cp) + "x";
    const Utf8Sequence seq = decode_utf8(s, 0);
    ASSERT_EQ(seq.length, s.size() - 1) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(static_cast<std::uint32_t>(seq.code_point), static_cast<std::uint32_t>(cp))
        << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(DecodeUtf8, MalformedSequencesAndWhatOneReplacementTakes) {
  struct Case {
    std::string bytes;
    std::size_t consumed;
    bool cut_off;
  } cases[] = {
      {"\x80", 1, false},      // a stray continuation byte
      {"\xC0\x80", 1, false},  // overlong forms: C0, C1 never lead
      {"\xC1\xBF", 1, false},
      {"\xE0\x9F\xBF", 1, false},      // overlong, E0 needs A0..BF
      {"\xED\xA0\x80", 1, false},      // the surrogate U+D800
      {"\xF0\x8F\xBF\xBF", 1, false},  // overlong, F0 needs 90..BF
      {"\xF4\x90\x80\x80", 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 1, false},
      {"\xFF", 1, false},
      {"\xE2\x82"
       "A",
       2, false},                      // a sequence broken off by ASCII
      {"\xF1\x80\x80\xC3", 3, false},  // ... or by a new lead
      {"\xC3", 1, true},               // the text ends inside a sequence
      {"\xE2\x82", 2, true},
      {"\xF0\x9F\xA4", 3, true},
      {"\xE0\x80", 1, false},  // ends, but was malformed before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Utf8Sequence seq = decode_utf8(c.bytes, 0);
    EXPECT_EQ(seq.length, 0u);
    EXPECT_EQ(seq.consumed, c.consumed);
    EXPECT_EQ(seq.cut_off, c.cut_off);
  }
}

TEST(TrimEnd, KeepsTheStartAndMalformedBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b \t\r", "  a b"},
      {" \u3000x\u00a0\u2029", " \u3000x"},
      {" \n\u2000", ""},
      {"x\xC2", "x\xC2"},          // a cut sequence at the end is content
      {"x\xA0 ", "x\xA0"},         // a stray continuation byte is no U+00A0
      {"x\xC0\xA0", "x\xC0\xA0"},  // nor is an overlong blank
      {"\xE3\x80\x80", ""},        // U+3000 alone
  };
  for (const Case& c : cases) EXPECT_EQ(trim_end(c.in), c.out) << testing::PrintToString(c.in);
}

// The failure texts' literal is checked against nlohmann's writer (ASCII, invalid UTF-8
// replaced) on random bytes drawn so that broken and cut sequences are common.
TEST(AsciiJsonString, WritesWhatNlohmannWritesForAnyBytes) {
  const unsigned char pool[] = {'a',  '"',  '\\', '\n', 0x00, 0x1F, 0x7F, 0x80, 0x8F, 0x9F,
                                0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0,
                                0xF4, 0xF5, 0xFF, '/',  '\t', 0x08, 0x0C, '\r', 0x90};
  std::mt19937 random(14);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1), length(0, 12);
  for (int round = 0; round < 200000; ++round) {
    std::string bytes(length(random), '\0');
    for (char& b : bytes) b = static_cast<char>(pool[pick(random)]);
    const std::string expected =
        nlohmann::json(bytes).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    ASSERT_EQ(ascii_json_string(bytes), expected) << testing::PrintToString(bytes);
  }
  const std::string all_planes =
      encode(0x7F) + encode(0xE9) + encode(0xFFFF) + encode(0x10000) + encode(0x10FFFF);
  EXPECT_EQ(ascii_json_string(all_planes), R"("\u007f\u00e9\uffff\ud800\udc00\udbff\udfff")");
}

}  // namespace
}  // namespace types::text
