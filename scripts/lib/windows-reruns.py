#!/usr/bin/env python3
"""Picks the Windows leg's tests that wine failed around, from ctest's JUnit file.

Under a loaded machine wine now and then fails to start a program at all (the test fails without
a line of output; a started test program always prints one), and now and then kills one by a
signal as it exits, after the program said every test passed. Those tests, and only those, may
run once more. A crash in the program's own exit path looks the same as wine's, so at most
MAX_RERUNS tests of a run get that second chance: more, and the leg fails.

Prints the ctest -R expression of the tests to run again (stdout) and names each (stderr);
exits 1 when the leg fails instead.
"""
import re
import sys
import xml.etree.ElementTree as ET

MAX_RERUNS = 3


def passed_then_died(out):
    # gtest's summary ends "[  PASSED  ] N tests.", then the tests that skipped themselves, if any.
    lines = out.strip().splitlines()
    while lines and lines[-1].startswith("[  SKIPPED ]"):
        lines.pop()
    return bool(lines) and lines[-1].startswith("[  PASSED  ]") and "[  FAILED  ]" not in out


def main(results):
    # A test that skipped itself (wine lacks what it needs) is "notrun" with a <skipped> child.
    failed = [t for t in ET.parse(results).getroot().iter("testcase")
              if t.get("status") not in ("run", "disabled")
              and not (t.get("status") == "notrun" and t.find("skipped") is not None)]
    again = []
    for t in failed:
        out = t.findtext("system-out") or ""
        if t.get("status") != "fail":
            print(f"test-windows: did not finish: {t.get('name')}", file=sys.stderr)
            return 1
        if not out.strip():
            again.append((t, "wine did not start"))
        elif passed_then_died(out):
            again.append((t, "wine killed it as it exited, after every test passed"))
        else:
            print(f"test-windows: failed: {t.get('name')}", file=sys.stderr)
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
    sys.exit(main(sys.argv[1]))
