#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs the archive reader's for SECONDS seconds
# (default 60) from the kept archives. A crash leaves its input in build/fuzz/artifacts: keep it
# in tests/fixtures/archives with a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target archive_reader_fuzz

corpus=build/fuzz/corpus
mkdir -p "$corpus" build/fuzz/artifacts
cp tests/fixtures/archives/*.bck "$corpus"/
build/fuzz/fuzz/archive_reader_fuzz "$corpus" \
  -max_total_time="$seconds" -max_len=40000 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1
