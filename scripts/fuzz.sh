#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs the archive reader's for SECONDS seconds (default
# 60) from the kept archives, the sealed archive reader's from the kept sealed archive, and every
# other target for a quarter of that from fuzz/corpus/<name>.
# A crash leaves its input in build/fuzz/artifacts: keep it as a fixture with a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

mkdir -p build/fuzz/artifacts
for target in build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  time=$((seconds / 4 > 0 ? seconds / 4 : 1))
  options=()
  if [ "$name" = archive_reader_fuzz ]; then
    cp tests/fixtures/archives/*.bck "$work"/
    time=$seconds
    options=(-max_len=40000)
  elif [ "$name" = sealed_volume_fuzz ]; then
    # Seeded with a sealed archive: mutations keep its container whole often enough to reach
    # the archive inside.
    cp tests/fixtures/sealed/mary.bck "$work"/
    options=(-max_len=60000)
  elif [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name"/. "$work"/
  fi
  echo "== $name (${time}s)"
  "$target" "$work" "${options[@]}" -max_total_time="$time" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 2>&1 | tail -n 12
done
