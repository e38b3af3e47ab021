// The strict text readers: exact failure texts with their positions, and what they accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "types/records.h"
#include "types/records_samples.h"

namespace types {
namespace {

// One row of a failure table: an input and the whole message it must give. The column counts
// bytes, not characters, from 1 at each line start, and 0 means that nothing on the line was read.
// A scalar of the wrong type is reported at its last byte, so `-12` gives column 3, while an
// unexpected byte is reported at that byte.
struct FailureCase {
  std::string text;
  std::string error;
};

// The message is compared whole, so a change in wording or a position off by one fails the row.
// The trace prints the input beside a mismatch, which is the only way to tell which row of a table
// failed.
void expect_project_failure(const FailureCase& c) {
  SCOPED_TRACE(c.text);
  auto r = read_project(c.text);
  // Guards the call to error() below, which is meant for a failed read. The assertion returns from
  // this helper only, so the caller's loop still runs the remaining rows.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), c.error);
}

// The same check through the settings reader. A syntax row needs no complete record: the reader
// stops at the first fault, before it looks for absent fields, so `{"language" "de"}` reports the
// lost colon and not a missing `theme`.
void expect_settings_failure(const FailureCase& c) {
  SCOPED_TRACE(c.text);
  auto r = read_app_settings(c.text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), c.error);
}

// The smallest accepted object: `currentGenerationId` is left out and both lists are empty. It
// holds no line break, so the rows for trailing text can work out their column from its size.
const std::string kMinimalProject =
    R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",)"
    R"("createdAt":1,"updatedAt":2,"history":[],"generations":[]})";

const std::string kSettings =
    R"({"language":"de","theme":"dark","apiKey":"","model":"openai-fast",)"
    R"("imageModel":"flux","temperature":0.7,"maxTokens":1500})";

// Line 1 holds the project's text fields; line 2 starts with the field under test.
std::string project_line2(const std::string& line2) {
  // The line break after the icon's comma restarts the column count, so an expected column is
  // simply an offset within `line2`. For `"history":null` that is 10 bytes up to the colon and 4
  // for the value, column 14. `line2` must not end in a comma, since the text joined after it
  // begins with one.
  return R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",)"
         "\n" +
         line2 + R"(,"createdAt":1,"updatedAt":2,"history":[],"generations":[]})";
}

// Lines 1 and 2 open a project and one generation; line 3 is that generation's `params`.
std::string params_line3(const std::string& line3) {
  // The break before `line3` makes columns count from the start of the parameters. The closing
  // `}]}` ends the generation, the list and the project, so a complete `line3` yields a readable
  // project. Rows that expect a failure may leave their own brace open, because the reader stops
  // before it gets there.
  return R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",)"
         R"("createdAt":1,"updatedAt":2,"history":[],"generations":[)"
         "\n"
         R"({"id":"g","prompt":"p","promptType":"auto","files":[],"createdAt":3,)"
         R"("status":"success","params":)"
         "\n" +
         line3 + "}]}";
}

TEST(TextReader, ReadsBothFormsOfAProject) {
  auto object = read_project(kMinimalProject);
  ASSERT_TRUE(object.ok()) << object.error();
  // Members are given in declaration order, which is also the order of the array form's elements.
  // The empty optional stands tenth, where the array below has its `null`.
  Project want{"p", "n", "d", "a", "1", "i", 1, 2, {}, std::nullopt, {}};
  EXPECT_EQ(*object, want);

  // Without keys, position alone decides the field, so all 11 elements are present and the
  // optional one is written as `null`. It must compare equal to the object form, in which that key
  // is absent.
  auto array = read_project(R"(["p","n","d","a","1","i",1,2,[],null,[]])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, want);
}

// Blank, tab, carriage return and line feed may stand before the record, after it and around each
// token. The second text also shows that key and colon may be apart and that a negative
// `maxTokens` is accepted, as the reader checks the type's range and not the meaning.
TEST(TextReader, WhiteSpaceAroundTheRecordAndBetweenTokens) {
  auto r = read_project(" \t\r\n" + kMinimalProject + "\n");
  ASSERT_TRUE(r.ok()) << r.error();
  auto spaced = read_app_settings(
      "{ \"language\" :\t\"de\" ,\r\n \"theme\":\"dark\",\"apiKey\":\"\",\"model\":\"m\","
      "\"imageModel\":\"f\",\"temperature\" : 1 ,\"maxTokens\":-5 }\n\n");
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(spaced->temperature, 1.0);
  EXPECT_EQ(spaced->max_tokens, -5);
}

// A foreign key may be repeated, unlike a known one, because nothing is stored for it. The `1e999`
// under `size` passes although no double holds it: a skipped number needs only the right form,
// whereas `1e400` in `temperature` is refused as out of range.
TEST(TextReader, ForeignKeysAreCheckedAndDropped) {
  // At the top, twice, and inside nested records, holding values of every shape.
  std::string text =
      R"({"extra":{"a":[1,-2.5e3,true,false,null,{"b":"\u00e9\n"}],"c":{}},"extra":[],)"
      R"("id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",)"
      R"("createdAt":1,"updatedAt":2,"history":[],"generations":[{"id":"g","prompt":"p",)"
      R"("promptType":"t","params":{"model":"m","temperature":1,"maxTokens":2,"seed":3,"x":1},)"
      R"("files":[{"path":"a","content":"b","size":1e999}],"createdAt":3,"status":"s","y":null}]})";
  auto r = read_project(text);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->generations.size(), 1u);
  EXPECT_EQ(r->generations[0].params, (GenerationParams{"m", 1.0, 2, 3}));
  EXPECT_EQ(r->generations[0].files, (std::vector<GeneratedFile>{{"a", "b"}}));
  EXPECT_FALSE(r->generations[0].error.has_value());
  // Foreign keys are dropped for good: writing the project back does not bring them out again.
  EXPECT_EQ(to_compact(*r).find("extra"), std::string::npos);
}

// A foreign value is only checked as JSON: escapes that are no text (lone surrogates) pass.
TEST(TextReader, ForeignValuesAreCheckedForGrammarOnly) {
  const std::string accepted[] = {
      R"("\ud800")",
      R"("\udc00")",
      R"("\uDBFFx")",
      R"("\ud800\u0041\udfff\ud800")",
      R"(["a\ud800b",{"\udc00":"\udc00"}])",
      R"({"k":{"\ud83d":["\ude00"]}})",
  };
  for (const std::string& value : accepted) {
    SCOPED_TRACE(value);
    // Each value is tried as a foreign key of the project itself and then, below, of the nested
    // parameters, so skipping is covered at both depths.
    auto r = read_project(project_line2(R"("extra":)" + value));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->name, "n");
    auto nested = read_project(
        params_line3(R"({"model":"m","temperature":1,"maxTokens":2,"seed":3,"x":)" + value + "}"));
    ASSERT_TRUE(nested.ok()) << nested.error();
  }
  // The grammar still holds in foreign values, and known texts still refuse lone surrogates.
  const FailureCase refused[] = {
      {project_line2(R"("extra":"\ud80")"), "invalid escape at line 2 column 15"},
      {project_line2(R"("extra":"\uGGGG")"), "invalid escape at line 2 column 15"},
      {project_line2(R"("extra":"\x")"), "invalid escape at line 2 column 11"},
      {project_line2("\"extra\":[\"a\tb\"]"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 12"},
      {project_line2("\"extra\":{\"\xC3(\":1}"), "invalid unicode code point at line 2 column 11"},
      {project_line2(R"("extra":"\ud800",)"), "key must be a string at line 2 column 18"},
      {project_line2(R"("currentGenerationId":"\ud800")"),
       "unexpected end of hex escape at line 2 column 30"},
      {params_line3(R"({"model":"\udc00")"),
       "lone leading surrogate in hex escape at line 3 column 16"},
  };
  for (const auto& c : refused) expect_project_failure(c);
}

TEST(TextReader, DecodesEscapesInValuesAndKeys) {
  std::string text =
      project_line2(R"("n\u0061me":"\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000x")");
  // The decoded key is `name`, which line 1 already holds.
  auto dup = read_project(text);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `name` at line 2 column 11");

  std::string direct = kMinimalProject;
  // The search text `"n",` with its quotes and comma matches the value of `name` and not the key,
  // and its 4 bytes are replaced by a string holding each kind of escape.
  direct.replace(direct.find(R"("n",)"), 4,
                 R"("\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000x",)");
  auto r = read_project(direct);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, std::string("\"\\/\b\f\n\r\t\u00e9\u20AC\U0001F600") + '\0' + "x");
}

// The largest and smallest values each integer field must still accept. RecordFailuresInAProject
// holds the neighbours one step beyond, such as 4294967296 for `seed` and 9223372036854775808 for
// `createdAt`.
TEST(TextReader, NumbersAtTheEdgesOfTheirRanges) {
  auto r = read_project(
      R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",)"
      R"("createdAt":-9223372036854775808,"updatedAt":9223372036854775807,"history":[],)"
      R"("generations":[{"id":"g","prompt":"p","promptType":"t","files":[],"createdAt":-1,)"
      R"("status":"s","error":null,"params":{"model":"m","temperature":1e-400,)"
      R"("maxTokens":-2147483648,"seed":4294967295}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->created_at, INT64_MIN);
  EXPECT_EQ(r->updated_at, INT64_MAX);
  const Generation& g = r->generations[0];
  EXPECT_EQ(g.created_at, -1);
  // A number too small for a double rounds to zero and is accepted; only overflow is an error.
  EXPECT_EQ(g.params.temperature, 0.0);
  EXPECT_EQ(g.params.max_tokens, INT32_MIN);
  EXPECT_EQ(g.params.seed, 4294967295u);
}

TEST(TextReader, WholeNumberTemperatureIsAFloat) {
  auto r = read_app_settings(
      R"({"language":"de","theme":"dark","apiKey":"","model":"m","imageModel":"f",)"
      R"("temperature":1,"maxTokens":1500})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->temperature, 1.0);
  // The comma in the search text pins the end of the number, so the value must be written as
  // exactly `1.0`, not as the `1` that was read.
  EXPECT_NE(to_pretty(*r).find("\"temperature\": 1.0,"), std::string::npos);
}

// Every JSON number in a float field is its floating-point value, the sign of zero included.
TEST(TextReader, TemperatureIsTheNumbersFloatingPointValue) {
  struct Case {
    std::string number, written;
  } cases[] = {
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0", "0.0"},
      {"-7", "-7.0"},
      {"-1e-400", "-0.0"},
      {"1e-400", "0.0"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto r = read_app_settings(
        R"({"language":"de","theme":"dark","apiKey":"","model":"m","imageModel":"f",)"
        R"("temperature":)" +
        c.number + R"(,"maxTokens":-0})");
    ASSERT_TRUE(r.ok()) << r.error();
    // The same `-0` in an integer field is plain 0, since integers have no signed zero.
    EXPECT_EQ(r->max_tokens, 0);
    const std::string pretty = to_pretty(*r);
    // The written text is compared because -0.0 == 0.0 is true for doubles, so a lost sign would
    // pass a comparison of values. The search text runs from the key to the line end, so `0.0`
    // cannot match inside `-0.0`.
    EXPECT_NE(pretty.find("\"temperature\": " + c.written + ",\n"), std::string::npos) << pretty;
  }
}

TEST(TextReader, OptionalKeysMayBeAbsentButNotRepeated) {
  auto r = read_project(kMinimalProject);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->current_generation_id.has_value());
  // An absent optional key is written as an explicit `null`, so a file that lacked it gains it
  // when written back.
  EXPECT_NE(to_pretty(*r).find("\"currentGenerationId\": null,"), std::string::npos);

  // A first `null` counts as the key having been seen, so the reader must track presence apart
  // from the stored value, which is empty either way. Column 48 is the second key's closing quote:
  // 26 bytes of first field, a comma and 21 bytes of key.
  expect_project_failure({project_line2(R"("currentGenerationId":null,"currentGenerationId":"g")"),
                          "duplicate field `currentGenerationId` at line 2 column 48"});
}

// Covers what surrounds the record. A byte order mark is not skipped and fails as the first byte,
// a scalar is read whole before its type is refused, and text after a complete record fails at its
// first byte that is not white space.
TEST(TextReader, TopLevelFailures) {
  const FailureCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n  ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF" + kMinimalProject, "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct Project at line 1 column 1"},
      {"-12", "invalid type: integer `-12`, expected struct Project at line 1 column 3"},
      {"1.5e3",
       "invalid type: floating point `1500.0`, expected struct Project at line 1 column 5"},
      {"null", "invalid type: null, expected struct Project at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Project at line 1 column 4"},
      {" false", "invalid type: boolean `false`, expected struct Project at line 1 column 6"},
      {R"("a\"b")", R"(invalid type: string "a\"b", expected struct Project at line 1 column 6)"},
      {"nil", "expected ident at line 1 column 2"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Project with 11 elements at line 1 column 2"},
      {kMinimalProject + " x",
       "trailing characters at line 1 column " + std::to_string(kMinimalProject.size() + 2)},
      {kMinimalProject + "\n}", "trailing characters at line 2 column 1"},
      {kMinimalProject + kMinimalProject,
       "trailing characters at line 1 column " + std::to_string(kMinimalProject.size() + 1)},
  };
  for (const auto& c : cases) expect_project_failure(c);
}

// The wording depends on how a number was read. 9223372036854775808 still fits an unsigned 64-bit
// integer, so it is an `invalid value`; 2^64, or anything below -2^63, is read as floating point
// and is an `invalid type`. Past a double's range an integer field names `inf`, but `temperature`
// says `number out of range`. A list or map of the wrong type is reported before its opening
// bracket, hence column 14 for `"generations":{}`.
TEST(TextReader, RecordFailuresInAProject) {
  const FailureCase cases[] = {
      // missing and foreign keys
      {"{\n  \"id\": \"p\",\n  \"name\": \"n\",\n  \"description\": \"d\",\n  \"appName\": \"a\",\n"
       "  \"version\": \"1\",\n  \"createdAt\": 1,\n  \"updatedAt\": 2,\n  \"history\": [],\n"
       "  \"generations\": []\n}",
       "missing field `icon` at line 11 column 1"},
      {R"({"id":"p","name":"n","description":"d","AppName":"a","version":"1","icon":"i",)"
       R"("createdAt":1,"updatedAt":2,"history":[],"generations":[]})",
       "missing field `appName` at line 1 column 136"},
      {project_line2(R"("name":"again")"), "duplicate field `name` at line 2 column 6"},
      {project_line2(R"("name"  :5)"), "duplicate field `name` at line 2 column 6"},
      // field types
      {project_line2(R"("history":null)"),
       "invalid type: null, expected a sequence at line 2 column 14"},
      {project_line2(R"("generations":{})"),
       "invalid type: map, expected a sequence at line 2 column 14"},
      {project_line2(R"("history":[5])"),
       "invalid type: integer `5`, expected struct ProjectSnapshot at line 2 column 12"},
      {project_line2(R"("currentGenerationId":5)"),
       "invalid type: integer `5`, expected a string at line 2 column 23"},
      {project_line2(R"("currentGenerationId":[1])"),
       "invalid type: sequence, expected a string at line 2 column 22"},
      {project_line2(R"("createdAt":1500.0)"),
       "invalid type: floating point `1500.0`, expected i64 at line 2 column 18"},
      {project_line2(R"("createdAt":1e3)"),
       "invalid type: floating point `1000.0`, expected i64 at line 2 column 15"},
      {project_line2(R"("createdAt":"1")"),
       R"(invalid type: string "1", expected i64 at line 2 column 15)"},
      {project_line2(R"("createdAt":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 2 column 31"},
      {project_line2(R"("createdAt":18446744073709551616)"),
       "invalid type: floating point `18446744073709552000.0`, expected i64 at line 2 column 32"},
      {project_line2(R"("createdAt":-9223372036854775809)"),
       "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 2 column 32"},
      // beyond the range of a double too: still a number that no integer holds
      {project_line2(R"("createdAt":1)" + std::string(400, '0')),
       "invalid type: floating point `inf`, expected i64 at line 2 column 413"},
      {project_line2(R"("createdAt":-1)" + std::string(400, '0')),
       "invalid type: floating point `-inf`, expected i64 at line 2 column 414"},
      {project_line2(R"("createdAt":1e400)"),
       "invalid type: floating point `inf`, expected i64 at line 2 column 17"},
      // the contained parameters
      {params_line3(R"(["m",0.7,1500])"),
       "invalid length 3, expected struct GenerationParams with 4 elements at line 3 column 14"},
      {params_line3(R"(["m",0.7,1500,0,1])"), "trailing characters at line 3 column 17"},
      {params_line3(R"(["m",0.7,1500,0,])"), "trailing comma at line 3 column 17"},
      {params_line3(R"({"model":"m"})"), "missing field `temperature` at line 3 column 13"},
      {params_line3("5"),
       "invalid type: integer `5`, expected struct GenerationParams at line 3 column 1"},
      {params_line3("null"),
       "invalid type: null, expected struct GenerationParams at line 3 column 4"},
      {params_line3(R"({"model":"m","temperature":1,"maxTokens":1500.0,"seed":0})"),
       "invalid type: floating point `1500.0`, expected i32 at line 3 column 47"},
      {params_line3(R"({"model":"m","temperature":1,"maxTokens":1e3,"seed":0})"),
       "invalid type: floating point `1000.0`, expected i32 at line 3 column 44"},
      {params_line3(R"({"model":"m","temperature":1,"maxTokens":1500,"seed":-1})"),
       "invalid value: integer `-1`, expected u32 at line 3 column 55"},
      {params_line3(R"({"model":"m","temperature":1,"maxTokens":1500,"seed":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 3 column 63"},
      {params_line3(R"({"model":"m","temperature":"hot")"),
       R"(invalid type: string "hot", expected f64 at line 3 column 32)"},
      {params_line3(R"({"model":"m","temperature":1e400)"),
       "number out of range at line 3 column 32"},
      {params_line3(R"({"model":"m","temperature":1)" + std::string(400, '0')),
       "number out of range at line 3 column 428"},
      {params_line3(R"({"model":"m","temperature":1,"maxTokens":-1)" + std::string(400, '0')),
       "invalid type: floating point `-inf`, expected i32 at line 3 column 443"},
      {params_line3("1e400"),
       "invalid type: floating point `inf`, expected struct GenerationParams at line 3 column 5"},
      {params_line3(R"({"model":"m","temperature":-123456789e301)"),
       "number out of range at line 3 column 41"},
      {params_line3(R"({"model":null)"),
       "invalid type: null, expected a string at line 3 column 13"},
  };
  // In the row for `-123456789e301` the exponent alone would fit a double; the nine digits lift
  // the value to about 1.2e309, so the range check has to take digits and exponent together.
  for (const auto& c : cases) expect_project_failure(c);
}

// Text that merely ends too early says `EOF while parsing`, and text that is wrong whatever
// follows gets its own message. So `\xE2\x82` before a quote is an invalid code point, reported at
// its lead byte, while the same two bytes at the end of the text are an unfinished string.
TEST(TextReader, SyntaxFailures) {
  // The 200 brackets are never closed, so without a depth limit the text would fail as an
  // unfinished list at column 205. The expected column 133 is 5 bytes of `{"x":` plus 128
  // brackets.
  std::string deep = R"({"x":)" + std::string(200, '[');
  const FailureCase cases[] = {
      {R"({"language" "de"})", "expected `:` at line 1 column 13"},
      {R"({"language")", "EOF while parsing an object at line 1 column 11"},
      {R"({"language":"de" "theme"})", "expected `,` or `}` at line 1 column 18"},
      {R"({"language":"de",})", "trailing comma at line 1 column 18"},
      {R"({"language":"de",)", "EOF while parsing a value at line 1 column 17"},
      {R"({5:1})", "key must be a string at line 1 column 2"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({"language":)", "EOF while parsing a value at line 1 column 12"},
      {R"({"language":"de")", "EOF while parsing an object at line 1 column 16"},
      {R"({"language":"de)", "EOF while parsing a string at line 1 column 15"},
      {"{\"language\":\"de\\", "EOF while parsing a string at line 1 column 16"},
      {R"({"language":"d\e"})", "invalid escape at line 1 column 16"},
      {R"({"language":"a\u12G4"})", "invalid escape at line 1 column 20"},
      {R"({"language":"a\u12)", "EOF while parsing a string at line 1 column 18"},
      {R"({"language":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {R"({"language":"\uD800x"})", "unexpected end of hex escape at line 1 column 20"},
      {R"({"language":"\uD800\n"})", "unexpected end of hex escape at line 1 column 21"},
      {R"({"language":"\uD800\u0041"})",
       "lone leading surrogate in hex escape at line 1 column 25"},
      {"{\"language\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {std::string("{\"language\":\"a\0b\"}", 19),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {"{\"language\":\"\xC3(\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xF4\x90\x80\x80\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xC0\xAF\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xE2\x82\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xE2\x82", "EOF while parsing a string at line 1 column 15"},
      {R"({"temperature":01})", "invalid number at line 1 column 17"},
      {R"({"temperature":-x})", "invalid number at line 1 column 17"},
      {R"({"temperature":-)", "EOF while parsing a value at line 1 column 16"},
      {R"({"temperature":1.})", "invalid number at line 1 column 18"},
      {R"({"temperature":1.)", "EOF while parsing a value at line 1 column 17"},
      {R"({"temperature":1e})", "invalid number at line 1 column 18"},
      {R"({"temperature":1e+)", "EOF while parsing a value at line 1 column 18"},
      {R"({"temperature":.5})", "expected value at line 1 column 16"},
      {R"({"language":nul})", "expected ident at line 1 column 16"},
      {R"({"language":tru)", "EOF while parsing a value at line 1 column 15"},
      {R"({"x":[1,2})", "expected `,` or `]` at line 1 column 10"},
      {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"x":{"a":1,}})", "trailing comma at line 1 column 13"},
      {R"({"x":+1})", "expected value at line 1 column 6"},
      {R"({"x":NaN})", "expected value at line 1 column 6"},
      {"{\r\n\"language\" 5}", "expected `:` at line 2 column 12"},
      {"{\"x\":\n\n  @", "expected value at line 3 column 3"},
      {deep, "recursion limit exceeded at line 1 column 133"},
      {R"({"maxTokens":1500.0})",
       "invalid type: floating point `1500.0`, expected i32 at line 1 column 19"},
      {R"({"theme":"dark"})", "missing field `language` at line 1 column 16"},
      {"{}", "missing field `language` at line 1 column 2"},
      {R"(["de","dark","","m","f",0.7])",
       "invalid length 6, expected struct AppSettings with 7 elements at line 1 column 28"},
      {"[\"de\",\"dark\",\"\",\"m\",\"f\",0.7,1500 , ]", "trailing comma at line 1 column 36"},
  };
  for (const auto& c : cases) expect_settings_failure(c);
}

// A cut-off file: every proper prefix of a record's text fails at its very end.
TEST(TextReader, EveryProperPrefixFailsAtItsEnd) {
  // Both layouts are cut at each byte, so the end falls inside keys, strings, numbers and literals
  // as well as between tokens. Each text has to end with the record's closing brace; with a line
  // feed after it, the longest prefix would be a complete record and read successfully.
  Project p = samples::rich_project();
  for (const std::string& text : {to_pretty(p), to_compact(p)}) {
    for (std::size_t n = 0; n < text.size(); ++n) {
      std::string prefix = text.substr(0, n);
      std::size_t line_start = prefix.rfind('\n') == std::string::npos ? 0 : prefix.rfind('\n') + 1;
      std::string at = " at line " +
                       std::to_string(1 + std::count(prefix.begin(), prefix.end(), '\n')) +
                       " column " + std::to_string(n - line_start);
      auto r = read_project(prefix);
      ASSERT_FALSE(r.ok()) << prefix;
      // Only the opening words and the position are checked, because the word between them (a
      // value, a string, a list, an object) depends on where the cut falls.
      ASSERT_EQ(r.error().rfind("EOF while parsing ", 0), 0u) << r.error();
      // `at` begins with ` at line`, so the whole position is compared and column 1 cannot pass
      // for column 11.
      ASSERT_TRUE(r.error().ends_with(at)) << r.error() << " / " << at;
    }
  }
}

}  // namespace
}  // namespace types
