#!/usr/bin/env python3
"""Frames per second and CPU of huewave-term at its default pace in tmux.

    bench/term_fps.py PATH/TO/huewave-term [seconds]

For each terminal size (80x25 and 160x50 cells) it starts a private tmux
server, runs huewave-term with no options in a fresh directory, waits for
the picture file and a second of animation, then counts over the given
time (10 s by default): frames (each frame is one write call, from
/proc/PID/io), bytes written, and CPU of one core for huewave-term and
for the tmux server that takes its output.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from proc_cpu import cpu_seconds

SIZES = [(80, 25), (160, 50)]


def tmux(socket, env, *args):
    return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", *args], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=20, check=True).stdout


def wait_for(condition, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out")


def io_counts(pid):
    counts = {}
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            key, value = line.split(":")
            counts[key] = int(value)
    return counts["syscw"], counts["wchar"]


def measure(program, cols, rows, seconds):
    workdir = tempfile.mkdtemp(prefix="huewave-bench-")
    env = dict(os.environ, TMUX_TMPDIR=workdir)
    env.pop("TMUX", None)
    socket = "huewave-bench-%d" % os.getpid()
    try:
        os.symlink(program, os.path.join(workdir, "huewave-term"))
        command = ("env TERM=tmux-256color COLORTERM=truecolor sh -c "
                   "'echo $$ > pid.txt; exec ./huewave-term'")
        tmux(socket, env, "new-session", "-d", "-x", str(cols), "-y", str(rows), "-c", workdir, command)
        server = int(tmux(socket, env, "display-message", "-p", "#{pid}").strip())
        wait_for(lambda: os.path.exists(os.path.join(workdir, "pid.txt")))
        wait_for(lambda: os.path.exists(os.path.join(workdir, "HUEWAVE.DTA")))
        with open(os.path.join(workdir, "pid.txt")) as f:
            pid = int(f.read())
        time.sleep(1.0)
        start = time.monotonic(), cpu_seconds(pid), cpu_seconds(server), io_counts(pid)
        time.sleep(seconds)
        end = time.monotonic(), cpu_seconds(pid), cpu_seconds(server), io_counts(pid)
        elapsed = end[0] - start[0]
        frames = end[3][0] - start[3][0]
        return {"fps": frames / elapsed,
                "bytes_per_frame": (end[3][1] - start[3][1]) / max(frames, 1),
                "cpu": 100 * (end[1] - start[1]) / elapsed,
                "tmux_cpu": 100 * (end[2] - start[2]) / elapsed}
    finally:
        try:
            tmux(socket, env, "kill-server")
        except subprocess.SubprocessError:
            pass
        shutil.rmtree(workdir, ignore_errors=True)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(argv[2]) if len(argv) == 3 else 10.0
    for cols, rows in SIZES:
        m = measure(os.path.abspath(argv[1]), cols, rows, seconds)
        print("%3dx%-3d  %5.1f frames/s  %7.0f bytes/frame  huewave-term %5.1f %% CPU  tmux %5.1f %% CPU"
              % (cols, rows, m["fps"], m["bytes_per_frame"], m["cpu"], m["tmux_cpu"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
