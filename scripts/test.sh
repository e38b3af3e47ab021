#!/usr/bin/env bash
# Installs what is missing, builds everything, checks formatting and lint (scripts/lint.sh), and
# runs every test: the native suites (CTest), the page's suites (Vitest) and the end-to-end tests
# of the real app under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
source scripts/node.sh
qm_use_node

echo "== lint"
bash scripts/lint.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== page tests"
(cd ui && npx vitest run)

echo "== end-to-end tests"
tests/e2e/run.sh
