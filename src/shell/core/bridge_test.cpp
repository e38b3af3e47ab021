// The bridge's gate: a message runs a command only with this launch's token.
#include "shell/core/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

// What the reply callback was given, kept so that a test can tell a refusal from a result.
struct Answer {
  bool ok = false;
  std::string text;
};

// Delivers `message` to a dispatcher that records the calls and accepts the names in `known`.
struct Outcome {
  bool reached = false;
  std::vector<lib::PageCall> calls;
  std::optional<Answer> answer;
};

// Runs one message through the gate and gathers the three things a test can see: deliver's return
// value, the calls the dispatcher got and the reply, if one was given. The default `known` holds
// just two names, so a test for an unknown command can send nearly any other.
Outcome deliver(std::string_view message, std::string_view token,
                std::set<std::string> known = {"list_projects", "delete_project"}) {
  Outcome out;
  // The slot is shared because the callback goes into `reply` and may be copied with it; every
  // copy then writes to the same place. It stays empty while nobody answers.
  auto answer = std::make_shared<std::optional<Answer>>();
  lib::Reply reply([answer](bool ok, std::string text) { *answer = Answer{ok, std::move(text)}; });
  out.reached = shell::bridge::deliver(message, token, reply, [&](lib::PageCall call) {
    // Looked up before the push, because the move below may leave call.name empty.
    const bool accepted = known.contains(call.name);
    out.calls.push_back(std::move(call));
    return accepted;
  });
  // Read once deliver has returned, so only an answer given during the call is seen.
  out.answer = *answer;
  return out;
}

const std::string kToken = shell::bridge::new_token();

TEST(BridgeGate, MessagesWithoutThisLaunchsTokenRunNothing) {
  const std::string call = R"({"name":"delete_project","args":{"id":"proj_1"}})";
  std::string upper = kToken;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The frame is token, newline, call. The call itself is valid in every case but the last, so a
  // refusal comes from the token line: 63 or 65 digits fail as surely as a different token, and
  // neither case nor padding is forgiven.
  const std::string cases[] = {
      call,                                      // no token line at all
      "\n" + call,                               // empty token
      shell::bridge::new_token() + "\n" + call,  // another launch's token
      kToken.substr(0, 63) + "\n" + call,        // one digit short
      kToken + "0\n" + call,                     // one digit long
      upper + "\n" + call,                       // same digits, other case
      " " + kToken + "\n" + call,                // padded
      "",
  };
  for (const std::string& message : cases) {
    const Outcome out = deliver(message, kToken);
    EXPECT_FALSE(out.reached) << message;
    EXPECT_TRUE(out.calls.empty()) << message;
    // ASSERT rather than EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(out.answer.has_value()) << message;
    EXPECT_FALSE(out.answer->ok);
    EXPECT_EQ(out.answer->text, "bridge call refused");
  }
}

TEST(BridgeGate, UnreadableCallsWithTheTokenAreRefusedToo) {
  // In order: no JSON, not an object, no name, a name that is no string, bytes that are no array,
  // and byte values just outside 0 to 255 on either side. The token is right each time, so the
  // body alone causes the refusal.
  const std::string cases[] = {
      "not json",
      "[]",
      R"({"args":{}})",
      R"({"name":7})",
      R"({"name":"x","bytes":"abc"})",
      R"({"name":"x","bytes":[1,256]})",
      R"({"name":"x","bytes":[-1]})",
  };
  for (const std::string& body : cases) {
    const Outcome out = deliver(kToken + "\n" + body, kToken);
    EXPECT_TRUE(out.calls.empty()) << body;
    ASSERT_TRUE(out.answer.has_value()) << body;
    EXPECT_EQ(out.answer->text, "bridge call refused") << body;
  }
}

TEST(BridgeGate, ACallWithTheTokenReachesTheDispatcherAsSent) {
  const Outcome out = deliver(
      kToken + "\n" + R"({"name":"delete_project","args":{"id":"proj_1","n":[1.5]}})", kToken);
  EXPECT_TRUE(out.reached);
  ASSERT_EQ(out.calls.size(), 1u);
  EXPECT_EQ(out.calls[0].name, "delete_project");
  const auto* args = std::get_if<nlohmann::json>(&out.calls[0].args);
  ASSERT_NE(args, nullptr);
  // Compared as parsed values, so spacing and member order do not matter.
  EXPECT_EQ(*args, nlohmann::json::parse(R"({"id":"proj_1","n":[1.5]})"));
  // the dispatcher answers; the gate does not
  EXPECT_FALSE(out.answer.has_value());
}

// The arguments travel as a variant, and the shape sent picks the alternative. Missing args become
// an empty object, while an explicit null stays null, so a command can tell the two apart.
TEST(BridgeGate, ArgumentShapesAreKept) {
  struct Case {
    std::string body;
    std::optional<nlohmann::json> json;  // nullopt: a byte payload
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {R"({"name":"list_projects"})", nlohmann::json::object(), {}},
      {R"({"name":"list_projects","args":null})", nlohmann::json(nullptr), {}},
      {R"({"name":"list_projects","args":"text"})", nlohmann::json("text"), {}},
      {R"({"name":"list_projects","bytes":[0,7,255]})", std::nullopt, {0, 7, 255}},
  };
  for (const Case& c : cases) {
    const Outcome out = deliver(kToken + "\n" + c.body, kToken);
    ASSERT_EQ(out.calls.size(), 1u) << c.body;
    // Tests the optional, not the JSON in it: the null case holds a value and takes this branch,
    // and only the byte case goes to the else.
    if (c.json) {
      const auto* args = std::get_if<nlohmann::json>(&out.calls[0].args);
      ASSERT_NE(args, nullptr) << c.body;
      EXPECT_EQ(*args, *c.json) << c.body;
    } else {
      const auto* raw = std::get_if<lib::Bytes>(&out.calls[0].args);
      ASSERT_NE(raw, nullptr) << c.body;
      EXPECT_EQ(raw->data, c.bytes) << c.body;
    }
  }
}

// Here the message passes the gate and the dispatcher turns it down by returning false, upon which
// the gate answers with the name exactly as sent. The trailing space of "generate " is kept, so
// that text has two spaces before "not".
TEST(BridgeGate, NamesOutsideTheTableAreRefusedByName) {
  for (const std::string name : {"Generate", "generate ", "plugin:event|listen", ""}) {
    const Outcome out =
        deliver(kToken + "\n" + nlohmann::json{{"name", name}, {"args", {}}}.dump(), kToken);
    ASSERT_EQ(out.calls.size(), 1u);
    ASSERT_TRUE(out.answer.has_value());
    EXPECT_FALSE(out.answer->ok);
    EXPECT_EQ(out.answer->text, "Command " + name + " not found");
  }
}

// `levels` arrays, one inside the other.
std::string nested(std::size_t levels) {
  // Parentheses matter: they pick the count-and-character constructor. nested(2) gives "[[]]".
  return std::string(levels, '[') + std::string(levels, ']');
}

// Arguments are read no deeper than the limit, however deep the call nests; what lies under
// another member of the call does not count.
TEST(BridgeGate, ArgumentsNestedTooDeeplyAreNotRead) {
  const std::size_t limit = shell::bridge::kMaxArgsDepth;
  // The args value itself is level one. An object around nested(limit - 1) makes exactly `limit`
  // levels and is still read; around nested(limit) it makes limit + 1 and is not. The "a", "b"
  // case adds three levels, two objects and an array.
  struct Case {
    std::string body;
    bool unreadable;
  } cases[] = {
      {R"({"name":"delete_project","args":)" + nested(limit) + "}", false},
      {R"({"name":"delete_project","args":{"id":)" + nested(limit - 1) + "}}", false},
      {R"({"name":"delete_project","args":)" + nested(limit + 1) + "}", true},
      {R"({"name":"delete_project","args":{"id":)" + nested(limit) + "}}", true},
      {R"({"name":"delete_project","args":{"a":[{"b":)" + nested(limit) + "}]}}", true},
      {R"({"name":"delete_project","args":{"id":)" + nested(300000) + "}}", true},
      {R"({"name":"delete_project","args":{"id":"x"},"other":)" + nested(300000) + "}", false},
  };
  for (const Case& c : cases) {
    // Only the start of the body is traced, as the longest ones run to over 600000 characters.
    SCOPED_TRACE(c.body.substr(0, 60));
    const Outcome out = deliver(kToken + "\n" + c.body, kToken);
    // Arguments that are too deep do not stop the call: it still reaches the dispatcher under its
    // name, with UnreadableArgs and a reason in place of the JSON.
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0].name, "delete_project");
    const auto* unreadable = std::get_if<lib::UnreadableArgs>(&out.calls[0].args);
    EXPECT_EQ(unreadable != nullptr, c.unreadable);
    if (unreadable != nullptr) EXPECT_EQ(unreadable->reason, "recursion limit exceeded");
    if (!c.unreadable) EXPECT_TRUE(std::holds_alternative<nlohmann::json>(out.calls[0].args));
  }
  // a name or a byte payload nested that deep is no call at all
  for (const std::string& body :
       {R"({"name":)" + nested(300000) + "}", R"({"name":"x","bytes":)" + nested(300000) + "}"}) {
    const Outcome out = deliver(kToken + "\n" + body, kToken);
    EXPECT_TRUE(out.calls.empty());
    ASSERT_TRUE(out.answer.has_value());
    EXPECT_EQ(out.answer->text, "bridge call refused");
  }
}

// A token is 64 lowercase hex digits and differs from call to call. The relay script carries it;
// the page script must not contain it.
TEST(BridgeToken, FreshPerLaunchAndOnlyInTheRelay) {
  const std::string a = shell::bridge::new_token();
  const std::string b = shell::bridge::new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_NE(shell::bridge::relay_script(a).find(a), std::string::npos);
  EXPECT_EQ(shell::bridge::page_script().find(a), std::string::npos);
}

TEST(BridgeEvents, ThePayloadReachesThePageAsOneStringLiteral) {
  // A payload that would end a naive literal or a script block.
  const std::string payload = R"({"line":"a \"q\" </script> \\ \u2028 ü\n"})";
  const std::string script = shell::bridge::event_script("build-log", payload);
  const std::string head =
      "window.dispatchEvent(new CustomEvent(\"quillmere-bridge:event\", { detail: ";
  ASSERT_TRUE(script.starts_with(head)) << script;
  // Cuts out the literal between the known head and the five characters of " }));".
  const std::string literal = script.substr(head.size(), script.size() - head.size() - 5);
  EXPECT_EQ(script.substr(script.size() - 5), " }));");
  // the literal is plain ASCII and decodes back to the whole message
  for (char c : literal) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << literal;
  // Two parses: the outer one turns the literal into a string, the inner one reads that string as
  // the message with its event and payload.
  const auto message = nlohmann::json::parse(nlohmann::json::parse(literal).get<std::string>());
  EXPECT_EQ(message["event"], "build-log");
  EXPECT_EQ(message["payload"], nlohmann::json::parse(payload));
}

}  // namespace

namespace {

TEST(AsciiJson, EscapesEverythingBeyondAsciiAndKeepsTheValue) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"a":"b","n":[1,2.5]})", R"({"a":"b","n":[1,2.5]})"},
      {"\"\xC3\xBC\"", R"("\u00fc")"},
      {"\"Build fehlgeschlagen \xE2\x80\x93 siehe Log\"",
       R"("Build fehlgeschlagen \u2013 siehe Log")"},
      {"\"\xF0\x9F\xA4\x96\"", R"("\ud83e\udd16")"},
      {"\"\xEF\xBF\xBF\"", R"("\uffff")"},
      // invalid UTF-8: a stray byte, an overlong form, an encoded surrogate, a cut sequence
      {"\"\xFF\"", R"("\ufffd")"},
      {"\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
      {"\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},
      {"\"\xE2\x82", R"("\ufffd\ufffd)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::bridge::ascii_json(c.in), c.out) << c.in;

  const std::string project =
      R"({"name":"Zähler – 🤖","files":[{"path":"dist/index.html","content":"<p>\"ß\"\n</p>"}]})";
  // The loop below casts because a signed char holding 0xC3 is negative and would pass the check.
  const std::string ascii = shell::bridge::ascii_json(project);
  for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(nlohmann::json::parse(ascii), nlohmann::json::parse(project));
}

// Plain runs are copied in blocks; a non-ASCII byte at any place in or after a block is found.
TEST(AsciiJson, FindsEachSequenceWhereverTheRunsAroundItEnd) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 20; ++after) {
      const std::string a(before, 'a'), b(after, 'b');
      EXPECT_EQ(shell::bridge::ascii_json(a + "\xC3\xBC" + b + "\xFF"),
                a + "\\u00fc" + b + "\\ufffd")
          << before << " " << after;
      // Pure ASCII comes back unchanged, the empty string included.
      EXPECT_EQ(shell::bridge::ascii_json(a + b), a + b);
    }
  }
}

}  // namespace

namespace {

// Failure texts cross to the page as a C string; as a JSON string in ASCII they arrive whole.
TEST(FailureLiteral, EveryTextArrivesWholeAsValidUtf8) {
  // Texts with a NUL carry their length, 23 or 26, since a plain C string would end at the NUL.
  // `arrives` equals `text` except where invalid bytes turn into U+FFFD.
  struct Case {
    std::string text, literal, arrives;
  } cases[] = {
      {"Projekt nicht gefunden", R"("Projekt nicht gefunden")", "Projekt nicht gefunden"},
      {"", R"("")", ""},
      {std::string("Command list\0 not found", 23), R"("Command list\u0000 not found")",
       std::string("Command list\0 not found", 23)},
      {std::string("Ung\xC3\xBCltige Projekt-ID: a\0b", 26),
       R"("Ung\u00fcltige Projekt-ID: a\u0000b")",
       std::string("Ung\xC3\xBCltige Projekt-ID: a\0b", 26)},
      {"a \"b\" \\ c\nd\te", R"("a \"b\" \\ c\nd\te")", "a \"b\" \\ c\nd\te"},
      // a multi-byte character cut in half by the JSON reader's quote of the last bytes
      {"Ung\xC3\xBCltige KI-Antwort: last read: '[\xC3'",
       R"("Ung\u00fcltige KI-Antwort: last read: '[\ufffd'")",
       "Ung\xC3\xBCltige KI-Antwort: last read: '[\xEF\xBF\xBD'"},
      {"\xFF\xFE", R"("\ufffd\ufffd")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\xA4\x96", R"("\ud83e\udd16")", "\xF0\x9F\xA4\x96"},
  };
  for (const Case& c : cases) {
    const std::string literal = shell::bridge::failure_literal(c.text);
    EXPECT_EQ(literal, c.literal) << c.text;
    // Parsing the literal back shows what the page receives.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), c.arrives) << c.text;
  }
}

}  // namespace
