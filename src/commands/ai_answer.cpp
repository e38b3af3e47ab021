// Reading the answers of the AI text service. Pure functions: no network, disk or clock.
#include <cstring>
#include <string>

#include "commands/ai.h"
#include "commands/ai_text.h"

namespace commands::ai {
namespace {

constexpr std::string_view kInvalidAnswer = "Ungültige KI-Antwort: ";
constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// nlohmann's reader, with its description of a fault and the number of bytes it had read.
struct Parsed {
  types::Result<nlohmann::json> value;
  std::size_t stop = 0;
};

Parsed parse_json(std::string_view text) {
  try {
    return {nlohmann::json::parse(text)};
  } catch (const nlohmann::json::exception& e) {
    // what() opens with "[json.exception.<kind>.<id>] "; the rest is the description.
    std::string_view what = e.what();
    if (const auto close = what.find("] "); what.front() == '[' && close != what.npos) {
      what.remove_prefix(close + 2);
    }
    const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&e);
    return {types::fail(std::string(what)), syntax != nullptr ? syntax->byte : 0};
  }
}

// One whole JSON text, or the reader's description of its fault. Unlike nlohmann's default a
// leading byte-order mark is no white space here, so it makes the text no JSON; and a NUL is
// a character, where nlohmann's reader takes one outside a string for the end of the text
// ("42\0x" would read as 42). When it stopped at such a NUL, the text is read again with
// another byte that starts no value in its place, and the fault is named after the NUL.
types::Result<nlohmann::json> parse_whole(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return types::fail("expected value at line 1 column 1");
  Parsed parsed = parse_json(text);
  const std::size_t nul = text.find('\0');
  if (nul == text.npos) return std::move(parsed.value);
  const bool ended_at_nul =
      parsed.value.ok() ||
      (parsed.stop == nul + 1 &&
       parsed.value.error().find("unexpected end of input") != std::string::npos);
  if (!ended_at_nul) return std::move(parsed.value);
  std::string marked(text);
  marked[nul] = '\x01';
  std::string what = parse_json(marked).value.error();
  // The marked byte is the last one read, so its name is the last one in the description.
  constexpr std::string_view kMark = "<U+0001>";
  if (const auto at = what.rfind(kMark); at != what.npos) {
    what.replace(at, kMark.size(), "<U+0000>");
  }
  return types::fail(std::move(what));
}

void strip_prefixes(std::string_view& s, std::string_view p) {
  while (s.substr(0, p.size()) == p) s.remove_prefix(p.size());
}

void strip_suffixes(std::string_view& s, std::string_view p) {
  while (s.size() >= p.size() && s.substr(s.size() - p.size()) == p) s.remove_suffix(p.size());
}

// RFC 6901 look-up over already split reference tokens (none here needs "~" escapes).
const nlohmann::json* pointer_get(const nlohmann::json& root,
                                  std::initializer_list<std::string_view> tokens) {
  const nlohmann::json* at = &root;
  for (std::string_view token : tokens) {
    if (at->is_object()) {
      const auto it = at->find(std::string(token));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // An index is "0" or digits without a leading zero.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9' || index > (at->size() / 10) + 1) return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

std::string text_member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string encode_url(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

types::Result<nlohmann::json> extract_json_value(std::string_view input) {
  std::string_view s = text::trim(input);
  strip_prefixes(s, kJsonFence);
  strip_prefixes(s, kFence);
  strip_suffixes(s, kFence);
  s = text::trim(s);

  if (auto whole = parse_whole(s); whole.ok()) return std::move(whole).value();

  const std::size_t open = s.find('{');
  const std::size_t close = s.rfind('}');
  if (open != s.npos && close != s.npos && open < close) {
    auto inner = parse_whole(s.substr(open, close - open + 1));
    if (inner.ok()) return std::move(inner).value();
    return types::fail(std::string(kInvalidAnswer) + inner.error());
  }
  return types::fail(std::string(kInvalidAnswer) + std::string(text::first_chars(s, 120)));
}

std::optional<std::vector<types::GeneratedFile>> extract_generation_files(
    const nlohmann::json& answer) {
  if (const auto* content = pointer_get(answer, {"choices", "0", "message", "content"});
      content != nullptr && content->is_string()) {
    if (auto value = extract_json_value(content->get_ref<const std::string&>()); value.ok()) {
      if (auto files = parse_files(*value); !files.empty()) return files;
    }
  }
  if (auto files = parse_files(answer); !files.empty()) return files;
  return std::nullopt;
}

std::vector<types::GeneratedFile> parse_files(const nlohmann::json& value) {
  std::vector<types::GeneratedFile> out;
  if (!value.is_object()) return out;
  const auto it = value.find("files");
  if (it == value.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (const auto& element : *it) {
    types::GeneratedFile file{"output.txt", ""};
    if (element.is_object()) {
      if (const auto p = element.find("path"); p != element.end() && p->is_string()) {
        file.path = p->get<std::string>();
      }
      file.content = text_member(element, "content");
    }
    out.push_back(std::move(file));
  }
  return out;
}

std::string status_error(std::uint16_t status, std::string_view body) {
  if (status == 502 || status == 503 || status == 504) {
    return "Der kostenlose KI-Dienst ist gerade ausgelastet. Bitte in ca. 30 Sekunden erneut "
           "versuchen oder einen API-Key in den Einstellungen hinterlegen.";
  }
  std::string code;
  std::string message;
  if (auto parsed = parse_whole(body); parsed.ok() && parsed->is_object()) {
    if (const auto e = parsed->find("error"); e != parsed->end()) {
      code = text_member(*e, "code");
      message = text_member(*e, "message");
    }
  }
  if (code == "NOT_FOUND") return "Das gewählte KI-Modell ist nicht verfügbar: " + message;
  if (code == "FREE_LIMIT") {
    return "Kostenloses Limit erreicht: Die KI erlaubt nur eine Anfrage pro 45 Sekunden. Bitte "
           "kurz warten und dann erneut versuchen.";
  }
  if (code == "RATE_LIMIT" || code == "TOO_MANY_REQUESTS") {
    return "Zu viele Anfragen. Bitte einen Moment warten und erneut versuchen.";
  }
  if (code == "OUTPUT_TOO_LONG") {
    return "Die KI-Antwort war zu lang und wurde abgeschnitten. Bitte beschreibe die gewünschte "
           "App etwas einfacher.";
  }
  if (body.find("Free limit reached") != body.npos) {
    return "Kostenloses Limit erreicht: Bitte 45 Sekunden warten.";
  }
  const std::string head = "KI-Anfrage fehlgeschlagen (HTTP " + std::to_string(status) + "): ";
  if (!message.empty()) return head + message;
  return head + std::string(text::first_chars(text::trim(body), 200));
}

}  // namespace commands::ai
