#!/usr/bin/env python3
"""Writes one Markdown fuzzer seed per example of the Markdown suites.

    scripts/gen/markdown_fuzz_seeds.py OUT_DIR

Each seed is two option bytes (all extensions on) followed by the example's Markdown, read from
tests/fixtures/commonmark in the CommonMark example layout ("→" stands for a tab). Standard library only.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FENCE = "`" * 32


def examples(path):
    state, current = None, []
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if state is None and line.startswith(FENCE + " example"):
                state, current = "md", []
            elif state == "md":
                if line == ".":
                    yield "".join(current).replace("\u2192", "\t")
                    state = "html"
                else:
                    current.append(line + "\n")
            elif state == "html" and line == FENCE:
                state = None


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    base = os.path.join(ROOT, "tests/fixtures/commonmark")
    n = 0
    for folder, _, files in os.walk(base):
        for name in sorted(files):
            if not name.endswith(".txt"):
                continue
            for md in examples(os.path.join(folder, name)):
                with open(os.path.join(out, "seed-%04d" % n), "wb") as f:
                    f.write(b"\xff\xff" + md.encode("utf-8"))
                n += 1


if __name__ == "__main__":
    main()
