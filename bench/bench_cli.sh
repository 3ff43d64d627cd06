# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks that time nestorvault-cli, from the repository's root.
# need_tools TOOL...: stops with a message when one is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
  done
}
# bench_cli: the program to time, $NESTORVAULT_CLI (another build's, for a before and after) or
# this tree's release build, built first.
bench_cli() {
  if [ -n "${NESTORVAULT_CLI:-}" ]; then
    realpath "$NESTORVAULT_CLI"
  else
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target nestorvault-cli >/dev/null
    realpath build/default/cli/nestorvault-cli
  fi
}
