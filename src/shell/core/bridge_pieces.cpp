/*
 * Cuts the text of a large answer into pieces that can be escaped to ASCII independently, and
 * holds them until they are asked for. Cutter chooses the cuts and convert() escapes one piece;
 * ascii_pieces() runs them over a finished text, make_pieces() over parts still being made.
 * PieceStore then matches pieces with asks, whichever comes first, and remembers finished answers
 * for a while. make_pieces() calls its sink from several threads while PieceStore has no lock, so
 * pieces must be brought to the store's one thread before they are added.
 */
#include "shell/core/bridge_pieces.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include "platform/tasks.h"
#include "shell/core/bridge.h"

namespace shell::bridge {

// Exactly 1048576 bytes still go as one message, 1048577 do not. make_pieces() draws the same line
// with its own test, so the two must change together.
bool crosses_in_pieces(std::size_t json_size) { return json_size > kPieceBytes; }

namespace {

// The cast matters where char is signed: 0xC3 would be negative there and pass as ASCII.
bool plain(char c) { return static_cast<unsigned char>(c) < 0x80; }

// One run of bytes of one part, with what keeps that part alive (nothing when the caller does).
struct Run {
  // A view into `owner`'s string, or into memory the caller keeps until the piece is converted.
  std::string_view bytes;
  std::shared_ptr<const std::string> owner;
};
using Cut = std::vector<Run>;

// Cuts a text that comes part by part into pieces of about `piece_bytes`. A piece ends in front
// of a plain ASCII byte: no UTF-8 sequence, valid or not, runs across that place, so each piece
// converts on its own exactly as it does within the whole.
class Cutter {
 public:
  // `piece_bytes` must be at least 1: with 0, feed() would never get past a plain byte.
  explicit Cutter(std::size_t piece_bytes) : piece_bytes_(piece_bytes) {}

  // Takes the next part; the pieces it completes are appended to `done`.
  void feed(std::string_view part, const std::shared_ptr<const std::string>& owner,
            std::vector<Cut>& done) {
    total_ += part.size();
    bool joined = false;  // the current piece's last run ends where this part is at
    std::size_t at = 0;
    while (at < part.size()) {
      // A full piece is closed only when a next byte turns up, so the byte after the cut is known
      // even across parts and no empty piece follows. With piece_bytes 2, "aüb" first takes 'a'
      // and half of the ü; the other half is not plain, so it joins too, and the cut falls before
      // 'b', giving pieces of 3 and 1 bytes.
      if (bytes_ >= piece_bytes_ && !current_.empty() && plain(part[at])) {
        done.push_back(std::move(current_));
        current_.clear();
        bytes_ = 0;
        joined = false;
      }
      std::size_t end = at;
      if (bytes_ < piece_bytes_) {
        end = std::min(part.size(), at + (piece_bytes_ - bytes_));
      } else {
        while (end < part.size() && !plain(part[end])) ++end;  // up to the next place to cut
      }
      // Bytes that follow on in the same part lengthen the last run, which spares convert() a
      // needless join. A new part lies in other memory and starts its own run.
      if (joined) {
        std::string_view& last = current_.back().bytes;
        last = std::string_view(last.data(), last.size() + (end - at));
      } else {
        current_.push_back({part.substr(at, end - at), owner});
      }
      joined = true;
      bytes_ += end - at;
      at = end;
    }
  }

  // The last piece, if any, appended to `done`.
  void finish(std::vector<Cut>& done) {
    if (!current_.empty()) done.push_back(std::move(current_));
    current_.clear();
    bytes_ = 0;
  }

  // How many bytes all parts so far had.
  std::size_t total() const { return total_; }

 private:
  std::size_t piece_bytes_;
  Cut current_;
  std::size_t bytes_ = 0;
  std::size_t total_ = 0;
};

std::string convert(const Cut& runs) {
  std::size_t size = 0;
  bool each_alone = true;  // every run after the first starts where a piece could
  for (const Run& r : runs) {
    size += r.bytes.size();
    // A run starting with a non-ASCII byte may continue a sequence from the run before: 0xC3 at
    // one end and 0xBC at the next start are one ü, but apart each would be invalid. Such runs are
    // copied together first. front() is valid because feed() adds no empty run.
    if (&r != &runs.front() && !plain(r.bytes.front())) each_alone = false;
  }
  std::string out;
  out.reserve(size + size / 64);
  if (each_alone) {
    for (const Run& r : runs) append_ascii_json(out, r.bytes);
  } else {
    std::string raw;
    raw.reserve(size);
    for (const Run& r : runs) raw += r.bytes;
    append_ascii_json(out, raw);
  }
  return out;
}

}  // namespace

std::vector<std::string> ascii_pieces(const std::vector<std::string_view>& parts,
                                      std::size_t piece_bytes) {
  Cutter cutter(piece_bytes);
  std::vector<Cut> cuts;
  for (std::string_view part : parts) cutter.feed(part, nullptr, cuts);
  cutter.finish(cuts);
  std::vector<std::string> pieces(cuts.size());
  // Each task writes only its own element, so no lock is needed and the order stays that of the
  // cuts.
  platform::run_parallel(pieces.size(), [&](std::size_t i) { pieces[i] = convert(cuts[i]); });
  return pieces;
}

std::vector<std::string> ascii_pieces(std::string_view json, std::size_t piece_bytes) {
  return ascii_pieces(std::vector<std::string_view>{json}, piece_bytes);
}

void make_pieces(std::size_t count, const lib::Reply::MakePart& make, const PieceSink& sink,
                 std::size_t piece_bytes) {
  // Parts are made side by side but fed to the cutter in order; a piece is numbered when it is
  // cut, under the lock, and converted outside it by the thread that cut it.
  std::mutex mu;
  Cutter cutter(piece_bytes);
  std::vector<std::shared_ptr<const std::string>> made(count);
  std::size_t fed = 0;
  std::size_t numbered = 0;
  using Numbered = std::vector<std::pair<std::size_t, Cut>>;
  // Called with `mu` held while parts are being made. open() therefore returns before any piece
  // has a number, and so before any can reach the sink.
  const auto number = [&](std::vector<Cut>& cuts, Numbered& out) {
    for (Cut& cut : cuts) {
      if (numbered == 0) sink.open();
      out.emplace_back(numbered++, std::move(cut));
    }
    cuts.clear();
  };
  const auto hand = [&](Numbered& ready) {
    for (auto& [index, cut] : ready) {
      std::string piece = convert(cut);
      cut.clear();  // its parts may go
      sink.piece(index, std::move(piece));
    }
  };
  platform::run_parallel(count, [&](std::size_t i) {
    auto part = std::make_shared<const std::string>(make(i));
    Numbered ready;
    {
      std::lock_guard<std::mutex> lock(mu);
      made[i] = std::move(part);
      std::vector<Cut> cuts;
      // Feeds the unbroken row of finished parts. If parts finish in the order 2, 0, 1, the first
      // thread feeds nothing, the second feeds 0 and the third feeds 1 and 2.
      while (fed < count && made[fed]) {
        // Moving empties the slot, so from here only the cuts keep the part alive.
        const std::shared_ptr<const std::string> next = std::move(made[fed++]);
        cutter.feed(*next, next, cuts);
      }
      number(cuts, ready);
    }
    hand(ready);
  });

  std::vector<Cut> cuts;
  cutter.finish(cuts);
  // The size test is needed because a longer text may have no cut yet: "ü" with piece_bytes 1 is 2
  // bytes and one piece, and goes through open, piece and close(1). No parts at all give an empty
  // whole text.
  if (numbered == 0 && cutter.total() <= piece_bytes) {
    std::string json;
    json.reserve(cutter.total());
    for (const Cut& cut : cuts) {
      for (const Run& r : cut) json += r.bytes;
    }
    sink.whole(std::move(json));
    return;
  }
  Numbered ready;
  number(cuts, ready);
  hand(ready);
  sink.close(numbered);
}

// The name goes in unescaped, which suits the hex digits that open() returns.
std::string pieces_reply(std::string_view name) {
  std::string reply = "{\"name\":\"";
  reply += name;
  reply += "\"}";
  return reply;
}

std::optional<std::string> piece_rejection_text(std::string_view piece) {
  if (piece.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text;
  text.reserve(piece.size() + 1);
  text += kPieceMark;
  text += piece;
  return text;
}

std::string PieceStore::open(std::int64_t now) {
  std::string name = new_token();
  held_[name].until = now + kLifetime;
  return name;
}

void PieceStore::add(std::string_view name, std::size_t index, std::string piece) {
  const auto found = held_.find(name);
  if (found == held_.end()) return;
  Held& held = found->second;
  // Closed answers take no more pieces, and an index is filled once. `pieces` and `taken` grow
  // together, so one bound check serves both.
  if (held.count || (index < held.pieces.size() && (held.pieces[index] || held.taken[index]))) {
    return;
  }
  if (index >= held.pieces.size()) {
    held.pieces.resize(index + 1);
    held.taken.resize(index + 1, false);
  }
  held.pieces[index] = std::move(piece);
  ++held.left;
  serve(found);
}

// Call it after the last add(). A count of 0 finishes the answer here, leaving only its entry in
// ended_.
void PieceStore::close(std::string_view name, std::size_t count) {
  const auto found = held_.find(name);
  if (found == held_.end() || found->second.count) return;
  found->second.count = count;
  serve(found);
}

std::string PieceStore::put(std::vector<std::string> pieces, std::int64_t now) {
  std::string name = open(now);
  for (std::size_t i = 0; i < pieces.size(); ++i) add(name, i, std::move(pieces[i]));
  close(name, pieces.size());
  return name;
}

// Callbacks run last, after the final use of `held` and `found`, so one that calls the store again
// cannot invalidate them. Callers must not use their own reference to the entry afterwards, as it
// may be erased.
void PieceStore::serve(std::map<std::string, Held, std::less<>>::iterator found) {
  Held& held = found->second;
  std::vector<std::pair<Answer, PieceAnswer>> answers;
  for (auto w = held.waiting.begin(); w != held.waiting.end();) {
    const std::size_t index = w->first;
    if (index < held.pieces.size() && held.pieces[index]) {
      answers.emplace_back(std::move(w->second),
                           PieceAnswer{PieceAnswer::Kind::kPiece, std::move(*held.pieces[index])});
      // A moved-from optional still has a value; without the reset the piece would look present.
      // `taken` then tells it from one not added yet.
      held.pieces[index].reset();
      held.taken[index] = true;
      --held.left;
    } else if (held.count && index >= *held.count) {
      answers.emplace_back(std::move(w->second), PieceAnswer{PieceAnswer::Kind::kEnd, {}});
    } else {
      ++w;
      continue;
    }
    w = held.waiting.erase(w);
  }
  // Nothing left is not enough before close(): piece 0 may be taken while piece 1 is still being
  // made.
  if (held.count && held.left == 0) {
    ended_[found->first] = {held.until, *held.count};
    held_.erase(found);
  }
  for (auto& [answer, piece] : answers) answer(std::move(piece));
}

void PieceStore::ask(std::string_view message, std::string_view token, std::int64_t now,
                     Answer answer) {
  forget_expired(now);
  const auto refuse = [&] { answer(PieceAnswer{}); };
  const std::size_t first = message.find('\n');
  if (first == std::string_view::npos || !same_token(message.substr(0, first), token)) {
    return refuse();
  }
  const std::string_view rest = message.substr(first + 1);
  const std::size_t second = rest.find('\n');
  if (second == std::string_view::npos) return refuse();
  const std::string_view name = rest.substr(0, second);
  const std::string_view digits = rest.substr(second + 1);
  std::size_t index = 0;
  // from_chars takes no sign, blank or prefix for this type, and the end check refuses leftovers
  // such as the blank in "1 ". A number too large for size_t sets `ec`.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return refuse();
  }

  // After three pieces were taken, index 2 is refused as used up, while 3 and above get the end.
  if (const auto ended = ended_.find(name); ended != ended_.end()) {
    if (index < ended->second.second) return refuse();
    return answer(PieceAnswer{PieceAnswer::Kind::kEnd, {}});
  }
  const auto found = held_.find(name);
  if (found == held_.end()) return refuse();
  Held& held = found->second;
  if ((index < held.taken.size() && held.taken[index]) || held.waiting.contains(index)) {
    return refuse();
  }
  // A piece already there takes this way too: serve() finds the new ask and answers it at once.
  // `refuse` must not be called after this move.
  held.waiting.emplace(index, std::move(answer));
  serve(found);
}

// Time is up at `until` itself, not after it. The refusals wait until both maps are settled, so a
// callback that asks again does not change a map being walked.
void PieceStore::forget_expired(std::int64_t now) {
  std::vector<Answer> refused;
  std::erase_if(held_, [&](auto& entry) {
    if (entry.second.until > now) return false;
    for (auto& [index, answer] : entry.second.waiting) refused.push_back(std::move(answer));
    return true;
  });
  std::erase_if(ended_, [now](const auto& entry) { return entry.second.first <= now; });
  for (Answer& answer : refused) answer(PieceAnswer{});
}

}  // namespace shell::bridge
