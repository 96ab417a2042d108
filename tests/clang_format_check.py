#!/usr/bin/env python3
"""Every C and C++ file of the source tree is laid out as .clang-format says.

    clang_format_check.py SOURCE_DIR CLANG_FORMAT

Names each file that drifts (clang-format -i mends it) and exits 1; exits 0
when none does."""
import os
import subprocess
import sys

FOLDERS = ("src", "tests", "bench", "tools", "fuzz")
SUFFIXES = (".c", ".cpp", ".h")


def sources(root):
    for folder in FOLDERS:
        for top, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(SUFFIXES):
                    yield os.path.join(top, name)


def main():
    root, clang_format = sys.argv[1], sys.argv[2]
    files = sorted(sources(root))
    if not files:
        print("no sources under", root)
        return 1
    drifted = []
    for i in range(0, len(files), 50):
        batch = files[i:i + 50]
        done = subprocess.run([clang_format, "--dry-run", "--Werror", *batch], cwd=root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            drifted += [f for f in batch if os.path.abspath(f) + ":" in done.stderr or f + ":" in done.stderr]
            if not drifted:
                print(done.stderr)
                return 1
    for f in drifted:
        print("not laid out as .clang-format says (clang-format -i %s)" % os.path.relpath(f, root))
    return 1 if drifted else 0


if __name__ == "__main__":
    sys.exit(main())
