#!/usr/bin/env python3
"""The window on Wayland beside its floor and its peers, in a headless sway.

    bench/wayland_bench.py BUILD [SECONDS]

For each desktop size, one sway of its own (pixman, no graphics card, as a
plain user when run as root: tests/e2e/wayland_session.py), its output
refreshing at REFRESH_HZ, above the 70 Hz pace so that no client is held
back by the compositor's own refresh. In it, one after another:

- the floor, huewave-shm-floor: a full-screen wl_shm frame written once,
  70 times a second;
- huewave, its picture file present (the native client);
- huewave the SDL way (SDL_VIDEODRIVER=wayland: SDL's renderer on EGL,
  Mesa's llvmpipe here);

each over SECONDS (10) of animation, in two turns: the client's CPU and
sway's, and from commit_log.so (preloaded) its frames a second and
dropped refreshes (a commit more than 1.5 refreshes of 70 Hz after the
one before). Then the
start to the first buffer (the first wl_surface.commit that carries one),
the median of STARTS runs taken in turns: huewave's, beside foot's and
the empty SDL window's (huewave-empty-window), and the SDL way's.
"""

import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from proc_cpu import cpu_seconds  # noqa: E402
from wayland_session import Huewave, Setting, Sway, Weston, end_session  # noqa: E402
from waiting import Failure, wait_for  # noqa: E402

SIZES = ("1920x1080", "3840x2160")
REFRESH_HZ = 120
PACE_MS = 1000 / 70
STARTS = 7
ROUNDS = 2  # turns the running figures are taken in, SECONDS shared among them
SDL_WAY = {"SDL_VIDEODRIVER": "wayland"}
FLOOR = "huewave-shm-floor"
EMPTY_WINDOW = "huewave-empty-window"
SHIM = "commit_log.so"


def available(build):
    """None if the bench can run, else why not."""
    missing = [t for t in ("sway", "swaymsg", "foot") if shutil.which(t) is None]
    missing += [p for p in ("huewave", FLOOR, EMPTY_WINDOW, SHIM) if not os.path.exists(os.path.join(build, p))]
    return "%s missing" % ", ".join(missing) if missing else None


def commits(log):
    try:
        with open(log, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    return list(struct.unpack("<%dQ" % (len(data) // 8), data[:len(data) // 8 * 8]))


class Client:
    """A program as the account in sway, its commits logged."""

    def __init__(self, setting, sway, argv, env=None, picture=None):
        self.setting, self.sway = setting, sway
        self.directory = setting.directory()
        self.log = os.path.join(self.directory, "commits.bin")
        if picture:
            with open(os.path.join(self.directory, "HUEWAVE.DTA"), "wb") as f:
                f.write(picture)
        run_env = dict(sway.env, LD_PRELOAD=setting.shim, HUEWAVE_COMMIT_LOG=self.log, **(env or {}))
        self.start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        self.proc = setting.account.popen(argv, cwd=self.directory, env=run_env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def first_buffer_ms(self):
        times = wait_for("the first buffer of %s" % self.proc.args[0], lambda: self.alive() and commits(self.log))
        return (times[0] - self.start) / 1e6

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure("%s ended at start (%d)" % (self.proc.args[0], self.proc.returncode))
        return True

    def picture(self):
        path = os.path.join(self.directory, "HUEWAVE.DTA")
        wait_for("the picture file", lambda: self.alive() and os.path.exists(path) and os.path.getsize(path) == 64000)
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        end_session(self.proc, grace=5.0)
        self.setting.account.started.remove(self.proc)


def sampled(client, sway, seconds):
    """CPU (% of a core) of the client and of sway, frames a second and
    drops over seconds of a client showing frames now."""
    wait_for("frames", lambda: client.alive() and len(commits(client.log)) > 3)
    time.sleep(1.0)
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    cpu0, sway0 = cpu_seconds(client.proc.pid), cpu_seconds(sway.proc.pid)
    time.sleep(seconds)
    t1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    cpu1, sway1 = cpu_seconds(client.proc.pid), cpu_seconds(sway.proc.pid)
    times = [t for t in commits(client.log) if t0 <= t <= t1]
    gaps = [(b - a) / 1e6 for a, b in zip(times, times[1:])]
    elapsed = (t1 - t0) / 1e9
    return {
        "cpu": 100 * (cpu1 - cpu0) / elapsed,
        "sway": 100 * (sway1 - sway0) / elapsed,
        "fps": len(gaps) / ((times[-1] - times[0]) / 1e9) if len(times) > 1 else 0.0,
        "drops": sum(1 for g in gaps if g > 1.5 * PACE_MS),
    }


def combined(samples):
    """The figures of several samples of one program as one."""
    mean = {key: statistics.mean(s[key] for s in samples) for key in ("cpu", "sway", "fps")}
    return dict(mean, drops=sum(s["drops"] for s in samples))


def measure(build, seconds=10.0, sizes=SIZES, starts=STARTS):
    """{size: {"floor"|"huewave"|"sdl": sampled figures}} and {size: {name:
    median first buffer ms}}, name one of huewave, sdl, foot, empty."""
    running, first = {}, {}
    setting = Setting(os.path.join(build, "huewave"), None)
    try:
        setting.shim = setting.copy(os.path.join(build, SHIM), SHIM, 0o755)
        floor = setting.copy(os.path.join(build, FLOOR), FLOOR, 0o755)
        empty = setting.copy(os.path.join(build, EMPTY_WINDOW), EMPTY_WINDOW, 0o755)
        picture = None
        for size in sizes:
            sway = Sway(setting.account, setting.home, size, refresh=REFRESH_HZ)
            try:
                if picture is None:  # painted and saved once
                    c = Client(setting, sway, [setting.binary])
                    picture = c.picture()
                    c.close()
                programs = {
                    "floor": ([floor], None, None),
                    "huewave": ([setting.binary], None, picture),
                    "sdl": ([setting.binary], SDL_WAY, picture),
                }
                samples = {name: [] for name in programs}
                # In turns, forth and back, so that the machine's load as it
                # comes and goes falls on each alike.
                for turn in range(ROUNDS):
                    for name in (list(programs) if turn % 2 == 0 else list(programs)[::-1]):
                        argv, env, pic = programs[name]
                        c = Client(setting, sway, argv, env, pic)
                        try:
                            samples[name].append(sampled(c, sway, seconds / ROUNDS))
                        finally:
                            c.close()
                running[size] = {name: combined(s) for name, s in samples.items()}
                programs = {
                    "huewave": ([setting.binary], None, picture),
                    "foot": (["foot", "--", "sleep", "3600"], None, None),
                    "empty": ([empty], None, None),
                    "sdl": ([setting.binary], SDL_WAY, picture),
                }
                times = {name: [] for name in programs}
                for turn in range(starts + 1):  # the first warms the caches (foot's fonts)
                    for name, (argv, env, pic) in programs.items():
                        c = Client(setting, sway, argv, env, pic)
                        try:
                            ms = c.first_buffer_ms()
                        finally:
                            c.close()
                        if turn:
                            times[name].append(ms)
                first[size] = {name: statistics.median(t) for name, t in times.items()}
            finally:
                sway.close()
    finally:
        setting.close()
    return running, first


def weston_runs(build):
    """Whether huewave runs in weston headless, which announces no seat:
    its picture saved, still running a second on, ended by SIGTERM with exit
    0 and nothing printed. None if weston is not installed."""
    if Weston.available() is not None:
        return None
    setting = Setting(os.path.join(build, "huewave"), None)
    try:
        weston = Weston(setting.account, setting.home)
        try:
            run = Huewave(setting, weston)
            try:
                run.wait_for_animation()
                time.sleep(1.0)
                if not run.running():
                    return False
                run.proc.send_signal(signal.SIGTERM)
                run.wait_for_exit()
                return True
            except Failure:
                return False
            finally:
                run.stop()
        finally:
            weston.close()
    finally:
        setting.close()


def rows(running, first, weston=None):
    """The bench's rows: (figure, value, floor or peer, verdict)."""
    out = []
    for size, r in running.items():
        floor, mine, sdl = r["floor"], r["huewave"], r["sdl"]
        ratio = mine["cpu"] / max(floor["cpu"], 0.1)
        out.append((f"Wayland {size}: huewave CPU, sway CPU", f"{mine['cpu']:.1f} %, {mine['sway']:.1f} %",
                    f"floor {floor['cpu']:.1f} %, sway {floor['sway']:.1f} %; SDL way {sdl['cpu']:.0f} %, "
                    f"sway {sdl['sway']:.1f} %",
                    f"{ratio:.1f}x floor, {mine['cpu'] / max(sdl['cpu'], 0.1):.2f}x SDL (target 2x floor: "
                    f"{'met' if ratio <= 2 else 'MISSED'})"))
        smooth = mine["drops"] == 0 and mine["fps"] >= 69.5
        # On a busy machine the floor drops refreshes too: said beside.
        noisy = "" if smooth or not floor["drops"] else f" (the floor dropped {floor['drops']} as well)"
        out.append((f"Wayland {size}: huewave frames/s, drops", f"{mine['fps']:.1f}, {mine['drops']}",
                    f"floor {floor['fps']:.1f}, {floor['drops']}; SDL way {sdl['fps']:.1f}, {sdl['drops']}",
                    f"target 70, 0: {'met' if smooth else 'MISSED'}{noisy}"))
    for size, f in first.items():
        ratio = f["huewave"] / f["foot"]
        out.append((f"Wayland {size}: start to first buffer, file present", f"{f['huewave']:.0f} ms",
                    f"foot {f['foot']:.0f} ms, empty SDL window {f['empty']:.0f} ms, SDL way {f['sdl']:.0f} ms",
                    f"{ratio:.2f}x foot (target 1.5x: {'met' if ratio <= 1.5 else 'MISSED'})"))
    if weston is not None:
        out.append(("weston headless, no seat: huewave runs, ends on SIGTERM", "yes" if weston else "no", "",
                    "target: " + ("met" if weston else "MISSED")))
    return out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    why = available(build)
    if why:
        print("skipped:", why)
        return
    for r in rows(*measure(build, seconds), weston_runs(build)):
        print("  ".join(r))


if __name__ == "__main__":
    main()
