#!/usr/bin/env bash
# Builds the program and the start-up benchmark, makes a demo profile (two accounts, settings) in
# WORK_FOLDER once, and times the program's start there: to its window, and with /min to its
# tray icon, on an Xvfb display of the benchmark's own.
# Usage: bench/startup_bench.sh [WORK_FOLDER] [RUNS]   (default build/startup-bench, 11 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/startup-bench}")
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target nestorvault nestorvault-cli startup_bench >/dev/null
[ -e "$work/.config/Nestorvault/user.reg" ] || scripts/demo-profile.sh "$work" --no-start >/dev/null
build/default/bench/startup_bench build/default/app/nestorvault "$work" "${2:-11}"
