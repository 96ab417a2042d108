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
link-slow-sixel: at 0.4 Mbit/s, where one sixel frame takes longer than
             that, the run turns to half blocks, back within 1 s.
local:       with no link at all, 30 frames a second.
"""
import os
import shutil
import subprocess
import sys
import tempfile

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


def key_to_restore(setup, profile, rate, seconds, env=None):
    """Animates over the link for a while, then: seconds from the key to
    the alternate screen left, as the terminal sees it."""
    with setup.session(profile=profile, rate=rate, env=env or environment()) as s:
        s.pump_until("frames", lambda: s.frames() >= 2, 60)
        s.pump(seconds)
        if not s.running():
            raise Failure("the run ended by itself")
        # The worst moment: a frame has just begun to arrive.
        frames = s.frames()
        s.pump_until("a frame", lambda: s.frames() > frames, 30)
        s.send(b"q")
        sent = s.outgoing[-1][0]
        s.pump_until("the terminal given back", lambda: s.marks["restore"], 60, even_after_exit=True)
        frames = len([t for t in s.marks["frame"] if t > sent - seconds])
        print("%.1f frames a second before the key" % (frames / seconds))
        took = s.marks["restore"][0] - sent
        if s.wait_exit(10) != 0:
            raise Failure("exit status %d" % s.process.returncode)
        left = s.left_for_shell()
        if left:
            raise Failure("the shell would read %r" % left)
        return took


def bounded(setup, profile, bound, env=None, rate=MBIT, seconds=4.0):
    took = key_to_restore(setup, profile, rate, seconds, env)
    print("%s at %.1f Mbit/s: the terminal back %.2f s after the key" % (profile, rate / MBIT, took))
    if took > bound:
        raise Failure("%.2f s from the key to the terminal given back, over %.1f s" % (took, bound))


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
    "link-slow-sixel": lambda setup: bounded(setup, "xterm-sixel", 1.0, rate=0.4 * MBIT, seconds=12.0),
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
