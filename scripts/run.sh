#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillmere.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/quillmere ]; then
  exec build/quillmere "$@"
fi
echo "Built the native libraries; the desktop executable is not part of this build yet." >&2
