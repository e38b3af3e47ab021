#!/usr/bin/env bash
# Launch-to-ready benchmark of the app against the hello-world anchor, under Xvfb.
#   bench/launch/run.sh [RUNS] [PROJECTS]    (QUILLMERE_BINARY: the app, default build/quillmere;
#   PROJECTS: how many stored projects of about 51 KiB, default 100)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/scripts/node.sh" && qm_use_node
app="${QUILLMERE_BINARY:-$root/build/quillmere}"
anchor_src="${HELLO_WEBKIT_SRC:-/work/shared/bench/hello-webkit.c}"
[ -x "$app" ] || { echo "launch bench: no executable at $app" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cc -O2 "$anchor_src" -o "$work/hello-webkit" $(pkg-config --cflags --libs webkit2gtk-4.1)

display=""
for n in $(seq 200 299); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
    xvfb_pid=""
  fi
done
[ -n "$display" ] || { echo "launch bench: no free X display" >&2; exit 1; }

DISPLAY="$display" node "$here/launch.mjs" "$app" "$work/hello-webkit" "${1:-10}" "${2:-100}"
