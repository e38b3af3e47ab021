// Records with every kind of value (texts with escapes and non-ASCII, negative and extreme
// numbers, empty and filled lists, set and empty optionals) for the records' tests.
#pragma once

#include <string>

#include "types/records.h"

namespace types::samples {

inline GeneratedFile html_file() {
  return {"dist/index.html",
          "<!doctype html>\n<p class=\"x\">Grüße\t\\ / \x1f\x7f</p>\r\n<script>a = "
          "'\\u0041';</script>"};
}

inline Project rich_project() {
  Generation ok;
  ok.id = "gen_1";
  ok.prompt = "Ein Timer mit \"Start\"";
  ok.prompt_type = "auto";
  ok.params = {"openai-fast", 0.7, 1500, 4294967295u};
  ok.files = {html_file(), {"a.js", ""}};
  ok.created_at = 1700000000000;
  ok.status = "success";

  Generation failed;
  failed.id = "gen_2";
  failed.prompt = "kaputt";
  failed.params = {"m", 0.30000000000000004, -3, 0};
  failed.created_at = -1;
  failed.status = "failed";
  failed.error = "Fehler: \u00e9\U0001F600";

  Project p;
  p.id = "proj_1";
  p.name = "Timer";
  p.app_name = "timer";
  p.version = "0.1.0";
  p.icon = "\u23F1\uFE0F";
  p.created_at = std::int64_t{-9223372036854775807} - 1;
  p.updated_at = 9223372036854775807;
  p.history = {{"gen_1", "Timer", 1700000000001, "Ein Timer", {html_file()}, "timer", "0.1.0"}};
  p.current_generation_id = "gen_1";
  p.generations = {ok, failed};
  return p;
}

inline AppSettings default_settings() {
  return {"de", "dark", "", "openai-fast", "flux", 0.7, 1500};
}

}  // namespace types::samples
