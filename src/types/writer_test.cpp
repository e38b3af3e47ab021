// The writers: byte-exact compact, pretty and value forms, escapes, floats, and round trips
// through both readers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "types/json_write.h"
#include "types/records.h"
#include "types/records_samples.h"

namespace types {
namespace {

// Shared by several tests. It has to stand above kGeneration, which copies it while being
// initialised, because objects in one source file are initialised from top to bottom.
const GenerationParams kParams{"m", 0.7, 1500, 0};
const Generation kGeneration{"g", "p", "auto", kParams, {{"a", "b"}}, 3, "success", std::nullopt};

// The expected texts fix the order of the keys as well as the spelling. Nothing is sorted, and
// there is no space after a colon or comma.
TEST(Writer, CompactFormOfEveryRecord) {
  EXPECT_EQ(to_compact(GeneratedFile{"dist/index.html", ""}),
            R"({"path":"dist/index.html","content":""})");
  // The integer 1 becomes a double in the record, so it is written as 1.0. A negative maxTokens
  // and the largest u32 seed pass through unchanged, as the writer applies no limits of its own.
  EXPECT_EQ(to_compact(GenerationParams{"openai-fast", 1, -1, 4294967295u}),
            R"({"model":"openai-fast","temperature":1.0,"maxTokens":-1,"seed":4294967295})");
  // The absent error is written as null rather than left out, so the set of keys is the same for
  // each generation.
  EXPECT_EQ(to_compact(kGeneration),
            R"({"id":"g","prompt":"p","promptType":"auto","params":{"model":"m",)"
            R"("temperature":0.7,"maxTokens":1500,"seed":0},"files":[{"path":"a","content":"b"}],)"
            R"("createdAt":3,"status":"success","error":null})");
  EXPECT_EQ(to_compact(ProjectSnapshot{"g", "n", -5, "p", {}, "a", "1"}),
            R"({"id":"g","name":"n","savedAt":-5,"prompt":"p","files":[],"appName":"a",)"
            R"("version":"1"})");
  EXPECT_EQ(to_compact(Project{"p", "n", "", "a", "1", "i", 1, 2, {}, "g", {}}),
            R"({"id":"p","name":"n","description":"","appName":"a","version":"1","icon":"i",)"
            R"("createdAt":1,"updatedAt":2,"history":[],"currentGenerationId":"g",)"
            R"("generations":[]})");
  EXPECT_EQ(to_compact(samples::default_settings()),
            R"({"language":"de","theme":"dark","apiKey":"","model":"openai-fast",)"
            R"("imageModel":"flux","temperature":0.7,"maxTokens":1500})");
  EXPECT_EQ(to_compact(BuildInfo{
                "build_1", "quillmere-project", "App", "1.0", "success", "ok", "/out/app", {}}),
            R"({"id":"build_1","projectName":"quillmere-project","appName":"App",)"
            R"("version":"1.0","status":"success","message":"ok","exePath":"/out/app","log":[]})");
}

TEST(Writer, CompactLists) {
  EXPECT_EQ(to_compact(std::vector<Project>{}), "[]");
  EXPECT_EQ(to_compact(std::vector<BuildInfo>{}), "[]");
  BuildInfo a{"a", "p", "x", "1", "s", "m", std::nullopt, {"l"}};
  BuildInfo b{"b", "p", "y", "2", "s", "m", std::nullopt, {}};
  // Building the expected text from the single-record form shows that a list adds only brackets
  // and commas and keeps the order of its elements.
  EXPECT_EQ(to_compact(std::vector<BuildInfo>{a, b}),
            "[" + to_compact(a) + "," + to_compact(b) + "]");
  Project p{"p", "n", "", "a", "1", "i", 1, 2, {}, std::nullopt, {}};
  EXPECT_EQ(to_compact(std::vector<Project>{p}), "[" + to_compact(p) + "]");
}

// An empty list stays on one line as [] even in the pretty form, and no newline follows the
// closing brace.
TEST(Writer, PrettyProjectWithEmptyLists) {
  Project p{"proj_1", "Timer", "", "timer", "0.1.0", "T", 1, 2, {}, std::nullopt, {}};
  EXPECT_EQ(to_pretty(p),
            "{\n"
            "  \"id\": \"proj_1\",\n"
            "  \"name\": \"Timer\",\n"
            "  \"description\": \"\",\n"
            "  \"appName\": \"timer\",\n"
            "  \"version\": \"0.1.0\",\n"
            "  \"icon\": \"T\",\n"
            "  \"createdAt\": 1,\n"
            "  \"updatedAt\": 2,\n"
            "  \"history\": [],\n"
            "  \"currentGenerationId\": null,\n"
            "  \"generations\": []\n"
            "}");
}

// Indentation grows by two spaces for each object or list entered, so a file's path, inside a file
// inside a generation inside the project, stands at ten. The empty files list within the snapshot
// stays [] at any depth.
TEST(Writer, PrettyProjectWithNestedRecords) {
  Project p{"p",
            "n",
            "d",
            "a",
            "1",
            "i",
            1,
            2,
            {ProjectSnapshot{"g", "n", 4, "p", {}, "a", "1"}},
            "g",
            {kGeneration}};
  EXPECT_EQ(to_pretty(p),
            "{\n"
            "  \"id\": \"p\",\n"
            "  \"name\": \"n\",\n"
            "  \"description\": \"d\",\n"
            "  \"appName\": \"a\",\n"
            "  \"version\": \"1\",\n"
            "  \"icon\": \"i\",\n"
            "  \"createdAt\": 1,\n"
            "  \"updatedAt\": 2,\n"
            "  \"history\": [\n"
            "    {\n"
            "      \"id\": \"g\",\n"
            "      \"name\": \"n\",\n"
            "      \"savedAt\": 4,\n"
            "      \"prompt\": \"p\",\n"
            "      \"files\": [],\n"
            "      \"appName\": \"a\",\n"
            "      \"version\": \"1\"\n"
            "    }\n"
            "  ],\n"
            "  \"currentGenerationId\": \"g\",\n"
            "  \"generations\": [\n"
            "    {\n"
            "      \"id\": \"g\",\n"
            "      \"prompt\": \"p\",\n"
            "      \"promptType\": \"auto\",\n"
            "      \"params\": {\n"
            "        \"model\": \"m\",\n"
            "        \"temperature\": 0.7,\n"
            "        \"maxTokens\": 1500,\n"
            "        \"seed\": 0\n"
            "      },\n"
            "      \"files\": [\n"
            "        {\n"
            "          \"path\": \"a\",\n"
            "          \"content\": \"b\"\n"
            "        }\n"
            "      ],\n"
            "      \"createdAt\": 3,\n"
            "      \"status\": \"success\",\n"
            "      \"error\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

// The empty apiKey is still written, which matters because the readers treat a settings record
// without that key as incomplete.
TEST(Writer, PrettySettings) {
  EXPECT_EQ(to_pretty(samples::default_settings()),
            "{\n"
            "  \"language\": \"de\",\n"
            "  \"theme\": \"dark\",\n"
            "  \"apiKey\": \"\",\n"
            "  \"model\": \"openai-fast\",\n"
            "  \"imageModel\": \"flux\",\n"
            "  \"temperature\": 0.7,\n"
            "  \"maxTokens\": 1500\n"
            "}");
}

// The value form is an nlohmann object, which sorts its keys, while the compact form keeps the
// record's order. The same record is therefore expected in two different orders below.
TEST(Writer, ValueFormKeepsKeysInAscendingOrder) {
  BuildInfo b{"build_1",    "quillmere-project", "App", "1.0", "failed", "kaputt",
              std::nullopt, {"line 1", "line 2"}};
  EXPECT_EQ(to_value(b).dump(),
            R"({"appName":"App","exePath":null,"id":"build_1","log":["line 1","line 2"],)"
            R"("message":"kaputt","projectName":"quillmere-project","status":"failed",)"
            R"("version":"1.0"})");
  EXPECT_EQ(to_compact(b), R"({"id":"build_1","projectName":"quillmere-project","appName":"App",)"
                           R"("version":"1.0","status":"failed","message":"kaputt","exePath":null,)"
                           R"("log":["line 1","line 2"]})");
  b.exe_path = "C:/x.exe";
  // The value is built from the record at each call, so the path set just before replaces the
  // earlier null.
  EXPECT_EQ(to_value(b).at("exePath"), "C:/x.exe");
}

TEST(Writer, Escapes) {
  struct Case {
    // A std::string rather than a C string, because one case is a single zero byte, which would
    // otherwise end the text at length 0.
    std::string text;
    std::string quoted;
  } const cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\U0001F600", "\"\u00e9\U0001F600\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(json_quote(c.text), c.quoted);
  }
  // The same rules hold for a string inside a record. The slash also ends the hex escape before
  // it, since a hex digit in that place would be taken as part of the escape.
  EXPECT_EQ(to_compact(GeneratedFile{"p", "\t\n\"\\\x1f/\u00e9"}),
            "{\"path\":\"p\",\"content\":\"\\t\\n\\\"\\\\\\u001f/\xC3\xA9\"}");
}

// Plain text is passed over eight bytes at a time: every byte that needs an escape is found
// wherever it stands, next to bytes that are just above or below the escaped ones.
TEST(Writer, EscapesAtEveryPlaceOfALongText) {
  // Both ends of the control range are here, 0x00 and 0x1f. Each entry belongs to the one at the
  // same index in the expected list.
  const std::string specials[] = {std::string("\0", 1), "\x1f", "\"", "\\", "\n"};
  const std::string expected[] = {"\\u0000", "\\u001f", "\\\"", "\\\\", "\\n"};
  // Space is one above 0x1f, ! and # surround the quote, and [ and ] surround the backslash. The
  // bytes from 0x80 up would be negative as signed chars and must not be taken for control
  // characters. They are not valid UTF-8 in this order, yet the quoting has to leave them alone.
  const std::string filler = " !#[]\x7f\x80\xff";  // neighbours of the escaped bytes
  for (std::size_t k = 0; k < std::size(specials); ++k) {
    // Lengths 0 to 18 put the special byte at each offset of the first two eight-byte blocks and
    // into the third. With 10 bytes before it, for example, it is the third byte of the second
    // block.
    for (std::size_t before = 0; before < 19; ++before) {
      std::string text, quoted = "\"";
      for (std::size_t i = 0; i < before; ++i) text += filler[i % filler.size()];
      quoted += text;
      // The letters behind the special byte show that copying resumes at the right place after an
      // escape, with nothing lost or doubled.
      text += specials[k] + "abcdefghijk";
      quoted += expected[k] + "abcdefghijk\"";
      SCOPED_TRACE(before);
      EXPECT_EQ(json_quote(text), quoted);
    }
  }
}

// Plain decimals are used from 0.00001 up to 1e15, and exponents outside: 0.000001 gives 1e-6 and
// 1e16 gives 1e+16, with a plus sign. Whole numbers in plain form get .0 so that they stay
// floating point when read back. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
// literal itself is already 9007199254740992. Infinity and NaN have no JSON spelling and become
// null.
TEST(Writer, Floats) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {0.7, "0.7"},
      {1.0, "1.0"},
      {1500.0, "1500.0"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {12345678.9, "12345678.9"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1e100, "1e+100"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {-1e-7, "-1e-7"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The function appends to its argument, so each case needs a fresh string.
    std::string out;
    json_write::append_double(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// Unlike the writer, failure texts never switch to an exponent in these cases: 1e16 is spelled out
// in full here but written as 1e+16 in a record.
TEST(Writer, FloatsInFailureTextsArePlainDecimals) {
  struct Case {
    double value;
    const char* text;
  } const cases[] = {
      {1500.0, "floating point `1500.0`"},
      {1e16, "floating point `10000000000000000.0`"},
      {1.5e-7, "floating point `0.00000015`"},
      {-0.0, "floating point `-0.0`"},
      {0.30000000000000004, "floating point `0.30000000000000004`"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_write::found_float(c.value), c.text);
}

// Every finite double written as a temperature reads back to the same bits through both
// readers: the writer's shortest digits and the readers' conversion agree.
TEST(Writer, FloatsRoundTripBitExactly) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
  // tests the same values and a failure can be repeated.
  std::mt19937_64 random(20240601);
  // The corners come first: both zeros, the smallest subnormal of either sign, the smallest normal
  // number and the largest finite one, then fractions without an exact binary form.
  std::vector<double> values = {
      0.0, -0.0,      5e-324, -5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(),
      0.1, 1.0 / 3.0, 1e23};
  while (values.size() < 5000) {
    // Using random bits as a double spreads the values over all exponents, where a uniform range
    // would hardly reach the tiny ones. Patterns that are infinity or NaN are dropped, since they
    // are written as null and could not be read back.
    double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  AppSettings s = samples::default_settings();
  for (double d : values) {
    s.temperature = d;
    std::string text = to_pretty(s);
    auto strict = read_app_settings(text);
    ASSERT_TRUE(strict.ok()) << text << "\n" << strict.error();
    // The bits are compared because == takes -0.0 and 0.0 as equal and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(strict->temperature), std::bit_cast<std::uint64_t>(d))
        << text;
    // The strict reader gets the pretty text and the value reader the compact one, so both layouts
    // are covered for each number.
    auto value = app_settings_from_value(nlohmann::json::parse(to_compact(s)));
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value->temperature), std::bit_cast<std::uint64_t>(d))
        << text;
  }
}

TEST(Writer, RoundTripsThroughTheStrictReader) {
  Project p = samples::rich_project();
  // Both layouts have to lead to the same record, and writing that record again has to give the
  // same bytes.
  for (const std::string& text : {to_pretty(p), to_compact(p)}) {
    auto back = read_project(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, p);
    EXPECT_EQ(to_pretty(*back), to_pretty(p));
  }
  // A copy must write the same text as its source, and writing twice must not change the outcome.
  EXPECT_EQ(to_pretty(p), to_pretty(Project(p)));
  EXPECT_EQ(to_compact(p), to_compact(p));

  auto settings = read_app_settings(to_pretty(samples::default_settings()));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(*settings, samples::default_settings());
}

// The writers produce JSON that an independent reader takes to the same values.
TEST(Writer, OutputIsJsonThatAnotherReaderAgreesWith) {
  Project p = samples::rich_project();
  nlohmann::json pretty = nlohmann::json::parse(to_pretty(p));
  // nlohmann compares parsed content, so white space and key order do not count and the two
  // layouts must be equal.
  EXPECT_EQ(pretty, nlohmann::json::parse(to_compact(p)));
  EXPECT_EQ(pretty.at("icon"), "\u23F1\uFE0F");
  // The smallest 64-bit integer shows that timestamps are written as integers, as passing through
  // a double could lose low digits for other large values.
  EXPECT_EQ(pretty.at("createdAt").get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(pretty.at("generations").at(0).at("files").at(0).at("content"),
            samples::html_file().content);
  EXPECT_EQ(pretty.at("generations").at(0).at("params").at("seed").get<std::uint64_t>(),
            4294967295u);
  EXPECT_TRUE(pretty.at("generations").at(0).at("error").is_null());
}

}  // namespace
}  // namespace types
