#!/usr/bin/env bash
# Installs what is missing, builds, does the per-user set-up and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build/default/cli/nestorvault-cli setup
if [ -x build/default/app/nestorvault ]; then
  exec build/default/app/nestorvault "$@"
fi
echo "The main window is not built yet; the set-up above is what runs for now."
