#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/default) and checks it: every file
# in its place, the dependencies that dpkg-shlibdeps found, the launcher and the metainfo valid.
# As root it then installs the package as a user would (dpkg -i, then apt-get -f install), runs
# the installed programs, and removes it again with whatever the installation brought along, so
# the machine's package list is as it was. It leaves alone a machine where the package is
# installed already.
#   scripts/package-test.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)

fail() {
  echo "package-test: $*" >&2
  exit 1
}

cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/package/nestorvault_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single package: ${debs[*]}"
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
id=org.nestorvault.Nestorvault

listed=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
expected=(
  "-rwxr-xr-x ./usr/bin/nestorvault"
  "-rwxr-xr-x ./usr/bin/nestorvault-cli"
  "-rw-r--r-- ./usr/share/applications/$id.desktop"
  "-rw-r--r-- ./usr/share/metainfo/$id.metainfo.xml"
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$id.svg"
  "-rw-r--r-- ./usr/share/man/man1/nestorvault.1.gz"
  "-rw-r--r-- ./usr/share/man/man1/nestorvault-cli.1.gz"
  "-rw-r--r-- ./usr/share/doc/nestorvault/copyright"
  "-rw-r--r-- ./usr/share/doc/nestorvault/changelog.gz"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for entry in "${expected[@]}"; do
  grep -qxF -- "$entry" <<<"$listed" || fail "not in the package: $entry"
done
stray=$(awk '$1 !~ /^d/ {print $2}' <<<"$listed" | grep -v '^\./usr/\(bin\|share\)/' || true)
[ -z "$stray" ] || fail "files outside /usr/bin and /usr/share: $stray"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libcurl4 'libcrypto++8' libdeflate0 libsodium23 zlib1g \
  libc6; do
  grep -q "\(^\|, \)$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

unpacked=$(mktemp -d)
installed=0
# apt-get waits for the lock of another package manager's run instead of failing at once.
apt=(apt-get -o DPkg::Lock::Timeout=300)
before=$(mktemp)
cleanup() {
  rm -rf "$unpacked"
  if [ "$installed" = 1 ]; then
    # Back to the package list of before: the package and what apt-get brought with it.
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge -y -qq nestorvault >/dev/null || true
    added=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' |
      sort | comm -13 "$before" - || true)
    if [ -n "$added" ]; then
      # shellcheck disable=SC2086
      DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge -y -qq $added >/dev/null || true
    fi
  fi
  rm -f "$before"
}
trap cleanup EXIT

dpkg-deb -x "$deb" "$unpacked"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$unpacked/usr/share/applications/$id.desktop"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$unpacked/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "the metainfo is not valid: $(appstreamcli validate --no-net "$unpacked/usr/share/metainfo/$id.metainfo.xml")"
fi
if command -v man >/dev/null; then
  for page in nestorvault nestorvault-cli; do
    warnings=$(MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $page.1 has warnings: $warnings"
  done
fi
if command -v lintian >/dev/null; then
  # What Debian's checker finds wrong; its informational notes (hardening flags, the spelling of
  # the program's own messages) do not fail the package.
  lintian --fail-on error,warning "$deb" >&2 || fail "lintian found errors or warnings"
fi
echo "package-test: $(basename "$deb") holds its files in place; Depends: $depends"

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: not root, the installation is not tried"
  exit 0
fi
# A test run beside this one installs and removes the package too: one at a time, the lock held
# until the package is removed again.
exec 9>/run/lock/nestorvault-package-test
flock 9
if dpkg-query -W -f='${db:Status-Abbrev}' nestorvault 2>/dev/null | grep -q '^ii'; then
  echo "package-test: a nestorvault package is installed already; the installation is not tried"
  exit 0
fi

dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort >"$before"
installed=1
# As a user installs a downloaded package: dpkg leaves missing dependencies to apt-get.
dpkg -i "$deb" >/dev/null || true
DEBIAN_FRONTEND=noninteractive "${apt[@]}" -f install -y -qq >/dev/null
dpkg-query -W -f='${db:Status-Abbrev}' nestorvault | grep -q '^ii' || fail "the package did not install"

[ "$(command -v nestorvault-cli)" = /usr/bin/nestorvault-cli ] || fail "nestorvault-cli is not /usr/bin's"
[ "$(cd / && nestorvault-cli --version)" = "nestorvault-cli $version" ] || fail "nestorvault-cli --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/nestorvault --version)" = "nestorvault $version" ] ||
  fail "nestorvault --version"
nestorvault-cli help archive | grep -q -- '--json' || fail "nestorvault-cli help archive"

# The installed programs at work on a throwaway home: set-up, and an archive made and checked.
home=$unpacked/home
mkdir -p "$home/.Skype/demo"
echo "chat" >"$home/.Skype/demo/main.db"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share NESTORVAULT_REGISTRY='' \
  nestorvault-cli setup >/dev/null
[ -f "$home/.config/Nestorvault/user.reg" ] || fail "nestorvault-cli setup wrote no settings"
nestorvault-cli archive create "$home/a.bck" "$home/.Skype/demo/main.db" </dev/null
nestorvault-cli archive verify "$home/a.bck" | grep -q ': complete, ' || fail "archive verify"
if command -v man >/dev/null; then
  [ "$(man -w nestorvault-cli)" = /usr/share/man/man1/nestorvault-cli.1.gz ] || fail "man nestorvault-cli"
fi
echo "package-test: installed, ran nestorvault-cli $version and nestorvault from /usr/bin; removing"
