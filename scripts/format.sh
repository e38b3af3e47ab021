#!/usr/bin/env bash
# Formats the tree in place: clang-format over the C++ in src/, tests/, tools/ and bench/,
# Prettier over the page in ui/. scripts/lint.sh checks the same without changing anything.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/style.sh
qm_style_tools

qm_cpp_sources | xargs -0 "$QM_CLANG_FORMAT" -i
(cd ui && npx prettier --log-level warn --write .)
