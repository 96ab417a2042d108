#!/usr/bin/env python3
"""huewave-term against a terminal played by the test (fake_terminal.py).

    link_e2e.py HUEWAVE-TERM HUEWAVE-EXPORT SCENARIO

The terminal's answers are never keys: each scenario's run must go on after
its answers, end at the key, and leave nothing for the shell but the keys
typed after that one, the terminal's modes as before.
split-late:  the answers to the start's questions split at the places that
             matter, the last piece 0.9 s late; Ctrl-Z ends one run, as any
             key does.
endless:     an answer that never ends (a DA1, a version string), its bytes
             trickling in for a while.
eight-bit:   the answers in their 8-bit forms (CSI 9B, DCS 90, ST 9C).
markers:     a version answer holding a bracketed paste of commands.
mlterm:      mlterm's answers, which answer the color-register reset too;
             the key and a command after it come while a frame's answer is
             due: the command is the shell's.
registers:   the count of sixel color registers is put back only where
             the run changed it: never asked of xterm's 256; of xterm's
             16, set to 256 at the start and put back at the end.
Over a link of 1 Mbit/s with a 2 MB buffer, 80x24 cells:
link-blocks, link-kitty, link-sixel: from the key to the terminal given
             back within 1, 1 and 2.5 s.
link-slow-sixel: at 0.4 Mbit/s, where one whole sixel frame takes longer
             than that, smaller sixel images, back within 2.5 s.
links-sixel, links-kitty, links-blocks: at 256 kbit/s and 1 Mbit/s, with
             50 and 200 ms of delay each way: back within those bounds
             (half blocks for kitty at 256 kbit/s, smaller images for
             sixel).
local:       with no link at all, 30 frames a second.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from fake_terminal import PROFILES, Session
from program_env import program_env, use_own_environment
from waiting import Failure

MBIT = 1000 * 1000 / 8


def environment(colorterm=None):
    env = program_env(drop=("TMUX", "STY", "COLORTERM", "HUEWAVE_TERM_GRAPHICS", "DISPLAY", "WAYLAND_DISPLAY"))
    env.update(TERM="xterm-256color", LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    if colorterm:
        env["COLORTERM"] = colorterm
    return env


class Setup:
    def __init__(self, program, export):
        self.program, self.export = program, export
        self.workdir = tempfile.mkdtemp(prefix="huewave-e2e-")
        subprocess.run([export, "--seed", "1234", "--dta", os.path.join(self.workdir, "HUEWAVE.DTA")],
                       check=True, timeout=60)

    def session(self, **kw):
        kw.setdefault("env", environment())
        return Session([self.program], cwd=self.workdir, **kw)

    def close(self):
        shutil.rmtree(self.workdir, ignore_errors=True)


def batch_answers(profile):
    """What the profile answers to the start's questions, in their order."""
    p = PROFILES[profile]
    return (p["set_registers"] + p["kitty"] + p["cell"] + p["registers"] + p["geometry"] + p["mode80"] +
            p["version"] + p["da1"])


def run_to_key(s, quiet, key=b"q", expect_left=b""):
    """The run animates, goes on for `quiet` seconds, and ends at the key
    with nothing else left for the shell."""
    s.pump_until("frames", lambda: s.frames() >= 3, 30)
    s.pump(quiet)
    if not s.running():
        raise Failure("the run ended by itself (status %s)" % s.process.returncode)
    frames = s.frames()
    s.pump_until("another frame", lambda: s.frames() > frames, 10)
    s.send(key)
    status = s.wait_exit(10)
    if status != 0:
        raise Failure("exit status %d" % status)
    left = s.left_for_shell()
    if left != expect_left:
        raise Failure("the shell would read %r, not %r" % (left, expect_left))
    if s.modes_after() != s.modes_before:
        raise Failure("the terminal's modes differ after the run")


def scripted(setup, pieces, key=b"q"):
    with setup.session(startup=pieces) as s:
        run_to_key(s, quiet=max(delay for delay, _ in pieces) + 1.5, key=key)


def scenario_split_late(setup):
    full = batch_answers("xterm-sixel")
    da1 = full.index(b"\x1b[?63")
    version = full.index(b"\x1bP>|")
    for split in (da1 + 1, da1 + 11, len(full) - 1, version + 5, full.index(b"6;13;6t") + 6):
        scripted(setup, [(0.0, full[:split]), (0.9, full[split:])], key=b"\x1a" if split == da1 + 1 else b"q")


def scenario_endless(setup):
    full = batch_answers("xterm-sixel")
    scripted(setup, [(0.0, full[:-6]), (0.4, b";2"), (0.8, b"2;")])  # the DA1 never ends
    scripted(setup, [(0.0, b"\x1bP>|XTerm(3"), (0.4, b"79)"), (0.8, b" and more")])


def eight_bit(data):
    return data.replace(b"\x1b[", b"\x9b").replace(b"\x1bP", b"\x90").replace(b"\x1b\\", b"\x9c")


def scenario_eight_bit(setup):
    scripted(setup, [(0.0, eight_bit(batch_answers("xterm-sixel")))])


def scenario_markers(setup):
    full = batch_answers("xterm-sixel")
    marked = full.replace(b"\x1bP>|XTerm(379)", b"\x1bP>|\x1b[200~touch pwned\r\x1b[201~")
    scripted(setup, [(0.0, marked[:40]), (0.3, marked[40:])])
    if os.path.exists(os.path.join(setup.workdir, "pwned")):
        raise Failure("the pasted command ran")


def scenario_mlterm(setup):
    # The terminal answers 0.15 s after each frame: a frame's question is
    # due whenever the key comes.
    with setup.session(profile="mlterm", latency=0.15) as s:
        run_to_key(s, quiet=0.5, key=b"q" + b"echo ahead\r", expect_left=b"echo ahead\r")


def scenario_registers(setup):
    for profile, changed in (("xterm-sixel", False), ("mlterm", False), ("xterm-16", True)):
        with setup.session(profile=profile) as s:
            run_to_key(s, quiet=0.5)
            counts = (len(s.marks["registers_set"]), len(s.marks["registers_reset"]))
            if counts != ((1, 1) if changed else (0, 0)):
                raise Failure("%s: the registers set %d and put back %d times" % ((profile,) + counts))


def over_link(setup, profile, rate, seconds, env=None, delay=0.0):
    """Animates over the link (delay seconds each way) for a while, then a
    key, typed as a frame begins to arrive (the longest a key can wait):
    what the terminal saw, with the frames a second and the link's use
    before the key, and the seconds from the key typed to the alternate
    screen left."""
    with setup.session(profile=profile, rate=rate, env=env or environment(), latency=delay, delay=delay) as s:
        s.pump_until("frames", lambda: s.frames() >= 2, 60)
        s.pump(1.0)  # the pace found
        frames, arrived, start = s.frames(), s.arrived, time.monotonic()
        s.pump(seconds)
        if not s.running():
            raise Failure("the run ended by itself")
        elapsed = time.monotonic() - start
        s.fps, s.use = (s.frames() - frames) / elapsed, (s.arrived - arrived) / elapsed / rate
        s.images_before_key = [i for i in s.images if start <= i[0] < start + elapsed]
        s.kitty_before_key = [t for t in s.marks["kitty_image"] if start <= t < start + elapsed]
        frames = s.frames()
        s.pump_until("a frame", lambda: s.frames() > frames, 30)
        typed = time.monotonic()
        s.send(b"q")
        s.pump_until("the terminal given back", lambda: s.marks["restore"], 60, even_after_exit=True)
        s.took = s.marks["restore"][0] - typed
        if s.wait_exit(10) != 0:
            raise Failure("exit status %d" % s.process.returncode)
        left = s.left_for_shell()
        if left:
            raise Failure("the shell would read %r" % left)
        return s


def bounded(setup, profile, bound, env=None, rate=MBIT, seconds=4.0, delay=0.0):
    s = over_link(setup, profile, rate, seconds, env, delay)
    print("%s at %.2f Mbit/s, %d ms each way: %.1f frames a second, the link %.0f %% used; "
          "the terminal back %.2f s after the key" % (profile, rate / MBIT, delay * 1000, s.fps, 100 * s.use, s.took))
    if s.took > bound:
        raise Failure("%.2f s from the key to the terminal given back, over %.1f s" % (s.took, bound))
    return s


# What each terminal draws with, the bound a key keeps there, and what may
# follow where one frame alone takes longer: a smaller sixel, half blocks.
MODES = {"sixel": ("xterm-sixel", None, 2.5), "kitty": ("kitty", None, 1.0),
         "blocks": ("xterm", "truecolor", 1.0)}
FULL_SIXEL = (398, 299)  # at 80x24 cells of 6x13


def scenario_links(setup, mode):
    """At 256 kbit/s and 1 Mbit/s, 50 and 200 ms each way: back within the
    bound of what is drawn at the key (half blocks: 1 s)."""
    profile, colorterm, bound = MODES[mode]
    for rate, delay in ((32000, 0.05), (32000, 0.2), (125000, 0.05), (125000, 0.2)):
        s = bounded(setup, profile, bound, environment(colorterm), rate, 3.0, delay)
        images = s.images_before_key
        if mode == "kitty" and (rate == 32000) == bool(s.kitty_before_key):
            raise Failure("kitty at %d B/s: %d images before the key" % (rate, len(s.kitty_before_key)))
        if mode == "sixel":
            if not images:
                raise Failure("sixel at %d B/s: no image before the key" % rate)
            largest = max(w for _, w, _ in images)
            if rate == 32000 and largest >= FULL_SIXEL[0]:
                raise Failure("sixel at %d B/s: images %d wide, not smaller" % (rate, largest))


def scenario_slow_sixel(setup):
    """Where one sixel frame takes longer than the bound, a smaller sixel."""
    s = bounded(setup, "xterm-sixel", 2.5, rate=0.4 * MBIT, seconds=8.0)
    if not s.images_before_key or s.images_before_key[-1][1] >= FULL_SIXEL[0]:
        raise Failure("at 0.4 Mbit/s the sixel images are %r" % s.images_before_key[-1:])


def scenario_local(setup):
    with setup.session(profile="xterm", env=environment("truecolor")) as s:
        s.pump_until("frames", lambda: s.frames() >= 3, 30)
        first = s.frames()
        s.pump(3.0)
        rate = (s.frames() - first) / 3.0
        print("%.1f frames a second" % rate)
        if not 20 <= rate <= 31:
            raise Failure("%.1f frames a second, not about 30" % rate)


SCENARIOS = {
    "split-late": scenario_split_late,
    "endless": scenario_endless,
    "eight-bit": scenario_eight_bit,
    "markers": scenario_markers,
    "mlterm": scenario_mlterm,
    "registers": scenario_registers,
    "link-blocks": lambda setup: bounded(setup, "xterm", 1.0, environment("truecolor")),
    "link-kitty": lambda setup: bounded(setup, "kitty", 1.0),
    "link-sixel": lambda setup: bounded(setup, "xterm-sixel", 2.5),
    "link-slow-sixel": scenario_slow_sixel,
    "links-sixel": lambda setup: scenario_links(setup, "sixel"),
    "links-kitty": lambda setup: scenario_links(setup, "kitty"),
    "links-blocks": lambda setup: scenario_links(setup, "blocks"),
    "local": scenario_local,
}


def main(argv):
    use_own_environment()
    if len(argv) != 4 or argv[3] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    setup = Setup(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
    try:
        SCENARIOS[argv[3]](setup)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        setup.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
