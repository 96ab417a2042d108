#!/usr/bin/env python3
"""CPU of huewave-term and of its terminal at the default pace (at most 30
frames a second), drawing sixel in xterm, kitty graphics in kitty, and half
blocks in plain xterm, each 100x40 cells under its own Xvfb.

    bench/term_pixels_cpu.py BUILD [SECONDS]

Prints one line per terminal: write calls a second (about one a frame),
bytes a second, and CPU of one core for huewave-term and for the terminal.
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import pixels_e2e  # noqa: E402
from proc_cpu import cpu_seconds  # noqa: E402
from term_fps import io_counts  # noqa: E402

CASES = [("xterm-sixel", "sixel in xterm"), ("kitty", "kitty graphics in kitty"),
         ("xterm-blocks", "half blocks in xterm")]


def measure(build, case, seconds):
    program = os.path.join(build, "huewave-term")
    export = os.path.join(build, "tools", "export", "huewave-export")
    home = tempfile.mkdtemp(prefix="huewave-bench-")
    session = pixels_e2e.Session(program, export, case, home, options="")
    try:
        pid_file = os.path.join(session.workdir, "pid.txt")
        pixels_e2e.wait_for("huewave-term", lambda: os.path.exists(pid_file) and os.path.getsize(pid_file))
        with open(pid_file) as f:
            pid = int(f.read())
        time.sleep(2.0)
        term = session.terminal.pid
        start = time.monotonic(), cpu_seconds(pid), cpu_seconds(term), io_counts(pid)
        time.sleep(seconds)
        end = time.monotonic(), cpu_seconds(pid), cpu_seconds(term), io_counts(pid)
        elapsed = end[0] - start[0]
        return {"writes": (end[3][0] - start[3][0]) / elapsed,
                "bytes": (end[3][1] - start[3][1]) / elapsed,
                "cpu": 100 * (end[1] - start[1]) / elapsed,
                "term_cpu": 100 * (end[2] - start[2]) / elapsed}
    finally:
        session.close()
        shutil.rmtree(home, ignore_errors=True)


def available(case):
    return all(shutil.which(t) for t in ("Xvfb", pixels_e2e.TERMINALS[case][0]))


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(argv[2]) if len(argv) == 3 else 10.0
    for case, label in CASES:
        if not available(case):
            print("%-26s not installed" % label)
            continue
        m = measure(os.path.abspath(argv[1]), case, seconds)
        print("%-26s %5.1f writes/s  %6.2f MB/s  huewave-term %5.1f %% CPU  terminal %5.1f %% CPU"
              % (label, m["writes"], m["bytes"] / 1e6, m["cpu"], m["term_cpu"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
