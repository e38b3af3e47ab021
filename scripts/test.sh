#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suites (CTest), the page's
# suites (Vitest) and the end-to-end tests of the real app under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

if [ -f ui/package.json ]; then
  echo "== page tests"
  (cd ui && npx vitest run)
fi

if [ -x tests/e2e/run.sh ]; then
  echo "== end-to-end tests"
  tests/e2e/run.sh
fi
