#!/usr/bin/env bash
# Keystroke benchmark of the code editor against a plain text area in the same page, in the
# real app under Xvfb through WebKitWebDriver.
#   bench/editor/run.sh [KEYS]    (QUILLMERE_BINARY: the app, default build/quillmere)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/node.sh" && qm_use_node
binary="${QUILLMERE_BINARY:-$root/build/quillmere}"
[ -x "$binary" ] || { echo "editor bench: no executable at $binary" >&2; exit 1; }

source "$root/tests/e2e/driver.sh" && qm_start_driver editor-bench

cd "$root"
QM_APP_BINARY="$binary" node "$here/editor.mjs" "${1:-10}"
