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

xvfb_pid=""
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

display=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
      display=":$n"
      break
    fi
    xvfb_pid=""
  fi
done
if [ -z "$display" ]; then
  echo "e2e: no free X display found" >&2
  exit 1
fi

port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')"
export DISPLAY="$display" WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
WebKitWebDriver --port="$port" >"${TMPDIR:-/tmp}/qm-e2e-driver-$port.log" 2>&1 &
driver_pid=$!
for _ in $(seq 100); do
  if node -e "fetch('http://127.0.0.1:$port/status').then(r=>process.exit(r.ok?0:1),()=>process.exit(1))"; then
    break
  fi
  sleep 0.1
done

export QM_WEBDRIVER_URL="http://127.0.0.1:$port" QM_APP_BINARY="$binary"
cd "$root"
files=()
for a in "$@"; do
  case "$a" in -*) ;; *) files+=("$a") ;; esac
done
if [ ${#files[@]} -eq 0 ]; then
  set -- "$@" tests/e2e/*.test.mjs
fi
node --test --test-concurrency=1 "$@"
