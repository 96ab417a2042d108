#!/usr/bin/env python3
"""huewave-saver end to end, in XScreenSaver 6 and in windows the test makes,
each case under an X server of its own (white root, so that anything drawn
outside the saver's window shows).

    saver_e2e.py HUEWAVE-SAVER HUEWAVE-EXPORT CASE

xscreensaver       XScreenSaver as a plain user (as root, one made for the
                   test and removed after; XScreenSaver refuses root), its
                   .xscreensaver naming the saver as its settings dialog
                   writes it: -activate shows an animating plasma in the
                   ramp's colors at 4:3 with black bars; -deactivate ends the
                   saver within 2 s of XScreenSaver's SIGTERM (as its log
                   tells the moment); the next activation paints another
                   picture; nothing is written into the home folder, the
                   data folder or the folder XScreenSaver runs in.
xscreensaver-keep  The same with --keep: the first activation keeps its
                   picture in ~/.local/share/huewave/saver.dta and shows it,
                   the next shows that picture again (each -deactivate
                   waits for the saver's end, with no bound of its own).
preview            --window-id of a small window, as the settings dialog's
                   preview: the kept picture drawn there at 4:3 and nowhere
                   else, again once the window is a thumbnail; the window
                   destroyed ends the saver within 2 s, silently.
options            -3 -S: the colors raised by 6, the palette turning, a
                   frame at most every 150 ms; SIGTERM ends it within 2 s,
                   silently.
covered            A window mapped over the saver's and taken away again:
                   the picture and its black bars are drawn again.
terminate          SIGTERM at moments from the start to the animation, with
                   --keep: each run ends within 2 s, silently, its picture
                   file whole or absent and nothing else made.
server-lost        The X server ends while the saver draws: the saver ends
                   within 2 s, silently (at once by SIGTERM's own action
                   when the connection is lost in the middle of a call).
refusals           No display, no such window, an XSCREENSAVER_WINDOW that
                   names none: one line, status 1; a word not understood:
                   one line, status 2; nothing drawn and nothing made;
                   --help and --version answer.
own-window         Started with no window to draw in, as tried from a
                   terminal: a window of its own showing the picture; a
                   key ends it, and so does the window manager's close.
Exit status 77 (skipped) when Xvfb, or XScreenSaver for its cases, is missing.
"""

import ctypes
import ctypes.util
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_env import program_env, use_own_environment
from waiting import Failure, wait_for
from window_e2e import XServer, check_symmetric, fit_rect, palette_after, stop, HEIGHT, SCREEN_BYTES, WIDTH

SKIP = 77
TIMEOUT = 30.0
END_BOUND = 2.0  # seconds from SIGTERM, -deactivate or the window's end to the saver's
FRAMES = 96  # one turn of the palette ring
PICTURE_NAME = os.path.join("huewave", "saver.dta")


def ring_positions():
    """Color -> its places on the ring (1..192): the ramp's three corners
    are each two places, the end of one leg and the start of the next."""
    places = {}
    for index, color in enumerate(palette_after(0)):
        if 1 <= index <= 192:
            places[color] = places.get(color, ()) + (index,)
    return places


RING = ring_positions()


# ---- the picture as it must look --------------------------------------------

def area_of(shot, x, y, w, h):
    """The part (w, h, rows) of a screenshot at (x, y)."""
    return w, h, [row[x:x + w] for row in shot[2][y:y + h]]


def bars_black(area):
    """None when everything beside the area's 4:3 picture is black, else why not."""
    w, h, rows = area
    fx, fy, fw, fh = fit_rect(w, h)
    for y, row in enumerate(rows):
        inside = fy <= y < fy + fh
        if any(row[:fx] if inside else row) or (inside and any(row[fx + fw:])):
            return "not black around the %dx%d picture in row %d" % (fw, fh, y)
    return None


def shown_frame(area, picture, base=0):
    """The frame whose colors the area shows picture in (at 4:3, black
    bars, every pixel the screen pixel that nearest-neighbour scaling puts
    there, however small), or (None, why not)."""
    problem = bars_black(area)
    if problem:
        return None, problem
    w, h, rows = area
    fx, fy, fw, fh = fit_rect(w, h)
    if fw == 0 or fh == 0:
        return None, "no room for a picture in %dx%d" % (w, h)
    xs = [x * WIDTH // fw for x in range(fw)]
    wanted = [[picture[(y * HEIGHT // fh) * WIDTH + sx] for sx in xs] for y in range(fh)]
    seen = [row[fx:fx + fw] for row in rows[fy:fy + fh]]
    probe = [(y, x) for y in range(0, fh, 7) for x in range(0, fw, 5)]
    for f in range(FRAMES):
        palette = palette_after(f, base)
        if all(seen[y][x] == palette[wanted[y][x]] for y, x in probe):
            for y in range(fh):
                for x in range(fw):
                    if seen[y][x] != palette[wanted[y][x]]:
                        return None, "frame %d, but (%d, %d) is %06x, not %06x" % (
                            f, fx + x, fy + y, seen[y][x], palette[wanted[y][x]])
            return f, None
    return None, "the picture in no frame's colors"


def ring_picture(area):
    """The picture an area shows, as places on the ring (a tuple per pixel,
    empty for black), one per screen pixel from the middle of its block;
    None while it is no plasma at 4:3 in the ramp's colors."""
    if bars_black(area):
        return None
    w, h, rows = area
    fx, fy, fw, fh = fit_rect(w, h)
    if fw < WIDTH or fh < HEIGHT:
        raise Failure("the picture is %dx%d: too small to read back" % (fw, fh))
    picture = []
    for y in range(HEIGHT):
        row = rows[fy + (2 * y + 1) * fh // (2 * HEIGHT)]
        for x in range(WIDTH):
            color = row[fx + (2 * x + 1) * fw // (2 * WIDTH)]
            if color and color not in RING:
                return None
            picture.append(RING.get(color, ()))
    return picture if len(set(picture)) >= 12 else None  # not the black screen


def rotation_between(a, b):
    """How many places b is a turned by on the ring (the same picture in
    another frame), or None when b is another picture."""
    if any(bool(p) != bool(q) for p, q in zip(a, b)):
        return None  # black stays black
    turn = next(((q[0] - p[0]) % 192 for p, q in zip(a, b) if len(p) == 1 and len(q) == 1), None)
    if turn is None or not all(any((y - x) % 192 == turn for x in p for y in q) for p, q in zip(a, b) if p):
        return None
    return turn


# ---- windows the test makes -------------------------------------------------

class TestWindow:
    """A window of the test's own (what the settings dialog gives its
    preview), on a connection of its own."""

    # No color the saver draws: its channels are spread from six bits.
    background = 0x808080

    def __init__(self, display, x, y, w, h):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                                 ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise Failure("cannot connect to %s" % display)
        root = self.x11.XDefaultRootWindow(self.connection)
        self.geometry = (x, y, w, h)
        self.id = self.x11.XCreateSimpleWindow(self.connection, root, x, y, w, h, 0, 0, self.background)
        self.x11.XMapWindow(self.connection, self.id)
        self.x11.XSync(self.connection, 0)

    def resize(self, w, h):
        self.x11.XResizeWindow(self.connection, self.id, w, h)
        self.x11.XSync(self.connection, 0)
        self.geometry = self.geometry[:2] + (w, h)

    def destroy(self):
        self.x11.XDestroyWindow(self.connection, self.id)
        self.x11.XSync(self.connection, 0)
        self.id = None

    def close(self):
        if self.connection:
            self.x11.XCloseDisplay(self.connection)
            self.connection = None


def outside_white(shot, geometry):
    """None when every pixel outside the window is the white root."""
    x0, y0, w, h = geometry
    for y, row in enumerate(shot[2]):
        inside = y0 <= y < y0 + h
        if any(p != 0xFFFFFF for p in (row[:x0] + row[x0 + w:] if inside else row)):
            return "drawn outside the window in row %d" % y
    return None


def window_shows(x, window, picture, base=0, other_than=None):
    """The frame the window shows picture in, nothing drawn outside it:
    screenshots until the window is laid out at its size (black bars where
    they belong) with something lit, and shows another frame than
    other_than; that one must be the picture. The time before it was
    taken comes with it."""
    def shown():
        taken = time.monotonic()
        shot = x.screenshot()
        problem = outside_white(shot, window.geometry)
        if problem:
            raise Failure(problem)
        area = area_of(shot, *window.geometry)
        pixels = {p for row in area[2] for p in row}
        if window.background in pixels or pixels == {0} or bars_black(area):
            return None  # not drawn yet, or not yet at the window's new size
        f, problem = shown_frame(area, picture, base)
        if f is None:
            raise Failure(problem)
        return None if f == other_than else (f, taken)
    return wait_for("the picture in the window", shown, timeout=TIMEOUT)


# ---- the saver ----------------------------------------------------------------

class Saver:
    """huewave-saver started by the test, its output kept."""

    def __init__(self, binary, env, args, cwd):
        self.proc = subprocess.Popen([binary] + args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, since):
        """(status, what it printed, seconds it took since since) once it ends."""
        try:
            out, err = self.proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the saver did not end")
        return self.proc.returncode, out + err, time.monotonic() - since

    def ends_silently(self, since, statuses=(0,)):
        """Waits for the end, at most END_BOUND seconds after since."""
        status, printed, took = self.finish(since)
        if took > END_BOUND:
            raise Failure("the saver took %.2f s to end" % took)
        if status not in statuses or printed:
            raise Failure("the saver ended with status %d, printed %r" % (status, printed))

    def stop(self):
        stop(self.proc)


def made_picture(export, path, seed=1234):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([export, "--seed", str(seed), "--dta", path], check=True, timeout=TIMEOUT)
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    """Every entry below folder with its size (None for folders)."""
    found = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = None if os.path.isdir(path) else os.path.getsize(path)
    return found


def saver_env(x, data_home, **extra):
    return program_env(x.env, drop=("XSCREENSAVER_WINDOW",), XDG_DATA_HOME=data_home, **extra)


def case_preview(binary, export, work):
    """In a small window of the test's own, the kept picture at 4:3 and
    nowhere else; laid out again as a thumbnail; ended by the window's end."""
    x = XServer(work)
    window = TestWindow(x.env["DISPLAY"], 100, 80, 400, 200)
    data = os.path.join(work, "data")
    picture = made_picture(export, os.path.join(data, PICTURE_NAME))
    before = listing(data)
    saver = Saver(binary, saver_env(x, data), ["--window-id", hex(window.id), "--keep"], work)
    try:
        f, _ = window_shows(x, window, picture)
        window_shows(x, window, picture, other_than=f)  # animating
        window.resize(48, 30)
        window_shows(x, window, picture)
        window.destroy()
        saver.ends_silently(time.monotonic())
        if listing(data) != before:
            raise Failure("the data folder changed: %s" % listing(data))
    finally:
        saver.stop()
        window.close()
        x.close()


def case_options(binary, export, work):
    """-3 -S: the ramp raised by 6, frames at most every 150 ms; SIGTERM ends it."""
    x = XServer(work)
    window = TestWindow(x.env["DISPLAY"], 40, 30, 320, 240)
    data = os.path.join(work, "data")
    picture = made_picture(export, os.path.join(data, PICTURE_NAME))
    saver = Saver(binary, saver_env(x, data), ["-3", "--window-id", str(window.id), "-S", "--keep"], work)
    try:
        last, taken = window_shows(x, window, picture, base=6)
        for _ in range(3):
            time.sleep(0.3)
            # The palette has moved: a frozen saver never shows another frame.
            f, next_taken = window_shows(x, window, picture, base=6, other_than=last)
            # Frames passed between the two captures (within a turn), and
            # at least the time between them.
            passed, elapsed = (f - last) % FRAMES, time.monotonic() - taken
            if passed > elapsed / 0.150 + 1:
                raise Failure("%d frames in %.2f s: faster than one per 150 ms" % (passed, elapsed))
            last, taken = f, next_taken
        saver.proc.send_signal(signal.SIGTERM)
        saver.ends_silently(time.monotonic())
    finally:
        saver.stop()
        window.close()
        x.close()


def case_covered(binary, export, work):
    """A window mapped over the saver's, then taken away: what showed
    through is the window's background until the saver draws it again,
    its black bars too (which it draws only when told the window lost
    them)."""
    x = XServer(work)
    window = TestWindow(x.env["DISPLAY"], 40, 30, 480, 240)  # pillarboxed
    data = os.path.join(work, "data")
    picture = made_picture(export, os.path.join(data, PICTURE_NAME))
    saver = Saver(binary, saver_env(x, data), ["--window-id", hex(window.id), "--keep"], work)
    try:
        window_shows(x, window, picture)
        for geometry in ((0, 0, 640, 480), (40, 30, 80, 240), (300, 100, 100, 100)):
            cover = TestWindow(x.env["DISPLAY"], *geometry)
            try:
                cover.destroy()
            finally:
                cover.close()
            window_shows(x, window, picture)
        if saver.proc.poll() is not None:
            raise Failure("the saver ended with its window covered")
        saver.proc.send_signal(signal.SIGTERM)
        saver.ends_silently(time.monotonic())
    finally:
        saver.stop()
        window.close()
        x.close()


def case_terminate(binary, export, work, runs=16):
    """SIGTERM from the very start (its picture not yet painted, or its
    file not yet read) well into the animation, with --keep: each run soon
    gone and silent, its picture file whole or absent, nothing else made."""
    x = XServer(work)
    window = TestWindow(x.env["DISPLAY"], 0, 0, 200, 150)
    try:
        for i in range(runs):
            data = os.path.join(work, "data%d" % i)
            if i % 2:
                made_picture(export, os.path.join(data, PICTURE_NAME), seed=i)
            os.makedirs(data, exist_ok=True)
            before = listing(data)
            saver = Saver(binary, saver_env(x, data), ["--window-id", hex(window.id), "--keep"], work)
            try:
                time.sleep(0.5 * i / runs)
                saver.proc.send_signal(signal.SIGTERM)
                # Before its handlers are in place the signal ends it as it ends any program.
                saver.ends_silently(time.monotonic(), statuses=(0, -signal.SIGTERM))
            finally:
                saver.stop()
            after = listing(data)
            if before:
                whole_or_absent = after == before  # the kept picture is only read
            else:
                whole_or_absent = after in ({}, {"huewave": None}, {"huewave": None, PICTURE_NAME: SCREEN_BYTES})
            if not whole_or_absent:
                raise Failure("run %d: the data folder went from %s to %s" % (i, before, after))
    finally:
        window.close()
        x.close()


def case_server_lost(binary, export, work, runs=5):
    """The X server ends at moments from the saver's start to its
    animation: the saver soon gone, silent (or, when it came before the
    connection, one line saying there is no display)."""
    for i in range(runs):
        x = XServer(work)
        window = TestWindow(x.env["DISPLAY"], 0, 0, 160, 120)
        saver = Saver(binary, saver_env(x, os.path.join(work, "data")), ["--window-id", hex(window.id)], work)
        try:
            time.sleep(0.6 * i / runs)
            window.close()
            x.close()
            status, printed, took = saver.finish(time.monotonic())
            lines = printed.decode().splitlines()
            # Ended by its own break, or at once by the break repeated (a
            # connection lost mid-call); a server gone before the saver
            # could reach it is a server it never had.
            refused = status == 1 and len(lines) == 1 and "no X display" in lines[0]
            if took > END_BOUND or not (status in (0, -signal.SIGTERM) and not lines or refused):
                raise Failure("run %d: status %d after %.2f s, printed %r" % (i, status, took, printed))
        finally:
            saver.stop()
            window.close()
            x.close()


def case_refusals(binary, export, work):
    """What the saver refuses: one line, its status, nothing drawn or made."""
    x = XServer(work)
    data, run = os.path.join(work, "data"), os.path.join(work, "run")
    os.mkdir(run)
    try:
        cases = [
            ([], {"DISPLAY": ":31999"}, 1, "no X display"),
            (["--root"], {"XSCREENSAVER_WINDOW": "junk"}, 1, "XSCREENSAVER_WINDOW=junk: not a window id"),
            ([], {"XSCREENSAVER_WINDOW": "0x"}, 1, "XSCREENSAVER_WINDOW=0x: not a window id"),
            (["--window-id", "0x7ffffff"], {}, 1, "no such window"),
            (["--root"], {"DISPLAY": ":31999"}, 1, "no X display"),
            # A command line not understood: status 2, as every program of the project.
            (["--root", "-x", "--keep"], {}, 2, "-x: not understood"),
            (["--root", "--speed", "3"], {}, 2, "--speed: not understood"),
            (["--root", "picture.dta"], {}, 2, "picture.dta: not understood"),
        ]
        for args, extra, status, line in cases:
            result = subprocess.run([binary] + args, env=saver_env(x, data, **extra), cwd=run,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
            lines = result.stderr.decode().splitlines()
            if result.returncode != status or result.stdout or len(lines) != 1 or line not in lines[0]:
                raise Failure("%s: status %d, printed %r %r" % (args, result.returncode, result.stdout, lines))
        for word, said in (("--help", b"--window-id"), ("--version", b"huewave-saver 1.")):
            answer = subprocess.run([binary, word], capture_output=True, timeout=TIMEOUT)
            if answer.returncode != 0 or said not in answer.stdout or answer.stderr:
                raise Failure("%s: status %d, printed %r %r" % (word, answer.returncode, answer.stdout, answer.stderr))
        problem = outside_white(x.screenshot(), (0, 0, 0, 0))
        if problem or os.path.exists(data) or os.listdir(run):
            raise Failure(problem or "files were made: %s %s" % (os.path.exists(data), os.listdir(run)))
    finally:
        x.close()


def own_window_geometry(x):
    """(x, y, w, h) of the saver's own window once it is mapped, else None."""
    found = x.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave-saver$"], check=False)
    ids = found.stdout.split()
    if found.returncode != 0 or len(ids) != 1:
        return None
    info = x.run(["xwininfo", "-id", ids[0].decode()], check=False).stdout.decode()
    fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    try:
        return ids[0].decode(), tuple(int(fields[k]) for k in (
            "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    except (KeyError, ValueError):
        return None


def case_own_window(binary, export, work):
    """No window given, as when tried from a terminal: a window of its own
    shows the kept picture at 4:3, animating; a key ends it, and so does
    the window manager's close, silently."""
    data = os.path.join(work, "data")
    picture = made_picture(export, os.path.join(data, PICTURE_NAME))
    x = XServer(work, window_manager=True)
    try:
        for end in ("key", "close"):
            saver = Saver(binary, saver_env(x, data), ["--keep"], work)
            try:
                window, geometry = wait_for("the saver's own window", lambda: own_window_geometry(x))

                def frame():
                    area = area_of(x.screenshot(), *geometry)
                    if bars_black(area) or {p for row in area[2] for p in row} == {0}:
                        return None  # not drawn yet
                    f, problem = shown_frame(area, picture)
                    if f is None:
                        raise Failure(problem)
                    return f + 1  # frame 0 is a true value too
                first = wait_for("the picture in its window", frame)
                wait_for("the palette to turn", lambda: frame() not in (None, first))
                since = time.monotonic()
                if end == "key":
                    # A modifier alone goes on, as in the program's window.
                    x.run(["xdotool", "windowactivate", "--sync", window, "key", "shift", "ctrl"])
                    for _ in range(2):  # the saver through its loop since
                        shown = wait_for("a frame after the modifiers", frame)
                        wait_for("the palette to turn after the modifiers", lambda: frame() not in (None, shown))
                    since = time.monotonic()
                    x.run(["xdotool", "key", "space"])
                else:
                    x.run(["wmctrl", "-i", "-c", window])
                saver.ends_silently(since)
                if own_window_geometry(x):
                    raise Failure("the window stays after the saver ended by %s" % end)
            finally:
                saver.stop()
    finally:
        x.close()


# ---- XScreenSaver, as a plain user -------------------------------------------

class PlainUser:
    """Who XScreenSaver runs as: this user, or as root a user made for the
    test (with no home of its own made), removed by remove()."""

    def __init__(self, home):
        self.name = None
        if os.geteuid() == 0:
            name = "huewave-saver-%d" % os.getpid()
            user_tool(["useradd", "--system", "--no-create-home", "--home-dir", home, "--shell",
                       "/usr/sbin/nologin", "--gid", "nogroup", name])
            self.name = name
            entry = pwd.getpwnam(name)
            self.uid, self.gid = entry.pw_uid, entry.pw_gid
        else:
            self.uid, self.gid = os.getuid(), os.getgid()

    def own(self, path):
        if self.name:
            os.chown(path, self.uid, self.gid)

    def popen(self, argv, **kwargs):
        if self.name:
            kwargs.update(user=self.uid, group=self.gid, extra_groups=[])
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)

    def run(self, argv, env, check=True):
        proc = self.popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(timeout=TIMEOUT)
        if check and proc.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), err.decode().strip()))
        return proc.returncode

    def remove(self):
        """Removes the user made for the test, once the test has ended
        everything it started as that user (XScreenSaverSession.close)."""
        if not self.name:
            return
        user_tool(["userdel", self.name])
        self.name = None


def user_tool(argv):
    """useradd or userdel, again while another holds the user files' lock."""
    def done():
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if result.returncode == 0:
            return True
        if b"lock" not in result.stderr:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode().strip()))
        return False
    wait_for(argv[0], done)


def session_of(pid):
    """The session a process is in, or None once it has gone (or is a
    zombie: it has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return None if fields[0] in ("Z", "X") else int(fields[3])


def session_processes(session):
    """The pids of the session the test started, every one of its own."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if session_of(int(pid)) == session:
            pids.append(int(pid))
    return pids


def end_session(session):
    """Ends every process of the session the test started, and waits until
    none is left."""
    for pid in session_processes(session):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_for("the test's session to end", lambda: not session_processes(session))


class XScreenSaverSession:
    """Xvfb, and XScreenSaver on it as the plain user, with a home holding
    only its .xscreensaver, started in a folder of its own. The saver is a
    copy outside both, where the plain user can run it."""

    def __init__(self, binary, work, saver_args):
        os.chmod(work, 0o755)
        self.home, self.cwd = os.path.join(work, "home"), os.path.join(work, "cwd")
        bin_dir = os.path.join(work, "bin")
        for folder in (self.home, self.cwd, bin_dir):
            os.mkdir(folder)
        saver = os.path.join(bin_dir, "huewave-saver")
        shutil.copy(binary, saver)
        os.chmod(bin_dir, 0o755)
        self.saver = saver
        self.user = PlainUser(self.home)
        self.procs = []
        self.session = None
        try:
            with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
                f.write("mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
                        "timeout: 0:30:00\ncycle: 0:00:00\n"
                        "programs: \"Huewave\" %s --root %s \\n\n" % (saver, " ".join(saver_args)))
            for folder in (self.home, self.cwd):
                self.user.own(folder)
            self.user.own(os.path.join(self.home, ".xscreensaver"))
            self.x = XServer(work, "1280x720")
            self.display = self.x.env["DISPLAY"]
            self.env = program_env({}, HOME=self.home, DISPLAY=self.display, PATH="/usr/bin:/bin", LANG="C.UTF-8")
            for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
                if name in os.environ:
                    self.env[name] = readable_options(os.environ[name], bin_dir)
            self.log = open(os.path.join(work, "xscreensaver.log"), "wb")
            # In a session of its own: whatever XScreenSaver starts is in
            # it, and only what is in it is the test's to end.
            daemon = self.user.popen(["xscreensaver", "-no-splash", "-verbose"], env=self.env, cwd=self.cwd,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
            self.procs.append(daemon)
            self.session = daemon.pid
            wait_for("XScreenSaver to answer", lambda: self.command("-time", check=False) == 0)
            self.home_before = listing(self.home)
        except BaseException:
            self.close()
            raise

    def saver_processes(self):
        """The pids of the saver's copy running in the test's session."""
        pids = []
        for pid in session_processes(self.session):
            try:
                if os.readlink("/proc/%d/exe" % pid) == self.saver:
                    pids.append(pid)
            except OSError:
                pass
        return pids

    def command(self, option, check=True):
        return self.user.run(["xscreensaver-command", option], self.env, check)

    def activate(self):
        """-activate; the saver's pid once it has started."""
        self.command("-activate")
        pids = wait_for("the saver to start", self.saver_processes)
        if len(pids) != 1:
            raise Failure("%d savers started" % len(pids))
        return pids[0]

    def deactivate(self, bound=END_BOUND):
        """-deactivate; returns once the saver has ended, within bound
        seconds of XScreenSaver's SIGTERM to it (its log says when it
        sends it) unless bound is None: XScreenSaver's own time to act
        is none of the saver's."""
        pids = self.saver_processes()
        self.command("-deactivate")
        killing = ["killing pid %d " % pid for pid in pids]
        wait_for("XScreenSaver to end the saver",
                 lambda: all(k in self.log_text() for k in killing) or not self.saver_processes(),
                 timeout=TIMEOUT)
        since = time.monotonic()
        wait_for("the saver to end", lambda: not self.saver_processes(), timeout=TIMEOUT)
        took = time.monotonic() - since
        if bound is not None and took > bound:
            raise Failure("the saver took %.2f s to end after XScreenSaver's SIGTERM" % took)

    def log_text(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def animating_picture(self):
        """(screenshot, ring positions) once two screenshots in a row show
        one plasma at 4:3 in the ramp's colors, turned on between them;
        before, the picture may still be being painted."""
        seen = [None]

        def turned():
            shot = self.x.screenshot()
            picture = ring_picture(shot)
            before, seen[0] = seen[0], picture
            if picture and before and rotation_between(before, picture) not in (None, 0):
                return shot, picture
            return None
        return wait_for("an animating plasma on the screen", turned, timeout=TIMEOUT)

    def written_outside(self, expected_home):
        """What the saver left where it must not write: the home folder
        itself (beyond expected_home) and the folder it was started in."""
        problems = []
        home = {k: v for k, v in listing(self.home).items() if os.sep not in k}
        wanted = {k: v for k, v in expected_home.items() if os.sep not in k}
        if home != wanted:
            problems.append("home folder %s, not %s" % (home, wanted))
        if os.listdir(self.cwd):
            problems.append("current folder %s" % os.listdir(self.cwd))
        return problems

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
            try:
                proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.session is not None:
            end_session(self.session)  # what XScreenSaver started and left
        self.user.remove()
        if hasattr(self, "x"):
            self.x.close()
        if hasattr(self, "log"):
            self.log.close()


def readable_options(options, folder):
    """A sanitizer's options with its suppressions file copied into folder,
    where the plain user can read it."""
    parts = []
    for part in options.split(":"):
        if part.startswith("suppressions="):
            copy = os.path.join(folder, os.path.basename(part.split("=", 1)[1]))
            shutil.copy(part.split("=", 1)[1], copy)
            os.chmod(copy, 0o644)
            part = "suppressions=" + copy
        parts.append(part)
    return ":".join(parts)


def until_next_second():
    """A new second on the calendar clock: the next start seeds another picture."""
    time.sleep(1.05 - time.time() % 1)


def case_xscreensaver(binary, export, work):
    """The defaults: a new picture each start, nothing kept."""
    session = XScreenSaverSession(binary, work, [])
    try:
        session.activate()
        _, first = session.animating_picture()
        check_symmetric(first)
        session.deactivate()
        until_next_second()
        session.activate()
        _, second = session.animating_picture()
        if rotation_between(first, second) is not None:
            raise Failure("the second start showed the first picture again")
        session.deactivate()
        problems = session.written_outside(session.home_before)
        if os.path.exists(os.path.join(session.home, ".local")):
            problems.append("a data folder: %s" % listing(os.path.join(session.home, ".local")))
        if problems:
            raise Failure("written: " + "; ".join(problems))
    finally:
        session.close()


def case_xscreensaver_keep(binary, export, work):
    """--keep: the first start's picture kept in ~/.local/share/huewave/
    and shown as it is, by that start and the next."""
    session = XScreenSaverSession(binary, work, ["--keep"])
    kept = os.path.join(session.home, ".local", "share", PICTURE_NAME)
    try:
        picture = None
        for start in (1, 2):
            if start == 2:
                until_next_second()
            session.activate()
            shot, _ = session.animating_picture()
            if picture is None:
                if not os.path.exists(kept):
                    raise Failure("the picture was not kept in %s" % kept)
                with open(kept, "rb") as f:
                    picture = f.read()
            f, problem = shown_frame(shot, picture)
            if f is None:
                raise Failure("start %d: %s" % (start, problem))
            # What is checked here is the picture kept: the saver's end is
            # waited for, however long a loaded machine takes (its bound
            # is the other cases').
            session.deactivate(bound=None)
        with open(kept, "rb") as f:
            if f.read() != picture:
                raise Failure("the kept picture changed")
        data = listing(os.path.join(session.home, ".local"))
        if data != {"share": None, "share/huewave": None, "share/" + PICTURE_NAME: SCREEN_BYTES}:
            raise Failure("the data folder holds %s" % data)
        problems = session.written_outside(dict(session.home_before, **{".local": None}))
        if problems:
            raise Failure("written: " + "; ".join(problems))
    finally:
        session.close()


CASES = {
    "xscreensaver": case_xscreensaver,
    "xscreensaver-keep": case_xscreensaver_keep,
    "preview": case_preview,
    "options": case_options,
    "terminate": case_terminate,
    "server-lost": case_server_lost,
    "refusals": case_refusals,
    "own-window": case_own_window,
    "covered": case_covered,
}


def main():
    use_own_environment()
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    binary, export, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    needed = ["Xvfb", "xwd"] + (["xscreensaver", "xscreensaver-command"] if case.startswith("xscreensaver") else [])
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        print("%s not installed: skipped" % ", ".join(missing))
        return SKIP
    work = tempfile.mkdtemp(prefix="huewave-saver-e2e-")
    try:
        CASES[case](binary, export, work)
    except Failure as f:
        print("FAIL %s: %s" % (case, f), file=sys.stderr)
        log = os.path.join(work, "xscreensaver.log")
        if os.path.exists(log):
            with open(log, errors="replace") as lines:
                print("XScreenSaver said, last:\n" + "".join(lines.readlines()[-15:]), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
