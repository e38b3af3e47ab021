#!/usr/bin/env bash
# Keystroke benchmark of the code editor against a plain text area in the same page, in the
# real app under Xvfb through WebKitWebDriver.
#   bench/editor/run.sh [KEYS]    (QUILLMERE_BINARY: the app, default build/quillmere)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
binary="${QUILLMERE_BINARY:-$root/build/quillmere}"
[ -x "$binary" ] || { echo "editor bench: no executable at $binary" >&2; exit 1; }

xvfb_pid=""
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

display=""
for n in $(seq 300 399); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
    xvfb_pid=""
  fi
done
[ -n "$display" ] || { echo "editor bench: no free X display" >&2; exit 1; }

port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});')"
export DISPLAY="$display" WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
WebKitWebDriver --port="$port" >"${TMPDIR:-/tmp}/qm-editor-bench-driver-$port.log" 2>&1 &
driver_pid=$!
for _ in $(seq 100); do
  node -e "fetch('http://127.0.0.1:$port/status').then(r=>process.exit(r.ok?0:1),()=>process.exit(1))" && break
  sleep 0.1
done

cd "$root"
QM_WEBDRIVER_URL="http://127.0.0.1:$port" QM_APP_BINARY="$binary" node "$here/editor.mjs" "${1:-10}"
