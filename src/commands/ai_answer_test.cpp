/*
 * Pins the exact results of the AI client's pure readers: URL encoding, finding a JSON value in
 * model text, turning it into files, and wording error statuses. An answer's path shows in the
 * order of the tests: extract_json_value feeds parse_files inside extract_generation_files, while
 * status_error words the answers that are errors. Where a test is a table, a row can be added
 * without new code. The tests share expected texts but no state, and need no service, file or
 * clock.
 */
#include <gtest/gtest.h>

#include "commands/ai.h"

namespace commands::ai {
namespace {

using nlohmann::json;
using types::GeneratedFile;

// Same words as kInvalidAnswer, which is local to ai_answer.cpp; a change of that text has to be
// made here too.
const std::string kInvalid = "Ungültige KI-Antwort: ";
// Expected for 502, 503 and 504, where status_error returns before it looks at the body.
const std::string kBusy =
    "Der kostenlose KI-Dienst ist gerade ausgelastet. Bitte in ca. 30 Sekunden erneut versuchen "
    "oder einen API-Key in den Einstellungen hinterlegen.";

// Encoding goes byte by byte, so ü, the bytes C3 BC, becomes %C3%BC, and a byte that is not UTF-8
// is treated alike. The last row passes a length of 3 because a plain literal would end at its
// leading NUL.
TEST(EncodeUrl, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" +", "%20%2B"},
      {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
      {"\n\r\t", "%0A%0D%09"},
      {"ü", "%C3%BC"},
      {"😀", "%F0%9F%98%80"},
      {"\"'()*!,;:=&@$[]", "%22%27%28%29%2A%21%2C%3B%3A%3D%26%40%24%5B%5D"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_url(c.in), c.out) << "input: " << c.in;
}

// Two ways lead to a value. The fence strippers loop, so two adjacent json fences both go and the
// rest parses whole. With a line feed between them the second fence stays, the whole parse fails,
// and the stretch from the first to the last brace is read instead.
TEST(ExtractJsonValue, FindsTheValue) {
  struct Case {
    std::string in;
    json want;
  } cases[] = {
      {"```json\n{\"a\":1}\n```", json{{"a", 1}}},
      {"```json```json{\"a\":1}```", json{{"a", 1}}},
      {"```json\n```json\n{\"a\":1}\n```", json{{"a", 1}}},  // second fence left, brace search
      {"``````{\"a\":1}``````", json{{"a", 1}}},
      {"```JSON\n{\"a\":1}\n```", json{{"a", 1}}},  // the word stays, brace search finds it
      {"Hier ist es: ```json {\"a\":1} ``` fertig", json{{"a", 1}}},
      {"Antwort: {\"a\":{\"b\":[1,2]}} Ende.", json{{"a", {{"b", {1, 2}}}}}},
      {"  \u3000\n{\"a\":1}\u00a0\t", json{{"a", 1}}},  // Unicode spaces trimmed
      {"42", json(42)},
      {"\"text\"", json("text")},
      {"[1,2]", json::array({1, 2})},
      {"null", json(nullptr)},
      {"```json\n[]\n```", json::array()},
  };
  for (const auto& c : cases) {
    const auto got = extract_json_value(c.in);
    ASSERT_TRUE(got.ok()) << "input: " << c.in << " error: " << got.error();
    EXPECT_EQ(*got, c.want) << "input: " << c.in;
  }
}

// Without a "{" that has a "}" after it there is no object to try, and the error quotes the text
// left after fences and blanks are gone. In "} dann {" the opener is at 7 and the closer at 0.
TEST(ExtractJsonValue, ReportsPlainTextByItsHead) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", kInvalid},
      {" \n\t\u2003 ", kInvalid},
      {"kein JSON hier", kInvalid + "kein JSON hier"},
      {"```json\nleider nicht\n```", kInvalid + "leider nicht"},
      {"} dann {", kInvalid + "} dann {"},
      {"nur {", kInvalid + "nur {"},
  };
  for (const auto& c : cases) {
    const auto got = extract_json_value(c.in);
    ASSERT_FALSE(got.ok()) << "input: " << c.in;
    EXPECT_EQ(got.error(), c.out) << "input: " << c.in;
  }
}

TEST(ExtractJsonValue, HeadIsTheFirst120CodePoints) {
  // 119 ASCII letters then umlauts: the 120th character is a two-byte sequence.
  const std::string text = std::string(119, 'x') + "äöü";
  // 119 letters plus the two bytes of ä make 121 bytes; a cut at 120 bytes would leave half an
  // umlaut.
  const auto got = extract_json_value(text);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kInvalid + std::string(119, 'x') + "ä");

  // Each sign takes three bytes in UTF-8, so 120 of the 130 make 360 bytes after the prefix.
  std::string han;
  for (int i = 0; i < 130; ++i) han += "漢";
  const auto got2 = extract_json_value(han);
  ASSERT_FALSE(got2.ok());
  EXPECT_EQ(got2.error().size(), kInvalid.size() + 120 * 3);
}

// The brace search cuts out {"a": 1,}, whose trailing comma is no JSON. Once a stretch is found,
// its fault is reported instead of the head of the text, and parse_json has removed the bracketed
// exception name.
TEST(ExtractJsonValue, BrokenObjectGivesTheReaderDetail) {
  const auto got = extract_json_value("Vorweg {\"a\": 1,} danach");
  ASSERT_FALSE(got.ok());
  ASSERT_GT(got.error().size(), kInvalid.size());
  EXPECT_EQ(got.error().substr(0, kInvalid.size()), kInvalid);
  // The detail is the reader's, not the text's head.
  EXPECT_EQ(got.error().find("Vorweg"), std::string::npos);
  EXPECT_EQ(got.error().find("[json.exception"), std::string::npos);
}

// nlohmann skips a leading byte-order mark, but parse_whole refuses it. The literal is split
// before 42 because a hex escape swallows all hex digits that follow it.
TEST(ExtractJsonValue, ByteOrderMarkIsNoWhiteSpace) {
  // The whole text is no JSON value then; only the brace search can rescue an object.
  EXPECT_EQ(extract_json_value("\xEF\xBB\xBF"
                               "42")
                .error(),
            kInvalid +
                "\xEF\xBB\xBF"
                "42");
  EXPECT_EQ(*extract_json_value("\xEF\xBB\xBF{\"a\":1}"), json({{"a", 1}}));
}

// A NUL is a character like any other: it ends neither the text nor the JSON in it.
TEST(ExtractJsonValue, NulIsNoEndOfTheText) {
  using namespace std::string_literals;
  // The s suffix keeps each literal's full length; built from a plain one, the text would end at
  // its first NUL. In the row with {"a":1} before a NUL and a brace, the object takes 7 bytes, so
  // the fault is named at column 8.
  struct Case {
    std::string in, out;
  } cases[] = {
      // not one JSON value and no object inside: the head, the NUL in it
      {"42\0abc"s, kInvalid + "42\0abc"s},
      {"[1]\0x"s, kInvalid + "[1]\0x"s},
      {"\"a\"\0"s, kInvalid + "\"a\"\0"s},
      // the object that the brace search finds holds a NUL: the reader's fault at it
      {"{\"a\":1}\0}"s,
       kInvalid +
           "parse error at line 1, column 8: syntax error while parsing value - invalid literal; "
           "last read: '1}<U+0000>'; expected end of input"},
      {"Hier: {\"a\":[1\0]} fertig"s,
       kInvalid +
           "parse error at line 1, column 8: syntax error while parsing array - invalid literal; "
           "last read: '1<U+0000>'; expected ']'"},
      {"{\n\"a\":\0 1}"s,
       kInvalid +
           "parse error at line 2, column 5: syntax error while parsing value - invalid literal; "
           "last read: '\"a\":<U+0000>'"},
      {"{\"a\":\"x\0y\"}"s,
       kInvalid +
           "parse error at line 1, column 8: syntax error while parsing value - invalid string: "
           "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"x<U+0000>'"},
  };
  for (const auto& c : cases) {
    const auto got = extract_json_value(c.in);
    ASSERT_FALSE(got.ok()) << "input: " << c.in << " value: " << got->dump();
    EXPECT_EQ(got.error(), c.out) << "input: " << c.in;
  }
  // A NUL outside the object that the brace search finds does not matter.
  EXPECT_EQ(*extract_json_value("{\"a\":1}\0"s), json({{"a", 1}}));
  // The NULs at offsets 0 and 8 lie around the object at 1 to 7, and only that stretch is parsed.
  EXPECT_EQ(*extract_json_value("\0{\"a\":1}\0x"s), json({{"a", 1}}));
}

// Smallest answer with a text at choices/0/message/content. The content stays a string even when
// it holds JSON, so extract_generation_files has to parse it in a second step.
json chat(const std::string& content) {
  return json{{"choices", json::array({json{{"message", {{"content", content}}}}})}};
}

// The chat content wins when it gives at least one file; an empty list, prose or a bare number
// sends the search on to the answer's own files. Choices may also be an object, because the
// look-up then takes "0" as a key.
TEST(ExtractGenerationFiles, Table) {
  using Files = std::vector<GeneratedFile>;
  const Files one = {{"dist/index.html", "<p>hi</p>"}};
  struct Case {
    std::string name;
    json answer;
    std::optional<Files> want;
  } cases[] = {
      {"chat content with files",
       chat(R"({"files":[{"path":"dist/index.html","content":"<p>hi</p>"}]})"), one},
      {"chat content fenced",
       chat("```json\n{\"files\":[{\"path\":\"dist/index.html\",\"content\":\"<p>hi</p>\"}]}\n```"),
       one},
      {"content with empty files, answer without files", chat(R"({"files":[]})"), std::nullopt},
      {"content is a number", chat("42"), std::nullopt},
      {"content is prose", chat("leider nicht"), std::nullopt},
      {"answer's own files without choices",
       json{{"files", {{{"path", "dist/index.html"}, {"content", "<p>hi</p>"}}}}}, one},
      {"content without files falls back to the answer's files",
       [] {
         json a = chat(R"({"other":1})");
         a["files"] = {{{"path", "a.txt"}, {"content", "A"}}};
         return a;
       }(),
       Files{{"a.txt", "A"}}},
      {"content that is no text is passed over",
       json{{"choices", {{{"message", {{"content", {{"files", {{{"path", "x"}}}}}}}}}}}},
       std::nullopt},
      {"choices as an object with key 0",
       json{{"choices",
             {{"0", {{"message", {{"content", R"({"files":[{"path":"p","content":"c"}]})"}}}}}}}},
       Files{{"p", "c"}}},
      {"empty choices", json{{"choices", json::array()}}, std::nullopt},
      {"a bare array", json::array({1}), std::nullopt},
      {"the number 42", json(42), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_generation_files(c.answer), c.want) << c.name;
}

// Each element of the array gives one file, in order and unmerged: 7 becomes output.txt with empty
// content. The default name is for a path that is missing or no text, so an empty path stays
// empty.
TEST(ParseFiles, Table) {
  using Files = std::vector<GeneratedFile>;
  struct Case {
    std::string name;
    json value;
    Files want;
  } cases[] = {
      {"content only, then a number", json::parse(R"({"files":[{"content":"x"},7]})"),
       Files{{"output.txt", "x"}, {"output.txt", ""}}},
      {"empty path kept", json::parse(R"({"files":[{"path":"","content":"c"}]})"),
       Files{{"", "c"}}},
      {"members that are no text",
       json::parse(R"({"files":[{"path":3,"content":null},{"path":null,"content":["a"]}]})"),
       Files{{"output.txt", ""}, {"output.txt", ""}}},
      {"order and duplicates kept",
       json::parse(
           R"({"files":[{"path":"b","content":"1"},{"path":"a","content":"2"},{"path":"b","content":"3"}]})"),
       Files{{"b", "1"}, {"a", "2"}, {"b", "3"}}},
      {"odd paths kept", json::parse(R"({"files":[{"path":"../x/\\y","content":""}]})"),
       Files{{"../x/\\y", ""}}},
      {"files is an object", json::parse(R"({"files":{"path":"a","content":"b"}})"), Files{}},
      {"files is null", json::parse(R"({"files":null})"), Files{}},
      {"no files key", json::parse(R"({"file":[]})"), Files{}},
      {"an array", json::parse(R"([{"files":[{"path":"a"}]}])"), Files{}},
      {"a text", json("files"), Files{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_files(c.value), c.want) << c.name;
}

// The rows fix the order of the checks: status 502 to 504, the error code, the words "Free limit
// reached" in the raw body, error.message, then the head of the body. Codes match by exact case,
// so "not_found" passes the code check and is caught by the words in its message.
TEST(StatusError, Table) {
  const std::string model = "Das gewählte KI-Modell ist nicht verfügbar: ";
  const std::string free_limit =
      "Kostenloses Limit erreicht: Die KI erlaubt nur eine Anfrage pro 45 Sekunden. Bitte kurz "
      "warten und dann erneut versuchen.";
  const std::string too_many = "Zu viele Anfragen. Bitte einen Moment warten und erneut versuchen.";
  const std::string too_long =
      "Die KI-Antwort war zu lang und wurde abgeschnitten. Bitte beschreibe die gewünschte App "
      "etwas einfacher.";
  // Expected when only the words in the body tell of the limit; the code FREE_LIMIT gives the
  // longer text above.
  const std::string free_text = "Kostenloses Limit erreicht: Bitte 45 Sekunden warten.";
  struct Case {
    std::uint16_t status;
    std::string body, want;
  } cases[] = {
      {503, R"({"error":{"code":"NOT_FOUND","message":"m"}})", kBusy},
      {502, "", kBusy},
      {504, "Free limit reached", kBusy},
      {500, R"({"error":{"code":"NOT_FOUND"}})", model},
      {404, R"({"error":{"code":"NOT_FOUND","message":"Model x not found"}})",
       model + "Model x not found"},
      {429, R"({"error":{"code":"FREE_LIMIT","message":"m"}})", free_limit},
      {429, R"({"error":{"code":"RATE_LIMIT"}})", too_many},
      {429, R"({"error":{"code":"TOO_MANY_REQUESTS"}})", too_many},
      {400, R"({"error":{"code":"OUTPUT_TOO_LONG","message":"m"}})", too_long},
      {429, "Free limit reached, wait", free_text},
      {400, R"({"error":{"code":"not_found","message":"Free limit reached"}})", free_text},
      {400, R"({"error":{"code":7,"message":"kaputt"}})",
       "KI-Anfrage fehlgeschlagen (HTTP 400): kaputt"},
      {401, "", "KI-Anfrage fehlgeschlagen (HTTP 401): "},
      {401, R"({"error":"Unauthorized"})",
       R"(KI-Anfrage fehlgeschlagen (HTTP 401): {"error":"Unauthorized"})"},
      {500, R"({"message":"top level"})",
       R"(KI-Anfrage fehlgeschlagen (HTTP 500): {"message":"top level"})"},
      {405, "  Method Not Allowed\n", "KI-Anfrage fehlgeschlagen (HTTP 405): Method Not Allowed"},
      {418, R"({"error":{"message":""}} )",
       R"(KI-Anfrage fehlgeschlagen (HTTP 418): {"error":{"message":""}})"},
      // a NUL after the object makes the body no JSON
      {404, std::string(R"({"error":{"code":"NOT_FOUND"}})") + '\0',
       std::string(R"(KI-Anfrage fehlgeschlagen (HTTP 404): {"error":{"code":"NOT_FOUND"}})") +
           '\0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_error(c.status, c.body), c.want) << c.status << " " << c.body;
  }
}

TEST(StatusError, BodyHeadIsTheFirst200CodePointsOfTheTrimmedBody) {
  std::string core;
  for (int i = 0; i < 149; ++i) core += "ab";  // 298 characters
  // Trimmed first, the body yields 200 letters; cut first, the leading blank would use up one
  // place and leave 199.
  const std::string body = " " + core + " ";   // 300 characters, blanks at both ends
  EXPECT_EQ(status_error(400, body),
            "KI-Anfrage fehlgeschlagen (HTTP 400): " + core.substr(0, 200));

  // 200 umlauts are 400 bytes, and the em space in front is trimmed without counting.
  std::string umlauts;
  for (int i = 0; i < 250; ++i) umlauts += "ü";
  EXPECT_EQ(status_error(400, "\u2003" + umlauts),
            "KI-Anfrage fehlgeschlagen (HTTP 400): " + umlauts.substr(0, 400));
}

}  // namespace
}  // namespace commands::ai
