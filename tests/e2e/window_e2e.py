#!/usr/bin/env python3
"""huewave in a desktop window, end to end, under an X server of its own.

    window_e2e.py HUEWAVE CASE

Every case starts its own Xvfb (a free display number, white root so that
anything the window fails to cover shows), runs huewave in a fresh
directory and drives it with xdotool, wmctrl and signals. Exit status 77
(skipped) only when Xvfb is not installed.
"""

import array
import contextlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from program_env import program_env, use_own_environment
from waiting import Failure, wait_for
from xvfb import start_xvfb

SKIP = 77
SCREEN_BYTES = 64000
WIDTH, HEIGHT = 320, 200
TIMEOUT = 30.0  # seconds any one thing may take, however loaded the machine


# ---- the X server and its tools ---------------------------------------------

class XServer:
    """Xvfb on a display number it picks itself; and, if asked, openbox."""

    def __init__(self, home, size="1024x768", window_manager=False):
        self.size = tuple(int(n) for n in size.split("x"))
        server, display = start_xvfb(size + "x24", TIMEOUT, Failure, ["-wr"])
        self.procs = [server]
        self.env = program_env(drop=("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "XAUTHORITY"))
        self.env.update(DISPLAY=display, HOME=home,
                        XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home)
        if window_manager:
            self.procs.append(subprocess.Popen(
                ["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for("openbox", lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0)
            wait_for("openbox to manage windows", self.manages_a_window)

    def manages_a_window(self):
        """Whether a probe window gets into the window manager's client list.
        openbox answers wmctrl before it manages windows, and a window mapped
        in between is never mapped: SDL would wait for it for ever."""
        probe = subprocess.Popen(["xlogo", "-geometry", "40x40+0+0"], env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if "xlogo" in self.client_list():
                    return True
                time.sleep(0.05)
            return False
        finally:
            probe.kill()
            probe.wait()
            wait_for("the probe window to go", lambda: "xlogo" not in self.client_list())

    def client_list(self):
        """The window manager's list of the windows it manages, one a line."""
        return self.run(["wmctrl", "-l"], check=False).stdout.decode()

    def run(self, argv, check=True):
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode().strip()))
        return result

    def key(self, *names):
        self.run(["xdotool", "key"] + list(names))

    def screenshot(self):
        # Xvfb has refused a GetImage of the root (BadMatch) as a window
        # was being framed and made full-screen on a loaded machine: a
        # refusal is asked again.
        for _ in range(4):
            result = self.run(["xwd", "-root", "-silent"], check=False)
            if result.returncode == 0:
                return parse_xwd(result.stdout)
            time.sleep(0.2)
        raise Failure("xwd -root -silent failed: %s" % result.stderr.decode().strip())

    def window_screenshot(self, window):
        """The part of the screen the window covers, or None while it cannot
        be placed (not yet mapped, being moved by the window manager)."""
        result = self.run(["xwininfo", "-id", window], check=False)
        info = dict(line.strip().split(": ", 1) for line in result.stdout.decode().splitlines()
                    if ": " in line)
        try:
            x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        except (KeyError, ValueError):
            return None
        width, height, rows = self.screenshot()
        if x < 0 or y < 0 or x + w > width or y + h > height:
            return None
        return w, h, [row[x:x + w] for row in rows[y:y + h]]

    def window_shown(self):
        return self.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"],
                        check=False).returncode == 0

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


def parse_xwd(data):
    """An xwd dump of a TrueColor screen at 24 or 32 bits a pixel as (w, h,
    rows of 0xRRGGBB); Xvfb answers 24 while an OpenGL window is up."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32):
        raise Failure("screenshot has %d bits per pixel" % bits_per_pixel)
    start = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    if bits_per_pixel == 32:
        pixels = array.array("I", data[start:start + bytes_per_line * height])
        if (byte_order == 0) != (sys.byteorder == "little"):
            pixels.byteswap()
        stride = bytes_per_line // 4
        lines = (pixels[y * stride:y * stride + width] for y in range(height))
    else:
        order = "little" if byte_order == 0 else "big"
        lines = ([int.from_bytes(data[at + 3 * x:at + 3 * x + 3], order) for x in range(width)]
                 for at in (start + y * bytes_per_line for y in range(height)))
    for row in lines:
        rows.append([((p & masks[0]) >> shifts[0]) << 16 | ((p & masks[1]) >> shifts[1]) << 8 |
                     ((p & masks[2]) >> shifts[2]) for p in row])
    return width, height, rows


# ---- the frames huewave sends, as logged by present_log.c -------------------

RENDERER_PRESENT, SURFACE_UPDATE, X_PUT, VIDEO_STARTED, WINDOW_MADE = 0, 1, 2, 3, 4


def build_present_log(directory, x_puts=False):
    """The logging shim, compiled into directory; its path. x_puts: it logs
    Xlib's image puts instead (huewave-saver's frames)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "present_log.c")
    shim = os.path.join(directory, "put_log.so" if x_puts else "present_log.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, source, "-ldl"] + (["-DLOG_X_PUTS"] if x_puts else []),
                   check=True)
    return shim


def log_presents(env, shim, log):
    """Has huewave started with env log its frames to log."""
    env.update(LD_PRELOAD=shim, HUEWAVE_PRESENT_LOG=log)
    # A sanitized build wants its runtime first; the shim needs none of it.
    add_asan_options(env, "verify_asan_link_order=0")


def add_asan_options(env, options):
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), options]))


def logged(log):
    """(kind, start, end) of everything logged, times in ns of the steady clock."""
    try:
        with open(log, "rb") as f:
            return list(struct.iter_unpack("qqq", f.read()))
    except FileNotFoundError:
        return []


def presents(log):
    """(kind, start, end) of every logged frame."""
    return [r for r in logged(log) if r[0] in (RENDERER_PRESENT, SURFACE_UPDATE, X_PUT)]


# ---- what the picture must look like ---------------------------------------

def color_6to8(v):
    v &= 63
    return (v << 2) | (v >> 4)


def built_ramp(base=0):
    """The palette as built, every channel raised by base (-1 to -8 give
    1 to 39): 256 (r, g, b)."""
    ramp = [(0, 0, 0)] * 256
    for i in range(64):
        ramp[1 + i] = (i + base, 63 - i + base, base)
        ramp[65 + i] = (63 - i + base, base, i + base)
        ramp[129 + i] = (base, i + base, 63 - i + base)
    return ramp


def palette_after(frames, base=0):
    """0xRRGGBB per index after that many frames of the full ring (two places each)."""
    ramp = built_ramp(base)
    shown = [0] * 256
    for index in range(256):
        r, g, b = ramp[1 + (index - 1 + 2 * frames) % 192] if 1 <= index <= 192 else ramp[index]
        shown[index] = color_6to8(r) << 16 | color_6to8(g) << 8 | color_6to8(b)
    return shown


def fit_rect(area_w, area_h):
    w, h = area_w, area_w * 3 // 4
    if h > area_h:
        h, w = area_h, area_h * 4 // 3
    return (area_w - w) // 2, (area_h - h) // 2, w, h


def check_symmetric(picture):
    for y in range(HEIGHT):
        for x in range(1, WIDTH):
            if picture[y * WIDTH + x] != picture[y * WIDTH + WIDTH - x] or \
               (y > 0 and picture[y * WIDTH + x] != picture[(HEIGHT - y) * WIDTH + x]):
                raise Failure("picture file not mirror-symmetric at (%d, %d)" % (x, y))


class NotYet(Failure):
    """A screenshot taken before the picture can be there: the window not
    over the screen yet (the white root shows), no frame drawn yet (all
    black). Anything else that is not the picture is wrong at once."""


def check_screenshot(shot, picture):
    """The screen shows the picture at 4:3, black around it, in one frame's
    colors; returns that frame's number."""
    width, height, rows = shot
    rx, ry, rw, rh = fit_rect(width, height)
    if any(0xFFFFFF in row for row in rows):
        raise NotYet("the root shows: the window does not cover the screen yet")
    if not any(any(rows[y][rx:rx + rw]) for y in range(ry, ry + rh)):
        raise NotYet("all black: no frame drawn yet")
    for y in range(height):
        row = rows[y]
        inside = ry <= y < ry + rh
        if any(row[:rx] if inside else row) or (inside and any(row[rx + rw:])):
            raise Failure("not black outside the %dx%d picture at row %d" % (rw, rh, y))
    ring = set(palette_after(0))
    for y in range(ry, ry + rh):
        strays = set(rows[y][rx:rx + rw]) - ring
        if strays:
            raise Failure("color %06x outside the ramp at row %d" % (strays.pop(), y))
    # The middle of every screen pixel's block on the desktop.
    seen = [rows[ry + (2 * y + 1) * rh // (2 * HEIGHT)][rx + (2 * x + 1) * rw // (2 * WIDTH)]
            for y in range(HEIGHT) for x in range(WIDTH)]
    for frames in range(96):
        shown = palette_after(frames)
        if all(seen[i] == shown[picture[i]] for i in range(SCREEN_BYTES)):
            return frames
    raise Failure("screen is not the picture in the colors of any one frame")


# ---- the program ------------------------------------------------------------

class Huewave:
    def __init__(self, binary, x, directory, args=()):
        self.directory = directory
        self.picture_path = os.path.join(directory, "HUEWAVE.DTA")
        self.proc = subprocess.Popen([binary] + list(args), cwd=directory, env=x.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)

    def picture_done(self):
        if self.proc.poll() is not None:
            raise Failure("huewave ended early: %s" % self.proc.stderr.read().decode())
        try:
            return os.path.getsize(self.picture_path) == SCREEN_BYTES
        except OSError:
            return False

    def wait_for_animation(self, x):
        wait_for("the picture file", self.picture_done)
        wait_for("the window", x.window_shown)

    def picture(self):
        with open(self.picture_path, "rb") as f:
            return f.read()

    def running(self):
        return self.proc.poll() is None

    def wait_for_exit(self):
        try:
            out, err = self.proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("huewave did not end")
        if self.proc.returncode != 0:
            raise Failure("huewave exited %d: %s" % (self.proc.returncode, err.decode()))
        if out or err:
            raise Failure("huewave printed %r %r" % (out, err))

    def stop(self):
        stop(self.proc)


def check_ended_cleanly(run, x):
    run.wait_for_exit()
    picture = run.picture()
    if len(picture) != SCREEN_BYTES:
        raise Failure("picture file holds %d bytes" % len(picture))
    width, height, rows = x.screenshot()
    if any(p != 0xFFFFFF for row in rows for p in row):
        raise Failure("the desktop was not given back: the screen is not the white root")
    return picture


def matching_screenshot(x, picture, window=None, alive=lambda: None):
    """A screenshot (of the screen, or of window) that shows a whole frame,
    taken again only while it is not yet there (and alive() raises no
    Failure); the frame's number."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        alive()
        try:
            shot = x.window_screenshot(window) if window else x.screenshot()
            if not shot:
                raise NotYet("the window cannot be placed yet")
            return check_screenshot(shot, picture)
        except NotYet as not_yet:
            if time.monotonic() > deadline:
                raise Failure("after %.0f s: %s" % (TIMEOUT, not_yet))
            time.sleep(0.3)


def frames_go_on(x, picture, alive, changes=3):
    """Screenshots, each a whole frame, until the frame has changed that
    often: the program has been through its loop since (a key it took
    would have ended it by then). alive() raises Failure if it has ended."""
    shown = matching_screenshot(x, picture, alive=alive)
    deadline = time.monotonic() + TIMEOUT
    while changes > 0:
        alive()
        if time.monotonic() > deadline:
            raise Failure("the picture stays at frame %d" % shown)
        frame = matching_screenshot(x, picture, alive=alive)
        changes -= frame != shown
        shown = frame


def new_frames(log, count):
    """Waits until count frames have begun since it was called."""
    since = time.monotonic_ns()  # the shim's clock: CLOCK_MONOTONIC
    wait_for("%d new frames" % count, lambda: sum(start > since for _, start, _ in presents(log)) >= count)


# ---- cases ------------------------------------------------------------------

@contextlib.contextmanager
def animating(binary, home, size="1024x768", window_manager=False, shim_log=None, env=None):
    """An X server and huewave on it (env added to its environment), once
    the picture is saved and shown; its frames logged to shim_log if given."""
    x = XServer(home, size, window_manager)
    try:
        x.env.update(env or {})
        if "SDL_RENDER_DRIVER" in x.env:
            # Mesa's allocations for the life of the process are found by
            # LeakSanitizer once libGL is unloaded: only whole stacks, taken
            # as they are made, show whose they are (lsan.supp).
            add_asan_options(x.env, "fast_unwind_on_malloc=0")
        if shim_log:
            log_presents(x.env, build_present_log(home), shim_log)
        directory = os.path.join(home, "run")
        os.mkdir(directory)
        run = Huewave(binary, x, directory)
        try:
            run.wait_for_animation(x)
            yield x, run
        finally:
            run.stop()
    finally:
        x.close()


def case_picture(binary, home, size, env=None):
    """Shows the painted picture at 4:3 in the ramp's colors; a key ends it.
    Xvfb's OpenGL is a software rasteriser: the processor draws the frames,
    into the window's own pixels, never through a renderer."""
    log = os.path.join(home, "presents.bin")
    with animating(binary, home, size, shim_log=log, env=env) as (x, run):
        picture = run.picture()
        check_symmetric(picture)
        matching_screenshot(x, picture)
        x.key("space")
        check_ended_cleanly(run, x)
    kinds = [kind for kind, _, _ in presents(log)]
    if not kinds or set(kinds) != {SURFACE_UPDATE}:
        raise Failure("frames not drawn by the processor: %d by a renderer, %d into the window's pixels" %
                      (kinds.count(RENDERER_PRESENT), kinds.count(SURFACE_UPDATE)))


def case_resize(binary, home):
    """Out of full screen and resized, taller than 4:3 and then wider: the
    picture is laid out anew in the window each time, black bars and all."""
    log = os.path.join(home, "presents.bin")
    with animating(binary, home, window_manager=True, shim_log=log) as (x, run):
        picture = run.picture()
        window = x.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"]).stdout.split()[0].decode()
        x.run(["wmctrl", "-r", "huewave", "-b", "remove,fullscreen"])
        for size in ((600, 700), (1000, 500)):
            x.run(["xdotool", "windowsize", window] + [str(n) for n in size])
            wait_for("the window at %dx%d" % size, lambda: (x.window_screenshot(window) or (0, 0))[:2] == size)
            new_frames(log, 3)  # drawn once the program has seen the size
            matching_screenshot(x, picture, window)
        x.key("space")
        run.wait_for_exit()


def case_modifiers_then_arrow(binary, home):
    """Shift, Ctrl, Alt and Caps Lock alone go on; an arrow ends it, both codes taken."""
    with animating(binary, home) as (x, run):
        for key in ("shift", "ctrl", "alt", "Caps_Lock", "Caps_Lock"):
            x.key(key)

        def alive():
            if not run.running():
                raise Failure("a modifier key alone ended the animation")
        frames_go_on(x, run.picture(), alive)
        # Were the arrow only half taken, read_key would wait for ever.
        x.key("Right")
        check_ended_cleanly(run, x)


def case_click(binary, home):
    """The wheel and the pointer's motion go on; a click ends it as a key
    does: the desktop given back, the picture whole."""
    for button in ("1", "3"):
        with animating(binary, home) as (x, run):
            x.run(["xdotool", "mousemove", "10", "10", "mousemove", "300", "200"])
            for wheel in ("4", "5", "6", "7"):
                x.run(["xdotool", "click", wheel])

            def alive():
                if not run.running():
                    raise Failure("the wheel or the pointer's motion ended the animation")
            frames_go_on(x, run.picture(), alive)
            x.run(["xdotool", "click", button])
            check_ended_cleanly(run, x)
        shutil.rmtree(os.path.join(home, "run"))


def case_window_close(binary, home):
    """The window manager's close (WM_DELETE_WINDOW) ends it like a key."""
    with animating(binary, home, window_manager=True) as (x, run):
        x.run(["wmctrl", "-c", "huewave"])
        run.wait_for_exit()
        if len(run.picture()) != SCREEN_BYTES:
            raise Failure("picture file incomplete")
        if x.window_shown():
            raise Failure("window still there")


def case_terminate(binary, home):
    """SIGTERM while animating: the desktop comes back and the picture is whole."""
    with animating(binary, home) as (x, run):
        run.proc.send_signal(signal.SIGTERM)
        check_ended_cleanly(run, x)


def window_id(x):
    return x.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"]).stdout.split()[0].decode()


def case_window_destroyed(binary, home):
    """Another client destroys the window (xdotool windowclose): the run
    ends as if it was closed, in silence."""
    with animating(binary, home) as (x, run):
        x.run(["xdotool", "windowclose", window_id(x)])
        check_ended_cleanly(run, x)


def case_xkill(binary, home):
    """xkill closes the program's connection: the run ends as a break does."""
    with animating(binary, home) as (x, run):
        x.run(["xkill", "-id", window_id(x)])
        run.wait_for_exit()
        if len(run.picture()) != SCREEN_BYTES:
            raise Failure("picture file incomplete")


LOST_BOUND = 3.0  # seconds from the server's end to the run's


def case_server_lost(binary, home, runs=20):
    """The X server killed at any moment, from before the window opens to
    well into the animation: each time huewave is soon gone (a hang was
    for good; the bound leaves room for a sanitized build's start on a
    busy machine), its picture file whole or absent, and says at most that there is no
    display (when the server went before it could connect)."""
    for i in range(runs):
        x = XServer(home)
        directory = os.path.join(home, "run%d" % i)
        os.mkdir(directory)
        made = os.path.join(home, "run%d" % (i - 1), "HUEWAVE.DTA")
        if i % 2 and os.path.exists(made):  # loads the picture the run before made
            shutil.copy(made, directory)
        run = Huewave(binary, x, directory)
        try:
            time.sleep(0.6 * i / runs)
            x.close()
            check_end_after_loss(run, "run %d, its X server gone" % i, LOST_BOUND)
        finally:
            run.stop()
            x.close()


def check_end_after_loss(run, what, bound):
    """The run's desktop has just gone: huewave ends within bound seconds,
    with exit status 0 and in silence, or (the desktop gone before it could
    connect) 1 and a line that says there is no display; its picture file
    whole or absent."""
    lost = time.monotonic()
    try:
        out, err = run.proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s: still running" % what)
    took = time.monotonic() - lost
    lines = err.decode().splitlines()
    refused = run.proc.returncode == 1 and len(lines) == 1 and "no display" in lines[0]
    if took > bound or out or not (run.proc.returncode == 0 and not lines or refused):
        raise Failure("%s: exit %d after %.2f s, printed %r %r" % (what, run.proc.returncode, took, out, err))
    try:
        size = len(run.picture())
    except FileNotFoundError:
        size = None
    if size not in (None, SCREEN_BYTES):
        raise Failure("%s: picture file of %r bytes" % (what, size))


def case_stop_ignored(binary, home):
    """SIGTSTP (Ctrl-Z in the terminal it was started from) does not freeze
    a window that covers the desktop: it goes on and a key still ends it."""
    with animating(binary, home) as (x, run):
        run.proc.send_signal(signal.SIGTSTP)

        def not_stopped():
            with open("/proc/%d/stat" % run.proc.pid) as f:
                if f.read().split(") ")[1][0] == "T":
                    raise Failure("stopped by SIGTSTP")
        frames_go_on(x, run.picture(), not_stopped)
        x.key("space")
        check_ended_cleanly(run, x)


def case_no_display(binary, home):
    """No desktop and no terminal: one line on stderr, non-zero, nothing made."""
    env = program_env(drop=("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"))
    env.pop("XDG_RUNTIME_DIR", None)  # where a Wayland library would complain
    result = subprocess.run([binary], cwd=home, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    lines = result.stderr.decode().splitlines()
    if result.returncode == 0 or len(lines) != 1 or result.stdout:
        raise Failure("exit %d, stderr %r" % (result.returncode, lines))
    if os.listdir(home):
        raise Failure("left files behind: %s" % os.listdir(home))


CASES = {
    "picture": lambda b, h: case_picture(b, h, "1024x768"),
    "picture-4k": lambda b, h: case_picture(b, h, "3840x2160"),
    # A renderer this build lacks: SDL makes its OpenGL one, found to be
    # llvmpipe and given up for the processor, on a window made for OpenGL.
    "rasteriser-refused": lambda b, h: case_picture(b, h, "1024x768", {"SDL_RENDER_DRIVER": "direct3d"}),
    "pillarbox": lambda b, h: case_picture(b, h, "1280x720"),
    "letterbox": lambda b, h: case_picture(b, h, "800x800"),
    "resize": case_resize,
    "modifiers-then-arrow": case_modifiers_then_arrow,
    "click": case_click,
    "window-close": case_window_close,
    "terminate": case_terminate,
    "window-destroyed": case_window_destroyed,
    "xkill": case_xkill,
    "server-lost": case_server_lost,
    "stop-ignored": case_stop_ignored,
    "no-display": case_no_display,
}


def main():
    use_own_environment()
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: window_e2e.py HUEWAVE {%s}" % "|".join(CASES), file=sys.stderr)
        return 2
    binary, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    if case != "no-display" and shutil.which("Xvfb") is None:
        print("Xvfb is not installed: skipped")
        return SKIP
    home = tempfile.mkdtemp(prefix="huewave-e2e-")
    try:
        CASES[case](binary, home)
    except Failure as f:
        print("FAIL %s: %s" % (case, f), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
