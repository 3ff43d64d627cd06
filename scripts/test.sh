#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds, runs the fuzz targets for
# a short while, then every test in both builds, builds and checks the Debian package (as root it
# installs and removes it too), and last the Windows build and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

scripts/fuzz.sh 60

ctest --preset default -j "$jobs"
ctest --preset asan -j "$jobs"
scripts/package-test.sh build/default
scripts/windows.sh
