#!/usr/bin/env python3
"""huewave-term over a link: frames a second and the time from a key to the
terminal given back, at 1, 10 and 100 Mbit/s with a 2 MB buffer, for
sixel, kitty and half blocks (24-bit) at 80x24, against the terminal the
tests play (tests/e2e/fake_terminal.py).

    bench/term_link.py BUILD [SECONDS]

Beside each: the frames a second the link itself could carry of frames
that size (its rate over the bytes a frame), and the bound a key keeps.
The key is pressed as a frame begins to arrive, the longest it can wait.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import link_e2e  # noqa: E402

RATES = (1, 10, 100)
CASES = [("sixel", "xterm-sixel", None, 2.5), ("kitty", "kitty", None, 1.0),
         ("half blocks", "xterm", "truecolor", 1.0)]


def measure(build, profile, colorterm, mbit, seconds):
    setup = link_e2e.Setup(os.path.join(build, "huewave-term"),
                           os.path.join(build, "tools", "export", "huewave-export"))
    try:
        with setup.session(profile=profile, rate=mbit * link_e2e.MBIT,
                           env=link_e2e.environment(colorterm)) as s:
            s.pump_until("frames", lambda: s.frames() >= 2, 60)
            s.pump(1.0)
            frames, arrived, start = s.frames(), s.arrived, time.monotonic()
            s.pump(seconds)
            elapsed = time.monotonic() - start
            fps = (s.frames() - frames) / elapsed
            per_frame = (s.arrived - arrived) / max(s.frames() - frames, 1)
            frames = s.frames()  # the key as a frame begins to arrive: the longest wait
            s.pump_until("a frame", lambda: s.frames() > frames, 30)
            s.send(b"q")
            sent = s.outgoing[-1][0]
            s.pump_until("the terminal given back", lambda: s.marks["restore"], 60, even_after_exit=True)
            took = s.marks["restore"][0] - sent
            s.wait_exit(10)
            return {"fps": fps, "bytes": per_frame, "restore": took,
                    "carried": mbit * link_e2e.MBIT / per_frame}
    finally:
        setup.close()


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(argv[2]) if len(argv) == 3 else 4.0
    for label, profile, colorterm, bound in CASES:
        for mbit in RATES:
            r = measure(os.path.abspath(argv[1]), profile, colorterm, mbit, seconds)
            print("%-12s %3d Mbit/s  %5.1f frames/s (link carries %5.1f of %4.0f kB)  key to restore %.2f s"
                  " (bound %.1f s)" % (label, mbit, r["fps"], r["carried"], r["bytes"] / 1e3, r["restore"], bound))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
