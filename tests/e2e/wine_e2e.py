#!/usr/bin/env python3
"""huewave.exe under Wine, end to end, in an X server of its own.

    wine_e2e.py HUEWAVE.EXE HUEWAVE-EXPORT MACHINE-TEST.EXE [CASE ...]

One run of this script makes one Wine prefix in a temporary folder (the
start of a prefix, wineboot, takes seconds: it is shared by the cases),
one Xvfb at 1280x720 (so the 4:3 picture has bars) with openbox, and runs
every case named (all by default), each in a folder of its own. Wine's own
output goes to a log, shown only when a case fails. The clock is fixed
(libfaketime) for huewave.exe alone: its seed is the low 16 bits of that
time in seconds plus however long Wine took to start it.

Exit status 77 (skipped) when Wine, Xvfb, openbox, xdotool, libfaketime or
the program is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import fake_clock
from window_e2e import Failure, XServer, check_symmetric, frames_go_on, matching_screenshot, stop, wait_for

SKIP = 77
SCREEN_BYTES = 64000
START = "2026-01-01 00:00:00"  # the fixed clock's start, UTC
START_SECONDS = 1767225600
STARTUP_ALLOWANCE = 60  # seconds Wine may take to start the program on a loaded machine
TIMEOUT = 60.0


# ---- Wine --------------------------------------------------------------------

class Wine:
    """A Wine prefix of its own on the X server x, its wineserver kept up
    for the run (each program then starts in about a second)."""

    def __init__(self, home, x):
        self.x = x
        self.log_path = os.path.join(home, "wine.log")
        self.log = open(self.log_path, "ab")
        self.env = dict(x.env, WINEPREFIX=os.path.join(home, "prefix"), WINEDEBUG="-all",
                        # No installer dialogs for .NET and the HTML engine.
                        WINEDLLOVERRIDES="mscoree,mshtml=", TZ="UTC",
                        TMPDIR=home)  # the wineserver's folder goes with the home
        t = time.monotonic()
        os.mkdir(self.env["WINEPREFIX"])
        self.command(["wineserver", "-p"])
        self.command(["wineboot", "--init"], timeout=300)
        self.boot_seconds = time.monotonic() - t

    def command(self, argv, timeout=TIMEOUT):
        try:
            subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                           stderr=subprocess.STDOUT, timeout=timeout, check=True)
        except subprocess.SubprocessError as e:
            raise Failure("%s: %s\n%s" % (" ".join(argv), e, self.log_tail()))

    def start(self, exe, directory, args=(), fixed_clock=True):
        """exe with args in directory, its calendar clock starting at START
        unless fixed_clock is false."""
        env = self.env
        if fixed_clock:
            # File times and the steady clocks stay real: Wine compares
            # file times to see whether its prefix is current.
            env = dict(fake_clock.env_from(START, env), NO_FAKE_STAT="1", FAKETIME_DONT_FAKE_MONOTONIC="1")
        return subprocess.Popen(["wine", exe] + list(args), cwd=directory, env=env,
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                start_new_session=True)

    def log_tail(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def close(self):
        try:
            self.command(["wineserver", "-k"])
        except Failure:
            pass
        self.log.close()


class Run:
    """huewave.exe started in directory (made if missing) with args."""

    def __init__(self, wine, exe, directory, args=(), fixed_clock=True):
        os.makedirs(directory, exist_ok=True)
        self.wine, self.directory = wine, directory
        self.proc = wine.start(exe, directory, args, fixed_clock)

    def running(self):
        return self.proc.poll() is None

    def check_running(self):
        if not self.running():
            raise Failure("huewave.exe ended early with status %d" % self.proc.returncode)

    def wait_for_window(self):
        def shown():
            self.check_running()
            return self.wine.x.window_shown()
        wait_for("the window", shown, TIMEOUT)

    def wait_for_file(self, path):
        def whole():
            self.check_running()
            return os.path.isfile(path) and os.path.getsize(path) == SCREEN_BYTES
        wait_for(os.path.basename(path), whole, TIMEOUT)

    def key(self, *names):
        self.check_running()
        self.wine.x.key(*names)

    def wait_for_exit(self):
        try:
            status = self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("huewave.exe did not end")
        if status != 0:
            raise Failure("huewave.exe exited %d" % status)
        wait_for("the window to go", lambda: not self.wine.x.window_shown(), TIMEOUT)

    def stop(self):
        if self.running():
            os.killpg(self.proc.pid, 9)
        stop(self.proc)


# ---- what must be seen -----------------------------------------------------------

def read(path):
    with open(path, "rb") as f:
        return f.read()


def part_of(picture, whole):
    """picture is whole with some pixels not painted (0)."""
    return len(picture) == len(whole) and all(p == 0 or p == w for p, w in zip(picture, whole))


def matching_seed(exporter, work, picture, matches=bytes.__eq__):
    """The seed of the exporter's picture that picture matches, from the
    fixed clock's first seconds."""
    for second in range(START_SECONDS, START_SECONDS + STARTUP_ALLOWANCE):
        seed = second & 0xFFFF
        out = os.path.join(work, "reference.dta")
        subprocess.run([exporter, "--seed", str(seed), "--dta", out], check=True, timeout=30,
                       stdout=subprocess.DEVNULL)
        if matches(picture, read(out)):
            return seed
    raise Failure("the picture file (%d bytes, %d of them 0) is not the exporter's for any seed of "
                  "the clock's first %d seconds" % (len(picture), picture.count(0), STARTUP_ALLOWANCE))


def listing(directory):
    return sorted(os.listdir(directory)) if os.path.isdir(directory) else None


# ---- cases ---------------------------------------------------------------------

def case_picture(wine, exe, exporter, work):
    """A first run saves the exporter's picture for its clock, shows it at
    4:3 in ramp colors with black bars; Shift, Ctrl, Alt alone go on, an
    arrow ends it. A second run loads the file and changes nothing."""
    folder = os.path.join(work, "picture")
    path = os.path.join(folder, "HUEWAVE.DTA")
    run = Run(wine, exe, folder)
    try:
        run.wait_for_file(path)
        run.wait_for_window()
        picture = read(path)
        check_symmetric(picture)
        seed = matching_seed(exporter, work, picture)
        matching_screenshot(wine.x, picture)
        for key in ("shift", "ctrl", "alt", "alt", "Caps_Lock", "Caps_Lock"):
            run.key(key)
        frames_go_on(wine.x, picture, run.check_running)
        run.key("Right")  # were only half the arrow's codes taken, it would wait for ever
        run.wait_for_exit()
    finally:
        run.stop()
    if listing(folder) != ["HUEWAVE.DTA"]:
        raise Failure("the folder holds %s" % listing(folder))

    stamp = os.stat(path).st_mtime_ns
    run = Run(wine, exe, folder)
    try:
        run.wait_for_window()
        matching_screenshot(wine.x, picture)
        run.key("space")
        run.wait_for_exit()
    finally:
        run.stop()
    if read(path) != picture or os.stat(path).st_mtime_ns != stamp or listing(folder) != ["HUEWAVE.DTA"]:
        raise Failure("the second run changed the folder: %s" % listing(folder))
    return "seed %d" % seed


def case_window_close(wine, exe, exporter, work):
    """Closing the window (the window manager's close: WM_CLOSE) ends it."""
    folder = os.path.join(work, "close")
    run = Run(wine, exe, folder)
    try:
        run.wait_for_file(os.path.join(folder, "HUEWAVE.DTA"))
        run.wait_for_window()
        wine.x.run(["wmctrl", "-c", "huewave"])
        run.wait_for_exit()
    finally:
        run.stop()


def case_end_session(wine, exe, exporter, work):
    """The end of the session (WM_QUERYENDSESSION, WM_ENDSESSION) is not
    refused, and leaves the picture file whole and the exporter's, painted
    in full or in part, and nothing else; or, had it come before the file
    was made, no file. (Wine, as Windows may, ends the process as soon as
    the window has answered.)"""
    folder = os.path.join(work, "session")
    path = os.path.join(folder, "HUEWAVE.DTA")
    run = Run(wine, exe, folder)
    try:
        run.wait_for_window()
        wine.command(["wineboot", "--end-session"])
        run.wait_for_exit()
    finally:
        run.stop()
    if listing(folder) == []:
        return "ended before the file was made"
    if listing(folder) != ["HUEWAVE.DTA"] or os.path.getsize(path) != SCREEN_BYTES:
        raise Failure("the folder holds %s" % listing(folder))
    picture = read(path)
    seed = matching_seed(exporter, work, picture, part_of)
    finished = picture == read(os.path.join(work, "reference.dta"))
    return "seed %d, the picture %s" % (seed, "finished" if finished else "unfinished")


def case_unicode_name(wine, exe, exporter, work):
    """A file name outside ASCII and outside the ANSI code page is used as given."""
    folder = os.path.join(work, "unicode")
    name = "Plasma \u00e9t\u00e9 \u65e5\u672c \U0001F308.dta"
    run = Run(wine, exe, folder, [name])
    try:
        run.wait_for_file(os.path.join(folder, name))
        run.wait_for_window()
        run.key("Escape")
        run.wait_for_exit()
    finally:
        run.stop()
    if listing(folder) != [name]:
        raise Failure("the folder holds %s" % listing(folder))
    matching_seed(exporter, work, read(os.path.join(folder, name)))


def case_unwritable(wine, exe, exporter, work):
    """NUL, a folder or a name in a missing folder: a picture to watch, and
    nothing written anywhere."""
    folder = os.path.join(work, "unwritable")
    os.makedirs(os.path.join(folder, "sub"))
    for target in ("NUL", "sub", "missing\\HUEWAVE.DTA"):
        run = Run(wine, exe, folder, [target])
        try:
            run.wait_for_window()
            time.sleep(0.5)
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
        if listing(folder) != ["sub"] or listing(os.path.join(folder, "sub")) != []:
            raise Failure("%s: the folder now holds %s" % (target, listing(folder)))


def case_machine(wine, exe, exporter, work, machine_test):
    """The machine's files, names and keys, checked inside Windows."""
    folder = os.path.join(work, "machine")
    os.makedirs(folder)
    proc = subprocess.run(["wine", machine_test, "."], cwd=folder, env=wine.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise Failure("win32_machine_test.exe exited %d:\n%s" % (proc.returncode, proc.stdout.decode(errors="replace")))


CASES = {
    "machine": case_machine,
    "picture": case_picture,
    "window-close": case_window_close,
    "end-session": case_end_session,
    "unicode-name": case_unicode_name,
    "unwritable": case_unwritable,
}


def main():
    if len(sys.argv) < 4 or any(c not in CASES for c in sys.argv[4:]):
        print("usage: wine_e2e.py HUEWAVE.EXE HUEWAVE-EXPORT MACHINE-TEST.EXE [%s ...]" % "|".join(CASES),
              file=sys.stderr)
        return 2
    exe, exporter, machine_test = (os.path.abspath(a) for a in sys.argv[1:4])
    missing = [t for t in ("wine", "wineserver", "wineboot", "Xvfb", "openbox", "xdotool", "wmctrl", "xwd")
               if not shutil.which(t)]
    if not fake_clock.available():
        missing.append("libfaketime")
    missing += [f for f in (exe, machine_test) if not os.path.isfile(f)]
    if missing:
        print("skipped: %s missing" % ", ".join(missing))
        return SKIP
    home = tempfile.mkdtemp(prefix="huewave-wine-")
    failed = 0
    try:
        x = XServer(home, "1280x720", window_manager=True)
        wine = None
        try:
            wine = Wine(home, x)
            print("wineboot: %.1f s" % wine.boot_seconds)
            for name in sys.argv[4:] or CASES:
                work = os.path.join(home, "case-" + name)
                os.makedirs(work)
                t = time.monotonic()
                try:
                    args = (machine_test,) if name == "machine" else ()
                    note = CASES[name](wine, exe, exporter, work, *args)
                    print("ok %s (%.1f s%s)" % (name, time.monotonic() - t, ", " + note if note else ""))
                except Failure as f:
                    failed += 1
                    print("FAIL %s: %s\n--- wine's log ---\n%s" % (name, f, wine.log_tail()), file=sys.stderr)
        finally:
            if wine:
                wine.close()
            x.close()
    except Failure as f:
        print("FAIL: %s" % f, file=sys.stderr)
        failed += 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
