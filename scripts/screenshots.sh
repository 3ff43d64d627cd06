#!/usr/bin/env bash
# Builds the program and saves a picture of each page of the main window and of the progress
# window into FOLDER, drawn on a virtual X display (Debian's xvfb).
#   scripts/screenshots.sh FOLDER             the Linux program (Qt's xcb platform)
#   scripts/screenshots.sh --windows FOLDER   the Windows program under Wine (Qt's windows
#                                             platform and style; builds like scripts/windows.sh)
set -euo pipefail
windows=
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--windows] FOLDER" >&2
  exit 2
fi
out="$(mkdir -p "$1" && cd "$1" && pwd)"
cd "$(dirname "$0")/.."

if [ -n "$windows" ]; then
  scripts/windows.sh --configure
  cmake --build --preset windows -j "$(nproc)" --target nestorvault-screenshots
  # A Wine prefix of the pictures' own, ended with them.
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  WINEPREFIX=$(mktemp -d)
  trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
  xvfb-run -a -s "-screen 0 1024x768x24" \
    wine build/windows/tests/app/nestorvault-screenshots.exe -platform windows "$(winepath -w "$out")"
  exit 0
fi

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target nestorvault-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/default/tests/app/nestorvault-screenshots "$out"
