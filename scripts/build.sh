#!/usr/bin/env bash
# Configures and builds into build/: the page first, then the native side.
#   scripts/build.sh             everything: the app, its tests and benchmarks
#   scripts/build.sh TARGET...   only those ninja targets (scripts/run.sh: quillmere)
# The configuration is the same either way, so a partial build and a full one never undo each
# other: the full one only adds what the partial one left out.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node.sh
qm_use_node

qm_npm_packages ui "the page's npm packages"

[ -f build/build.ninja ] || echo "Configuring the build…"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# How many steps ninja has left for the given targets. The dry run reads the manifest under
# another name: under its own, the glob check that always runs first would have ninja plan only
# the manifest's renewal and stop there.
ln -sfn build.ninja build/dry-run.ninja
steps() { ninja -C build -f dry-run.ninja -n "$@" | grep '^\[' | grep -vc 'Re-checking globbed' || true; }

if [ "$(steps page)" -gt 0 ]; then
  echo "Building the page…"
  ninja -C build page
fi

n="$(steps "$@")"
if [ "$n" -gt 0 ]; then
  if [ $# -eq 0 ]; then
    what="the app, its tests and benchmarks"
  else
    what="${*/quillmere/the app}"
  fi
  echo "Building $what (about $n steps)…"
  ninja -C build "$@"
fi
