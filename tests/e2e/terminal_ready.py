#!/usr/bin/env python3
"""Waits, inside a terminal just started, until the terminal answers.

    terminal_ready.py [SECONDS]

Asks the terminal on standard output for its primary device attributes
(DA1, which every terminal answers) and reads standard input, raw, up to
the answer's end: from then on the terminal reads what it is sent, so a
program started next is answered at once. Exits 1 if no answer came within
SECONDS (default 60)."""

import os
import re
import select
import sys
import termios
import time
import tty


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        os.write(1, b"\x1b[c")
        deadline = time.monotonic() + seconds
        answer = b""
        while not re.search(rb"\x1b\[\?[0-9;]*c", answer):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([0], [], [], left)[0]:
                return 1
            answer += os.read(0, 1)
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    return 0


if __name__ == "__main__":
    sys.exit(main())
