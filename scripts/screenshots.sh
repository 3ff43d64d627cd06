#!/usr/bin/env bash
# Builds the program and saves a picture of each page of the main window and of the progress
# window into FOLDER, drawn on a virtual X display (Debian's xvfb).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
out="$(mkdir -p "$1" && cd "$1" && pwd)"
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nestorvault-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/default/tests/app/nestorvault-screenshots "$out"
