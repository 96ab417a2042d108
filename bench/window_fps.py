#!/usr/bin/env python3
"""Frames per second, CPU and start-up of huewave's window.

    bench/window_fps.py BUILD/huewave [SECONDS]

On X, under an Xvfb of its own per desktop size (full screen, a window
manager running; Wayland is wayland_bench.py's). For each run asked for:
counts the frames sent to the desktop (present_log.c, preloaded), their
spacing, and the CPU time huewave and the display server used, over
SECONDS (10) of animation each. The display refreshes at 70 Hz: a frame
interval above 1.5 refreshes beyond the one the pace asks for is a drop.
The start, the picture file present, is timed step by step (SDL's video,
the window made, its first show, the first frame) beside the start of the
least SDL program that shows such a window (empty_window.cpp).
"""

import contextlib
import ctypes
import mmap
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from window_e2e import (XServer, Huewave, build_present_log, fit_rect, log_presents,  # noqa: E402
                        logged, presents, wait_for, VIDEO_STARTED, WINDOW_MADE)
from proc_cpu import cpu_seconds  # noqa: E402

REFRESH_MS = 1000 / 70
SIZES = ("1024x768", "1920x1080", "3840x2160")
# The way the window drew before it scaled the picture itself: the bench's
# own build of it, beside huewave.
SDL_STRETCH = "huewave-sdl-stretch"
# The renderer path where OpenGL is a software rasteriser (Xvfb's is).
OPENGL = {"SDL_RENDER_DRIVER": "opengl"}
PATHS = {0: "renderer", 1: "window pixels"}
# The least SDL program that shows such a window, the peer of its start.
EMPTY_WINDOW = "huewave-empty-window"
START_STEPS = ("video", "window", "shown", "frame")


class Run:
    """One measurement: a desktop size, huewave's options, extra environment,
    and the program when it is another build than huewave (beside it)."""

    def __init__(self, size, option="", env=None, label=None, program=None):
        self.size, self.option, self.env = size, option, env or {}
        self.label = label or (option or "default")
        self.program = program


@contextlib.contextmanager
def logged_run(binary, x, shim, log, directory, args=(), env=None):
    """huewave with its frames logged; on leaving, a key ends it."""
    saved = dict(x.env)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(log)  # the shim appends
    log_presents(x.env, shim, log)
    x.env.update(env or {})
    run = Huewave(binary, x, directory, list(args))
    try:
        yield run
        x.key("space")
        run.wait_for_exit()
    finally:
        run.stop()
        x.env.clear()
        x.env.update(saved)


def measure(binary, x, directory, run, seconds, shim):
    log = os.path.join(directory, "presents-%s-%s.bin" % (run.size, run.label))
    args = [run.option] if run.option else []
    if run.program:
        binary = os.path.join(os.path.dirname(binary), run.program)
    with logged_run(binary, x, shim, log, directory, args, run.env) as proc:
        proc.wait_for_animation(x)
        return sampled(run, log, proc.proc.pid, x.procs[0].pid, seconds)


def sampled(run, log, pid, server, seconds):
    """The figures of a run animating now in process pid, its frames logged
    to log, its display server process server, over seconds from now."""
    time.sleep(1.0)
    t0, cpu0, xcpu0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(pid), cpu_seconds(server)
    time.sleep(seconds)
    t1, cpu1, xcpu1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC), cpu_seconds(pid), cpu_seconds(server)
    frames = [(kind, a, b) for (kind, a, b) in presents(log) if t0 <= a <= t1]
    times = [a for _, a, _ in frames]
    present_ms = statistics.median((b - a) / 1e6 for _, a, b in frames) if frames else 0.0
    gaps = [(b - a) / 1e6 for a, b in zip(times, times[1:])]
    expected = {"": 1, "-F": 1, "-M": 5, "-S": 11}[run.option] * REFRESH_MS
    drops = sum(1 for g in gaps if g > expected + 0.5 * REFRESH_MS)
    elapsed = (t1 - t0) / 1e9
    return {
        "size": run.size,
        "label": run.label,
        "path": "/".join(sorted({PATHS[kind] for kind, _, _ in frames})) or "none",
        "fps": len(gaps) / ((times[-1] - times[0]) / 1e9) if len(times) > 1 else 0.0,
        "median_ms": statistics.median(gaps) if gaps else 0.0,
        "max_ms": max(gaps) if gaps else 0.0,
        "drops": drops,
        "present_ms": present_ms,
        "cpu": 100 * (cpu1 - cpu0) / elapsed,
        "xcpu": 100 * (xcpu1 - xcpu0) / elapsed,
    }


def floor_cpu(size, seconds):
    """The floor of a frame drawn by the processor: the CPU, in % of a core,
    that writing the picture's bytes (the 4:3 area of a desktop of size, four
    bytes a pixel) with memset takes at 70 frames a second, paced as the
    window is, in this process."""
    _, _, w, h = fit_rect(*(int(n) for n in size.split("x")))
    area = mmap.mmap(-1, w * h * 4)
    address = ctypes.addressof(ctypes.c_char.from_buffer(area))
    ctypes.memset(address, 0, len(area))  # its pages made once
    start, cpu0 = time.monotonic(), time.thread_time()
    frame = 0
    while time.monotonic() - start < seconds:
        frame += 1
        ctypes.memset(address, frame & 255, len(area))
        time.sleep(max(0.0, start + frame / 70 - time.monotonic()))
    cpu = time.thread_time() - cpu0
    elapsed = time.monotonic() - start
    del address
    area.close()
    return 100 * cpu / elapsed


def start_steps(log, start, shows):
    """ms from start (ns) to each of START_STEPS in log: SDL's video started,
    the window made, its first show, and the shows-th (the first frame)."""
    marks = logged(log)
    ends = [next(e for k, _, e in marks if k == VIDEO_STARTED), next(e for k, _, e in marks if k == WINDOW_MADE)]
    shown = [e for _, _, e in presents(log)]
    return dict(zip(START_STEPS, ((t - start) / 1e6 for t in ends + [shown[0], shown[shows - 1]])))


def median_steps(steps):
    return {step: statistics.median(s[step] for s in steps) for step in START_STEPS}


def first_frames(run, log, runs=7, shows=3):
    """The start timed step by step, the median of runs: run(log) a context
    in which a program starts logging to log, ended on leaving it. huewave
    shows at the mode set (black), at the ramp's upload (still black: the
    picture is loaded after it), then its first frame: the third show. The
    empty window shows once."""
    steps = []
    for _ in range(runs):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(log)
        start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        with run(log):
            wait_for("%d shows" % shows, lambda: len(presents(log)) >= shows)
        steps.append(start_steps(log, start, shows))
    return median_steps(steps)


def measure_all(binary, seconds, runs, start_sizes=("1024x768",)):
    """The figures of every run, desktop by desktop, the memset floor of each
    desktop size (in the same run, its X server idle), and the start with
    the picture file there, huewave's and the empty window's (where built),
    on the desktops of start_sizes: {(size, "huewave" or "empty"): steps}. A
    window manager runs, as on any desktop: without one, SDL waits 100 ms
    for an answer to its full-screen request that never comes."""
    results, floors, starts = [], {}, {}
    programs = peers(binary)
    with tempfile.TemporaryDirectory(prefix="huewave-bench-") as home:
        shim = build_present_log(home)
        log = os.path.join(home, "start.bin")
        for size in dict.fromkeys([r.size for r in runs] + list(start_sizes)):
            x = XServer(home, size, window_manager=True)
            try:
                if not os.path.exists(os.path.join(home, "HUEWAVE.DTA")):
                    first = Huewave(binary, x, home)  # paints and saves the picture
                    try:
                        first.wait_for_animation(x)
                        x.key("space")
                        first.wait_for_exit()
                    finally:
                        first.stop()
                results += [measure(binary, x, home, r, seconds, shim) for r in runs if r.size == size]
                floors[size] = floor_cpu(size, min(seconds, 5.0))
                if size in start_sizes:
                    for name, program in programs.items():
                        starts[(size, name)] = first_frames(
                            lambda log, program=program: logged_run(program, x, shim, log, home), log,
                            shows=3 if name == "huewave" else 1)
            finally:
                x.close()
    return results, floors, starts


def peers(binary):
    """huewave and, where the build made it, the empty window."""
    empty = os.path.join(os.path.dirname(binary), EMPTY_WINDOW)
    return dict(huewave=binary, **({"empty": empty} if os.path.exists(empty) else {}))


def print_figures(title, results, floors, starts, server="X server %"):
    print(title)
    print("%-10s %-12s %-14s %7s %10s %8s %6s %11s %11s %10s" % (
        "desktop", "run", "frames by", "fps", "median ms", "max ms", "drops", "present ms", "CPU % core", server))
    for r in results:
        print("%-10s %-12s %-14s %7.2f %10.2f %8.2f %6d %11.2f %11.1f %10.1f" % (
            r["size"], r["label"], r["path"], r["fps"], r["median_ms"], r["max_ms"], r["drops"],
            r["present_ms"], r["cpu"], r["xcpu"]))
    for size, cpu in floors.items():
        print("floor at %s: memset of the picture's bytes 70 times a second, %.1f %% of a core" % (size, cpu))
    for (size, name), steps in starts.items():
        print("start at %s, %s, picture file present: %s ms" % (
            size, name, ", ".join("%s %.0f" % (k, v) for k, v in steps.items() if name == "huewave" or k != "frame")))


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    runs = [Run(size) for size in SIZES]
    runs += [Run("1024x768", option) for option in ("-F", "-M", "-S")]
    runs += [Run(size, env=OPENGL, label="opengl") for size in SIZES]
    runs += [Run(size, program=SDL_STRETCH, label="sdl-stretch") for size in SIZES]
    print_figures("huewave window under Xvfb, %.0f s each, 70 Hz refresh" % seconds,
                  *measure_all(binary, seconds, runs, SIZES))


if __name__ == "__main__":
    main()
