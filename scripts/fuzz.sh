#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for the given number of seconds (default 60),
# starting from its corpus in fuzz/corpus/<target>/ when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

for target in build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="fuzz/corpus-work/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name (${seconds}s)"
  "$target" -max_total_time="$seconds" "$work" "${seeds[@]}" 2>&1 | tail -n 3
done
