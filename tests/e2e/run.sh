#!/usr/bin/env bash
# Runs the end-to-end tests of the real app: starts Xvfb on a free display and WebKitWebDriver
# on a free port, runs every tests/e2e/*.test.mjs with node --test (one file at a time: the
# driver drives one session), and stops both again.
#   QUILLMERE_BINARY  the executable to test (default: build/quillmere)
#   arguments go to node --test: options (e.g. --test-name-pattern=bridge) and test files,
#   which replace the default of every tests/e2e/*.test.mjs
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/node.sh" && qm_use_node
binary="${QUILLMERE_BINARY:-$root/build/quillmere}"
if [ ! -x "$binary" ]; then
  echo "e2e: no executable at $binary (build first, or set QUILLMERE_BINARY)" >&2
  exit 1
fi

source "$here/driver.sh" && qm_start_driver e2e

export QM_APP_BINARY="$binary"
cd "$root"
files=()
for a in "$@"; do
  case "$a" in -*) ;; *) files+=("$a") ;; esac
done
if [ ${#files[@]} -eq 0 ]; then
  set -- "$@" tests/e2e/*.test.mjs
fi
node --test --test-concurrency=1 "$@"
