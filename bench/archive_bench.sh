#!/usr/bin/env bash
# Builds and runs the archive benchmark: MiB/s of Backup and Restore of a generated 167 MiB
# profile next to pigz on the same bytes (medians of three), the check after writing that the
# backups run ("Check archives") as a share of the Backup's time, and the peak memory of a create
# and of an extract; and sealing's share of the create and extract times and of their peak memory.
# Usage: bench/archive_bench.sh [WORK_FOLDER]   (default build/bench-work; the profile is kept)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/bench-work}
command -v pigz >/dev/null || { echo "pigz is needed" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target archive_bench
build/default/bench/archive_bench "$work"
