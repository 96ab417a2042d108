#!/usr/bin/env python3
"""huewave-term in foot, end to end, in a headless sway of its own.

    foot_e2e.py HUEWAVE HUEWAVE_EXPORT CASE

sixel:  as foot draws it (its DA1 lists sixel);
blocks: half blocks (HUEWAVE_TERM_GRAPHICS=blocks).

foot runs a shell that starts huewave-term once foot answers; grim takes
the screenshots, wtype types. The picture must show at 4:3 (within 2 %,
foot tells its cells' size), a typed key must end the run with status 0,
and foot must live on after it, its shell still answering a command typed
into it. As root, sway, foot and the tools run as a plain user made for
the case (sway_e2e.py's Setting). Exit status 77 (skipped) when sway,
foot, grim or wtype is not installed.
"""
import os
import shutil
import subprocess
import sys
import time

from pixels_e2e import picture_box
from program_env import use_own_environment
from sway_e2e import keyboard
from wayland_session import Setting, Sway, end_session
from waiting import Failure, wait_for

SKIP = 77
TIMEOUT = 30.0
HERE = os.path.dirname(os.path.abspath(__file__))
READY = os.path.join(HERE, "terminal_ready.py")
MODES = {"sixel": {}, "blocks": {"HUEWAVE_TERM_GRAPHICS": "blocks"}}
LIT = 12  # colors in a box at least: the ramp, not a black screen or text


class Foot:
    """foot in sway, as the setting's account, running a shell that starts
    huewave-term (env added) in a directory of its own holding a picture
    whose border is lit (so that the picture's edges are what is lit)."""

    def __init__(self, setting, sway, env):
        self.setting, self.sway = setting, sway
        self.directory = setting.directory()
        picture = os.path.join(self.directory, "HUEWAVE.DTA")
        subprocess.run([setting.export, "--seed", "1234", "--dta", picture], check=True, timeout=TIMEOUT)
        with open(picture, "r+b") as f:
            data = f.read()
            f.seek(0)
            f.write(data.replace(b"\0", b"\1"))
        setting.account.own(picture)
        config = os.path.join(self.directory, "foot.ini")
        with open(config, "w") as f:
            # Black, no padding and no cursor blink: what is lit is the run's.
            f.write("pad=0x0\n[colors]\nbackground=000000\nforeground=000000\n[cursor]\nblink=no\n")
        setting.account.own(config)
        shutil.copy(READY, os.path.join(self.directory, "ready.py"))
        script = ("python3 ready.py && ./huewave-term -S; echo $? > status.txt; "
                  "PS1= exec sh")
        os.symlink(setting.term_binary, os.path.join(self.directory, "huewave-term"))
        self.log = open(os.path.join(self.directory, "foot.log"), "wb")
        self.proc = sway.account.popen(
            ["foot", "-c", config, "-W", "100x40", "sh", "-c", script], cwd=self.directory,
            env=dict(sway.env, DBUS_SESSION_BUS_ADDRESS="disabled:", TERM="foot", **env),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def alive(self):
        return self.proc.poll() is None

    def check_alive(self, when):
        if not self.alive():
            raise Failure("foot ended %s (status %s): %s" % (when, self.proc.returncode, self.log_text()[-400:]))
        return False

    def file(self, name):
        path = os.path.join(self.directory, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.directory, "foot.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        end_session(self.proc)
        self.log.close()


def shown_picture(sway, foot):
    """Screenshots until one shows the ramp in a box: the box."""
    def shown():
        foot.check_alive("during the run")
        _, _, rows = sway.screenshot()
        box = picture_box(rows)
        if box is None or box[2] < 200:
            return None
        x0, y0, w, h = box
        colors = {p for row in rows[y0:y0 + h] for p in row[x0:x0 + w]}
        return box if len(colors) >= LIT else None
    return wait_for("the picture in foot", shown, TIMEOUT, interval=0.3)


def run_case(setting, mode):
    sway = Sway(setting.account, setting.home)
    try:
        with keyboard(sway):
            foot = Foot(setting, sway, MODES[mode])
            try:
                wait_for("foot's window", lambda: any(w[0] == "foot" for w in sway.windows()), TIMEOUT)
                box = shown_picture(sway, foot)
                # A whole frame, not one half drawn: the same box again.
                if abs(box[2] / box[3] - 4 / 3) > 0.02 * 4 / 3:
                    box = shown_picture(sway, foot)
                    if abs(box[2] / box[3] - 4 / 3) > 0.02 * 4 / 3:
                        raise Failure("%s: the picture shows %dx%d pixels, not 4:3" % (mode, box[2], box[3]))
                sway.type("q")
                status = wait_for("the run to end",
                                  lambda: foot.file("status.txt") or foot.check_alive("at the run's end"), TIMEOUT)
                if status.strip() != b"0":
                    raise Failure("%s: huewave-term exited with %s" % (mode, status.strip().decode()))
                # The shell foot runs after it answers a command typed into foot.
                sway.type("echo alive > alive.txt\n")
                wait_for("the shell in foot to answer",
                         lambda: foot.file("alive.txt") or foot.check_alive("after the run"), TIMEOUT)
                if "double free" in foot.log_text():
                    raise Failure("%s: foot logged: %s" % (mode, foot.log_text()[-400:]))
            finally:
                foot.stop()
    finally:
        sway.close()


def main():
    use_own_environment()
    if len(sys.argv) != 4 or sys.argv[3] not in MODES:
        print("usage: foot_e2e.py HUEWAVE HUEWAVE_EXPORT {%s}" % "|".join(MODES), file=sys.stderr)
        return 2
    binary, export, mode = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = [tool for tool in ("sway", "swaymsg", "grim", "wtype", "foot") if shutil.which(tool) is None]
    if missing:
        print("%s not installed: skipped" % ", ".join(missing))
        return SKIP
    setting = None
    try:
        setting = Setting(binary, export)
        setting.term_binary = setting.copy(binary, "huewave-term", 0o755)
        run_case(setting, mode)
    except Failure as f:
        print("FAIL %s: %s" % (mode, f), file=sys.stderr)
        return 1
    finally:
        if setting:
            setting.close()
    print("ok", mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
