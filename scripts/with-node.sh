#!/usr/bin/env bash
# Runs a command with the Node.js for the page first on PATH (see node.sh).
set -euo pipefail
source "$(dirname "$0")/node.sh"
qm_use_node
exec "$@"
