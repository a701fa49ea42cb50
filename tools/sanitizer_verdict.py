#!/usr/bin/env python3
"""Judges the sanitizer reports of a test run.

The sanitized pass writes every report to files instead of failing the
process that wrote it, because at exit LeakSanitizer also reports what the
interpreter never frees, and what that looks like depends on how the
interpreter was built (symbols or none, libpython shared or linked in).
Here a leak counts only when a frame of its stack lies in one of the given
directories (where the sanitized module is installed); any other sanitizer
error counts always.

usage: sanitizer_verdict.py REPORT_DIR OUR_DIR...
Frames must carry their object's path in braces ({%m} in stack_trace_format).
"""

import pathlib
import re
import sys

LEAK_HEAD = re.compile(r"^(Direct|Indirect) leak of ")
FRAME_OBJECT = re.compile(r"^\s*#\d+ .*\{([^{}]*)\}\s*$")
# A leak check that died on its way proves nothing, so it counts like an error.
ERROR_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: UndefinedBehaviorSanitizer",
               "LeakSanitizer has encountered a fatal error")


def leak_blocks(lines):
    block = None
    for line in lines:
        if LEAK_HEAD.match(line):
            block = [line]
        elif block is not None:
            if line.strip():
                block.append(line)
            else:
                yield block
                block = None
    if block:
        yield block


def passes_through(block, our_dirs):
    for line in block:
        match = FRAME_OBJECT.match(line)
        if match and any(match.group(1).startswith(d) for d in our_dirs):
            return True
    return False


def judge(report_dir, our_dirs):
    """Returns (texts to show, number of leaks set aside)."""
    failures, ignored = [], 0
    for path in sorted(pathlib.Path(report_dir).iterdir()):
        text = path.read_text(errors="replace")
        if any(mark in text for mark in ERROR_MARKS):
            failures.append(f"{path.name}:\n{text}")
            continue
        for block in leak_blocks(text.splitlines()):
            if passes_through(block, our_dirs):
                failures.append(f"{path.name}:\n" + "\n".join(block))
            else:
                ignored += 1
    return failures, ignored


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    our_dirs = [str(pathlib.Path(d).resolve()) + "/" for d in argv[2:]]
    failures, ignored = judge(argv[1], our_dirs)
    for text in failures:
        print(text, file=sys.stderr)
    print(f"sanitizer reports: {len(failures)} against mivora, "
          f"{ignored} leaks of the interpreter and other programs set aside")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
