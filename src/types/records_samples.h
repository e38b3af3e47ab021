// Records with every kind of value (texts with escapes and non-ASCII, negative and extreme
// numbers, empty and filled lists, set and empty optionals) for the records' tests.
#pragma once

#include <string>

#include "types/records.h"

namespace types::samples {

inline GeneratedFile html_file() {
  return {"dist/index.html",
          "<!doctype html>\n<p class=\"x\">Grüße\t\\ / \x1f\x7f</p>\r\n<script>a = '\\u0041';</script>"};
}

inline Project rich_project() {
  GenerationParams params{"openai-fast", 0.7, 1500, 4294967295u};
  Generation ok{"gen_1",  "Ein Timer mit \"Start\"", "auto", params, {html_file(), {"a.js", ""}},
                1700000000000, "success", std::nullopt};
  Generation failed{"gen_2", "kaputt", "", {"m", 0.30000000000000004, -3, 0}, {}, -1, "failed",
                    "Fehler: \u00e9\U0001F600"};
  ProjectSnapshot snapshot{"gen_1", "Timer", 1700000000001, "Ein Timer", {html_file()},
                           "timer", "0.1.0"};
  return Project{"proj_1", "Timer", "", "timer", "0.1.0", "\u23F1\uFE0F",
                 std::int64_t{-9223372036854775807} - 1, 9223372036854775807,
                 {snapshot}, "gen_1", {ok, failed}};
}

inline AppSettings default_settings() {
  return {"de", "dark", "", "openai-fast", "flux", 0.7, 1500};
}

}  // namespace types::samples
