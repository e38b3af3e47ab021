// Large answers cross to the page in pieces. The message channel copies and hashes a string
// several times on each side, and the web process starts on it only once all of it has been
// encoded; pieces of about a megabyte go one after another, so both sides work at the same
// time and the native side makes no buffer of the whole answer.
//
// The call's reply then carries only a fresh random name and the number of pieces. The relay
// asks for every piece once, with the launch token, through a handler of its own in the
// private script world, and hands the joined text to the page: the same JSON text as a
// one-message answer, byte for byte. Neither the name nor a piece is ever visible to a main
// world or to a frame other than the top one. GTK-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The reply to a call whose answer waits in pieces: {"name":"<name>","pieces":<count>}.
std::string pieces_reply(std::string_view name, std::size_t count);

// The answers waiting in pieces. Main thread only.
class PieceStore {
 public:
  // How long an answer waits for its pieces to be asked for, in microseconds.
  static constexpr std::int64_t kLifetime = 30'000'000;

  // Keeps `pieces` under a fresh random name (64 hex digits) until every piece has been taken
  // or kLifetime has passed after `now` (microseconds of any steady clock); returns the name.
  std::string put(std::vector<std::string> pieces, std::int64_t now);

  // Answers one message of the piece handler, "<token>\n<name>\n<index>": the piece, handed
  // out this once. Nothing (and nothing is used up) when the token is not `token`, the name is
  // unknown or forgotten, or the index is malformed, out of range or already taken. The
  // answer is forgotten with its last piece.
  std::optional<std::string> take(std::string_view message, std::string_view token,
                                  std::int64_t now);

  // Forgets every answer whose time is up at `now`.
  void forget_expired(std::int64_t now);

  // How many answers wait.
  std::size_t size() const { return held_.size(); }

 private:
  struct Held {
    std::vector<std::optional<std::string>> pieces;  // nullopt once taken
    std::size_t left = 0;
    std::int64_t until = 0;
  };
  std::map<std::string, Held, std::less<>> held_;
};

}  // namespace shell::bridge
