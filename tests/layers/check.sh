#!/usr/bin/env bash
# Fails, naming file and line, when a source file includes what its layer must not see:
# GTK, GDK, GLib and WebKit headers only in the shell's GTK part and in start-up above it; the
# shell never includes the dispatcher or start-up; what lies below the shell includes neither
# the shell nor anything above it.
#   check.sh [ROOT]    ROOT: the checkout (default: the one this script lies in)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

inc='^\s*#\s*include\s*'
gtk="$inc[<\"](gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2|jsc|libsoup|JavaScriptCore)[/.-]"
above_shell="$inc\"(lib/core/dispatch\.h|lib/start/)"
shell_or_above="$inc\"(shell/|lib/core/dispatch\.h|lib/core/page_call\.h|lib/start/)"

fail=0
check() {  # check <what> <pattern> <path>...
  local what=$1 pattern=$2 found
  shift 2
  found=$(for p in "$@"; do
    [ -e "$p" ] && grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$p"
  done)
  if [ -n "$found" ]; then
    printf '%s:\n%s\n' "$what" "$found" >&2
    fail=1
  fi
}
check "GTK or WebKit outside the shell's GTK part and start-up" "$gtk" \
  src/types src/platform src/utils src/commands src/lib/core src/shell/core src/shell/app.h
check "the shell includes the dispatcher or start-up" "$above_shell" src/shell
check "below the shell, an include of the shell or of what lies above it" "$shell_or_above" \
  src/types src/platform src/utils src/commands src/lib/core/app_state.h src/lib/core/app_state.cpp
[ "$fail" -eq 0 ] && echo "every include keeps to its layer"
exit "$fail"
