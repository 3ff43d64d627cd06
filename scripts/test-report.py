#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a CTest run took and left out, from the JUnit file that `ctest --output-junit FILE`
wrote: the slowest tests, then every skipped test with the one line that says why. Fails when a
skip gives no reason.

    test-report.py FILE
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

SLOWEST = 20


def reason(output):
    """The reason a test gave: GoogleTest's line after "file:line: Skipped", or a line of our
    scripts that begins with "skipped:"."""
    lines = (output or "").splitlines()
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line) and i + 1 < len(lines):
            text = lines[i + 1].strip()
            if text and not text.startswith("[  SKIPPED ]"):
                return text
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return ""


def name_of(case):
    """The test's name without the parameter value GoogleTest prints after it."""
    return case.get("name").split("  # GetParam()")[0]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    cases = list(ElementTree.parse(argv[1]).getroot().iter("testcase"))
    slowest = sorted(cases, key=lambda c: float(c.get("time") or 0), reverse=True)[:SLOWEST]
    print("slowest %d tests:" % len(slowest))
    for case in slowest:
        print("  %7.2f s  %s" % (float(case.get("time") or 0), name_of(case)))
    missing = 0
    count = 0
    for case in cases:
        if case.get("status") not in ("notrun", "skipped") and case.find("skipped") is None:
            continue
        count += 1
        why = reason(case.findtext("system-out"))
        if not why:
            missing += 1
            why = "(no reason given)"
        print("skipped %s: %s" % (name_of(case), why))
    print("%d tests skipped" % count)
    if missing:
        print("%d skipped tests do not say why" % missing, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
