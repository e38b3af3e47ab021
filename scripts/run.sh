#!/usr/bin/env bash
# Installs what is missing, builds the app (not its tests or benchmarks), and starts Quillmere.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh quillmere
echo "Starting Quillmere…"
exec build/quillmere "$@"
