#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; skips what is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev zlib1g-dev libdeflate-dev libcrypto++-dev libcurl4-openssl-dev libsodium-dev
  libgtest-dev libgmock-dev python3-pyftpdlib python3-openssl openssl proftpd-core proftpd-mod-crypto
  openssh-server openssh-client tinyproxy
  libwrap0 libcap2 libpam0g libpam-modules libssl3
  clang libclang-rt-14-dev pigz attr xvfb
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool
  dpkg-dev appstream desktop-file-utils librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# vsftpd conflicts with proftpd-core (both provide ftp-server), so it is not installed: its package
# is unpacked into a cache folder, where the tests find it (its libraries are installed above).
vsftpd_version=$(apt-cache policy vsftpd 2>/dev/null | sed -n 's/^ *Candidate: *//p')
vsftpd_cache="${XDG_CACHE_HOME:-$HOME/.cache}/nestorvault-servers/vsftpd-${vsftpd_version}"
if [ -n "$vsftpd_version" ] && [ "$vsftpd_version" != "(none)" ] &&
  [ ! -x "$vsftpd_cache/usr/sbin/vsftpd" ]; then
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download -qq "vsftpd=$vsftpd_version")
  mkdir -p "$vsftpd_cache.partial"
  dpkg-deb -x "$download"/vsftpd_*.deb "$vsftpd_cache.partial"
  rm -rf "$vsftpd_cache"
  mv "$vsftpd_cache.partial" "$vsftpd_cache"
fi
