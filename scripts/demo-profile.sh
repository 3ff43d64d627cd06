#!/usr/bin/env bash
# Creates a demo Skype profile below DIR and starts the program with HOME pointed there, so a
# backup and a restore can be tried without touching your own data.
#   scripts/demo-profile.sh DIR [--no-start]
# DIR receives .Skype (two accounts, pictures, the shared files), the settings
# (.config/Nestorvault/user.reg), the program folder and the backup folder "Skype backups".
# Existing files in DIR are kept; run it again to start the program on the same profile.
set -euo pipefail

if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR [--no-start]" >&2
  exit 2
fi
repo="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
demo="$(cd "$1" && pwd)"
start=1
[ "${2:-}" = "--no-start" ] && start=0

export HOME="$demo"
export XDG_CONFIG_HOME="$demo/.config"
export XDG_DATA_HOME="$demo/.local/share"
export XDG_STATE_HOME="$demo/.local/state"
export NESTORVAULT_REGISTRY="$demo/.config/Nestorvault/user.reg"

cli="${NESTORVAULT_CLI:-$repo/build/default/cli/nestorvault-cli}"
program="${NESTORVAULT_PROGRAM:-$repo/build/default/app/nestorvault}"
if [ ! -x "$cli" ]; then
  (cd "$repo" && cmake --preset default >/dev/null && cmake --build --preset default -j "$(nproc)")
fi

# Writes FILE with CONTENT unless it exists already.
put() {
  [ -e "$1" ] && return 0
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}

skype="$demo/.Skype"
for account in demo.anna demo.bob; do
  put "$skype/$account/config.xml" "<?xml version=\"1.0\"?><config><Lib><Account>$account</Account></Lib></config>"
  if [ ! -e "$skype/$account/main.db" ]; then
    for i in $(seq 1 2000); do echo "$account: chat message number $i"; done >"$skype/$account/main.db"
  fi
  put "$skype/$account/chatsync/1f/$account-chat.dat" "chat sync of $account"
  put "$skype/$account/voicemail/welcome.dat" "voice mail of $account"
done
put "$skype/Pictures/avatar-demo.anna.jpg" "picture of demo.anna"
put "$skype/Pictures/avatar-demo.bob.jpg" "picture of demo.bob"
put "$skype/shared.xml" "<?xml version=\"1.0\"?><config><Lib><Shared>demo</Shared></Lib></config>"
put "$skype/shared.lck" ""

"$cli" setup
echo "Demo profile in $demo: accounts $(ls "$skype" | grep -c '^demo\.'), backups go to $demo/Skype backups"

if [ "$start" = 1 ]; then
  if [ -x "$program" ]; then
    exec "$program"
  fi
  echo "The program is not built yet ($program); the profile and the settings are ready." >&2
fi
