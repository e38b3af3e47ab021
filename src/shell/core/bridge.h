// The command bridge between the page and the native side, the parts that need no GTK: the
// per-launch token, the two injected scripts and the check of every incoming message.
//
// The page's main world gets `window.__QUILLMERE__` (invoke, listen). Its calls travel as DOM
// events to a relay script in a private script world, the only place where the native message
// handler is visible; the relay adds the launch token, which only it knows, and posts the call.
// Both scripts are injected into the top frame of the app's own pages only, so a sandboxed
// frame (the preview runs AI-written code) reaches neither the handler nor the token.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/core/page_call.h"

namespace shell::bridge {

// The private script world and the name of the message handler registered in it.
inline constexpr const char* kWorld = "quillmere-bridge";
inline constexpr const char* kHandler = "quillmere";

// The rejection of a message that lacks the launch token, carries another or cannot be read.
inline constexpr std::string_view kRefusedText = "bridge call refused";

// 32 random bytes from the system's random source, as 64 lower-case hex digits.
std::string new_token();

// Whether `a` is the non-empty token `b`: same length and every byte equal, compared without
// stopping at the first difference.
bool same_token(std::string_view a, std::string_view b);

// The main-world script that defines `window.__QUILLMERE__`.
std::string page_script();
// The private-world script that relays calls to the handler, with `token` built in.
std::string relay_script(std::string_view token);

// Script for the private world that hands one event to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

// The JSON text with every character outside ASCII written as a \u escape (two for characters
// beyond U+FFFF), and invalid UTF-8 as \uFFFD. The same JSON value, but a pure-ASCII text lets
// the JavaScript engine keep it in one byte per character on its way to the page.
std::string ascii_json(std::string_view json);
// The same, appended to `out`.
void append_ascii_json(std::string& out, std::string_view json);

// A failure text as the JSON string that carries it to the page, in ASCII: the C string of a
// script-message error ends at NUL and takes no invalid UTF-8, so NUL is escaped and invalid
// UTF-8 becomes U+FFFD. The relay script reads the string back into the page's rejection.
std::string failure_literal(std::string_view text);

// How deep a call's arguments may nest, the argument object being the first level. Deeper
// arguments are not read: the call reaches the dispatcher with lib::UnreadableArgs.
inline constexpr int kMaxArgsDepth = 128;

// Handles one message the handler received: "<token>\n<JSON call>". When the token matches
// and the call reads, it goes to `dispatch` as a page call answered through `reply`, and a
// name outside the table (dispatch returns false) is refused with "Command <name> not found".
// Otherwise the message is refused with kRefusedText and nothing runs. Returns whether the call
// reached `dispatch`.
using Dispatch = std::function<bool(lib::PageCall)>;
bool deliver(std::string_view message, std::string_view token, lib::Reply reply,
             const Dispatch& dispatch);

}  // namespace shell::bridge
