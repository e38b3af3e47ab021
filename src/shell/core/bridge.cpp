/*
 * Builds the scripts that join the page to native code and checks each message they send. The page
 * script gives a call an id; the relay keeps that id and posts only the token and the JSON body.
 * deliver() compares the token, parses the body and hands the call to the dispatcher, and the
 * relay puts the id in front of the answer again so the page can settle the right promise. The
 * functions share no state: relay_script() and deliver() must be given the same token, or the
 * relay's calls are refused.
 */
#include "shell/core/bridge.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/random.h"
#include "types/text.h"

namespace shell::bridge {

// Two empty strings count as different, so a token that was never set does not match a message
// that starts with a newline.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A difference leaves a bit set that later equal bytes cannot clear: 'a' ^ 'c' is 2, and 2 | 0
    // stays 2.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

namespace {

// Calls travel as "<id>\n<JSON>" in the detail of a CALL event; answers as
// "<id>\n<1 or 0>\n<text>" in a REPLY event; events as a JSON text in an EVENT event. Only
// strings cross between script worlds.
constexpr std::string_view kPageScript = R"js((() => {
  if (window.__QUILLMERE__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  window.addEventListener("quillmere-bridge:reply", (e) => {
    const d = e.detail;
    if (typeof d !== "string") return;
    const a = d.indexOf("\n");
    const id = Number(d.slice(0, a));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    const text = d.slice(a + 3);
    if (d.charAt(a + 1) !== "1") { p.reject(text); return; }
    try { p.resolve(JSON.parse(text)); } catch (err) { p.reject(String(err)); }
  });
  window.addEventListener("quillmere-bridge:event", (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch { return; }
    const hs = listeners.get(m.event);
    if (!hs) return;
    for (const h of Array.from(hs.values())) {
      try { h({ event: m.event, payload: m.payload }); } catch (err) { console.error(err); }
    }
  });
  const api = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        const call = { name: String(name) };
        if (args instanceof ArrayBuffer) call.bytes = Array.from(new Uint8Array(args));
        else if (ArrayBuffer.isView(args))
          call.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        else call.args = args === undefined ? {} : args;
        let body;
        try { body = JSON.stringify(call); } catch (err) { reject(String(err)); return; }
        pending.set(id, { resolve, reject });
        window.dispatchEvent(new CustomEvent("quillmere-bridge:call", { detail: id + "\n" + body }));
      });
    },
    listen(event, handler) {
      const name = String(event);
      const id = nextId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handler);
      return Promise.resolve(() => {
        const hs = listeners.get(name);
        if (!hs) return;
        hs.delete(id);
        if (hs.size === 0) listeners.delete(name);
      });
    },
  };
  Object.defineProperty(window, "__QUILLMERE__", { value: Object.freeze(api) });
})();
)js";

// Ends inside an open string literal that the first character of kRelayTail closes. The token goes
// between them unescaped, so it must hold no quote, backslash or line break; the hex digits of
// new_token() meet that.
constexpr std::string_view kRelayHead = R"js((() => {
  const token = ")js";

// The handler names are spelled out here and must stay equal to kHandler and kPieceHandler. Four
// lanes share the counter `next`: for an answer of three pieces they first ask for 0 to 3, and a
// lane stops when it gets null or sees `ended`. Several lanes can thus ask past the end, even
// after the last piece was taken, and PieceStore has to answer those with an end, not a refusal.
constexpr std::string_view kRelayTail = R"js(";
  const answer = (id, ok, text) => window.dispatchEvent(new CustomEvent(
      "quillmere-bridge:reply", { detail: id + "\n" + (ok ? "1" : "0") + "\n" + text }));
  // A failure text of the native side comes as a JSON string (see failure_literal); any other
  // rejection is passed on as it is.
  const failureText = (err) => {
    const m = err && err.message !== undefined ? String(err.message) : String(err);
    try {
      const text = JSON.parse(m);
      if (typeof text === "string") return text;
    } catch {}
    return m;
  };
  const post = (handler, text) => window.webkit.messageHandlers[handler].postMessage(token + "\n" + text);
  // A large answer comes as the name of its pieces: each piece is asked for once, a few at a
  // time, which keeps both sides busy without the rest of the answer queueing up between them,
  // until null says there is none at that place. A piece still being made is answered once it
  // is. A piece comes as a rejection whose text is the piece behind a "+" (see kPieceMark), or
  // as a string. The pieces are joined without copying (the page's first look at the reply
  // makes the one flat string).
  const piece = (err) => {
    if (err && typeof err.message === "string" && err.message.charAt(0) === "+") return err.message.slice(1);
    throw err;
  };
  const whole = (v) => {
    if (typeof v === "string") return v;
    const parts = [];
    let next = 0;
    let ended = false;
    const ask = () => {
      if (ended) return undefined;
      const i = next++;
      return post("quillmere-piece", v.name + "\n" + i).catch(piece).then((part) => {
        if (part === null) { ended = true; return undefined; }
        parts[i] = part;
        return ask();
      });
    };
    const lanes = [];
    for (let k = 0; k < 4; k++) lanes.push(ask());
    return Promise.all(lanes).then(() => parts.reduce((all, part) => all + part, ""));
  };
  window.addEventListener("quillmere-bridge:call", (e) => {
    const d = e.detail;
    if (typeof d !== "string") return;
    const a = d.indexOf("\n");
    if (a < 0) return;
    const id = d.slice(0, a);
    let sent;
    try {
      sent = post("quillmere", d.slice(a + 1));
    } catch (err) {
      answer(id, false, String(err));
      return;
    }
    sent.then(whole).then((v) => answer(id, true, String(v)),
                          (err) => answer(id, false, failureText(err)));
  });
})();
)js";

}  // namespace

std::string new_token() {
  std::array<std::uint8_t, 32> raw{};
  platform::random_bytes(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t b : raw) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// The script returns at once if window.__QUILLMERE__ exists, so a second run keeps the pending
// calls and listeners. Replies are read by position: in "7\n1\n[2]" the first newline is at 1, the
// flag at 2 and the text starts at 4.
std::string page_script() { return std::string(kPageScript); }

std::string relay_script(std::string_view token) {
  std::string s(kRelayHead);
  s.append(token);
  s.append(kRelayTail);
  return s;
}

// The message is encoded twice, as JSON and then as a string literal, because the page's listener
// takes a string and parses it. `payload_json` goes in unchecked and must be valid JSON, since the
// listener silently drops what it cannot parse. Event "saved" with an empty payload becomes
// {"event":"saved","payload":null}.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string message = "{\"event\":";
  message += nlohmann::json(std::string(event)).dump();
  message += ",\"payload\":";
  message += payload_json.empty() ? std::string_view("null") : payload_json;
  message += "}";
  // A JSON string literal is a JavaScript string literal; in ASCII it stays plain.
  const std::string literal = types::text::ascii_json_string(message);
  return "window.dispatchEvent(new CustomEvent(\"quillmere-bridge:event\", { detail: " + literal +
         " }));";
}

std::string ascii_json(std::string_view json) {
  std::string out;
  append_ascii_json(out, json);
  return out;
}

// In valid JSON, characters outside ASCII stand only inside strings, where an escape means the
// same character, so no parsing is needed.
void append_ascii_json(std::string& out, std::string_view json) {
  types::text::append_ascii_escaped(out, json);
}

std::string failure_literal(std::string_view text) { return types::text::ascii_json_string(text); }

namespace {

constexpr std::string_view kTooDeepReason = "recursion limit exceeded";

// The call's JSON, with every array and object nested deeper than kMaxArgsDepth left out (the
// parser itself keeps no stack, but copying or writing such a value would recurse that deep).
// `args_too_deep` tells whether the arguments lost something that way.
struct ReadCall {
  nlohmann::json call;
  bool args_too_deep = false;
};

// A syntax error gives a discarded value instead of an exception; that is no object, so deliver()
// refuses it at its first check.
ReadCall read_call(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  ReadCall out;
  // Set anew at each key of the call object, so it holds for everything nested in the arguments
  // until the next such key.
  bool in_args = false;
  out.call = nlohmann::json::parse(
      text,
      [&](int depth, Event event, nlohmann::json& parsed) {
        // The call object is depth 0, so its members' keys and the argument object are 1.
        if (depth == 1 && event == Event::key) in_args = parsed == "args";
        // The argument object is at depth 1, so 128 levels reach depth 128 and are kept, while a
        // 129th is left out. Returning false drops just that value and parsing goes on, so without
        // the flag the command would get shortened arguments unnoticed.
        if ((event == Event::object_start || event == Event::array_start) &&
            depth > kMaxArgsDepth) {
          if (in_args) out.args_too_deep = true;
          return false;
        }
        return true;
      },
      /*allow_exceptions=*/false);
  return out;
}

}  // namespace

bool deliver(std::string_view message, std::string_view token, lib::Reply reply,
             const Dispatch& dispatch) {
  const std::size_t cut = message.find('\n');
  // The token is compared before any parsing. The first newline is the cut; later ones belong to
  // the JSON.
  if (cut == std::string_view::npos || !same_token(message.substr(0, cut), token)) {
    reply.reject(std::string(kRefusedText));
    return false;
  }
  ReadCall read = read_call(message.substr(cut + 1));
  nlohmann::json& call = read.call;
  // The order matters: operator[] throws on an array or a number, and on this non-const object it
  // would add a missing key as null.
  if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) {
    reply.reject(std::string(kRefusedText));
    return false;
  }
  lib::PageCall page_call{call["name"].get<std::string>(), nlohmann::json::object(), reply};
  // `bytes` wins over `args` when both are there. An empty array gives empty bytes; with neither
  // member the arguments stay the empty object set above.
  if (const auto bytes = call.find("bytes"); bytes != call.end()) {
    lib::Bytes raw;
    if (!bytes->is_array()) {
      reply.reject(std::string(kRefusedText));
      return false;
    }
    for (const auto& b : *bytes) {
      // The parser stores whole numbers from 0 up as unsigned, so -1 and 1.0 fail the first test
      // and 256 the second. One bad element refuses the call before anything is dispatched.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        reply.reject(std::string(kRefusedText));
        return false;
      }
      raw.data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    page_call.args = std::move(raw);
  } else if (read.args_too_deep) {
    page_call.args = lib::UnreadableArgs{std::string(kTooDeepReason)};
  } else if (const auto args = call.find("args"); args != call.end()) {
    page_call.args = std::move(*args);
  }
  // Copied because page_call is moved into dispatch and the refusal still needs the name. A false
  // result makes this function answer, so dispatch must not have answered by then.
  const std::string name = page_call.name;
  if (!dispatch(std::move(page_call))) reply.reject(lib::command_not_found_text(name));
  return true;
}

}  // namespace shell::bridge
