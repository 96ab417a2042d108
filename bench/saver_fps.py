#!/usr/bin/env python3
"""Frames per second and CPU of huewave-saver beside huewave's window.

    bench/saver_fps.py BUILD [SECONDS]

On one Xvfb desktop (a window manager running, as on any desktop), in
turns: huewave-saver --root, drawing on the whole screen as XScreenSaver's
window, and huewave's full-screen window, each for SECONDS (10) in two
halves, so that both meet the same machine. Frames are counted as they go
to the X server (present_log.c preloaded); the CPU is the program's and the
X server's.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from window_e2e import XServer, Huewave, build_present_log, log_presents, presents, stop, wait_for  # noqa: E402
from proc_cpu import cpu_seconds  # noqa: E402

REFRESH_MS = 1000 / 70


def measure_run(proc, x, log, seconds):
    """Frames, drops and CPU of proc (and the X server) over seconds, once
    it has shown frames for a second."""
    wait_for("frames", lambda: len(presents(log)) > 3)
    time.sleep(1.0)
    server = x.procs[0].pid
    t0, cpu0, xcpu0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(proc.pid), cpu_seconds(server)
    time.sleep(seconds)
    t1, cpu1, xcpu1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(proc.pid), cpu_seconds(server)
    times = [a for _, a, _ in presents(log) if t0 <= a <= t1]
    gaps = [(b - a) / 1e6 for a, b in zip(times, times[1:])]
    elapsed = (t1 - t0) / 1e9
    return {
        "frames": len(gaps), "span": (times[-1] - times[0]) / 1e9 if len(times) > 1 else 0.0,
        "drops": sum(1 for g in gaps if g > 1.5 * REFRESH_MS),
        "cpu": cpu1 - cpu0, "xcpu": xcpu1 - xcpu0, "elapsed": elapsed,
    }


def saver_run(saver, x, shim, log, seconds):
    env = dict(x.env)
    log_presents(env, shim, log)
    env.pop("XSCREENSAVER_WINDOW", None)
    proc = subprocess.Popen([saver, "--root"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        result = measure_run(proc, x, log, seconds)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        return result
    finally:
        stop(proc)


def window_run(binary, x, shim, log, home, seconds):
    saved = dict(x.env)
    log_presents(x.env, shim, log)
    run = Huewave(binary, x, home)
    try:
        run.wait_for_animation(x)
        result = measure_run(run.proc, x, log, seconds)
        x.key("space")
        run.wait_for_exit()
        return result
    finally:
        run.stop()
        x.env.clear()
        x.env.update(saved)


def summed(results):
    total = {k: sum(r[k] for r in results) for k in results[0]}
    return {
        "fps": total["frames"] / total["span"] if total["span"] else 0.0,
        "drops": total["drops"],
        "cpu": 100 * total["cpu"] / total["elapsed"],
        "xcpu": 100 * total["xcpu"] / total["elapsed"],
    }


def measure(build, seconds, size="1920x1080"):
    """(saver, window): frames/s, drops, CPU % of a core, X server %."""
    saver, binary = os.path.join(build, "huewave-saver"), os.path.join(build, "huewave")
    with tempfile.TemporaryDirectory(prefix="huewave-bench-") as home:
        window_shim, saver_shim = build_present_log(home), build_present_log(home, x_puts=True)
        x = XServer(home, size, window_manager=True)
        try:
            saver_results, window_results = [], []
            for turn in range(2):
                for name in ("saver", "window"):
                    log = os.path.join(home, "%s%d.bin" % (name, turn))
                    if name == "saver":
                        saver_results.append(saver_run(saver, x, saver_shim, log, seconds / 2))
                    else:
                        window_results.append(window_run(binary, x, window_shim, log, home, seconds / 2))
        finally:
            x.close()
    return summed(saver_results), summed(window_results)


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    saver, window = measure(build, seconds)
    print("1920x1080 under Xvfb, %.0f s each, in turns" % seconds)
    for name, r in (("huewave-saver --root", saver), ("huewave window", window)):
        print("%-22s %6.2f frames/s, %d drops, %5.1f %% of a core, X server %5.1f %%" % (
            name, r["fps"], r["drops"], r["cpu"], r["xcpu"]))
    print("saver / window CPU: %.2fx" % (saver["cpu"] / window["cpu"]))


if __name__ == "__main__":
    main()
