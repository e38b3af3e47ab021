#!/usr/bin/env bash
# check.sh against small made-up trees: each planted include must fail it, each allowed one
# must pass it.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
try() {  # try <pass|fail> <file> <include line>
  local want=$1 file=$2 line=$3 tree got
  tree=$(mktemp -d "$work/tree.XXXX")
  mkdir -p "$tree/$(dirname "$file")"
  printf '// made up\n%s\n' "$line" > "$tree/$file"
  if bash "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "expected $want, got $got: $file with $line" >&2
    fail=1
  fi
}
try fail src/commands/build.cpp '#include <gtk/gtk.h>'
try fail src/platform/http.h '#include <glib.h>'
try fail src/types/records.cpp '  #  include <webkit2/webkit2.h>'
try fail src/lib/core/dispatch.cpp '#include <gdk-pixbuf/gdk-pixbuf.h>'
try fail src/shell/core/bridge.cpp '#include <jsc/jsc.h>'
try fail src/shell/app.h '#include <gtk/gtk.h>'
try fail src/shell/app.h '#include "lib/core/dispatch.h"'
try fail src/shell/gtk/webview_app.cpp '#include "lib/start/run.h"'
try fail src/commands/ai.h '#include "shell/core/bridge.h"'
try fail src/utils/prompt.cpp '#include "lib/core/page_call.h"'
try fail src/lib/core/app_state.h '#include "lib/start/run.h"'
try pass src/shell/gtk/webview_app.cpp '#include <gtk/gtk.h>'
try pass src/lib/start/run.cpp '#include <glib.h>'
try pass src/shell/core/bridge.h '#include "lib/core/page_call.h"'
try pass src/commands/ai.h '#include "lib/core/app_state.h"'
try pass src/lib/core/dispatch.cpp '#include "commands/ai.h"'
try pass src/commands/ai.cpp '#include <glibc_is_no_glib.h>'
exit "$fail"
