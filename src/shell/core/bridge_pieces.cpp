#include "shell/core/bridge_pieces.h"

#include <algorithm>
#include <charconv>

#include "platform/tasks.h"
#include "shell/core/bridge.h"

namespace shell::bridge {

bool crosses_in_pieces(std::size_t json_size) { return json_size > kPieceBytes; }

namespace {

// One run of bytes of one part.
struct Span {
  std::size_t part, begin, end;
};

bool plain(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

std::vector<std::string> ascii_pieces(const std::vector<std::string_view>& parts,
                                      std::size_t piece_bytes) {
  // A piece ends in front of a plain ASCII byte: no UTF-8 sequence, valid or not, runs across
  // that place, so each piece converts on its own exactly as it does within the whole.
  std::vector<std::vector<Span>> cuts;
  std::vector<Span> current;
  std::size_t current_bytes = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::string_view part = parts[p];
    std::size_t at = 0;
    while (at < part.size()) {
      if (current_bytes >= piece_bytes && !current.empty() && plain(part[at])) {
        cuts.push_back(std::move(current));
        current.clear();
        current_bytes = 0;
      }
      std::size_t end = at;
      if (current_bytes < piece_bytes) {
        end = std::min(part.size(), at + (piece_bytes - current_bytes));
      } else {
        while (end < part.size() && !plain(part[end])) ++end;  // up to the next place to cut
      }
      if (!current.empty() && current.back().part == p && current.back().end == at) {
        current.back().end = end;
      } else {
        current.push_back({p, at, end});
      }
      current_bytes += end - at;
      at = end;
    }
  }
  if (!current.empty()) cuts.push_back(std::move(current));

  std::vector<std::string> pieces(cuts.size());
  platform::run_parallel(pieces.size(), [&](std::size_t i) {
    const std::vector<Span>& spans = cuts[i];
    std::size_t size = 0;
    bool each_alone = true;  // every run after the first starts where a piece could
    for (const Span& s : spans) {
      size += s.end - s.begin;
      if (&s != &spans.front() && !plain(parts[s.part][s.begin])) each_alone = false;
    }
    std::string& out = pieces[i];
    out.reserve(size + size / 64);
    if (each_alone) {
      for (const Span& s : spans) append_ascii_json(out, parts[s.part].substr(s.begin, s.end - s.begin));
    } else {
      std::string raw;
      raw.reserve(size);
      for (const Span& s : spans) raw += parts[s.part].substr(s.begin, s.end - s.begin);
      append_ascii_json(out, raw);
    }
  });
  return pieces;
}

std::vector<std::string> ascii_pieces(std::string_view json, std::size_t piece_bytes) {
  return ascii_pieces(std::vector<std::string_view>{json}, piece_bytes);
}

std::string pieces_reply(std::string_view name, std::size_t count) {
  std::string reply = "{\"name\":\"";
  reply += name;
  reply += "\",\"pieces\":";
  reply += std::to_string(count);
  reply += '}';
  return reply;
}

std::string PieceStore::put(std::vector<std::string> pieces, std::int64_t now) {
  std::string name = new_token();
  Held& held = held_[name];
  held.left = pieces.size();
  held.until = now + kLifetime;
  held.pieces.reserve(pieces.size());
  for (std::string& piece : pieces) held.pieces.emplace_back(std::move(piece));
  if (held.left == 0) held_.erase(name);
  return name;
}

std::optional<std::string> PieceStore::take(std::string_view message, std::string_view token,
                                            std::int64_t now) {
  forget_expired(now);
  const std::size_t first = message.find('\n');
  if (first == std::string_view::npos || !same_token(message.substr(0, first), token)) {
    return std::nullopt;
  }
  const std::string_view rest = message.substr(first + 1);
  const std::size_t second = rest.find('\n');
  if (second == std::string_view::npos) return std::nullopt;
  const auto found = held_.find(rest.substr(0, second));
  if (found == held_.end()) return std::nullopt;

  const std::string_view digits = rest.substr(second + 1);
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  Held& held = found->second;
  if (index >= held.pieces.size() || !held.pieces[index]) return std::nullopt;

  std::optional<std::string> piece = std::move(held.pieces[index]);
  held.pieces[index].reset();
  if (--held.left == 0) held_.erase(found);
  return piece;
}

void PieceStore::forget_expired(std::int64_t now) {
  std::erase_if(held_, [now](const auto& entry) { return entry.second.until <= now; });
}

}  // namespace shell::bridge
