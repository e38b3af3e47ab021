// Large answers in pieces: the joined pieces are the one-message text, and only the relay, with
// this launch's token and the answer's name, gets each piece, once.
#include "shell/core/bridge_pieces.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/core/bridge.h"

namespace {

using shell::bridge::ascii_json;
using shell::bridge::ascii_pieces;
using shell::bridge::PieceStore;

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& p : pieces) all += p;
  return all;
}

TEST(AsciiPieces, JoinedTheyAreTheAsciiTextWhereverTheCutsFall) {
  const std::string texts[] = {
      "",
      "a",
      R"({"name":"Zähler – 🤖","content":"<p>\"ß\"\n</p>"})",
      // sequences at every offset, then runs without any ASCII byte longer than a piece
      "ab\xC3\xBC" "c\xE2\x80\x93\xF0\x9F\xA4\x96" "d\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
      "\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93",
      // invalid UTF-8: stray continuation bytes, a cut sequence before a plain byte, a lead at
      // the end, an encoded surrogate, an overlong form
      "x\x80\x80\x80\x80\x80y\xE2\x82z\xED\xA0\x80\xC0\xAF\xF0",
  };
  for (const std::string& text : texts) {
    const std::string whole = ascii_json(text);
    for (std::size_t size = 1; size <= text.size() + 1; ++size) {
      const std::vector<std::string> pieces = ascii_pieces(text, size);
      EXPECT_EQ(joined(pieces), whole) << text << " / " << size;
      for (const std::string& p : pieces) EXPECT_FALSE(p.empty()) << text << " / " << size;
      EXPECT_EQ(pieces.empty(), text.empty());
      // the same text handed over in parts, cut anywhere, an empty part among them
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string_view t = text;
        const std::vector<std::string_view> parts = {t.substr(0, cut), "", t.substr(cut)};
        const std::vector<std::string> from_parts = ascii_pieces(parts, size);
        EXPECT_EQ(joined(from_parts), whole) << text << " / " << size << " / " << cut;
        for (const std::string& p : from_parts) EXPECT_FALSE(p.empty());
      }
    }
  }
}

TEST(AsciiPieces, AListOfMegabytesIsCutIntoPiecesOfAboutAMegabyte) {
  // a list as the store answers it: "[", then each record with the comma or bracket after it
  std::vector<std::string> parts = {"["};
  for (int i = 0; i < 120; ++i) {
    parts.push_back(nlohmann::json{{"id", "proj_" + std::to_string(i)},
                                   {"icon", "🤖"},
                                   {"content", std::string(40 * 1024, 'x') + "Zähler – \u2028 \"\\"}}
                        .dump() +
                    (i + 1 < 120 ? "," : "]"));
  }
  const std::string list = joined(parts);
  EXPECT_FALSE(shell::bridge::crosses_in_pieces(shell::bridge::kPieceBytes));
  EXPECT_TRUE(shell::bridge::crosses_in_pieces(shell::bridge::kPieceBytes + 1));
  ASSERT_TRUE(shell::bridge::crosses_in_pieces(list.size()));

  const std::vector<std::string_view> views(parts.begin(), parts.end());
  const std::vector<std::string> pieces = ascii_pieces(views);
  EXPECT_EQ(pieces.size(), (list.size() + shell::bridge::kPieceBytes - 1) / shell::bridge::kPieceBytes);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].size(), shell::bridge::kPieceBytes) << i;
    EXPECT_LT(pieces[i].size(), shell::bridge::kPieceBytes + shell::bridge::kPieceBytes / 100) << i;
  }
  const std::string all = joined(pieces);
  EXPECT_EQ(all, ascii_json(list));
  EXPECT_EQ(joined(ascii_pieces(list)), all);
  EXPECT_EQ(nlohmann::json::parse(all), nlohmann::json::parse(list));
}

TEST(PiecesReply, NamesTheAnswerAndCountsItsPieces) {
  const auto reply = nlohmann::json::parse(shell::bridge::pieces_reply("ab12", 7));
  EXPECT_EQ(reply, (nlohmann::json{{"name", "ab12"}, {"pieces", 7}}));
}

const std::string kToken = shell::bridge::new_token();

std::string ask(std::string_view name, std::string_view index, std::string_view token = kToken) {
  return std::string(token) + "\n" + std::string(name) + "\n" + std::string(index);
}

TEST(PieceStore, EachPieceIsHandedOutOnceInAnyOrderThenTheAnswerIsGone) {
  PieceStore store;
  const std::string name = store.put({"[1,", "2,", "3]"}, 0);
  EXPECT_EQ(name.size(), 64u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(store.size(), 1u);

  EXPECT_EQ(store.take(ask(name, "2"), kToken, 1), "3]");
  EXPECT_EQ(store.take(ask(name, "2"), kToken, 1), std::nullopt);  // served: never again
  EXPECT_EQ(store.take(ask(name, "0"), kToken, 1), "[1,");
  EXPECT_EQ(store.take(ask(name, "1"), kToken, 1), "2,");
  EXPECT_EQ(store.size(), 0u);
  for (const char* index : {"0", "1", "2"}) {
    EXPECT_EQ(store.take(ask(name, index), kToken, 1), std::nullopt) << index;
  }
}

TEST(PieceStore, AsksWithoutTheTokenOrTheRightNameGetNothingAndUseNothingUp) {
  PieceStore store;
  const std::string name = store.put({"a", "b"}, 0);
  const std::string other = store.put({"c"}, 0);
  std::string upper = kToken;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string near = name;
  near.back() = near.back() == '0' ? '1' : '0';
  const std::string cases[] = {
      name + "\n0",                                // no token line
      ask(name, "0", ""),                          // empty token
      ask(name, "0", shell::bridge::new_token()),  // another launch's token
      ask(name, "0", upper),                       // same digits, other case
      ask(name, "0", kToken + "0"),                // one digit long
      kToken + "\n" + name,                        // no index
      ask(near, "0"),                              // a guessed name, one digit off
      ask(shell::bridge::new_token(), "0"),        // a fresh guess
      ask("", "0"),
      ask(name.substr(0, 63), "0"),
      ask(name, ""),
      ask(name, "-1"),
      ask(name, "+0"),
      ask(name, "0x0"),
      ask(name, "1 "),
      ask(name, "2"),  // beyond the last piece
      ask(name, "18446744073709551616"),
      ask(other, "1"),  // another answer's name with this answer's index
  };
  for (const std::string& message : cases) {
    EXPECT_EQ(store.take(message, kToken, 1), std::nullopt) << message;
  }
  // all of it still there for the relay
  EXPECT_EQ(store.take(ask(name, "0"), kToken, 1), "a");
  EXPECT_EQ(store.take(ask(name, "1"), kToken, 1), "b");
  EXPECT_EQ(store.take(ask(other, "0"), kToken, 1), "c");
}

TEST(PieceStore, AnAnswerNotAskedForInTimeIsForgotten) {
  PieceStore store;
  const std::string early = store.put({"a", "b"}, 0);
  const std::string late = store.put({"c"}, 10);
  EXPECT_EQ(store.take(ask(early, "0"), kToken, PieceStore::kLifetime - 1), "a");
  // its time is up: the piece still waiting is gone, the later answer is not
  EXPECT_EQ(store.take(ask(early, "1"), kToken, PieceStore::kLifetime), std::nullopt);
  EXPECT_EQ(store.size(), 1u);
  store.forget_expired(PieceStore::kLifetime + 10);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(store.take(ask(late, "0"), kToken, PieceStore::kLifetime + 10), std::nullopt);
}

TEST(PieceStore, NamesAreFreshForEveryAnswer) {
  PieceStore store;
  const std::string a = store.put({"x"}, 0);
  const std::string b = store.put({"x"}, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, kToken);
  // an answer without pieces waits for nothing
  store.put({}, 0);
  EXPECT_EQ(store.size(), 2u);
}

TEST(PieceRelay, AsksThePieceHandlerWithTheToken) {
  const std::string relay = shell::bridge::relay_script(kToken);
  EXPECT_NE(relay.find(std::string("\"") + shell::bridge::kPieceHandler + "\""), std::string::npos);
  EXPECT_EQ(shell::bridge::page_script().find(shell::bridge::kPieceHandler), std::string::npos);
}

}  // namespace
