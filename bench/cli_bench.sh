#!/usr/bin/env bash
# The archive as a user runs it: `nestorvault-cli archive create` and `archive extract` of a
# generated profile (128 MiB of chat-like text in one database, 24 MiB of random bytes in 48
# pictures, 1,500 small files), whole processes writing every file, next to tar with
# `pigz -1 -p 2` and `pigz -d` on the same files. Prints the medians of three runs (wall and CPU
# time, peak memory), the ratios of wall time (ours / pigz's, lower is better) and the sizes.
# Usage: bench/cli_bench.sh [WORK_FOLDER]   (default build/cli-bench; the profile is kept)
# $NESTORVAULT_CLI names another build's nestorvault-cli to time, for a before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/cli-bench}")
# shellcheck source=bench/bench_cli.sh
. bench/bench_cli.sh
need_tools pigz tar /usr/bin/time python3
cli=$(bench_cli)

profile=$work/profile
if [ ! -e "$work/profile.complete" ]; then
  rm -rf "$profile" && mkdir -p "$profile"
  python3 - "$profile" bench <<'EOF'
import os, random, sys
root = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from chat_text import chat_maker
chat = chat_maker()
os.makedirs(os.path.join(root, "account", "chatsync"))
os.makedirs(os.path.join(root, "Pictures"))
with open(os.path.join(root, "account", "main.db"), "wb") as out:
    for _ in range(128):
        out.write(chat(1 << 20))
for i in range(48):
    with open(os.path.join(root, "Pictures", "picture%02d.jpg" % i), "wb") as out:
        out.write(os.urandom(512 * 1024))
for i in range(1500):
    folder = os.path.join(root, "account", "chatsync", "%02x" % (i % 64))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "part%04d.dat" % i), "wb") as out:
        out.write(chat(random.randint(512, 8192)))
EOF
  touch "$work/profile.complete"
fi
mapfile -t files < <(cd "$profile" && find . -type f -printf '%P\n' | sort)
bytes=$(du -sb --apparent-size "$profile" | cut -f1)

# measure NAME COMMAND: runs it three times; notes the median wall time, CPU time and peak
# memory under NAME.
declare -A wall cpu memory
measure() {
  local name=$1 figures=()
  shift
  for _ in 1 2 3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    figures+=("$( { /usr/bin/time -f '%e %U %S %M' bash -c "$1" >/dev/null; } 2>&1 | tail -n 1)")
  done
  read -r wall["$name"] cpu["$name"] memory["$name"] < <(printf '%s\n' "${figures[@]}" |
    awk '{print $1, $2 + $3, $4}' | sort -n | sed -n 2p)
}
names=$(printf "'%s' " "${files[@]}")
measure create "cd '$profile' && '$cli' archive create -q --force '$work/profile.bck' $names"
measure pigz-create "cd '$profile' && tar -cf - $names | pigz -1 -p 2 > '$work/profile.tar.gz'"
measure extract "'$cli' archive extract -q '$work/profile.bck' '$work/out'"
measure pigz-extract "pigz -d -c '$work/profile.tar.gz' | tar -xf - -C '$work/out'"
rm -rf "$work/out"

printf 'profile: %.1f MiB in %d files; medians of three runs\n' \
  "$(echo "$bytes / 1048576" | bc -l)" "${#files[@]}"
printf '%-14s %8s %8s %10s\n' "" "wall s" "CPU s" "peak MiB"
for name in create pigz-create extract pigz-extract; do
  printf '%-14s %8.3f %8.3f %10.1f\n' "$name" "${wall[$name]}" "${cpu[$name]}" \
    "$(echo "${memory[$name]} / 1024" | bc -l)"
done
printf 'create  / tar | pigz -1 -p 2: %.2fx (goal 0.5)\n' \
  "$(echo "${wall[create]} / ${wall[pigz-create]}" | bc -l)"
printf 'extract / pigz -d | tar:      %.2fx (goal 0.4)\n' \
  "$(echo "${wall[extract]} / ${wall[pigz-extract]}" | bc -l)"
printf 'archive %.1f MiB, tar.gz %.1f MiB: %.3fx\n' \
  "$(echo "$(stat -c %s "$work/profile.bck") / 1048576" | bc -l)" \
  "$(echo "$(stat -c %s "$work/profile.tar.gz") / 1048576" | bc -l)" \
  "$(echo "$(stat -c %s "$work/profile.bck") / $(stat -c %s "$work/profile.tar.gz")" | bc -l)"
