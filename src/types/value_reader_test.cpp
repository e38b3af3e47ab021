// The value readers over parsed JSON (command arguments): failure texts without position, the
// order in which failures are found, and the request records of the AI commands.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "types/records.h"
#include "types/records_samples.h"

namespace types {
namespace {

using nlohmann::json;

// Both members point at string literals, so the tables can be plain arrays. The empty string marks
// success, which means a failure with an empty text cannot be expressed here.
struct Case {
  const char* input;  // JSON text, parsed by nlohmann as the shell does
  const char* error;  // empty: must read well
};

// Takes any callable that turns a JSON value into a result with ok() and error(), so the reader
// functions are handed over by name.
template <class Reader>
void run(const Case& c, Reader reader) {
  // All cases share the same assertion lines, so the input is what tells a reader of the log which
  // row failed.
  SCOPED_TRACE(c.input);
  // nlohmann's parse throws on malformed text, so each input has to be well-formed JSON even where
  // a failure is expected.
  auto r = reader(json::parse(c.input));
  // A success row proves only that the value is accepted. Where the fields read matter, the tests
  // compare them separately after the loop.
  if (*c.error == '\0') {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    // The assertion leaves only this function, so the caller's loop goes on with the next row, and
    // error() is never asked of a good result.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// A record may come as an object, by key, or as an array, by position. In the array form elements
// are checked one by one before the length is known to be short: ["m","x"] fails on "x" as a wrong
// type, not as length 2. Unknown keys such as "extra" are passed over.
TEST(ValueReader, GenerationParams) {
  // The limits are tested at the edge: 4294967295 is accepted for seed and 4294967296 is not. An
  // integer field takes no floating point spelling, not even 1e3, while the f64 field takes the
  // integer 1. 18446744073709551616 is 2^64, too large for the parser's integers, so it arrives as
  // a double and is reported as a wrong type rather than a wrong value.
  const Case cases[] = {
      {R"({"model":"m","temperature":0.7,"maxTokens":1500,"seed":4294967295})", ""},
      {R"(["m",0.7,1500,0])", ""},
      {R"({"seed":1,"maxTokens":1,"temperature":1,"model":"m","extra":[{}]})", ""},
      {R"(["m",0.7,1500])", "invalid length 3, expected struct GenerationParams with 4 elements"},
      {R"(["m",0.7,1500,0,1])", "invalid length 5, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct GenerationParams with 4 elements"},
      {R"(["m","x"])", R"(invalid type: string "x", expected f64)"},
      {R"({"model":"m","temperature":1,"maxTokens":1500.0,"seed":0})",
       "invalid type: floating point `1500.0`, expected i32"},
      {R"({"model":"m","temperature":1,"maxTokens":1e3,"seed":0})",
       "invalid type: floating point `1000.0`, expected i32"},
      {R"({"model":"m","temperature":1,"maxTokens":2147483648,"seed":0})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"model":"m","temperature":1,"maxTokens":-2147483649,"seed":0})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"model":"m","temperature":1,"maxTokens":1,"seed":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"model":"m","temperature":1,"maxTokens":1,"seed":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"model":"m","temperature":1,"maxTokens":1,"seed":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u32"},
      {R"({"model":"m","temperature":true,"maxTokens":1,"seed":0})",
       "invalid type: boolean `true`, expected f64"},
      {R"({"model":null,"temperature":1,"maxTokens":1,"seed":0})",
       "invalid type: null, expected a string"},
      {R"({"model":["m"],"temperature":1,"maxTokens":1,"seed":0})",
       "invalid type: sequence, expected a string"},
      {R"({"model":{},"temperature":1,"maxTokens":1,"seed":0})",
       "invalid type: map, expected a string"},
      {R"({"model":"m"})", "missing field `temperature`"},
      // maxTokens sorts before seed
      {R"({"seed":-1,"maxTokens":"x"})", R"(invalid type: string "x", expected i32)"},
      {R"("m")", R"(invalid type: string "m", expected struct GenerationParams)"},
      {R"(null)", "invalid type: null, expected struct GenerationParams"},
      {R"(-7)", "invalid type: integer `-7`, expected struct GenerationParams"},
      {R"(2.5)", "invalid type: floating point `2.5`, expected struct GenerationParams"},
      {R"(false)", "invalid type: boolean `false`, expected struct GenerationParams"},
  };
  for (const auto& c : cases) run(c, generation_params_from_value);
}

// nlohmann keeps object keys sorted, so present keys are read alphabetically whatever the order in
// the text, and absent keys are looked at only afterwards. That is why {"updatedAt":"x"} complains
// about the type although id is missing too.
TEST(ValueReader, FirstFailureInAscendingKeyOrderThenMissingKeys) {
  // Failure texts carry no path. The "missing field `name`" row comes from the history entry
  // {"id":"g"}, since the project itself has a name. Keys are case sensitive: "AppName" counts as
  // unknown and leaves appName missing. In the last row the null in tenth place is accepted for
  // the optional generation id, so only the length is wrong.
  const Case cases[] = {
      // createdAt sorts before name; both are wrong
      {R"({"name":5,"createdAt":"x"})", R"(invalid type: string "x", expected i64)"},
      // a present key that fails comes before any missing key
      {R"({"updatedAt":"x"})", R"(invalid type: string "x", expected i64)"},
      {R"({})", "missing field `id`"},
      {R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",
           "createdAt":1,"updatedAt":2,"history":null,"generations":[]})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",
           "createdAt":1,"updatedAt":2,"history":[],"generations":null})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"p","name":"n","description":"d","AppName":"a","version":"1","icon":"i",
           "createdAt":1,"updatedAt":2,"history":[],"generations":[]})",
       "missing field `appName`"},
      {R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",
           "createdAt":1,"updatedAt":2,"history":[],"generations":[{"id":"g","prompt":"p",
           "promptType":"t","params":["m",1,2],"files":[],"createdAt":1,"status":"s"}]})",
       "invalid length 3, expected struct GenerationParams with 4 elements"},
      {R"({"id":"p","name":"n","description":"d","appName":"a","version":"1","icon":"i",
           "createdAt":1,"updatedAt":2,"history":[{"id":"g"}],"generations":[]})",
       "missing field `name`"},
      {R"(["p","n","d","a","1","i",1,2,[],null])",
       "invalid length 10, expected struct Project with 11 elements"},
  };
  for (const auto& c : cases) run(c, project_from_value);
}

// Missing keys are reported in the order of the record, not alphabetically: with only theme
// present, apiKey would sort before language, yet language is named. An empty apiKey is a value
// like any other and does not count as missing.
TEST(ValueReader, AppSettingsWithoutItsFirstKey) {
  const Case cases[] = {
      {"{}", "missing field `language`"},
      {R"({"theme":"dark"})", "missing field `language`"},
      {R"({"language":"de","theme":"dark","apiKey":"","model":"m","imageModel":"f",
           "temperature":0.7})",
       "missing field `maxTokens`"},
      {R"(["de","dark","","m","f",0.7,1500])", ""},
  };
  for (const auto& c : cases) run(c, app_settings_from_value);
}

// An optional key may be left out of the input, but the writer still puts it out as null, so
// reading and writing such a record adds the key.
TEST(ValueReader, AGenerationWithoutErrorIsKeptWithNull) {
  auto r = project_from_value(json::parse(R"({"id":"p","name":"n","description":"d",
      "appName":"a","version":"1","icon":"i","createdAt":1,"updatedAt":2,"history":[],
      "generations":[{"id":"g","prompt":"p","promptType":"t","params":["m",1,2,3],"files":[],
      "createdAt":1,"status":"s"}]})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->generations.at(0).error.has_value());
  // Members of a generation stand three levels deep at two spaces each, hence six spaces. No comma
  // follows because error is the last member.
  EXPECT_NE(to_pretty(*r).find("      \"error\": null\n"), std::string::npos);
}

// The compact text has its keys in record order and the parser sorts them, so this also shows that
// the reader does not depend on key order.
TEST(ValueReader, ReadsTheCompactFormBack) {
  Project p = samples::rich_project();
  auto r = project_from_value(json::parse(to_compact(p)));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, p);
  auto s = app_settings_from_value(json::parse(to_compact(samples::default_settings())));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, samples::default_settings());
}

TEST(ValueReader, ValuesThatNoParsedTextHolds) {
  // Built in memory: a non-finite temperature, a positive signed integer, a byte array.
  json params = {{"model", "m"},
                 {"temperature", std::numeric_limits<double>::infinity()},
                 {"maxTokens", 1},
                 {"seed", 0}};
  // JSON text has no spelling for infinity, so only a value built in code can reach this check.
  // The reader refuses it instead of storing it.
  auto inf = generation_params_from_value(params);
  ASSERT_FALSE(inf.ok());
  EXPECT_EQ(inf.error(), "number out of range");

  // The same object is used again, with the infinite temperature replaced by an integer that must
  // read as 1.0.
  params["temperature"] = 1;
  // The parser stores non-negative integers as unsigned, whereas this one is stored as signed. The
  // reader has to accept both kinds for a u32 field.
  params["seed"] = std::int64_t{7};
  auto r = generation_params_from_value(params);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->seed, 7u);
  EXPECT_EQ(r->temperature, 1.0);

  // nlohmann holds binary data as a kind of its own, distinct from an array of numbers, so it
  // needs its own name in the failure text.
  auto bytes = string_from_value(json::binary({1, 2}));
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "invalid type: byte array, expected a string");
}

// An empty string is a valid argument, and no other JSON type is converted to text: the number 5
// is refused rather than read as "5".
TEST(ValueReader, StringArgument) {
  const Case cases[] = {
      {R"("proj_1")", ""},
      {R"("")", ""},
      {"5", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid type: sequence, expected a string"},
      {R"({"id":"a"})", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) run(c, string_from_value);
  // The loop checks acceptance only, so the content is compared here: the quote and the accented
  // letter come back as they are, without JSON escapes.
  EXPECT_EQ(*string_from_value(json("a\"\u00e9")), "a\"\u00e9");
}

// In the object form the two optional keys may be absent, but the array form must have all three
// places: {"prompt":"p"} reads well while ["p"] fails with length 1. A nested params record that
// is present has to be complete.
TEST(ValueReader, AiRequest) {
  const Case cases[] = {
      {R"({"prompt":"p"})", ""},
      {R"(["p",null,null])", ""},
      {R"({"prompt":null})", "invalid type: null, expected a string"},
      {R"({"promptType":"web"})", "missing field `prompt`"},
      {R"({"prompt":"p","promptType":5})", "invalid type: integer `5`, expected a string"},
      {R"({"prompt":"p","generationParams":{"model":"m"}})", "missing field `temperature`"},
      {R"({"prompt":"p","generationParams":"m"})",
       R"(invalid type: string "m", expected struct GenerationParams)"},
      {R"(["p"])", "invalid length 1, expected struct AiRequest with 3 elements"},
      {R"(["p",null,null,1])", "invalid length 4, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct AiRequest"},
      {R"("p")", R"(invalid type: string "p", expected struct AiRequest)"},
  };
  for (const auto& c : cases) run(c, ai_request_from_value);

  // The prompt keeps its outer spaces, and an explicit null reads the same as an absent key.
  auto bare = ai_request_from_value(json::parse(R"({"prompt":"  p ","promptType":null})"));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, (AiRequest{"  p ", std::nullopt, std::nullopt}));
  // An empty promptType stays a present, empty string and does not turn into the absent value that
  // null gives.
  auto full = ai_request_from_value(
      json::parse(R"(["p","",{"model":"m","temperature":0.5,"maxTokens":100,"seed":1}])"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, (AiRequest{"p", "", GenerationParams{"m", 0.5, 100, 1}}));
}

// Width and height are bound only by the i32 range, so 0 and -5 pass here and 2147483648, one
// above the largest i32, does not.
TEST(ValueReader, ImageRequest) {
  const Case cases[] = {
      {R"({"prompt":"p","model":"m"})", ""},
      {R"({"prompt":"p","model":"m","width":null,"height":-5})", ""},
      {R"(["p","m",1024,0])", ""},
      {R"({"prompt":"p"})", "missing field `model`"},
      {R"({"prompt":"p","model":null})", "invalid type: null, expected a string"},
      {R"({"prompt":"p","model":"m","width":1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"prompt":"p","model":"m","width":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"prompt":"p","model":"m","height":"x"})", R"(invalid type: string "x", expected i32)"},
      {R"(["p","m",1])", "invalid length 3, expected struct ImageRequest with 4 elements"},
      {R"(["p","m",1,2,3])", "invalid length 5, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct ImageRequest with 4 elements"},
      {"true", "invalid type: boolean `true`, expected struct ImageRequest"},
  };
  for (const auto& c : cases) run(c, image_request_from_value);

  // The null holds the place of width, so -5 still lands in height.
  auto r = image_request_from_value(json::parse(R"(["p","m",null,-5])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (ImageRequest{"p", "m", std::nullopt, -5}));
}

}  // namespace
}  // namespace types
