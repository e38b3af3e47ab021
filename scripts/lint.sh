#!/usr/bin/env bash
# Checks that the C++ and the page are formatted as scripts/format.sh leaves them, and runs
# ESLint over the page. Runs every check and fails when any of them finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/style.sh
qm_style_tools

status=0
echo "== C++ formatting (clang-format)"
qm_cpp_sources | xargs -0 "$QM_CLANG_FORMAT" --dry-run --Werror || status=1
echo "== page formatting (Prettier)"
(cd ui && npx prettier --check .) || status=1
echo "== page lint (ESLint)"
(cd ui && lint/node_modules/.bin/eslint --max-warnings 0 .) || status=1
[ "$status" -eq 0 ] || echo "Lint found something; bash scripts/format.sh fixes the formatting." >&2
exit "$status"
