#!/usr/bin/env bash
# The backup and the restore as a user runs them, at growing size: a Skype profile in a home of
# its own (one account whose main.db holds SIZE GiB of chat-like text, beside 20,000 files of
# 512 B to 8 KiB in 256 folders, Pictures and the shared files), backed up by `nestorvault-cli
# backup --to disk --yes` and restored by `nestorvault-cli restore --yes` into the emptied
# account folder, both whole processes with their settings made by `nestorvault-cli setup`. A
# size of 0 leaves only the small files, so their share shows. Prints the medians of the runs
# (wall and CPU time, peak memory), the seconds per GiB, so that time growing faster than the
# bytes shows, and the archive's size; fails when the restored files differ from the profile's.
# Usage: bench/scale_bench.sh [--runs N] [--sizes 0,0.5,1,2] [WORK_FOLDER]
#        (default: 3 runs, those sizes, build/scale-bench; each size's profile is kept)
# $NESTORVAULT_CLI names another build's nestorvault-cli to time, for a before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
sizes=0,0.5,1,2
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    -*) echo "usage: $0 [--runs N] [--sizes 0,0.5,1,2] [WORK_FOLDER]" >&2; exit 2 ;;
    *) break ;;
  esac
done
work=$(realpath -m "${1:-build/scale-bench}")
# shellcheck source=bench/bench_cli.sh
. bench/bench_cli.sh
need_tools /usr/bin/time python3 sha256sum
cli=$(bench_cli)

# The backup and the restore end every process named like Skype that they see: in a process
# list of their own (a PID namespace) they see only themselves, never a Skype of this machine.
private=(unshare --pid --fork --mount-proc --kill-child)
[ "$(id -u)" = 0 ] || private=(unshare --map-current-user --pid --fork --mount-proc --kill-child)
if ! "${private[@]}" true 2>/dev/null; then
  if pgrep -i -x 'skype|skype\.exe|skypeforlinux' >/dev/null; then
    echo "no process list of its own (unshare) and a Skype is running: it would be ended" >&2
    exit 1
  fi
  echo "note: no process list of its own (unshare); no Skype is running here" >&2
  private=()
fi

account=bench.user
# make_profile HOME GIB: the profile and its settings below HOME, main.db of GIB GiB.
make_profile() {
  local home=$1 gib=$2
  rm -rf "$home" && mkdir -p "$home/bin"
  python3 - "$home/.Skype" "$account" "$gib" bench <<'EOF'
import os, random, sys
skype, account, gib = sys.argv[1], sys.argv[2], float(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from chat_text import chat_maker
chat = chat_maker()
# A few MiB of generated chat, taken from a new place and with its digits shuffled for every
# MiB written: gigabytes in seconds, yet no MiB like another.
base = chat(6 << 20)
mib = 1 << 20
def block():
    start = random.randrange(len(base) - mib)
    digits = list(b"0123456789")
    random.shuffle(digits)
    return base[start:start + mib].translate(bytes.maketrans(b"0123456789", bytes(digits)))
folder = os.path.join(skype, account)
os.makedirs(folder)
with open(os.path.join(folder, "config.xml"), "w") as out:
    out.write('<?xml version="1.0"?><config><Lib><Account>%s</Account></Lib></config>\n' % account)
with open(os.path.join(folder, "main.db"), "wb") as out:
    for _ in range(round(gib * 1024)):
        out.write(block())
for i in range(20000):
    part = os.path.join(folder, "chatsync", "%02x" % (i % 256))
    os.makedirs(part, exist_ok=True)
    size = random.randint(512, 8192)
    start = random.randrange(len(base) - size)
    with open(os.path.join(part, "part%05d.dat" % i), "wb") as out:
        out.write(base[start:start + size])
os.makedirs(os.path.join(skype, "Pictures"))
for i in range(8):
    with open(os.path.join(skype, "Pictures", "avatar%d.jpg" % i), "wb") as out:
        out.write(os.urandom(64 * 1024))
with open(os.path.join(skype, "shared.xml"), "w") as out:
    out.write('<?xml version="1.0"?><config><Lib><Shared>bench</Shared></Lib></config>\n')
open(os.path.join(skype, "shared.lck"), "w").close()
EOF
  # No Skype on PATH: the settings store none to end or start again.
  in_home "$home" env PATH="$home/bin" "$cli" setup >/dev/null
  tree_sum "$home/.Skype" >"$home/../profile.sha256"
}

# in_home HOME COMMAND...: runs COMMAND with HOME, the XDG folders and the settings there.
in_home() {
  local home=$1
  shift
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" NESTORVAULT_REGISTRY="$home/.config/Nestorvault/user.reg" \
    PATH="$home/bin:/usr/bin:/bin" "$@"
}

# tree_sum FOLDER: the checksum of every file below FOLDER, by path, in order.
tree_sum() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# timed HOME COMMAND...: runs COMMAND in HOME's environment; prints "wall cpu peak-KiB".
timed() {
  local home=$1 figures
  shift
  in_home "$home" "${private[@]}" /usr/bin/time -o "$home/../last.time" -f '%x %e %U %S %M' \
    "$@" >/dev/null 2>"$home/../last.err" || true
  figures=$(tail -n 1 "$home/../last.time")
  if ! grep -q '^0 [0-9.]* [0-9.]* [0-9.]* [0-9]*$' <<<"$figures"; then
    echo "$* failed:" >&2
    cat "$home/../last.err" >&2
    exit 1
  fi
  awk '{print $2, $3 + $4, $5}' <<<"$figures"
}

# median: the middle line of the lines on input, by their first number.
median() {
  sort -n | awk '{line[NR] = $0} END {print line[int((NR + 1) / 2)]}'
}

# measure NAME FIGURES: the median of the "wall cpu KiB" lines in FIGURES under NAME.
declare -A wall cpu memory
measure() {
  read -r wall["$1"] cpu["$1"] memory["$1"] < <(printf '%s\n' "$2" | median)
}

mib() { echo "$1 / 1048576" | bc -l; }
# row SIZE: the table's line of SIZE, as soon as it is measured.
row() {
  local size=$1 gib job
  gib=$(echo "${bytes[$size]} / 1073741824" | bc -l)
  printf '%-5s %9.1f %6d |' "$size" "$(mib "${bytes[$size]}")" "${files[$size]}"
  for job in backup restore; do
    printf ' %7.2f %7.2f %8.1f %6.2f |' "${wall[$job $size]}" "${cpu[$job $size]}" \
      "$(echo "${memory[$job $size]} / 1024" | bc -l)" \
      "$(echo "${wall[$job $size]} / $gib" | bc -l)"
  done
  printf ' %9.1f\n' "$(mib "${archive[$size]}")"
}
printf 'medians of %d runs; every restore checked against the profile\n' "$runs"
printf '%-5s %9s %6s | %7s %7s %8s %6s | %7s %7s %8s %6s | %9s\n' "GiB" "MiB" "files" \
  "backup" "CPU s" "peak MiB" "s/GiB" "restore" "CPU s" "peak MiB" "s/GiB" "archive"

declare -A bytes files archive
IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  place=$work/$size
  home=$place/home
  if [ ! -e "$place/profile.complete" ]; then
    echo "making the profile of $size GiB" >&2
    mkdir -p "$place"
    make_profile "$home" "$size"
    touch "$place/profile.complete"
  fi
  bytes[$size]=$(du -sb --apparent-size "$home/.Skype" | cut -f1)
  files[$size]=$(find "$home/.Skype" -type f | wc -l)
  backups=$home/"Skype backups"
  backup_figures="" restore_figures=""
  for ((run = 1; run <= runs; run++)); do
    echo "$size GiB: run $run of $runs" >&2
    rm -rf "$backups" && mkdir -p "$backups"
    backup_figures+=$(timed "$home" "$cli" backup --to disk --accounts "$account" --yes -q)$'\n'
    made=("$backups"/*.bck)
    if [ "${#made[@]}" != 1 ] || [ ! -f "${made[0]}" ]; then
      echo "the backup made no archive, or more than one" >&2
      exit 1
    fi
    # Everything is written again: the account folder goes, the shared files are emptied.
    rm -rf "${home:?}/.Skype/$account" "$home/.Skype/Pictures"
    : >"$home/.Skype/shared.xml"
    restore_figures+=$(timed "$home" "$cli" restore --for-current-user --yes -q "${made[0]}")$'\n'
    if ! tree_sum "$home/.Skype" | cmp -s - "$place/profile.sha256"; then
      rm -f "$place/profile.complete"
      echo "FAILED: the files restored from the $size GiB backup differ from the profile's:" >&2
      tree_sum "$home/.Skype" | diff "$place/profile.sha256" - | head -n 20 >&2
      exit 1
    fi
  done
  archive[$size]=$(stat -c %s "${made[0]}")
  measure "backup $size" "${backup_figures%$'\n'}"
  measure "restore $size" "${restore_figures%$'\n'}"
  row "$size"
done

