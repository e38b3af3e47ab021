// Large answers in pieces: the joined pieces are the one-message text, and only the relay, with
// this launch's token and the answer's name, gets each piece, once.
#include "shell/core/bridge_pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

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
      "ab\xC3\xBC"
      "c\xE2\x80\x93\xF0\x9F\xA4\x96"
      "d\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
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
    parts.push_back(
        nlohmann::json{{"id", "proj_" + std::to_string(i)},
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
  EXPECT_EQ(pieces.size(),
            (list.size() + shell::bridge::kPieceBytes - 1) / shell::bridge::kPieceBytes);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].size(), shell::bridge::kPieceBytes) << i;
    EXPECT_LT(pieces[i].size(), shell::bridge::kPieceBytes + shell::bridge::kPieceBytes / 100) << i;
  }
  const std::string all = joined(pieces);
  EXPECT_EQ(all, ascii_json(list));
  EXPECT_EQ(joined(ascii_pieces(list)), all);
  EXPECT_EQ(nlohmann::json::parse(all), nlohmann::json::parse(list));
}

// What make_pieces handed on, in the order it came.
struct Handed {
  std::mutex mu;
  std::vector<std::string> events;  // "whole", "open", "piece <i>", "close <n>"
  std::optional<std::string> whole;
  std::map<std::size_t, std::string> pieces;
  std::condition_variable changed;

  shell::bridge::PieceSink sink() {
    return {
        [this](std::string json) { note("whole", [&] { whole = std::move(json); }); },
        [this] { note("open", [] {}); },
        [this](std::size_t i, std::string p) {
          note("piece " + std::to_string(i), [&] { pieces[i] = std::move(p); });
        },
        [this](std::size_t n) { note("close " + std::to_string(n), [] {}); },
    };
  }
  template <class F>
  void note(std::string what, F f) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(std::move(what));
    f();
    changed.notify_all();
  }
};

TEST(MakePieces, ThePiecesAreThoseOfTheJoinedTextWhereverThePartsEnd) {
  const std::string texts[] = {
      "a",
      R"({"name":"Zähler – 🤖","content":"<p>\"ß\"\n</p>"})",
      "ab\xC3\xBC"
      "c\xE2\x80\x93\xF0\x9F\xA4\x96"
      "d\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
      "x\x80\x80\x80\x80\x80y\xE2\x82z\xED\xA0\x80\xC0\xAF\xF0",
  };
  for (const std::string& text : texts) {
    for (std::size_t size = 1; size <= text.size() + 1; ++size) {
      // in parts of every length, so parts end inside sequences too, an empty one among them
      for (std::size_t step = 1; step <= 5; ++step) {
        std::vector<std::string> parts = {""};
        for (std::size_t at = 0; at < text.size(); at += step)
          parts.push_back(text.substr(at, step));
        Handed handed;
        shell::bridge::make_pieces(
            parts.size(), [&](std::size_t i) { return parts[i]; }, handed.sink(), size);
        const std::string where =
            text + " / " + std::to_string(size) + " / " + std::to_string(step);
        if (text.size() <= size) {
          EXPECT_EQ(handed.whole, text) << where;
          EXPECT_EQ(handed.events, std::vector<std::string>{"whole"}) << where;
          continue;
        }
        const std::vector<std::string> expected = ascii_pieces(text, size);
        ASSERT_FALSE(handed.events.empty()) << where;
        EXPECT_EQ(handed.events.front(), "open") << where;
        EXPECT_EQ(handed.events.back(), "close " + std::to_string(expected.size())) << where;
        EXPECT_EQ(handed.events.size(), expected.size() + 2) << where;
        std::vector<std::string> got;
        for (const auto& [i, p] : handed.pieces) got.push_back(p);
        EXPECT_EQ(got, expected) << where;
      }
    }
  }
}

TEST(MakePieces, TheFirstPiecesAreHandedOnWhileTheLastPartIsStillBeingMade) {
  std::vector<std::string> parts = {"["};
  for (int i = 0; i < 40; ++i) parts.push_back(std::string(1000, 'x') + (i + 1 < 40 ? "," : "]"));
  Handed handed;
  std::atomic<bool> piece_before_last{false};
  std::vector<std::atomic<int>> made(parts.size());
  shell::bridge::make_pieces(
      parts.size(),
      [&](std::size_t i) {
        ++made[i];
        if (i + 1 == parts.size()) {
          std::unique_lock<std::mutex> lock(handed.mu);
          piece_before_last = handed.changed.wait_for(lock, std::chrono::seconds(10),
                                                      [&] { return handed.pieces.count(0) == 1; });
        }
        return parts[i];
      },
      handed.sink(), 4096);
  EXPECT_TRUE(piece_before_last);
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(made[i], 1) << i;
  std::string all;
  for (const auto& [i, p] : handed.pieces) all += p;
  EXPECT_EQ(all, joined(parts));
  EXPECT_EQ(handed.events.front(), "open");
  EXPECT_EQ(handed.events.back(), "close " + std::to_string(handed.pieces.size()));
}

TEST(MakePieces, AListAtMostOnePieceLongIsHandedOnWhole) {
  for (const std::size_t size : {shell::bridge::kPieceBytes - 1, shell::bridge::kPieceBytes,
                                 shell::bridge::kPieceBytes + 1}) {
    const std::vector<std::string> parts = {"[\"", std::string(size - 4, 'z'), "\"]"};
    Handed handed;
    shell::bridge::make_pieces(
        parts.size(), [&](std::size_t i) { return parts[i]; }, handed.sink());
    EXPECT_EQ(handed.whole.has_value(), !shell::bridge::crosses_in_pieces(size)) << size;
    if (handed.whole)
      EXPECT_EQ(*handed.whole, joined(parts));
    else
      EXPECT_EQ(handed.events.back(),
                "close " + std::to_string(ascii_pieces(joined(parts)).size()));
  }
}

TEST(PiecesReply, NamesTheAnswer) {
  const auto reply = nlohmann::json::parse(shell::bridge::pieces_reply("ab12"));
  EXPECT_EQ(reply, (nlohmann::json{{"name", "ab12"}}));
}

const std::string kToken = shell::bridge::new_token();

std::string ask(std::string_view name, std::string_view index, std::string_view token = kToken) {
  return std::string(token) + "\n" + std::string(name) + "\n" + std::string(index);
}

using Kind = shell::bridge::PieceAnswer::Kind;

// What the store answered to one message, or nothing while the ask waits.
struct Asked {
  std::optional<shell::bridge::PieceAnswer> answer;
  int answers = 0;
};

std::shared_ptr<Asked> send(PieceStore& store, const std::string& message, std::int64_t now = 1) {
  auto asked = std::make_shared<Asked>();
  store.ask(message, kToken, now, [asked](shell::bridge::PieceAnswer a) {
    asked->answer = std::move(a);
    ++asked->answers;
  });
  return asked;
}

// The piece a message gets at once; nullopt when it is refused. An answer that ends there or
// does not come at once fails the test.
std::optional<std::string> take(PieceStore& store, const std::string& message,
                                std::int64_t now = 1) {
  const auto asked = send(store, message, now);
  EXPECT_EQ(asked->answers, 1) << message;
  if (!asked->answer) return std::nullopt;
  EXPECT_NE(asked->answer->kind, Kind::kEnd) << message;
  if (asked->answer->kind != Kind::kPiece) return std::nullopt;
  return asked->answer->piece;
}

Kind kind_of(PieceStore& store, const std::string& message, std::int64_t now = 1) {
  const auto asked = send(store, message, now);
  EXPECT_EQ(asked->answers, 1) << message;
  return asked->answer ? asked->answer->kind : Kind::kRefused;
}

TEST(PieceStore, EachPieceIsHandedOutOnceInAnyOrderThenTheAnswerIsGone) {
  PieceStore store;
  const std::string name = store.put({"[1,", "2,", "3]"}, 0);
  EXPECT_EQ(name.size(), 64u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(store.size(), 1u);

  EXPECT_EQ(take(store, ask(name, "2")), "3]");
  EXPECT_EQ(take(store, ask(name, "2")), std::nullopt);  // served: never again
  EXPECT_EQ(take(store, ask(name, "0")), "[1,");
  EXPECT_EQ(take(store, ask(name, "1")), "2,");
  EXPECT_EQ(store.size(), 0u);
  for (const char* index : {"0", "1", "2"}) {
    EXPECT_EQ(take(store, ask(name, index)), std::nullopt) << index;
  }
  // the relay's other lanes still learn that there is no more, until the answer's time is up
  EXPECT_EQ(kind_of(store, ask(name, "3")), Kind::kEnd);
  EXPECT_EQ(kind_of(store, ask(name, "7")), Kind::kEnd);
  EXPECT_EQ(kind_of(store, ask(name, "3"), PieceStore::kLifetime), Kind::kRefused);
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
      ask(name, "18446744073709551616"),
  };
  for (const std::string& message : cases) {
    EXPECT_EQ(kind_of(store, message), Kind::kRefused) << message;
  }
  // beyond the last piece: the end, and that uses nothing up either
  EXPECT_EQ(kind_of(store, ask(name, "2")), Kind::kEnd);
  EXPECT_EQ(kind_of(store, ask(other, "1")), Kind::kEnd);
  // all of it still there for the relay
  EXPECT_EQ(take(store, ask(name, "0")), "a");
  EXPECT_EQ(take(store, ask(name, "1")), "b");
  EXPECT_EQ(take(store, ask(other, "0")), "c");
}

TEST(PieceStore, AnAnswerNotAskedForInTimeIsForgotten) {
  PieceStore store;
  const std::string early = store.put({"a", "b"}, 0);
  const std::string late = store.put({"c"}, 10);
  EXPECT_EQ(take(store, ask(early, "0"), PieceStore::kLifetime - 1), "a");
  // its time is up: the piece still waiting is gone, the later answer is not
  EXPECT_EQ(kind_of(store, ask(early, "1"), PieceStore::kLifetime), Kind::kRefused);
  EXPECT_EQ(store.size(), 1u);
  store.forget_expired(PieceStore::kLifetime + 10);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(kind_of(store, ask(late, "0"), PieceStore::kLifetime + 10), Kind::kRefused);
}

TEST(PieceStore, NamesAreFreshForEveryAnswer) {
  PieceStore store;
  const std::string a = store.put({"x"}, 0);
  const std::string b = store.put({"x"}, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, kToken);
  // an answer without pieces waits for nothing
  const std::string none = store.put({}, 0);
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(kind_of(store, ask(none, "0")), Kind::kEnd);
}

TEST(PieceStore, APieceAskedForBeforeItIsMadeIsHandedOutOnceAdded) {
  PieceStore store;
  const std::string name = store.open(0);
  EXPECT_EQ(store.size(), 1u);
  const auto second = send(store, ask(name, "1"));
  const auto first = send(store, ask(name, "0"));
  const auto beyond = send(store, ask(name, "2"));
  EXPECT_EQ(second->answers + first->answers + beyond->answers, 0);
  // the same piece asked for again while one ask waits for it: refused, the first still waits
  EXPECT_EQ(kind_of(store, ask(name, "1")), Kind::kRefused);
  EXPECT_EQ(kind_of(store, ask(name, "0", shell::bridge::new_token())), Kind::kRefused);

  store.add(name, 1, "b]");
  ASSERT_EQ(second->answers, 1);
  EXPECT_EQ(second->answer->kind, Kind::kPiece);
  EXPECT_EQ(second->answer->piece, "b]");
  EXPECT_EQ(first->answers, 0);
  store.add(name, 0, "[a,");
  ASSERT_EQ(first->answers, 1);
  EXPECT_EQ(first->answer->piece, "[a,");
  EXPECT_EQ(beyond->answers, 0);  // a third piece may yet come
  EXPECT_EQ(store.size(), 1u);

  store.close(name, 2);
  ASSERT_EQ(beyond->answers, 1);
  EXPECT_EQ(beyond->answer->kind, Kind::kEnd);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(take(store, ask(name, "0")), std::nullopt);
  // late adds of a closed or forgotten answer change nothing
  store.add(name, 2, "c");
  EXPECT_EQ(kind_of(store, ask(name, "2")), Kind::kEnd);
  EXPECT_EQ(first->answers + second->answers + beyond->answers, 3);
}

TEST(PieceStore, AsksStillWaitingWhenTheTimeIsUpAreRefused) {
  PieceStore store;
  const std::string name = store.open(0);
  store.add(name, 0, "a");
  const auto waiting = send(store, ask(name, "1"));
  EXPECT_EQ(waiting->answers, 0);
  store.forget_expired(PieceStore::kLifetime);
  ASSERT_EQ(waiting->answers, 1);
  EXPECT_EQ(waiting->answer->kind, Kind::kRefused);
  EXPECT_EQ(store.size(), 0u);
  store.add(name, 1, "b");
  store.close(name, 2);
  EXPECT_EQ(kind_of(store, ask(name, "0"), PieceStore::kLifetime), Kind::kRefused);
  EXPECT_EQ(kind_of(store, ask(name, "2"), PieceStore::kLifetime), Kind::kRefused);
}

TEST(PieceRejectionText, IsThePieceBehindTheMarkUnlessItHoldsNul) {
  using shell::bridge::piece_rejection_text;
  EXPECT_EQ(piece_rejection_text(R"({"a":"\u00fc"},)"), R"(+{"a":"\u00fc"},)");
  EXPECT_EQ(piece_rejection_text("\"refused\""), "+\"refused\"");  // never read as a refusal
  EXPECT_EQ(piece_rejection_text("+"), "++");
  EXPECT_EQ(piece_rejection_text(std::string_view("a\0b", 3)), std::nullopt);
  EXPECT_EQ(piece_rejection_text(std::string_view("\0", 1)), std::nullopt);
  // the refusal the relay must tell apart from every piece
  EXPECT_NE(shell::bridge::failure_literal(shell::bridge::kRefusedText).front(),
            shell::bridge::kPieceMark);
}

TEST(PieceRelay, AsksThePieceHandlerWithTheToken) {
  const std::string relay = shell::bridge::relay_script(kToken);
  EXPECT_NE(relay.find(std::string("\"") + shell::bridge::kPieceHandler + "\""), std::string::npos);
  EXPECT_EQ(shell::bridge::page_script().find(shell::bridge::kPieceHandler), std::string::npos);
}

}  // namespace
