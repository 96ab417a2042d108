#!/usr/bin/env python3
"""What a shell would read from its terminal now: standard input, raw and
unechoed, read for a second, written to the file named (and then done.txt
beside it)."""
import os
import select
import sys
import termios
import time
import tty

modes = termios.tcgetattr(0)
tty.setraw(0, termios.TCSANOW)
got = b""
try:
    end = time.monotonic() + 1.0
    while time.monotonic() < end:
        if select.select([0], [], [], max(0.0, end - time.monotonic()))[0]:
            got += os.read(0, 4096)
finally:
    termios.tcsetattr(0, termios.TCSANOW, modes)
with open(sys.argv[1], "wb") as f:
    f.write(got)
with open(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "done.txt"), "w") as f:
    f.write("done\n")
