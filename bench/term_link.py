#!/usr/bin/env python3
"""huewave-term over a link: frames a second, the share of the link they
use, and the time from a key to the terminal given back, for sixel, kitty
and half blocks (24-bit) at 80x24, against the terminal the tests play
(tests/e2e/fake_terminal.py): 256 kbit/s with 200 ms of delay each way,
1 Mbit/s with 50 ms, 10 and 100 Mbit/s with 50 ms and none, a 2 MB
buffer.

    bench/term_link.py BUILD [SECONDS]

Beside each: the frames a second the link itself could carry of frames
the size sent, and the bound a key keeps. The key is typed as a frame
begins to arrive, the longest it can wait.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import link_e2e  # noqa: E402

LINKS = ((0.256, 0.2), (1, 0.05), (10, 0.05), (100, 0.0))  # Mbit/s, seconds of delay each way
CASES = [(label, profile, colorterm, bound) for label, (profile, colorterm, bound) in
         (("sixel", link_e2e.MODES["sixel"]), ("kitty", link_e2e.MODES["kitty"]),
          ("half blocks", link_e2e.MODES["blocks"]))]


def measure(build, profile, colorterm, mbit, delay, seconds):
    setup = link_e2e.Setup(os.path.join(build, "huewave-term"),
                           os.path.join(build, "tools", "export", "huewave-export"))
    try:
        rate = mbit * link_e2e.MBIT
        s = link_e2e.over_link(setup, profile, rate, seconds, link_e2e.environment(colorterm), delay)
        per_frame = s.use * rate / max(s.fps, 1e-9)
        return {"fps": s.fps, "use": s.use, "restore": s.took, "bytes": per_frame,
                "carried": rate / max(per_frame, 1.0)}
    finally:
        setup.close()


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(argv[2]) if len(argv) == 3 else 4.0
    for label, profile, colorterm, bound in CASES:
        for mbit, delay in LINKS:
            r = measure(os.path.abspath(argv[1]), profile, colorterm, mbit, delay, seconds)
            print("%-12s %7.3f Mbit/s %3d ms  %5.1f frames/s (link carries %5.1f of %4.0f kB), %3.0f %% of the link;"
                  "  key to restore %.2f s (bound %.1f s)" % (label, mbit, delay * 1000, r["fps"], r["carried"],
                                                           r["bytes"] / 1e3, 100 * r["use"], r["restore"], bound))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
