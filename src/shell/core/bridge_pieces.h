// Large answers cross to the page in pieces. The message channel copies and hashes a string
// several times on each side, and the web process starts on it only once all of it has been
// encoded; pieces of about a megabyte go one after another, so both sides work at the same
// time and the native side makes no buffer of the whole answer. An answer given in parts is
// cut while its later parts are still being made, so its first pieces cross meanwhile.
//
// The call's reply then carries only a fresh random name. The relay asks for every piece once,
// with the launch token, through a handler of its own in the private script world, until it
// is told there are no more, and hands the joined text to the page: the same JSON text as a
// one-message answer, byte for byte. Neither the name nor a piece is ever visible to a main
// world or to a frame other than the top one. GTK-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/page_call.h"

namespace shell::bridge {

// The handler, in the private world, that hands out pieces.
inline constexpr const char* kPieceHandler = "quillmere-piece";

// About how many bytes of the answer's text one piece holds.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Whether an answer of `json_size` bytes crosses in pieces: when it is more than one piece.
bool crosses_in_pieces(std::size_t json_size);

// ascii_json of the text that `parts` make joined, cut into pieces of about `piece_bytes` of
// that text each, converted side by side. Joined, the pieces are that ascii_json text byte for
// byte. No piece is empty; an empty text gives no piece.
std::vector<std::string> ascii_pieces(const std::vector<std::string_view>& parts,
                                      std::size_t piece_bytes = kPieceBytes);
std::vector<std::string> ascii_pieces(std::string_view json, std::size_t piece_bytes = kPieceBytes);

// Where an answer made part by part goes, each from any thread.
struct PieceSink {
  // The whole answer, when it does not cross in pieces: its text as the parts make it.
  std::function<void(std::string json)> whole;
  // Once, before any piece: the answer crosses in pieces.
  std::function<void()> open;
  // Piece `index`, converted; indexes come in any order, perhaps two at the same time.
  std::function<void(std::size_t index, std::string piece)> piece;
  // After every piece: the answer has `count` pieces.
  std::function<void(std::size_t count)> close;
};

// Makes the `count` parts of `make` side by side and cuts their joined text, in order, into
// the pieces ascii_pieces gives for it, each handed to `sink` as soon as it is converted,
// while later parts are still being made; a part is let go once its pieces are converted. A
// text of at most `piece_bytes` goes to `sink.whole` instead. Returns when all has been handed.
void make_pieces(std::size_t count, const lib::Reply::MakePart& make, const PieceSink& sink,
                 std::size_t piece_bytes = kPieceBytes);

// The reply to a call whose answer waits in pieces: {"name":"<name>"}.
std::string pieces_reply(std::string_view name);

// A piece goes to the relay as the text of a rejection, behind this mark: WebKit hands such a
// text over as it is, where a reply value is first made a JavaScript string on this side and
// then encoded for the message, which costs about three times as much per byte on the main
// thread. The relay tells it from a refusal (a JSON string, so beginning with a quote) by the
// mark. A C string ends at NUL, so a piece holding one goes as a reply value.
inline constexpr char kPieceMark = '+';

// The rejection text that carries `piece` (mark and piece), or nothing when it holds NUL.
std::optional<std::string> piece_rejection_text(std::string_view piece);

// How the piece handler answers a message.
struct PieceAnswer {
  enum class Kind { kPiece, kEnd, kRefused };
  Kind kind = Kind::kRefused;
  std::string piece;  // kPiece only
};

// The answers waiting in pieces. Main thread only.
class PieceStore {
 public:
  // How long an answer waits for its pieces to be asked for, in microseconds.
  static constexpr std::int64_t kLifetime = 30'000'000;

  using Answer = std::function<void(PieceAnswer)>;

  // A new answer whose pieces come later (`add`, then `close`), kept under a fresh random name
  // (64 hex digits) until every piece has been taken or kLifetime has passed after `now`
  // (microseconds of any steady clock); returns the name.
  std::string open(std::int64_t now);
  // Piece `index` of the open answer `name`; an index of an answer forgotten meanwhile is
  // dropped.
  void add(std::string_view name, std::size_t index, std::string piece);
  // The answer `name` has `count` pieces, all added. Asks waiting beyond them end.
  void close(std::string_view name, std::size_t count);
  // open, add every piece, close.
  std::string put(std::vector<std::string> pieces, std::int64_t now);

  // Answers one message of the piece handler, "<token>\n<name>\n<index>", through `answer`:
  // at once, or once that piece has been added. kPiece: the piece, handed out this once.
  // kEnd: the answer has no piece at `index`, that many or fewer having been added and closed.
  // kRefused (and nothing is used up): the token is not `token`, the name is unknown or
  // forgotten, the index is malformed or already taken or asked for. An answer is forgotten
  // with its last piece, after which indexes beyond its pieces still end until its time is up.
  void ask(std::string_view message, std::string_view token, std::int64_t now, Answer answer);

  // Forgets every answer whose time is up at `now`; its waiting asks are refused.
  void forget_expired(std::int64_t now);

  // How many answers hold or wait for pieces.
  std::size_t size() const { return held_.size(); }

 private:
  struct Held {
    std::vector<std::optional<std::string>> pieces;  // by index; nullopt until added
    std::vector<bool> taken;
    std::map<std::size_t, Answer> waiting;  // asks for pieces not added yet
    std::optional<std::size_t> count;       // once closed
    std::size_t left = 0;                   // added, not taken
    std::int64_t until = 0;
  };
  // Hands out whatever `held` can answer now; forgets it when nothing is left to hand out.
  void serve(std::map<std::string, Held, std::less<>>::iterator found);
  std::map<std::string, Held, std::less<>> held_;
  // Answers whose pieces have all been taken: name and end of their time, and piece count.
  std::map<std::string, std::pair<std::int64_t, std::size_t>, std::less<>> ended_;
};

}  // namespace shell::bridge
