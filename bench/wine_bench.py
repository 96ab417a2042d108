#!/usr/bin/env python3
"""huewave.exe under Wine: frames a second, CPU, start to first frame.

    bench/wine_bench.py BUILD/huewave.exe [SECONDS]

In a Wine prefix and an Xvfb (1024x768, openbox) of its own. Frames are
counted from the screen itself: the palette turns two places a frame, 96
frames a turn, so the colors of a few pixels of known index tell which
frame is shown; screenshots a quarter of a second apart (under 48 frames)
unwrap into a count. CPU is measured over another stretch with no
screenshots: huewave.exe, the wineserver and the X server, each in % of a
core. The first frame is the first screenshot that shows the picture in
the ramp's colors, the picture file already there.
"""

import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from proc_cpu import cpu_seconds  # noqa: E402
from wine_e2e import Run, Sampler, Wine, read  # noqa: E402
from window_e2e import XServer  # noqa: E402

SIZE = (1024, 768)
PACES = ("-F", "-M", "-S")
SAMPLE_S = 0.25


def wineserver_pids(prefix):
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            continue
    return pids


def frames_per_second(sampler, seconds):
    frames, last, t0, t = 0, sampler.phase(), time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < seconds:
        time.sleep(SAMPLE_S)
        p = sampler.phase()
        if p is not None and last is not None:
            frames += (p - last) % 96
            t = time.monotonic()
        last = p
    return frames / (t - t0)


def first_frame_ms(wine, exe, folder, sampler, runs=5):
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        run = Run(wine, exe, folder)
        try:
            while sampler.phase() is None:
                run.check_running()
            times.append((time.monotonic() - t0) * 1e3)
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
    return statistics.median(times)


def pace_fps(wine, exe, folder, sampler, option, seconds):
    """Frames a second with a pace option, the picture file there."""
    run = Run(wine, exe, folder, [option], fixed_clock=False)
    try:
        run.wait_for_window()
        time.sleep(1.0)
        fps = frames_per_second(sampler, seconds)
        run.key("space")
        run.wait_for_exit()
    finally:
        run.stop()
    return fps


def measure(exe, seconds=10.0):
    with tempfile.TemporaryDirectory(prefix="huewave-wine-bench-") as home:
        x = XServer(home, "%dx%d" % SIZE, window_manager=True)
        wine = None
        try:
            wine = Wine(home, x)
            folder = os.path.join(home, "run")
            run = Run(wine, exe, folder, fixed_clock=False)
            try:
                path = os.path.join(folder, "HUEWAVE.DTA")
                run.wait_for_file(path)
                run.wait_for_window()
                sampler = Sampler(x, read(path))
                time.sleep(1.0)
                pids = {"exe": [run.proc.pid], "wineserver": wineserver_pids(wine.env["WINEPREFIX"]),
                        "x": [x.procs[0].pid]}
                before = {k: sum(cpu_seconds(p) for p in v) for k, v in pids.items()}
                t = time.monotonic()
                time.sleep(seconds)
                elapsed = time.monotonic() - t
                cpu = {k: 100 * (sum(cpu_seconds(p) for p in v) - before[k]) / elapsed for k, v in pids.items()}
                fps = frames_per_second(sampler, seconds / 2)
                run.key("space")
                run.wait_for_exit()
            finally:
                run.stop()
            first = first_frame_ms(wine, exe, folder, sampler)
            paces = {option: pace_fps(wine, exe, folder, sampler, option, seconds / 2) for option in PACES}
            return {"fps": fps, "cpu": cpu, "first_ms": first, "boot_s": wine.boot_seconds,
                    "size": os.path.getsize(exe), "paces": paces}
        finally:
            if wine:
                wine.close()
            x.close()


def main():
    exe = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    r = measure(exe, seconds)
    print("huewave.exe under Wine, 1024x768: %.1f frames/s; CPU %% of a core: exe %.1f, wineserver %.1f, X %.1f"
          % (r["fps"], r["cpu"]["exe"], r["cpu"]["wineserver"], r["cpu"]["x"]))
    print("with " + ", ".join("%s %.1f" % (o, f) for o, f in r["paces"].items()) + " frames/s")
    print("first frame, picture file present: %.0f ms; wineboot %.1f s; %d bytes"
          % (r["first_ms"], r["boot_s"], r["size"]))


if __name__ == "__main__":
    main()
