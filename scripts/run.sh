#!/usr/bin/env bash
# Installs what is missing, builds, does the per-user set-up and starts the program with the
# arguments given here (for example /min to start hidden in the tray).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build/default/cli/nestorvault-cli setup
exec build/default/app/nestorvault "$@"
