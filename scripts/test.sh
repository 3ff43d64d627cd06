#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds, runs the fuzz targets for
# a short while, then every test in both builds, builds and checks the Debian package (as root it
# installs and removes it too), and last the Windows build and its tests under Wine. The Windows
# libraries and Qt, long on a machine's first run, build in the background meanwhile. Each step's
# wall time, the slowest tests and every skipped test with its reason are printed on the way.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
times=()
# step NAME COMMAND...: runs the command and notes its wall time.
step() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%6d s  %s' $((SECONDS - start)) "$name")")
}
# Every test of one build, with a hung test ended after 5 minutes, then its report.
run_tests() {
  ctest --preset "$1" -j "$jobs" --timeout 300 --output-junit "junit.xml"
  python3 scripts/test-report.py "build/$1/junit.xml"
}

step "install packages" bash -c 'scripts/install-deps.sh && scripts/windows.sh --fetch'
# The Windows libraries and Qt build at the lowest priority on what the Linux steps leave idle
# (linking, fuzzing on one core, tests waiting on servers); their sources are fetched already, so
# they need apt no more while the package step uses it.
mkdir -p build
windows_log=build/windows-deps.log
windows_start=$SECONDS
# A process group of its own, to be ended as a whole; not a session of its own, which would
# put it in a scheduling group of its own where its priority counts for nothing.
set -m
nice -n 19 scripts/windows.sh --deps >"$windows_log" 2>&1 &
windows_deps=$!
set +m
trap 'kill -- -$windows_deps 2>/dev/null || true' EXIT
windows_libraries() {
  local rc=0
  wait "$windows_deps" || rc=$?
  trap - EXIT
  cat "$windows_log"
  times+=("$(printf '%6d s  %s' $((SECONDS - windows_start)) \
             "Windows libraries (in the background, from the start)")")
  [ "$rc" -eq 0 ] || { echo "the Windows libraries failed to build" >&2; return "$rc"; }
}
step "configure and build (release)" \
  bash -c 'cmake --preset default >/dev/null && cmake --build --preset default -j '"$jobs"
step "configure and build (sanitizers)" \
  bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan -j '"$jobs"
step "fuzz targets" scripts/fuzz.sh 60
step "tests (release)" run_tests default
step "tests (sanitizers)" run_tests asan
step "package" scripts/package-test.sh build/default
step "waiting for the Windows libraries" windows_libraries
step "Windows build and tests" scripts/windows.sh

echo "== where the time went"
printf '%s\n' "${times[@]}"
echo "$SECONDS s  in all"
