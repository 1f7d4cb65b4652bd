#!/usr/bin/env python3
"""Picks the Windows leg's tests that wine failed around, from ctest's JUnit file and its log.

Under a loaded machine wine now and then fails to start a program at all (the test fails without
a line of output; a started test program always prints one), and now and then kills one as it
exits, after the program said every test passed: wineserver sends SIGKILL to a process still
there a second after its last thread ended. Those tests, and only those, may run once more.

The JUnit file writes every unfinished test alike (status "fail", an empty message), whether
ctest stopped it at its time-out, a signal ended it or it exited with an error; only ctest's log
names how each ended ("The following tests FAILED:", "  12 - name (Subprocess killed)"). So a
test whose output ends in gtest's passed summary runs again only when the log says SIGKILL ended
it; a time-out, another signal or an exit code (a crash of the program's own exit path under
wine exits with the exception's code) fails the leg. A crash of wine's own exit path that ends in
SIGKILL looks the same, so at most MAX_RERUNS tests of a run get that second chance: more, and
the leg fails.

Usage: windows-reruns.py RESULTS.xml CTEST.log
Prints the ctest -R expression of the tests to run again (stdout) and names each (stderr);
exits 1 when the leg fails instead.
"""
import re
import sys
import xml.etree.ElementTree as ET

MAX_RERUNS = 3
WINE_KILL = "Subprocess killed"  # ctest's name for SIGKILL
TIME_OUT = "Timeout"


def passed_then_died(out):
    # gtest's summary ends "[  PASSED  ] N tests.", then the tests that skipped themselves, if any.
    lines = out.strip().splitlines()
    while lines and lines[-1].startswith("[  SKIPPED ]"):
        lines.pop()
    return bool(lines) and lines[-1].startswith("[  PASSED  ]") and "[  FAILED  ]" not in out


def endings(log):
    """How each failed test ended, by name, from ctest's closing list of failed tests."""
    found = {}
    listing = False
    for line in log.splitlines():
        if line.startswith("The following tests FAILED:"):
            listing = True
        elif listing:
            m = re.match(r"\s*\d+ - (.+) \(([^()]*)\)$", line)
            if not m:
                listing = False
            else:
                found[m.group(1)] = m.group(2)
    return found


def main(results, log):
    with open(log, encoding="utf-8", errors="replace") as f:
        ended = endings(f.read())
    # A test that skipped itself (wine lacks what it needs) is "notrun" with a <skipped> child.
    failed = [t for t in ET.parse(results).getroot().iter("testcase")
              if t.get("status") not in ("run", "disabled")
              and not (t.get("status") == "notrun" and t.find("skipped") is not None)]
    again = []
    for t in failed:
        name = t.get("name")
        out = t.findtext("system-out") or ""
        how = ended.get(name)
        if t.get("status") != "fail" or how is None or how == TIME_OUT:
            print(f"test-windows: did not finish: {name} ({how or 'not in the log'})",
                  file=sys.stderr)
            return 1
        if not out.strip():
            again.append((t, "wine did not start"))
        elif how == WINE_KILL and passed_then_died(out):
            again.append((t, "wine killed it as it exited, after every test passed"))
        else:
            print(f"test-windows: failed: {name} ({how})", file=sys.stderr)
            return 1
    if not again:
        return 1
    if len(again) > MAX_RERUNS:
        for t, why in again:
            print(f"test-windows: {why}: {t.get('name')}", file=sys.stderr)
        print(f"test-windows: {len(again)} tests failed so, more than the {MAX_RERUNS} run once more;"
              " failing the leg", file=sys.stderr)
        return 1
    print("|".join("^" + re.sub(r"[^A-Za-z0-9_]", ".", t.get("name")) + "$" for t, _ in again))
    for t, why in again:
        print(f"test-windows: {why}: {t.get('name')}; running it once more", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
