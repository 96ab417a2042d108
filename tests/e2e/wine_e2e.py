#!/usr/bin/env python3
"""huewave.exe and the screen saver beside it, huewave.scr, under Wine, end
to end, in an X server of its own.

    wine_e2e.py HUEWAVE.EXE HUEWAVE-EXPORT WIN32-TESTS VERSION [CASE ...]

WIN32-TESTS is the folder of the Windows-side checks (win32_machine_test.exe,
exe_resources_test.exe, preview_host.exe); VERSION the project's.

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

import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import fake_clock
from program_env import use_own_environment
from window_e2e import (WIDTH, HEIGHT, Failure, XServer, check_symmetric, fit_rect, frames_go_on,
                        matching_screenshot, palette_after, stop, wait_for)

SKIP = 77
# Set in the run's own mount namespace (main starts itself again in one).
NAMESPACE_MARK = "HUEWAVE_WINE_E2E_NAMESPACE"
SCREEN_BYTES = 64000
START = "2026-01-01 00:00:00"  # the fixed clock's start, UTC
START_SECONDS = 1767225600
STARTUP_ALLOWANCE = 60  # seconds Wine may take to start the program on a loaded machine
TIMEOUT = 60.0
# What an API trace shows: the life of a new picture file, and the draws.
TRACED_CALLS = ("kernel32.CreateFileW", "kernel32.WriteFile", "kernel32.SetFileInformationByHandle",
                "kernel32.FlushFileBuffers", "kernel32.CloseHandle", "kernel32.MoveFileExW",
                "ntdll.NtSetInformationFile", "gdi32.StretchDIBits")
FILE_FLAG_DELETE_ON_CLOSE = 0x04000000
FILE_LINK_INFORMATION = 11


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
                        DBUS_SESSION_BUS_ADDRESS="disabled:",  # no bus of the machine's, none launched
                        TMPDIR=home)  # the wineserver's folder goes with the home
        t = time.monotonic()
        os.mkdir(self.env["WINEPREFIX"])
        self.command(["wineserver", "-p"])
        self.command(["wineboot", "--init"], timeout=300)
        self.boot_seconds = time.monotonic() - t
        # Files whose names begin with a dot are not hidden unless made so,
        # as on Windows; an API trace (WINEDEBUG=+relay) names only the file
        # calls.
        self.command(["wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "ShowDotFiles", "/d", "Y", "/f"])
        self.command(["wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/d",
                      ";".join(TRACED_CALLS), "/f"])

    def command(self, argv, timeout=TIMEOUT):
        try:
            subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                           stderr=subprocess.STDOUT, timeout=timeout, check=True)
        except subprocess.SubprocessError as e:
            raise Failure("%s: %s\n%s" % (" ".join(argv), e, self.log_tail()))

    def start(self, exe, directory, args=(), fixed_clock=True, trace=None):
        """exe with args in directory, its calendar clock starting at START
        unless fixed_clock is false; with trace (an open file) its calls of
        TRACED_CALLS written there."""
        env = self.env
        if fixed_clock:
            # File times and the steady clocks stay real: Wine compares
            # file times to see whether its prefix is current.
            env = dict(fake_clock.env_from(START, env), NO_FAKE_STAT="1", FAKETIME_DONT_FAKE_MONOTONIC="1")
        if trace:
            env = dict(env, WINEDEBUG="+timestamp,+relay")
        return subprocess.Popen(["wine", exe] + list(args), cwd=directory, env=env,
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=trace or subprocess.STDOUT,
                                start_new_session=True)

    def command_output(self, argv, check=True):
        """argv's result, its output kept."""
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise Failure("%s exited %d" % (" ".join(argv), result.returncode))
        return result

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

    def __init__(self, wine, exe, directory, args=(), fixed_clock=True, trace=None):
        os.makedirs(directory, exist_ok=True)
        self.wine, self.directory, self.name = wine, directory, os.path.basename(exe)
        self.proc = wine.start(exe, directory, args, fixed_clock, trace)

    def running(self):
        return self.proc.poll() is None

    def check_running(self):
        if not self.running():
            raise Failure("%s ended early with status %d" % (self.name, self.proc.returncode))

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
            raise Failure("%s did not end" % self.name)
        if status != 0:
            raise Failure("%s exited %d" % (self.name, status))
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


def windows_name(path):
    """path's name in Wine, on its drive Z: (the root)."""
    return "Z:" + path.replace("/", "\\")


def listing(directory):
    return sorted(os.listdir(directory)) if os.path.isdir(directory) else None


class Sampler:
    """The frame of a turn on the screen, from the colours of a few pixels
    of known palette index (the palette turns two places a frame, 96 frames
    a turn), read from xwd dumps."""

    def __init__(self, x, picture):
        rx, ry, rw, rh = fit_rect(*x.size)
        seen, self.points = set(), []
        for i, index in enumerate(picture):
            if 1 <= index <= 192 and index not in seen and len(self.points) < 24:
                seen.add(index)
                px, py = i % WIDTH, i // WIDTH
                self.points.append((rx + (2 * px + 1) * rw // (2 * WIDTH), ry + (2 * py + 1) * rh // (2 * HEIGHT),
                                    index))
        self.x = x
        self.frames = [palette_after(f) for f in range(96)]

    def pixels(self):
        data = self.x.run(["xwd", "-root", "-silent"]).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, byte_order, bytes_per_line, ncolors = fields[0], fields[7], fields[12], fields[19]
        start = header_size + 12 * ncolors
        order = "<" if byte_order == 0 else ">"
        return [struct.unpack_from(order + "I", data, start + y * bytes_per_line + 4 * x)[0] & 0xFFFFFF
                for x, y, _ in self.points]

    def phase(self):
        """Which of the 96 frames of a turn is on the screen, or None."""
        shown = self.pixels()
        for f, colors in enumerate(self.frames):
            if all(shown[k] == colors[index] for k, (_, _, index) in enumerate(self.points)):
                return f
        return None

    def timed_phase(self):
        """(the time, the frame) of a screenshot showing a frame, or None."""
        t = time.monotonic()
        frame = self.phase()
        return None if frame is None else ((t + time.monotonic()) / 2, frame)


def cpu_percent(pid, seconds):
    """The CPU, in % of a core, that process pid takes over seconds."""
    def used():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before, t = used(), time.monotonic()
    time.sleep(seconds)
    return 100 * (used() - before) / (time.monotonic() - t)


def shows_then_ends(wine, exe, folder, picture):
    """A run started in folder shows picture on the screen, and a key ends it."""
    run = Run(wine, exe, folder)
    try:
        run.wait_for_window()
        matching_screenshot(wine.x, picture)
        run.key("space")
        run.wait_for_exit()
    finally:
        run.stop()


# ---- cases ---------------------------------------------------------------------

def case_picture(wine, exe, exporter, work, checks):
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
    shows_then_ends(wine, exe, folder, picture)
    if read(path) != picture or os.stat(path).st_mtime_ns != stamp or listing(folder) != ["HUEWAVE.DTA"]:
        raise Failure("the second run changed the folder: %s" % listing(folder))
    return "seed %d" % seed


def case_window_close(wine, exe, exporter, work, checks):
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


def case_end_session(wine, exe, exporter, work, checks):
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


def case_unicode_name(wine, exe, exporter, work, checks):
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


def case_unwritable(wine, exe, exporter, work, checks):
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


class NotHere(Exception):
    """A case this machine cannot stage (its reason): skipped, not failed."""


class ReadOnlyFolder:
    """A folder no program of Wine's can write: as root (whom no file mode
    stops) a read-only bind mount of it, in the mount namespace of this run
    (see main); for anyone else its mode."""

    def __init__(self, path):
        self.path, self.mounted = path, False
        os.makedirs(path)

    def seal(self):
        if os.geteuid() == 0:
            if os.environ.get(NAMESPACE_MARK) != "1":
                raise NotHere("root, with no mount namespace of this run's own for a read-only folder")
            subprocess.run(["mount", "--bind", self.path, self.path], check=True)
            self.mounted = True
            subprocess.run(["mount", "-o", "remount,bind,ro", self.path], check=True)
        else:
            os.chmod(self.path, 0o555)
        try:
            open(os.path.join(self.path, "probe"), "wb").close()
        except OSError:
            return
        raise Failure("%s is still writable" % self.path)

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.path], check=True)
        os.chmod(self.path, 0o755)


def case_program_files(wine, exe, exporter, work, checks):
    """Started in a folder it cannot write (Program Files, a double-click
    there), huewave.exe keeps its picture in %LOCALAPPDATA%\\huewave as
    HUEWAVE.DTA, and the next start there shows it again; the folder gets
    nothing. A picture file named on the command line still counts."""
    folder = ReadOnlyFolder(os.path.join(wine.env["WINEPREFIX"], "drive_c", "Program Files", "huewave-e2e"))
    kept = os.path.join(saver_folder(wine), "HUEWAVE.DTA")
    try:
        shutil.copy(exe, folder.path)
        installed = os.path.join(folder.path, os.path.basename(exe))
        folder.seal()
        run = Run(wine, installed, folder.path)
        try:
            run.wait_for_file(kept)
            run.wait_for_window()
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
        picture, stamp = read(kept), os.stat(kept).st_mtime_ns
        shows_then_ends(wine, installed, folder.path, picture)
        if read(kept) != picture or os.stat(kept).st_mtime_ns != stamp:
            raise Failure("the second start changed the kept picture")
        named = os.path.join(work, "named.dta")
        run = Run(wine, installed, folder.path, [windows_name(named)])
        try:
            run.wait_for_file(named)
            run.wait_for_window()
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
        if os.stat(kept).st_mtime_ns != stamp:
            raise Failure("a run with a picture file named changed the kept picture")
        if listing(folder.path) != [os.path.basename(exe)]:
            raise Failure("the program's folder holds %s" % listing(folder.path))
    finally:
        folder.close()
        shutil.rmtree(saver_folder(wine), ignore_errors=True)


def traced_calls(trace):
    """[(thread, call, [arguments]), or (thread, "=" + call, [return value])]
    from Wine's relay trace; a string argument is its text."""
    calls = []
    for line in trace.splitlines():
        m = re.match(r'[\d.]+:(\w+):Call (?:KERNEL32|ntdll)\.(\w+)\((.*)\) ret=\w+$', line)
        if m:
            args = re.findall(r'([0-9a-f]+)(?: L"((?:[^"\\]|\\.)*)")?', m.group(3))
            calls.append((m.group(1), m.group(2), [text or int(n, 16) & 0xFFFFFFFF for n, text in args]))
            continue
        m = re.match(r'[\d.]+:(\w+):Ret  (?:KERNEL32|ntdll)\.(\w+)\(\) retval=([0-9a-f]+)', line)
        if m:
            calls.append((m.group(1), "=" + m.group(2), [int(m.group(3), 16) & 0xFFFFFFFF]))
    return calls


def case_durable(wine, exe, exporter, work, checks):
    """A new picture file is written under a hidden, temporary name, marked
    from its creation to be deleted at its close, made a plain file,
    flushed to the disk, and only then given its name (a link), before its
    handle closes: the order of Windows calls in an API trace of a first
    run. Every temporary file it makes is so marked."""
    folder = os.path.join(work, "durable")
    trace_path = os.path.join(work, "trace.log")
    with open(trace_path, "wb") as trace:
        run = Run(wine, exe, folder, trace=trace)
        try:
            run.wait_for_file(os.path.join(folder, "HUEWAVE.DTA"))
            run.wait_for_window()
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        calls = traced_calls(f.read())
    made = [i for i, (_, call, args) in enumerate(calls) if call == "CreateFileW" and ".huewave-" in args[0]]
    unmarked = [calls[i][2][0] for i in made if not calls[i][2][5] & FILE_FLAG_DELETE_ON_CLOSE]
    if not made or unmarked:
        raise Failure("%d temporary files made, %s not marked to be deleted at their close" % (len(made), unmarked))

    def life(at):
        """The calls of the thread that made the temporary file at calls[at]
        from then on, and its handle."""
        thread = calls[at][0]
        mine = [(call, args) for t, call, args in calls[at:] if t == thread]
        return mine, mine[1][1][0] if mine[1][0] == "=CreateFileW" else None
    written = [i for i in made if any(call == "WriteFile" and args[0] == life(i)[1] for call, args in life(i)[0])]
    if len(written) != 1:
        raise Failure("%d temporary files written" % len(written))
    mine, handle = life(written[0])
    temporary, attributes = calls[written[0]][2][0], calls[written[0]][2][5]
    wanted = 0x2 | 0x100  # FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_TEMPORARY
    if attributes & wanted != wanted:
        raise Failure("the temporary file is made with attributes %#x" % attributes)

    def first(test, what):
        at = next((i for i, c in enumerate(mine) if test(*c)), None)
        if at is None:
            raise Failure("no %s in the trace of %s" % (what, temporary))
        return at
    named = first(lambda call, args: call == "NtSetInformationFile" and args[0] == handle
                  and args[4] == FILE_LINK_INFORMATION, "link to HUEWAVE.DTA")
    closed = first(lambda call, args: call == "CloseHandle" and args[0] == handle, "close")
    before = mine[:named]
    last_write = max((i for i, (call, args) in enumerate(before) if call == "WriteFile" and args[0] == handle),
                     default=None)
    plain = first(lambda call, args: call == "SetFileInformationByHandle" and args[:2] == [handle, 0],
                  "FileBasicInfo")
    flushed = first(lambda call, args: call == "FlushFileBuffers" and args[0] == handle, "flush")
    if last_write is None or not last_write < plain < flushed < named < closed:
        raise Failure("calls out of order: last write %s, attributes %s, flush %s, name %s, close %s"
                      % (last_write, plain, flushed, named, closed))
    if listing(folder) != ["HUEWAVE.DTA"]:
        raise Failure("the folder holds %s" % listing(folder))


class FolderEvents:
    """The names made, written and closed, or moved into one folder, as
    Linux's inotify reports them."""

    IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x8, 0x80, 0x100

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CLOSE_WRITE |
                                                      self.IN_MOVED_TO | self.IN_CREATE) < 0:
            raise Failure("inotify: %s" % os.strerror(ctypes.get_errno()))
        self.pending = []

    def next(self, timeout):
        """(mask, name) of the next event, or None after timeout seconds."""
        if not self.pending:
            if not select.select([self.fd], [], [], timeout)[0]:
                return None
            data = os.read(self.fd, 65536)
            while data:
                _, mask, _, size = struct.unpack_from("iIII", data)
                self.pending.append((mask, data[16:16 + size].rstrip(b"\0").decode(errors="replace")))
                data = data[16 + size:]
        return self.pending.pop(0)

    def close(self):
        os.close(self.fd)


TEMPORARY = re.compile(r"^\.huewave-[0-9a-f]{8}$")


def case_killed(wine, exe, exporter, work, checks):
    """Killed at any moment of a new picture file's life (its temporary
    file just made, just closed, or the file just named), huewave.exe
    leaves the whole picture by its name or nothing: never a temporary
    file. (The picture's folder is not the current one, so that nothing
    else is made there.)"""
    moments = {"made": (FolderEvents.IN_CREATE, TEMPORARY),
               "closed": (FolderEvents.IN_CLOSE_WRITE, TEMPORARY),
               "named": (FolderEvents.IN_CREATE | FolderEvents.IN_MOVED_TO, re.compile(r"^HUEWAVE\.DTA$"))}
    left = []
    for attempt in range(9):  # three kills at each moment
        moment = list(moments)[attempt % len(moments)]
        mask, pattern = moments[moment]
        folder = os.path.join(work, "killed-%d" % attempt)
        os.makedirs(folder)
        events = FolderEvents(folder)
        run = Run(wine, exe, os.path.join(work, "current"), [windows_name(os.path.join(folder, "HUEWAVE.DTA"))])
        try:
            seen, deadline = [], time.monotonic() + TIMEOUT
            while True:
                event = events.next(0.5)
                if event is None:
                    run.check_running()
                    if time.monotonic() > deadline:
                        raise Failure("attempt %d: no file %s; seen %s" % (attempt, moment, seen))
                    continue
                seen.append(event)
                if event[0] & mask and pattern.match(event[1]):
                    os.killpg(run.proc.pid, signal.SIGKILL)
                    break
        finally:
            events.close()
            run.stop()
        # Once the wineserver has served another program, it has closed
        # the handles of the dead one.
        wine.command(["wine", "cmd", "/c", "exit"])
        names = listing(folder)
        if names not in ([], ["HUEWAVE.DTA"]) or (names and os.path.getsize(os.path.join(folder, names[0]))
                                                 != SCREEN_BYTES):
            left.append("killed when %s: %s" % (moment, [(n, os.path.getsize(os.path.join(folder, n)))
                                                           for n in names]))
    if left:
        raise Failure("; ".join(left))


def draw_times(trace_path):
    """The times, in seconds of Wine's clock, of the program's draws
    (StretchDIBits) in its API trace so far."""
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        return [float(m.group(1)) for m in re.finditer(r'^([\d.]+):\w+:Call gdi32\.StretchDIBits\(',
                                                              f.read(), re.M)]


def traced_run(wine, exe, work, name, args=()):
    """A run with its draws traced, once its picture is saved and shown;
    its trace's path."""
    folder = os.path.join(work, name)
    path = os.path.join(work, name + ".trace")
    with open(path, "wb") as trace:
        run = Run(wine, exe, folder, args, trace=trace)
    run.wait_for_file(os.path.join(folder, "HUEWAVE.DTA"))
    run.wait_for_window()
    return run, path


def case_frame_rate(wine, exe, exporter, work, checks):
    """-F waits 10 ms before every frame, which fits in a refresh: it shows
    as many frames a second as the default pace, 70, measured beside it
    from the draws in an API trace (a machine's load slows both alike)."""
    rates = {}
    for option in ("", "-F"):
        run, trace = traced_run(wine, exe, work, "rate" + option, [option] if option else [])
        try:
            time.sleep(4.0)
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
        times = draw_times(trace)
        times = [t for t in times if times[-1] - 3.0 <= t]  # the animation's last 3 s
        rates[option] = (len(times) - 1) / (times[-1] - times[0])
    if rates["-F"] < 0.95 * rates[""]:
        raise Failure("-F shows %.1f frames a second, the default pace %.1f" % (rates["-F"], rates[""]))
    return "%.1f frames/s with -F, %.1f by default" % (rates["-F"], rates[""])


def case_minimised(wine, exe, exporter, work, checks):
    """Minimised, it draws nothing and takes a fraction of the CPU it takes
    on the screen; its colours keep turning at 70 Hz, so restored it shows
    the frame that time says."""
    run, trace = traced_run(wine, exe, work, "minimised")
    window = wine.x.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"]).stdout.split()[0].decode()
    try:
        sampler = Sampler(wine.x, read(os.path.join(work, "minimised", "HUEWAVE.DTA")))
        shown = cpu_percent(run.proc.pid, 3.0)
        before = wait_for("a frame on the screen", sampler.timed_phase, TIMEOUT)
        wine.x.run(["xdotool", "windowminimize", window])
        minimised = time.monotonic()
        wait_for("the window minimised",
                 lambda: "Iconic" in wine.x.run(["xprop", "-id", window, "WM_STATE"]).stdout.decode(), TIMEOUT)
        time.sleep(0.5)
        draws = len(draw_times(trace))
        hidden = cpu_percent(run.proc.pid, 3.0)
        drawn = len(draw_times(trace)) - draws
        # Restored when the turn has gone on by about half (give or take 12
        # frames, allowing 0.15 s to come back), so that colours stopped
        # while hidden would be seen.
        while abs((time.monotonic() - minimised + 0.15) * 70 % 96 - 48) > 12:
            time.sleep(0.01)
        wine.x.run(["xdotool", "windowactivate", window])
        after = wait_for("a frame on the screen again", sampler.timed_phase, TIMEOUT)
        run.key("space")
        run.wait_for_exit()
    finally:
        run.stop()
    if drawn or hidden > shown / 4:
        raise Failure("minimised it drew %d times and took %.1f %% of a core (%.1f %% on the screen)"
                      % (drawn, hidden, shown))
    expected = (before[1] + round((after[0] - before[0]) * 70)) % 96
    off = min((after[1] - expected) % 96, (expected - after[1]) % 96)
    if off > 12:
        raise Failure("restored after %.1f s it shows frame %d of the turn, %d from the %d time says"
                      % (after[0] - before[0], after[1], off, expected))
    return "CPU %.1f %% minimised, %.1f %% shown; restored %d frames from where time says" % (hidden, shown, off)


def window_size(x, name):
    """(width, height) of the visible window called name, or None."""
    found = x.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], check=False).stdout.split()
    if not found:
        return None
    geometry = x.run(["xdotool", "getwindowgeometry", found[0].decode()]).stdout.decode()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", geometry).groups()
    return int(w), int(h)


def box_text(wine, checks):
    """The lines of the text of the box called huewave, whether all of it
    fits its control, and where that control is on the screen."""
    answer = window_tool(wine, checks, ["text", "huewave"]).splitlines()
    if len(answer) != 2:
        raise Failure("the box's texts: %r" % answer)
    fits, *place = answer[1].split()
    return answer[0].split("\\n"), fits == "fits", [int(n) for n in place]


def check_box_text(x, word, lines, fits, place, version):
    """The usage in paragraphs that the box wraps (every line of prose a
    whole sentence or more; a row of the table, tab-parted, or the command
    line's form a line of its own), or the version alone; all of it seen:
    measured to fit, and on the screen, no glyph cut at the text's right
    edge (its last column of pixels one colour)."""
    if not fits:
        raise Failure("%s: the box clips its text %r" % (word, lines))
    left, top, w, h = place
    _, _, rows = x.screenshot()
    edge = {rows[y][left + w - 1] for y in range(top, top + h)}
    inked = {p for row in rows[top:top + h] for p in row[left:left + w]}
    if len(edge) != 1 or len(inked) < 2:
        raise Failure("%s: the text %r is cut at its right edge (%d colours there, %d in it)"
                      % (word, lines, len(edge), len(inked)))
    if word == "--version":
        if lines != ["huewave %s" % version]:
            raise Failure("--version: the box says %r" % lines)
        return
    broken = [line for line in lines if line and "\t" not in line and not line.startswith(("usage:", "huewave "))
              and not line.endswith(".")]
    if broken or not any("\t" in line for line in lines):
        raise Failure("%s: lines broken where the terminal's are: %r" % (word, broken or lines))


def case_help(wine, exe, exporter, work, checks):
    """/?, -?, --help and --version alone show a small message box (the
    usage larger than the version), its text in paragraphs the box wraps
    and all of it seen, and nothing else: no picture, no file; Enter closes
    it and the program ends."""
    folder = os.path.join(work, "help")
    sizes = {}
    for word in ("/?", "-?", "--help", "--version"):
        run = Run(wine, exe, folder, [word])
        try:
            def box():
                run.check_running()
                return window_size(wine.x, "huewave")
            sizes[word] = wait_for("a message box", box, TIMEOUT)
            check_box_text(wine.x, word, *box_text(wine, checks), checks.version)
            run.key("Return")
            run.wait_for_exit()
        finally:
            run.stop()
        w, h = sizes[word]
        if w * h > wine.x.size[0] * wine.x.size[1] // 2:
            raise Failure("%s: a window of %dx%d, not a message box" % (word, w, h))
        if listing(folder) != []:
            raise Failure("%s: the folder holds %s" % (word, listing(folder)))
    if len(set(sizes[w] for w in ("/?", "-?", "--help"))) != 1 or sizes["--version"][1] >= sizes["--help"][1]:
        raise Failure("the boxes: %s" % sizes)
    return "usage %dx%d, version %dx%d" % (sizes["--help"] + sizes["--version"])


DESKTOP = "huewave-e2e"  # the virtual desktop's name, and its X window's
WM_DISPLAYCHANGE = 0x007E
WM_POINTERDOWN = 0x0246
EXPLORER_KEY = "HKCU\\Software\\Wine\\Explorer"


def window_tool(wine, checks, args):
    """window_tool.exe's answer."""
    result = wine.command_output(["wine", os.path.join(checks.folder, "window_tool.exe")] + list(args),
                                 check=False)
    if result.returncode != 0:
        raise Failure("window_tool %s: %s" % (" ".join(args), result.stdout.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


def case_display_change(wine, exe, exporter, work, checks):
    """After the display's mode goes down (1280x720 to 800x600) and back,
    huewave.exe and huewave.scr /s cover the whole screen again and show
    the whole picture at 4:3 in each mode; so too on the message of a mode
    change alone, their window made smaller before. (Wine changes modes only in a
    virtual desktop, an X window of its own, in which every program runs
    for this case: that window is the screen here, its background white so
    that any part not drawn shows.)"""
    size = (1280, 720)
    settings = [("HKCU\\Control Panel\\Colors", "Background", "255 255 255"),
                (EXPLORER_KEY, "Desktop", DESKTOP), (EXPLORER_KEY + "\\Desktops", DESKTOP, "%dx%d" % size)]
    for key, value, data in settings:
        wine.command(["wine", "reg", "add", key, "/v", value, "/d", data, "/f"])
    folder = os.path.join(work, "display-change")
    set_keep_picture(wine, True)  # the saver's picture known, as huewave.exe's
    try:
        for program, args, path in ((exe, [], os.path.join(folder, "HUEWAVE.DTA")),
                                    (checks.saver, ["/s"], os.path.join(saver_folder(wine), "HUEWAVE.DTA"))):
            run = Run(wine, program, folder, args)
            try:
                def desktop():
                    run.check_running()
                    found = wine.x.run(["xdotool", "search", "--onlyvisible", "--name", "^%s" % DESKTOP],
                                       check=False).stdout.split()
                    return found[0].decode() if found else None
                window = wait_for("the virtual desktop", desktop, TIMEOUT)
                run.wait_for_file(path)
                picture = read(path)
                for mode in (size, (800, 600), size):
                    shown = window_tool(wine, checks, ["mode", str(mode[0]), str(mode[1])])
                    if not shown.startswith("%dx%d" % mode):
                        raise Failure("the mode is %s" % shown.strip())
                    matching_screenshot(wine.x, picture, window, run.check_running)
                # Wine itself lays out again a window that covered the
                # screen: the message alone, to a window made smaller.
                window_tool(wine, checks, ["move", "huewave", "0", "0", "640", "360"])
                window_tool(wine, checks, ["send", "huewave", str(WM_DISPLAYCHANGE), "32",
                                           str(size[0] | size[1] << 16)])
                try:
                    matching_screenshot(wine.x, picture, window, run.check_running)
                except Failure as f:
                    raise Failure("%s, told of a mode change: %s" % (os.path.basename(program), f))
                window_tool(wine, checks, ["post", "huewave", "256", "32", "0"])  # WM_KEYDOWN of Space
                try:
                    run.proc.wait(TIMEOUT)
                except subprocess.TimeoutExpired:
                    raise Failure("%s did not end" % os.path.basename(program))
            finally:
                run.stop()
    finally:
        wine.command(["wine", "reg", "delete", EXPLORER_KEY, "/v", "Desktop", "/f"])
        set_keep_picture(wine, False)


# ---- the screen saver, huewave.scr ---------------------------------------------

SAVER_KEY = "HKCU\\Software\\huewave\\Screen Saver"


def saver_folder(wine):
    """huewave's folder in the user's local application data, in the prefix."""
    users = os.path.join(wine.env["WINEPREFIX"], "drive_c", "users")
    return os.path.join(users, next(u for u in os.listdir(users) if u != "Public"), "AppData", "Local", "huewave")


def saver_settings_kept(wine):
    return wine.command_output(["wine", "reg", "query", SAVER_KEY], check=False).returncode == 0


def set_keep_picture(wine, keep):
    """Keeps one picture, or forgets every setting (and the picture)."""
    if keep:
        wine.command(["wine", "reg", "add", SAVER_KEY, "/v", "Keep one picture", "/t", "REG_DWORD", "/d", "1", "/f"])
        return
    if saver_settings_kept(wine):
        wine.command(["wine", "reg", "delete", SAVER_KEY, "/f"])
    shutil.rmtree(saver_folder(wine), ignore_errors=True)


def saver_run(wine, checks, work, args):
    run = Run(wine, checks.saver, os.path.join(work, "saver-folder"), args)
    run.wait_for_window()
    return run


def ramp_colors():
    """Every colour but black that the turning ramp shows."""
    colors = set()
    for f in range(96):
        colors.update(palette_after(f))
    colors.discard(0)
    return colors


def case_saver(wine, exe, exporter, work, checks):
    """/s covers the screen with the animating plasma; a move of the pointer
    by 2 pixels goes on, one of 20 ends it, as does any key (Shift alone).
    By default each start paints a new picture and keeps it nowhere; told to
    keep one, it keeps it in the local application data folder and shows
    it at 4:3 in the ramp's colours."""
    kept = os.path.join(saver_folder(wine), "HUEWAVE.DTA")
    run = saver_run(wine, checks, work, ["/s"])
    try:
        colors = ramp_colors()

        def animating():
            run.check_running()
            _, _, rows = wine.x.screenshot()
            return sum(p in colors for p in rows[len(rows) // 2]) > len(rows[0]) // 2
        wait_for("the plasma on the screen", animating, TIMEOUT)
        wine.x.run(["xdotool", "mousemove_relative", "--", "2", "0"])
        wait_for("the plasma after a small move", animating, TIMEOUT)
        run.check_running()
        wine.x.run(["xdotool", "mousemove_relative", "--", "20", "0"])
        run.wait_for_exit()
    finally:
        run.stop()
    if os.path.exists(kept) or listing(os.path.join(work, "saver-folder")) != []:
        raise Failure("a new picture every start was kept: %s" % listing(saver_folder(wine)))

    set_keep_picture(wine, True)
    try:
        run = saver_run(wine, checks, work, ["/s"])
        try:
            run.wait_for_file(kept)
            matching_screenshot(wine.x, read(kept))
            run.key("shift")
            run.wait_for_exit()
        finally:
            run.stop()
    finally:
        set_keep_picture(wine, False)


def draw_areas(trace_path):
    """(x, y, width, height) of each draw (StretchDIBits) in an API trace."""
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        return [tuple(int(n, 16) & 0xFFFFFFFF for n in m.groups())
                for m in re.finditer(r'Call gdi32\.StretchDIBits\(\w+,(\w+),(\w+),(\w+),(\w+),', f.read())]


def case_saver_preview(wine, exe, exporter, work, checks):
    """/p HWND draws the animating picture in the window HWND (of another
    program, as the settings page's is), at 4:3 in its size, opening no
    window of its own; it ends when that window is destroyed, or when the
    program that made it dies. (Wine does not put a child window of another
    program's window on the screen, so its draws are read from an API trace
    instead of the screen.)"""
    for end in ("destroyed", "killed"):
        preview_until(wine, work, checks, end)


def preview_until(wine, work, checks, end):
    size = (152, 112)
    host = subprocess.Popen(["wine", os.path.join(checks.folder, "preview_host.exe"), "100", "100"] +
                            [str(n) for n in size], env=wine.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=wine.log, start_new_session=True)
    run = None
    try:
        handle = host.stdout.readline().decode().strip()
        if not handle.isdigit():
            raise Failure("the preview's window: %r" % handle)
        trace_path = os.path.join(work, "preview-%s.trace" % end)
        with open(trace_path, "wb") as trace:
            run = Run(wine, checks.saver, os.path.join(work, "preview-folder"), ["/p", handle], trace=trace)
        _, _, w, h = fit_rect(*size)
        fitted = ((size[0] - w) // 2, (size[1] - h) // 2, w, h)

        def animating():
            run.check_running()
            return len(draw_areas(trace_path)) >= 70  # a second of frames
        wait_for("the preview's frames", animating, TIMEOUT)
        areas = set(draw_areas(trace_path))
        if areas != {fitted}:
            raise Failure("drawn at %s, not at %s in the preview's window" % (sorted(areas), fitted))
        if wine.x.window_shown():
            raise Failure("the preview opened a window of its own")
        if end == "destroyed":
            host.stdin.close()  # the settings page goes
        else:
            os.killpg(host.pid, signal.SIGKILL)  # its program dies
            host.wait()
        try:
            status = run.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the preview did not end with its window %s" % end)
        if status != 0:
            raise Failure("the preview exited %d" % status)
    finally:
        if run:
            run.stop()
        if host.poll() is None:
            os.killpg(host.pid, 9)
        stop(host)


def case_click(wine, exe, exporter, work, checks):
    """A click of any button ends huewave.exe, as a touch or a pen's tap
    (WM_POINTERDOWN, sent: Xvfb has no touch screen) does; the wheel and
    the pointer's motion do not."""
    folder = os.path.join(work, "click")
    path = os.path.join(folder, "HUEWAVE.DTA")
    for ending in ("1", "2", "3", "pointer"):
        run = Run(wine, exe, folder)
        try:
            run.wait_for_file(path)
            run.wait_for_window()
            if ending == "1":
                wine.x.run(["xdotool", "mousemove", "200", "200", "click", "4", "click", "5", "mousemove", "400",
                            "300", "mousemove_relative", "--", "-50", "20"])
                frames_go_on(wine.x, read(path), run.check_running)
            if ending == "pointer":
                window_tool(wine, checks, ["post", "huewave", str(WM_POINTERDOWN), "1", str(400 | 300 << 16)])
            else:
                wine.x.run(["xdotool", "click", ending])
            try:
                run.wait_for_exit()
            except Failure as f:
                raise Failure("%s: %s" % ("the pointer's touch" if ending == "pointer" else "button " + ending, f))
        finally:
            run.stop()


def settings_dialog(wine, checks, work, args, keys):
    """huewave.scr with args opens the settings dialog; once the dialog has
    the keyboard, keys are typed into it, and it ends."""
    run = Run(wine, checks.saver, os.path.join(work, "settings-folder"), args)
    try:
        def focused():
            run.check_running()
            found = wine.x.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave settings$"],
                               check=False).stdout.split()
            active = wine.x.run(["xdotool", "getactivewindow"], check=False).stdout.strip()
            return bool(found) and active in found
        wait_for("the settings dialog, with the keyboard", focused, TIMEOUT)
        run.key(*keys)
        try:
            status = run.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the settings dialog did not end")
        if status != 0:
            raise Failure("the settings dialog exited %d" % status)
    finally:
        run.stop()


def case_saver_settings(wine, exe, exporter, work, checks):
    """/c opens the settings dialog, and so does no argument at all (as
    Explorer's Configure of a .scr starts it); what it keeps (one
    picture, ticked with its key) a following /s obeys; Cancel keeps
    nothing."""
    kept = os.path.join(saver_folder(wine), "HUEWAVE.DTA")
    try:
        for args in (["/c"], []):
            settings_dialog(wine, checks, work, args, ["alt+k", "Escape"])  # ticked, then cancelled
            if saver_settings_kept(wine):
                raise Failure("a cancelled dialog (%s) kept settings" % (" ".join(args) or "no argument"))
        settings_dialog(wine, checks, work, [], ["alt+k", "Return"])
        run = saver_run(wine, checks, work, ["/s"])
        try:
            run.wait_for_file(kept)
            run.key("space")
            run.wait_for_exit()
        finally:
            run.stop()
    finally:
        set_keep_picture(wine, False)


def windows_check(wine, check, folder, args):
    """One of the Windows-side checks, run in folder: it prints each failure."""
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run(["wine", check] + list(args), cwd=folder, env=wine.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise Failure("%s exited %d:\n%s" % (os.path.basename(check), proc.returncode,
                                             proc.stdout.decode(errors="replace")))


def case_machine(wine, exe, exporter, work, checks):
    """The machine's files, names and keys, checked inside Windows."""
    windows_check(wine, os.path.join(checks.folder, "win32_machine_test.exe"), os.path.join(work, "machine"), ["."])


def case_resources(wine, exe, exporter, work, checks):
    """The icon in the shell's sizes, the project's version and the manifest
    (the monitor's pixels, long paths, Windows 10 and 11), read back from
    huewave.exe and huewave.scr by Windows' own calls."""
    for program in (exe, checks.saver):
        windows_check(wine, os.path.join(checks.folder, "exe_resources_test.exe"), work, [program, checks.version])


class WindowsChecks:
    """The folder of the Windows-side checks, and the version they expect."""

    def __init__(self, folder, version, saver):
        self.folder, self.version, self.saver = folder, version, saver

    def programs(self):
        return [os.path.join(self.folder, p) for p in ("win32_machine_test.exe", "exe_resources_test.exe",
                                                        "preview_host.exe", "window_tool.exe")] + [self.saver]


CASES = {
    "machine": case_machine,
    "resources": case_resources,
    "durable": case_durable,
    "killed": case_killed,
    "frame-rate": case_frame_rate,
    "minimised": case_minimised,
    "help": case_help,
    "saver": case_saver,
    "saver-preview": case_saver_preview,
    "click": case_click,
    "saver-settings": case_saver_settings,
    "picture": case_picture,
    "window-close": case_window_close,
    "end-session": case_end_session,
    "unicode-name": case_unicode_name,
    "unwritable": case_unwritable,
    "display-change": case_display_change,
    "program-files": case_program_files,
}


def main():
    use_own_environment()
    if len(sys.argv) < 5 or any(c not in CASES for c in sys.argv[5:]):
        print("usage: wine_e2e.py HUEWAVE.EXE HUEWAVE-EXPORT WIN32-TESTS VERSION [%s ...]" % "|".join(CASES),
              file=sys.stderr)
        return 2
    exe, exporter, folder = (os.path.abspath(a) for a in sys.argv[1:4])
    checks = WindowsChecks(folder, sys.argv[4], os.path.join(os.path.dirname(exe), "huewave.scr"))
    missing = [t for t in ("wine", "wineserver", "wineboot", "Xvfb", "openbox", "xdotool", "wmctrl", "xwd")
               if not shutil.which(t)]
    if not fake_clock.available():
        missing.append("libfaketime")
    missing += [f for f in [exe] + checks.programs() if not os.path.isfile(f)]
    if missing:
        print("skipped: %s missing" % ", ".join(missing))
        return SKIP
    if os.geteuid() == 0 and os.environ.get(NAMESPACE_MARK) is None and shutil.which("unshare"):
        # A mount namespace of its own, which goes with the run, for the
        # read-only folder of program-files; where none can be had, that
        # case fails and says why.
        env = dict(os.environ, **{NAMESPACE_MARK: "1"})
        argv = ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv
        if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode == 0:
            os.execvpe("unshare", argv, env)
    home = tempfile.mkdtemp(prefix="huewave-wine-")
    failed = 0
    try:
        x = XServer(home, "1280x720", window_manager=True)
        wine = None
        try:
            wine = Wine(home, x)
            print("wineboot: %.1f s" % wine.boot_seconds)
            for name in sys.argv[5:] or CASES:
                work = os.path.join(home, "case-" + name)
                os.makedirs(work)
                t = time.monotonic()
                try:
                    note = CASES[name](wine, exe, exporter, work, checks)
                    print("ok %s (%.1f s%s)" % (name, time.monotonic() - t, ", " + note if note else ""))
                except NotHere as reason:
                    print("skipped %s: %s" % (name, reason))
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
