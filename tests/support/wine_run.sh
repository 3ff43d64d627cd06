#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows test program under Wine with its output through a file, and gives it to CTest
# once the program has ended. A process that Wine starts on the program's behalf the first time
# it is needed (the desktop window's explorer.exe, a console host) outlives the program and keeps
# the output it inherited open: on CTest's own pipe, CTest would wait for it until its time-out.
output=$(mktemp "${TMPDIR:-/tmp}/nvwine.XXXXXX") || exit 1
wine "$@" >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit "$status"
