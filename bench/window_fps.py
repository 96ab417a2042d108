#!/usr/bin/env python3
"""Frames per second and CPU of huewave's window while it animates.

    bench/window_fps.py BUILD/huewave [SECONDS]

Under its own Xvfb at 1024x768 (full screen), for the default pace and -F,
-M and -S: counts the presents (an SDL_RenderPresent shim, preloaded),
their spacing, and the CPU time huewave and the X server used, over
SECONDS (10) of animation each. The display refreshes at 70 Hz: a frame
interval above 1.5 refreshes beyond the one the pace asks for is a drop.
"""

import contextlib
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from window_e2e import XServer, Huewave, wait_for  # noqa: E402
from proc_cpu import cpu_seconds  # noqa: E402

REFRESH_MS = 1000 / 70


def build_shim(directory):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "present_log.c")
    shim = os.path.join(directory, "present_log.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    return shim


@contextlib.contextmanager
def logged_run(binary, x, shim, log, directory, args=()):
    """huewave with its presents logged; on leaving, a key ends it."""
    x.env.update(LD_PRELOAD=shim, HUEWAVE_PRESENT_LOG=log)
    run = Huewave(binary, x, directory, list(args))
    try:
        yield run
        x.key("space")
        run.wait_for_exit()
    finally:
        run.stop()
        del x.env["LD_PRELOAD"]


def presents(log):
    """(start, end) of every logged present, in ns of the steady clock."""
    with open(log, "rb") as f:
        return list(struct.iter_unpack("qq", f.read()))


def measure(binary, x, directory, option, seconds, shim):
    log = os.path.join(directory, "presents%s.bin" % option)
    with logged_run(binary, x, shim, log, directory, [option] if option else []) as run:
        run.wait_for_animation(x)
        time.sleep(1.0)
        server = x.procs[0].pid
        t0, cpu0, xcpu0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(run.proc.pid), cpu_seconds(server)
        time.sleep(seconds)
        t1, cpu1, xcpu1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(run.proc.pid), cpu_seconds(server)
    spans = [(a, b) for (a, b) in presents(log) if t0 <= a <= t1]
    times = [a for a, _ in spans]
    present_ms = statistics.median((b - a) / 1e6 for a, b in spans) if spans else 0.0
    gaps = [(b - a) / 1e6 for a, b in zip(times, times[1:])]
    expected = {"": 1, "-F": 1, "-M": 5, "-S": 11}[option] * REFRESH_MS
    drops = sum(1 for g in gaps if g > expected + 0.5 * REFRESH_MS)
    elapsed = (t1 - t0) / 1e9
    return {
        "option": option or "default",
        "fps": len(gaps) / ((times[-1] - times[0]) / 1e9) if len(times) > 1 else 0.0,
        "median_ms": statistics.median(gaps) if gaps else 0.0,
        "max_ms": max(gaps) if gaps else 0.0,
        "drops": drops,
        "present_ms": present_ms,
        "cpu": 100 * (cpu1 - cpu0) / elapsed,
        "xcpu": 100 * (xcpu1 - xcpu0) / elapsed,
    }


def first_frame_ms(binary, x, directory, shim, runs=7):
    """Start-up to the first frame that shows the picture, the file already
    there: the median over a few runs. The window presents at the mode set
    (black), at the ramp's upload (still black: the picture is loaded
    after it) and then at the first frame of the animation: the third."""
    times = []
    for n in range(runs):
        log = os.path.join(directory, "first%d.bin" % n)
        start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        with logged_run(binary, x, shim, log, directory):
            wait_for("three presents", lambda: os.path.exists(log) and os.path.getsize(log) >= 48)
        times.append((presents(log)[2][1] - start) / 1e6)
    return statistics.median(times)


def measure_all(binary, seconds, options=("", "-F", "-M", "-S")):
    """The figures of every pace, and the start-up with the file there.
    A window manager runs, as on any desktop: without one, SDL waits 100 ms
    for an answer to its full-screen request that never comes."""
    with tempfile.TemporaryDirectory(prefix="huewave-bench-") as home:
        shim = build_shim(home)
        x = XServer(home, "1024x768", window_manager=True)
        try:
            first = Huewave(binary, x, home)  # paints and saves the picture
            first.wait_for_animation(x)
            x.key("space")
            first.wait_for_exit()
            results = [measure(binary, x, home, option, seconds, shim) for option in options]
            return results, first_frame_ms(binary, x, home, shim)
        finally:
            x.close()


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    results, first_ms = measure_all(binary, seconds)
    print("huewave window at 1024x768 under Xvfb, %.0f s each, 70 Hz refresh" % seconds)
    print("%-8s %7s %10s %8s %6s %11s %11s %10s" % (
        "pace", "fps", "median ms", "max ms", "drops", "present ms", "CPU % core", "X server %"))
    for r in results:
        print("%-8s %7.2f %10.2f %8.2f %6d %11.2f %11.1f %10.1f" % (
            r["option"], r["fps"], r["median_ms"], r["max_ms"], r["drops"], r["present_ms"],
            r["cpu"], r["xcpu"]))
    print("first frame, picture file present: %.1f ms" % first_ms)


if __name__ == "__main__":
    main()
