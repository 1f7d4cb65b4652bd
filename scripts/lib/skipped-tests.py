#!/usr/bin/env python3
"""Lists the gtest cases that skipped themselves in a ctest run, from its JUnit file, so that the
end of a test script's output says what did not run.

A group of tests whose cases all passed or skipped is reported skipped by ctest
(cmake/TestGroups.cmake); one where another case failed is reported failed, and its skipped cases
are listed here too. Each case is named with its group and the first line of its reason.

Usage: skipped-tests.py RESULTS.xml PREFIX (PREFIX starts each line, as "test").
"""
import re
import sys
import xml.etree.ElementTree as ET


def skipped_cases(out):
    """(case, reason) for each case in gtest's closing list of skipped ones."""
    lines = out.replace("\r", "").splitlines()
    cases = []
    for i, line in enumerate(lines):
        if re.fullmatch(r"\[  SKIPPED \] \d+ tests?, listed below:", line):
            cases = [l[len("[  SKIPPED ] "):] for l in lines[i + 1:]
                     if l.startswith("[  SKIPPED ] ")]
            break
    found = []
    for case in cases:
        # gtest writes "FILE:LINE: Skipped", the message, then "[  SKIPPED ] CASE (N ms)".
        reason = ""
        end = next((i for i, l in enumerate(lines) if l.startswith(f"[  SKIPPED ] {case} (")), None)
        if end is not None:
            start = next((i for i in range(end, -1, -1) if lines[i].startswith("[ RUN      ] ")), 0)
            said = [l.strip() for l in lines[start + 1:end] if l.strip()]
            at = next((k for k, l in enumerate(said) if l.endswith(": Skipped")), None)
            if at is not None and at + 1 < len(said):
                reason = said[at + 1]
        found.append((case, reason))
    return found


def main(results, prefix):
    rows = []
    for t in ET.parse(results).getroot().iter("testcase"):
        for case, reason in skipped_cases(t.findtext("system-out") or ""):
            rows.append(f"  {case} ({t.get('name')})" + (f": {reason}" if reason else ""))
    if rows:
        print(f"{prefix}: {len(rows)} test case{'s' if len(rows) > 1 else ''} skipped themselves"
              " and did not run:")
        print("\n".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
