#!/usr/bin/env python3
"""Every program's command line, end to end.

    command_line_e2e.py BUILD_DIR HUEWAVE-EXPORT VERSION CASE

help-version  Each of huewave and huewave-term answers --help with its
              usage, naming itself, and --version with "huewave VERSION" on
              standard output, exit status 0, before any display or file is
              touched: a desktop is offered (an X display that only listens)
              and a menu start's data folder is set, and neither is reached.
              Any other command line keeps its meaning: near misses start a
              run, which here finds no display (exit status 1).
              huewave-saver and huewave-export answer theirs too.
refusals      A command line a program does not understand: exit status 2,
              one line on standard error naming the program, nothing on
              standard output, nothing made.
runs          A table of option combinations, every option of a kind
              together, each run to its end: huewave in an X server of its
              own, huewave-term on a pseudo-terminal, huewave-saver in a
              window, huewave-export writing every kind of file. Each ends
              as asked (a key, SIGTERM, its work done) with status 0, in
              silence: a sanitized build's report fails it.
"""

import os
import fcntl
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

from program_env import program_env, use_own_environment
from waiting import Failure, wait_for

TIMEOUT = 30.0


def listening_display():
    """A TCP socket where X display 127.0.0.1:N would be, and that N."""
    for _ in range(50):
        number = random.randrange(100, 3000)
        server = socket.socket()
        try:
            server.bind(("127.0.0.1", 6000 + number))
        except OSError:
            server.close()
            continue
        server.listen(4)
        return server, number
    raise Failure("no free X display number over TCP")


def quiet_env(**extra):
    """The environment of a program the test starts: no desktop, no D-Bus
    session of the machine's, what is given."""
    return program_env(drop=("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HUEWAVE_LAUNCH",
                             "XSCREENSAVER_WINDOW"), **extra)


def run(program, words, env, cwd):
    try:
        result = subprocess.run([program] + words, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s %s did not end in %.0f s (waiting on a display?)"
                      % (os.path.basename(program), " ".join(words), TIMEOUT))
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def check_answers(build, version, work):
    """--help and --version alone: answered, with a display to be had."""
    server, number = listening_display()
    data = os.path.join(work, "data")
    env = quiet_env(DISPLAY="127.0.0.1:%d" % number, XDG_DATA_HOME=data, HUEWAVE_LAUNCH="menu")
    folder = os.path.join(work, "cwd")
    os.mkdir(folder)
    try:
        for name in ("huewave", "huewave-term"):
            for word, wanted in (("--help", None), ("--version", "huewave %s\n" % version)):
                status, out, err = run(os.path.join(build, name), [word], env, folder)
                what = "%s %s" % (name, word)
                if status != 0 or err:
                    raise Failure("%s: exit status %d, standard error %r" % (what, status, err))
                if wanted is not None and out != wanted:
                    raise Failure("%s printed %r, not %r" % (what, out, wanted))
                if wanted is None and not (out.startswith("usage: %s [" % name) and "--version" in out
                                           and "       %s --help" % name in out
                                           and "huewave-term" in out and out.endswith("\n")):
                    raise Failure("%s printed no usage of its own: %r" % (what, out))
                if select.select([server], [], [], 0)[0]:
                    raise Failure("%s connected to the X display" % what)
                if os.listdir(folder) or os.path.exists(data):
                    raise Failure("%s left files: %s" % (what, sorted(os.listdir(work))))
    finally:
        server.close()


def check_near_misses(build):
    """Other command lines are runs as before; without a display, exit 1."""
    env = quiet_env()
    with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as folder:
        for words in (["--help", "-3"], ["-3", "--version"], ["--HELP"], ["--versions"], ["-help"]):
            status, out, err = run(os.path.join(build, "huewave"), words, env, folder)
            if status != 1 or out or "no display" not in err:
                raise Failure("huewave %s was not a run: exit status %d, output %r, error %r"
                              % (" ".join(words), status, out, err))


def check_other_answers(build, export, version):
    """huewave-saver's and huewave-export's --help and --version."""
    env = quiet_env()
    with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as folder:
        for program, usage in ((os.path.join(build, "huewave-saver"), "usage: huewave-saver ["),
                               (export, "Usage: huewave-export [OPTIONS]")):
            name = os.path.basename(program)
            for word, wanted in (("--help", None), ("--version", "%s %s\n" % (name, version))):
                status, out, err = run(program, [word], env, folder)
                if status != 0 or err or (out != wanted if wanted else usage not in out):
                    raise Failure("%s %s: exit status %d, printed %r %r" % (name, word, status, out, err))
            if os.listdir(folder):
                raise Failure("%s left files: %s" % (name, os.listdir(folder)))


def case_help_version(build, export, version):
    with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as work:
        check_answers(build, version, work)
    check_near_misses(build)
    check_other_answers(build, export, version)


# ---- refusals ----------------------------------------------------------------

# (program, words): each a command line its program does not understand.
# huewave and huewave-term refuse none: any word not an option is the
# picture file.
REFUSALS = [
    ("huewave-saver", ["-x"]),
    ("huewave-saver", ["--root", "-0"]),
    ("huewave-saver", ["--root", "--speed", "3"]),
    ("huewave-saver", ["--root", "-S", "-8", "-9", "--keep", "picture.dta"]),
    ("huewave-saver", ["--window-id"]),
    ("huewave-saver", ["--window-id", "0"]),
    ("huewave-saver", ["--window-id=0x100000000", "-M"]),
    ("huewave-saver", ["--root=1"]),
    ("huewave-saver", ["/M", "--root"]),
    ("huewave-export", []),
    ("huewave-export", ["--bogus"]),
    ("huewave-export", ["--seed"]),
    ("huewave-export", ["--seed", "x", "--png", "o.png"]),
    ("huewave-export", ["--seed", "70000", "--png", "o.png"]),
    ("huewave-export", ["--seed", "0x10", "--png", "o.png"]),
    ("huewave-export", ["--seed", "1", "--frames", "-1", "--png", "o.png"]),
    ("huewave-export", ["--seed", "1", "--png", "a.png", "--png", "b.png"]),
    ("huewave-export", ["--seed", "1", "--scale", "0", "--png", "o.png"]),
    ("huewave-export", ["--seed", "1", "--crf", "64", "--mp4", "o.mp4"]),
    ("huewave-export", ["--seed", "1", "extra", "--png", "o.png"]),
]


def case_refusals(build, export, version):
    with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as folder:
        env = quiet_env(HOME=folder, XDG_DATA_HOME=os.path.join(folder, "data"))
        for name, words in REFUSALS:
            program = export if name == "huewave-export" else os.path.join(build, name)
            status, out, err = run(program, words, env, folder)
            lines = err.splitlines()
            if status != 2 or out or len(lines) != 1 or not lines[0].startswith(name + ": "):
                raise Failure("%s %s: exit status %d, printed %r %r" % (name, " ".join(words), status, out, err))
            if os.listdir(folder):
                raise Failure("%s %s left files: %s" % (name, " ".join(words), os.listdir(folder)))


# ---- runs ----------------------------------------------------------------------

# huewave's options, every kind together, in both forms and cases; the
# picture file each names (the last word that is no option).
HUEWAVE_RUNS = [
    ([], "HUEWAVE.DTA"),
    (["-1", "-F"], "HUEWAVE.DTA"),
    (["-8", "-9", "-S"], "HUEWAVE.DTA"),
    (["-3", "-9", "-M", "pic.dta"], "pic.dta"),
    (["/f", "/5", "/9", "/s", "-2", "one.dta", "two.dta"], "two.dta"),
    (["-9", "-9", "-m", "-m", "-7", "-4"], "HUEWAVE.DTA"),
]


def picture_made(path, proc):
    if proc.poll() is not None:
        raise Failure("ended early, status %d: %r" % (proc.returncode, proc.stderr.read()))
    return os.path.exists(path) and os.path.getsize(path) == 64000


def ended_silently(proc, what, statuses=(0,)):
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s: did not end" % what)
    if proc.returncode not in statuses or out or err:
        raise Failure("%s: exit status %d, printed %r %r" % (what, proc.returncode, out, err))


def check_huewave_runs(build, work):
    """In an X server of its own: the picture made where the command line
    says, a key ends it."""
    from window_e2e import XServer, stop
    x = XServer(work)
    try:
        x.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        for i, (words, picture) in enumerate(HUEWAVE_RUNS):
            folder = os.path.join(work, "huewave%d" % i)
            os.mkdir(folder)
            what = "huewave %s" % " ".join(words)
            proc = subprocess.Popen([os.path.join(build, "huewave")] + words, cwd=folder, env=x.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                wait_for("%s: its picture" % what, lambda: picture_made(os.path.join(folder, picture), proc),
                         timeout=TIMEOUT)
                wait_for("%s: its window" % what, x.window_shown, timeout=TIMEOUT)
                x.key("space")
                ended_silently(proc, what)
            finally:
                stop(proc)
            if os.listdir(folder) != [picture]:
                raise Failure("%s made %s, not %s alone" % (what, os.listdir(folder), picture))
    finally:
        x.close()


def check_term_runs(build, work):
    """On a pseudo-terminal: the picture made where the command line says,
    a key ends it."""
    for i, (words, picture) in enumerate(HUEWAVE_RUNS):
        folder = os.path.join(work, "term%d" % i)
        os.mkdir(folder)
        what = "huewave-term %s" % " ".join(words)
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        env = quiet_env(TERM="xterm-256color", LANG="C.UTF-8", HOME=folder)
        env.pop("LC_ALL", None)
        proc = subprocess.Popen([os.path.join(build, "huewave-term")] + words, cwd=folder, env=env,
                                stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        written = []

        def drain():
            while select.select([master], [], [], 0.02)[0]:
                try:
                    written.append(os.read(master, 65536))
                except OSError:
                    return
        try:
            def made():
                drain()
                return picture_made(os.path.join(folder, picture), proc)
            wait_for("%s: its picture" % what, made, timeout=TIMEOUT)
            os.write(master, b"q")
            deadline = time.monotonic() + TIMEOUT
            while proc.poll() is None and time.monotonic() < deadline:
                drain()
            if proc.poll() is None:
                raise Failure("%s: a key did not end it" % what)
            drain()
            said = b"".join(written)
            if proc.returncode != 0 or b"ERROR" in said or b"runtime error" in said:
                raise Failure("%s: exit status %d, its last words %r" % (what, proc.returncode, said[-300:]))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        if os.listdir(folder) != [picture]:
            raise Failure("%s made %s, not %s alone" % (what, os.listdir(folder), picture))


def check_saver_runs(build, export, work):
    """In a window the test makes, named each way XScreenSaver names it: the
    kept picture in the colors the options ask for (any colors under the
    flicker, which turns only a part of the ring), until SIGTERM."""
    from saver_e2e import TestWindow, Saver, made_picture, window_shows, saver_env, PICTURE_NAME
    from window_e2e import XServer
    x = XServer(work)
    window = TestWindow(x.env["DISPLAY"], 20, 10, 320, 240)
    window.x11.XClearWindow.argtypes = [window.x11.XSync.argtypes[0], window.x11.XMapWindow.argtypes[1]]
    data = os.path.join(work, "saver-data")
    picture = made_picture(export, os.path.join(data, PICTURE_NAME))
    hex_id, dec_id = hex(window.id), str(window.id)
    # (words, XSCREENSAVER_WINDOW, what every color is raised by; None for the flicker)
    runs = [
        (["--window-id", hex_id, "--keep"], None, 0),
        (["--root", "-S", "-8", "-9", "--keep"], hex_id, None),
        (["-window-id", dec_id, "-M", "-3", "-9", "-keep"], None, None),
        (["--keep", "--window-id=" + hex_id, "-F", "-1"], None, 1),
        (["-root", "-m", "-4", "-s", "-6", "--keep"], dec_id, 24),
        (["-9", "-2", "-f", "--root", "-keep", "-9"], hex_id, None),
    ]
    try:
        for words, env_window, base in runs:
            what = "huewave-saver %s" % " ".join(words)
            # What the run before left in the window goes: it is the
            # window's background until this run draws.
            window.x11.XClearWindow(window.connection, window.id)
            window.x11.XSync(window.connection, 0)
            env = saver_env(x, data, DBUS_SESSION_BUS_ADDRESS="disabled:")
            if env_window:
                env["XSCREENSAVER_WINDOW"] = env_window
            saver = Saver(os.path.join(build, "huewave-saver"), env, words, work)
            try:
                if base is None:
                    def drawn():
                        if saver.proc.poll() is not None:
                            raise Failure("%s: ended, status %d" % (what, saver.proc.returncode))
                        shot = x.screenshot()
                        x0, y0, w, h = window.geometry
                        inside = {p for row in shot[2][y0:y0 + h] for p in row[x0:x0 + w]}
                        return inside - {0, window.background}
                    wait_for("%s: the picture" % what, drawn, timeout=TIMEOUT)
                else:
                    try:
                        window_shows(x, window, picture, base=base)
                    except Failure as failure:
                        raise Failure("%s: %s" % (what, failure))
                saver.proc.send_signal(signal.SIGTERM)
                status, printed, _ = saver.finish(time.monotonic())
                if status != 0 or printed:
                    raise Failure("%s: exit status %d, printed %r" % (what, status, printed))
            finally:
                saver.stop()
            with open(os.path.join(data, PICTURE_NAME), "rb") as f:
                if f.read() != picture:
                    raise Failure("%s: the kept picture changed" % what)
    finally:
        window.close()
        x.close()


def check_export_runs(export, work):
    """Every kind of file, every option together: each written, in silence."""
    folder = os.path.join(work, "export")
    os.mkdir(folder)
    out = lambda name: os.path.join(folder, name)
    runs = [
        (["--seed", "1", "--png", out("a.png")], ["a.png"]),
        (["--seed", "0", "--options", "-3 -9 -M", "--frames", "5", "--png", out("b.png"), "--gif", out("b.gif"),
          "--dta", out("b.dta"), "--scale", "2", "--aspect"], ["b.png", "b.gif", "b.dta"]),
        (["--picture", out("b.dta"), "--seed", "65535", "--options", "-9 -S -8", "--frames", "3", "--every-frame",
          "--gif", out("c.gif"), "--mp4", out("c.mp4"), "--webm", out("c.webm"), "--crf", "40"],
         ["c.gif", "c.mp4", "c.webm"]),
        (["--options", "/f /1 /9", "--seed", "00042", "--frames", "2", "--mp4", out("d.mp4"), "--scale", "1"],
         ["d.mp4"]),
    ]
    env = quiet_env()
    for words, made in runs:
        what = "huewave-export %s" % " ".join(os.path.basename(w) for w in words)
        status, printed, err = run(export, words, env, folder)
        if status != 0 or printed or err:
            raise Failure("%s: exit status %d, printed %r %r" % (what, status, printed, err))
        for name in made:
            if not os.path.exists(out(name)) or os.path.getsize(out(name)) == 0:
                raise Failure("%s: %s not written" % (what, name))


def case_runs(build, export, version):
    work = tempfile.mkdtemp(prefix="huewave-cmdline-")
    try:
        check_export_runs(export, work)
        check_term_runs(build, work)
        if shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("xwd"):
            check_huewave_runs(build, work)
            check_saver_runs(build, export, work)
        else:
            print("no Xvfb, xdotool or xwd: huewave and huewave-saver in a window left out")
    finally:
        shutil.rmtree(work, ignore_errors=True)


CASES = {"help-version": case_help_version, "refusals": case_refusals, "runs": case_runs}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    use_own_environment()
    build, export, version, case = sys.argv[1:5]
    try:
        CASES[case](os.path.abspath(build), os.path.abspath(export), version)
    except Failure as failure:
        print("FAIL %s: %s" % (case, failure))
        return 1
    print("ok", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
