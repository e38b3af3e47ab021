/*
 * Defines the two constant texts and joins the user message from the second one and the caller's
 * values. compose_prompt is plain concatenation in a fixed order and keeps no state. The template
 * ends in a label without a line feed, so the prompt type continues its last line.
 */
#include "utils/prompt.h"

namespace utils::prompt {

// A namespace-scope const would be local to this source file; the extern declaration in the
// included header gives it external linkage.
const std::string_view kSystemMessage =
    "You are an expert desktop UI engineer. Always answer with a single valid json object and "
    "nothing else.";

// Line 4 is the answer shape that parse_files reads; line 10 names the only two commands that
// the preview and the generated desktop project answer.
const std::string_view kUserTemplate =
    "You are an expert desktop UI engineer. Create ONE self-contained HTML file for a Tauri v2 "
    "desktop application.\n"
    "\n"
    "Return ONLY valid json, no markdown and no explanation:\n"
    "{\"files\":[{\"path\":\"dist/index.html\",\"content\":\"...\"}]}\n"
    "\n"
    "RULES:\n"
    "- Content must be a complete HTML document with inline <style> and inline <script>. No "
    "frameworks, no build step, no external URLs or CDNs. It must work fully offline.\n"
    "- Keep it compact: at most 1100 tokens. Prioritize a clean, modern, polished dark UI and "
    "complete functionality.\n"
    "- The visible UI language is German. Every button and control must work. Use localStorage "
    "for persistence.\n"
    "- Optional Tauri commands: await window.__TAURI__.core.invoke(\"greet\", { name: \"Welt\" }) "
    "and invoke(\"now\") which returns milliseconds.\n"
    "- Escape the content as a valid JSON string (\\n for newlines, \\\" for quotes).\n"
    "\n"
    "Tool type: ";

std::string compose_prompt(std::string_view prompt, std::string_view prompt_type,
                           std::string_view params_json) {
  std::string out;
  // The 40 covers the two labels below, 15 and 24 bytes, so the appends need no reallocation.
  out.reserve(kUserTemplate.size() + prompt_type.size() + prompt.size() + params_json.size() + 40);
  out += kUserTemplate;
  out += prompt_type;
  out += "\nUser request: ";
  out += prompt;
  out += "\nGeneration parameters: ";
  out += params_json;
  return out;
}

}  // namespace utils::prompt
