#!/usr/bin/env bash
# The Windows build: installs the cross compiler, Wine and NSIS when missing, cross-builds the
# libraries and Qt into a cache folder outside the clone (reused while their versions and recipes
# stay the same), builds Nestorvault.exe, nestorvault-cli.exe and the tests with the preset
# "windows", and runs the tests under Wine (the installer's among them).
#   scripts/windows.sh            everything
#   scripts/windows.sh --fetch    only the packages and the libraries' sources
#   scripts/windows.sh --deps     only the cross-built libraries and Qt
#   scripts/windows.sh --configure  those, and build/windows configured for them
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest dpkg-dev cmake ninja-build
          qt6-base-dev qt6-base-dev-tools nsis xvfb xdotool x11-apps openbox libsodium-dev
          autoconf automake libtool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# Machines have no source entries by default: while the sources are fetched, one for the same
# archive, removed again afterwards.
source_list=
sources_on() {
  [ -z "$source_list" ] || return 0
  if apt-get source --download-only -qq --print-uris libdeflate >/dev/null 2>&1; then
    source_list=present
    return 0
  fi
  source_list=/etc/apt/sources.list.d/nestorvault-deb-src.sources
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo_cmd[@]}" tee "$source_list" >/dev/null
  trap sources_off EXIT
  "${sudo_cmd[@]}" apt-get update -qq
}
sources_off() {
  if [ -n "$source_list" ] && [ "$source_list" != present ]; then
    "${sudo_cmd[@]}" rm -f "$source_list"
    trap - EXIT
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  source_list=
}
# fetch WORK PACKAGE...: the Debian sources of the packages, unpacked into WORK/src, unless they
# are there already. A build takes the mark away when it starts, so one that failed starts again
# from fresh sources.
fetch() {
  local work=$1
  shift
  [ -e "$work/src/.fetched" ] && return 0
  sources_on
  rm -rf "$work" && mkdir -p "$work/src"
  (cd "$work/src" && apt-get source -qq "$@" >/dev/null 2>&1)
  touch "$work/src/.fetched"
}
# unfetched WORK: WORK's sources, no longer marked as fresh.
unfetched() { rm -f "$1/src/.fetched"; }

# The cross-built libraries come from the Debian sources of the versions the Linux build uses.
version() { dpkg-query -W -f='${Version}' "$1"; }
cache=${NESTORVAULT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nestorvault-windows}
key=$( { echo "cryptopp $(version libcrypto++-dev) curl $(version libcurl4-openssl-dev)"
         echo "ssh2 $(version libssh2-1)"
         echo "mbedtls $(apt-cache policy libmbedtls-dev | sed -n 's/^ *Candidate: //p')"
         echo "deflate $(version libdeflate-dev) gtest $(version googletest)"
         echo "gcc $(version g++-mingw-w64-x86-64-posix)"
         cat cmake/mingw-w64-x86_64.cmake cmake/windows/*/CMakeLists.txt
         sed -n '/^# recipe:begin/,/^# recipe:end/p' scripts/windows.sh; } | sha256sum | cut -c1-16)
deps=$cache/deps-$key

# recipe:begin
build_deps() {
  local work=$cache/work-$key
  unfetched "$work"
  local toolchain=$root/cmake/mingw-w64-x86_64.cmake
  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNV_WINDOWS_DEPS="$deps"
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps")
  cmake -S cmake/windows/libdeflate -B "$work/deflate" "${common[@]}" \
    -DLIBDEFLATE_SOURCE_DIR="$(echo "$work"/src/libdeflate-*/)" >/dev/null
  cmake --build "$work/deflate" -j "$jobs" --target install >/dev/null
  cmake -S cmake/windows/cryptopp -B "$work/cryptopp" "${common[@]}" \
    -DCRYPTOPP_SOURCE_DIR="$(echo "$work"/src/libcrypto++-*/)" >/dev/null
  cmake --build "$work/cryptopp" -j "$jobs" --target install >/dev/null
  # libssh2 for SFTP on mbed TLS. Its Windows back end (CNG) knows no ECDSA or Ed25519 host key
  # in this version, only RSA with SHA-1 signatures, which OpenSSH servers no longer offer; and
  # Wine's CNG has no Diffie-Hellman, so not one key exchange would work under the tests.
  cmake -S "$(echo "$work"/src/mbedtls-*/)" -B "$work/mbedtls" "${common[@]}" \
    -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DMBEDTLS_FATAL_WARNINGS=OFF \
    -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF >/dev/null
  cmake --build "$work/mbedtls" -j "$jobs" --target install >/dev/null
  cmake -S "$(echo "$work"/src/libssh2-*/)" -B "$work/ssh2" "${common[@]}" -Wno-deprecated \
    -DCRYPTO_BACKEND=mbedTLS -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_ZLIB_COMPRESSION=OFF >/dev/null
  cmake --build "$work/ssh2" -j "$jobs" --target install >/dev/null
  # libcurl for FTP, FTPS and SFTP (HTTP stays for proxy tunnels), TLS through Schannel. The
  # static libssh2 brings its mbed TLS along into libcurl's link interface.
  cmake -S "$(echo "$work"/src/curl-*/)" -B "$work/curl" "${common[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=ON \
    -DLIBSSH2_INCLUDE_DIR="$deps/include" \
    -DLIBSSH2_LIBRARY="$deps/lib/libssh2.a;$deps/lib/libmbedcrypto.a" \
    -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DENABLE_UNICODE=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_GOPHER=ON \
    -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON \
    -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON \
    -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >/dev/null
  cmake --build "$work/curl" -j "$jobs" --target install >/dev/null
  # GoogleTest from the sources Debian installs.
  cmake -S /usr/src/googletest -B "$work/gtest" "${common[@]}" -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/gtest" -j "$jobs" --target install >/dev/null
  touch "$deps/.complete"
  rm -rf "$work"
}
# recipe:end

# cached WHAT FOLDER LINK BUILD: runs the function BUILD, which fills FOLDER, unless a complete
# FOLDER is there already; then points the cache's LINK at it.
cached() {
  local what=$1 folder=$2 link=$3 build=$4
  if [ ! -e "$folder/.complete" ]; then
    echo "windows: cross-building $what into $folder"
    rm -rf "$folder"
    "$build"
  fi
  ln -sfn "$(basename "$folder")" "$cache/$link"
}

# libsodium under a key of its own too, so adding it did not build the other libraries again.
# recipe-sodium:begin
sodium_key=$( { echo "sodium $(version libsodium-dev) gcc $(version g++-mingw-w64-x86-64-posix)"
                sed -n '/^# recipe-sodium:begin/,/^# recipe-sodium:end/p' scripts/windows.sh; } |
              sha256sum | cut -c1-16)
sodium=$cache/sodium-$sodium_key
build_sodium() {
  local work=$cache/work-sodium-$sodium_key
  unfetched "$work"
  local log=$work/build.log
  # Debian's source is the project's tree without its generated configure script.
  if ! (cd "$(echo "$work"/src/libsodium-*/)" && autoreconf -i &&
          ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
            --prefix="$sodium" --disable-shared --enable-static --disable-dependency-tracking \
            --disable-pie && make -j "$jobs" install) >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "windows: building libsodium failed; the whole log is $log" >&2
    exit 1
  fi
  touch "$sodium/.complete"
  rm -rf "$work"
}
# recipe-sodium:end

# Qt (qtbase only) under a key of its own: the longest build by far, so a change of the other
# libraries' recipe does not repeat it. Built with the host's Qt tools of the same version.
qt_key=$( { echo "qt $(version qt6-base-dev) gcc $(version g++-mingw-w64-x86-64-posix)"
            cat cmake/mingw-w64-x86_64.cmake cmake/windows/qt/configure.sh; } |
          sha256sum | cut -c1-16)
qt=$cache/qt-$qt_key
build_qt() {
  local work=$cache/work-qt-$qt_key start=$SECONDS
  unfetched "$work"
  local log=$work/build.log
  if ! { cmake/windows/qt/configure.sh "$(echo "$work"/src/qt6-base-*/)" "$work/build" "$qt" \
           "$root/cmake/mingw-w64-x86_64.cmake" &&
         cmake --build "$work/build" -j "$jobs" && cmake --install "$work/build"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "windows: building Qt failed; the whole log is $log" >&2
    exit 1
  fi
  touch "$qt/.complete"
  echo "windows: Qt built in $((SECONDS - start)) s, $(du -sh "$qt" | cut -f1) installed"
  rm -rf "$work"
}

# Every source first: a build in the background (scripts/test.sh) then needs apt no more.
# libssh2 of the source the installed library was built from: its newest source may be missing
# from the mirror.
[ -e "$deps/.complete" ] || fetch "$cache/work-$key" libcrypto++ curl libdeflate mbedtls \
  "libssh2=$(dpkg-query -W -f='${source:Version}' libssh2-1)"
[ -e "$sodium/.complete" ] || fetch "$cache/work-sodium-$sodium_key" libsodium
[ -e "$qt/.complete" ] || fetch "$cache/work-qt-$qt_key" qt6-base
sources_off
[ "${1:-}" = "--fetch" ] && exit 0

cached "the libraries" "$deps" deps build_deps
cached "libsodium" "$sodium" sodium build_sodium
cached "Qt (about 20 minutes of two cores)" "$qt" qt build_qt
export NESTORVAULT_WINDOWS_DEPS=$deps NESTORVAULT_WINDOWS_SODIUM=$sodium NESTORVAULT_WINDOWS_QT=$qt
[ "${1:-}" = "--deps" ] && exit 0

# A build configured with the libraries of another recipe finds the new ones from scratch.
fresh=()
configured=$root/build/windows/CMakeCache.txt
if [ -f "$configured" ] && ! { grep -q "$deps/" "$configured" && grep -q "$qt/" "$configured" &&
                                grep -q "$sodium/" "$configured"; }; then
  fresh=(--fresh)
fi
cmake --preset windows "${fresh[@]}" >/dev/null
[ "${1:-}" = "--configure" ] && exit 0
cmake --build --preset windows -j "$jobs"
# The tests start the Wine server of the build's own prefix (the fixture Wine.ServerStarted); it
# is ended afterwards, however the tests went.
# Every run starts from a known state: no Wine server of an earlier run (one that was killed, or
# is still ending), and a prefix made anew by this run's first test, so nothing an earlier run
# left in it (a half-made prefix, programs still registered) can hold a test up.
prefix=$root/build/windows/wine
stop_wine() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
}
stop_wine
rm -rf "$prefix" && mkdir -p "$prefix"
trap stop_wine EXIT
ctest --preset windows -j "$jobs"
