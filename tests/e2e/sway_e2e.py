#!/usr/bin/env python3
"""huewave as a native Wayland client, end to end, in a sway of its own.

    sway_e2e.py HUEWAVE HUEWAVE_EXPORT CASE

Every case starts sway headless (WLR_BACKENDS=headless, WLR_RENDERER=pixman,
WLR_LIBINPUT_NO_DEVICES=1: no graphics card, no input devices) in a runtime
directory of its own, with DISPLAY unset unless the case starts an X server
beside it, and runs huewave in it: grim takes the screenshots, wtype types,
swaymsg reads the compositor's windows. A virtual keyboard is on the seat
before the window maps (without one, the window would get no keyboard
focus). sway refuses to run as root, so run as root the script makes a
plain user for the case, runs sway, huewave and the tools as that user, and
removes the user and all it made at the end. Exit status 77 (skipped) only
when sway, grim or wtype is not installed.
"""

import calendar
import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import fake_clock
from program_env import program_env, use_own_environment
from virtual_pointer import VirtualPointer
from waiting import Failure, wait_for
from window_e2e import (HEIGHT, SCREEN_BYTES, WIDTH, NotYet, check_end_after_loss, check_symmetric, fit_rect,
                        palette_after, stop)
# The harness, shared with the other compositors' tests and the bench; its
# names stay importable from here.
from wayland_session import OUTPUT, Account, Huewave, Setting, Sway, edit_users, parse_ppm  # noqa: F401
from xvfb import start_xvfb

SKIP = 77
TIMEOUT = 30.0  # seconds any one thing may take, however loaded the machine
START = "2026-01-01 00:00:00"  # the fixed clock's start, UTC
LOST_BOUND = 1.0  # seconds from the compositor's end to the run's
BACKGROUND = 0x3F3F3F  # sway's own, with no background program


# ---- what the picture must look like ----------------------------------------

def seed_of(start):
    """The seed huewave's clock gives at start ("YYYY-MM-DD HH:MM:SS", UTC)."""
    return calendar.timegm(time.strptime(start, "%Y-%m-%d %H:%M:%S")) & 0xFFFF


def exported_picture(export, seed, directory):
    path = os.path.join(directory, "exported.dta")
    subprocess.run([export, "--seed", str(seed), "--dta", path], check=True, timeout=TIMEOUT)
    with open(path, "rb") as f:
        return f.read()


def footprints(out, source):
    """For each of out output cells, the first and last source cell it
    overlaps when source cells are stretched over out."""
    return [((i * source) // out, ((i + 1) * source - 1) // out) for i in range(out)]


def check_crisp(shot, picture):
    """The screen shows the picture at 4:3 with black around it, every one of
    its pixels at the screen's real size the color, in one frame's palette,
    of a screen pixel it covers: nothing blended (a blur), nothing drawn at
    a smaller size and stretched (a pixel showing a neighbour's color)."""
    width, height, rows = shot
    rx, ry, rw, rh = fit_rect(width, height)
    if any(BACKGROUND in row for row in rows):
        raise NotYet("sway's background shows: the window does not cover the output yet")
    if not any(any(rows[y][rx:rx + rw]) for y in range(ry, ry + rh)):
        raise NotYet("all black: no frame drawn yet")
    for y in range(height):
        row = rows[y]
        inside = ry <= y < ry + rh
        if any(row[:rx] if inside else row) or (inside and any(row[rx + rw:])):
            raise Failure("not black outside the %dx%d picture at row %d" % (rw, rh, y))
    seen = [rows[ry + (2 * y + 1) * rh // (2 * HEIGHT)][rx + (2 * x + 1) * rw // (2 * WIDTH)]
            for y in range(HEIGHT) for x in range(WIDTH)]
    colors = next((c for c in ([shown[i] for i in picture] for shown in map(palette_after, range(96)))
                   if c == seen), None)
    if colors is None:
        raise Failure("screen is not the picture in the colors of any one frame")
    columns = footprints(rw, WIDTH)
    for y, (top, bottom) in zip(range(ry, ry + rh), footprints(rh, HEIGHT)):
        row = rows[y][rx:rx + rw]
        for x, ((left, right), p) in enumerate(zip(columns, row)):
            if p not in (colors[top * WIDTH + left], colors[top * WIDTH + right],
                         colors[bottom * WIDTH + left], colors[bottom * WIDTH + right]):
                raise Failure("pixel (%d, %d) is %06x: no color of the screen pixels it covers" % (rx + x, y, p))


# ---- the program ------------------------------------------------------------

@contextlib.contextmanager
def keyboard(sway):
    """A virtual keyboard on sway's seat, from before the window maps to the end."""
    holder = sway.account.popen(["wtype", "-s", "3600000", "x"], env=sway.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the virtual keyboard", lambda: seat_has_keyboard(sway, holder))
        yield
    finally:
        stop(holder)


def seat_has_keyboard(sway, holder):
    if holder.poll() is not None:
        raise Failure("wtype ended at once")
    _, out, _ = sway.account.run(["swaymsg", "-r", "-t", "get_inputs"], sway.env)
    return any(i.get("type") == "keyboard" for i in json.loads(out))


@contextlib.contextmanager
def animating(setting, size="1920x1080", scale="1", clock=None, env=None):
    """sway, its keyboard and huewave in it (env added), once the picture is saved and shown."""
    sway = Sway(setting.account, setting.home, size, scale)
    try:
        with keyboard(sway):
            run = Huewave(setting, sway, env=env, clock=clock)
            try:
                run.wait_for_animation()
                yield sway, run
            finally:
                run.stop()
    finally:
        sway.close()


def matching_screenshot(sway, picture):
    """A screenshot that shows a whole frame crisp, taken again only while
    the frame is not there yet."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            return check_crisp(sway.screenshot(), picture)
        except NotYet as not_yet:
            if time.monotonic() > deadline:
                raise Failure("after %.0f s: %s" % (TIMEOUT, not_yet))
            time.sleep(0.3)


def check_given_back(sway, run):
    """huewave ended cleanly, its picture whole, its window gone."""
    run.wait_for_exit()
    if len(run.picture()) != SCREEN_BYTES:
        raise Failure("picture file incomplete")
    wait_for("the window to go", lambda: not sway.huewave_window())


def frames_pass(sway, count):
    """Waits until the screen has changed count times: the program is
    animating (and has taken its events) after whatever came before."""
    for n in range(count):
        before = sway.screenshot()[2]
        wait_for("frame %d after" % (n + 1), lambda: sway.screenshot()[2] != before)


def idle_inhibited(sway):
    """Whether sway counts huewave's window as keeping the screen awake."""
    _, out, _ = sway.account.run(["swaymsg", "-r", "-t", "get_tree"], sway.env)

    def walk(node):
        if node.get("app_id") == "huewave":
            return node.get("inhibit_idle") is True
        return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
    return walk(json.loads(out))


# ---- cases ------------------------------------------------------------------

def case_picture(setting, size="1920x1080", scale="1", env=None):
    """Under a fixed clock the picture file is the exporter's for that
    second; the window is a Wayland client, full screen, keeping the screen
    awake, showing the picture crisp at the output's real pixel size; a
    typed key ends the run."""
    with animating(setting, size, scale, clock=START, env=env) as (sway, run):
        picture = run.picture()
        check_symmetric(picture)
        if picture != exported_picture(setting.export, seed_of(START), setting.home):
            raise Failure("picture file is not huewave-export --seed %d's" % seed_of(START))
        _, shell, fullscreen = sway.huewave_window()
        if shell != "xdg_shell" or fullscreen != 1:
            raise Failure("window is %s, fullscreen mode %r: not a full-screen Wayland client" % (shell, fullscreen))
        if not idle_inhibited(sway):
            raise Failure("the window does not keep the screen awake (no idle inhibitor)")
        matching_screenshot(sway, picture)
        sway.type("a")
        check_given_back(sway, run)


def case_shift_then_arrow(setting):
    """Shift alone goes on; an arrow ends it, both of its codes taken."""
    with animating(setting) as (sway, run):
        sway.type("-k", "Shift_L")
        frames_pass(sway, 2)
        if run.proc.poll() is not None:
            raise Failure("Shift alone ended the animation")
        sway.type("-k", "Right")
        check_given_back(sway, run)


def case_close(setting):
    """The compositor's close (swaymsg kill) ends it like a key."""
    with animating(setting) as (sway, run):
        sway.account.run(["swaymsg", "[app_id=huewave] kill"], sway.env)
        check_given_back(sway, run)


def case_terminate(setting):
    """SIGTERM while animating ends it as a key does."""
    with animating(setting) as (sway, run):
        run.proc.send_signal(signal.SIGTERM)
        check_given_back(sway, run)


def case_compositor_lost(setting, early=8, late=3):
    """sway killed at any moment, from before huewave connects, through the
    making of the window (the first tenths of a second), to well into the
    animation, the picture painted or loaded: each time huewave is gone
    within a second, having said at most that there is no display (when
    sway went before it could connect), its picture file whole or absent."""
    made = None
    for i in range(early + late):
        sway = Sway(setting.account, setting.home)
        run = Huewave(setting, sway, picture=made if i % 2 else None)
        try:
            if i < early:
                time.sleep(0.025 * i)
            else:
                run.wait_for_animation()
                made = run.picture()
                time.sleep(0.1 * (i - early))
            sway.close()
            check_end_after_loss(run, "run %d, sway gone" % i, LOST_BOUND)
        finally:
            run.stop()
            sway.close()


def x_window_shown(env):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT).returncode == 0


def case_desktop_choice(setting):
    """With both a Wayland compositor and an X server: the window is
    Wayland's; SDL_VIDEODRIVER=x11 puts it on X; a WAYLAND_DISPLAY that
    cannot be opened falls back to X."""
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        raise Failure("Xvfb and xdotool are needed beside sway")
    server, display = start_xvfb("1024x768x24", TIMEOUT, Failure)
    x_env = program_env({}, DISPLAY=display, PATH=os.environ.get("PATH", "/usr/bin:/bin"))
    try:
        sway = Sway(setting.account, setting.home)
        try:
            for env, where in (({}, "Wayland"), ({"SDL_VIDEODRIVER": "x11"}, "X"),
                               ({"WAYLAND_DISPLAY": "wayland-none"}, "X")):
                run = Huewave(setting, sway, dict(env, DISPLAY=display))
                try:
                    wait_for("the window on %s with %s" % (where, env),
                             lambda: run.picture_done() and (sway.huewave_window() or x_window_shown(x_env)))
                    on_wayland, on_x = bool(sway.huewave_window()), x_window_shown(x_env)
                    if (on_wayland, on_x) != (where == "Wayland", where == "X"):
                        raise Failure("with %s: window on Wayland %s, on X %s; wanted on %s" %
                                      (env or "both set", on_wayland, on_x, where))
                    run.proc.send_signal(signal.SIGTERM)
                    run.wait_for_exit()
                finally:
                    run.stop()
        finally:
            sway.close()
    finally:
        stop(server)


# ---- the output changing under it, the pointer, the card ------------------

def swaymsg(sway, *command):
    sway.account.run(["swaymsg"] + list(command), sway.env)


def crisp_after_change(sway, picture, *command):
    """The output changed by swaymsg: once frames have come since, every
    one shows the picture crisp at the output's new pixel size."""
    swaymsg(sway, *command)
    frames_pass(sway, 2)
    try:
        matching_screenshot(sway, picture)
    except Failure as f:
        raise Failure("after %s: %s" % (" ".join(command), f))


def case_output_changes(setting, changes):
    """The output turned, resized or rescaled under the running animation:
    each time the picture is laid out again, crisp at the new size."""
    with animating(setting) as (sway, run):
        picture = run.picture()
        matching_screenshot(sway, picture)
        for change in changes:
            crisp_after_change(sway, picture, "output", OUTPUT, *change)
        sway.type("-k", "Escape")
        check_given_back(sway, run)


def case_hidden(setting):
    """Hidden behind another workspace and shown again, the window animates
    on, crisp, and a key still ends it."""
    with animating(setting) as (sway, run):
        picture = run.picture()
        matching_screenshot(sway, picture)
        swaymsg(sway, "workspace", "2")
        wait_for("the window hidden", lambda: BACKGROUND in sway.screenshot()[2][0])
        time.sleep(0.5)  # long enough for a wait for the compositor to stick, were it to
        swaymsg(sway, "workspace", "1")
        frames_pass(sway, 3)
        matching_screenshot(sway, picture)
        sway.type("a")
        check_given_back(sway, run)


def output_screenshot(sway, output):
    _, out, _ = sway.account.run(["grim", "-o", output, "-t", "ppm", "-"], sway.env)
    return parse_ppm(out)


def case_new_output(setting):
    """Moved to an output that came while it ran, of another size and scale,
    the picture is laid out for that output, crisp at its pixel size."""
    with animating(setting) as (sway, run):
        picture = run.picture()
        matching_screenshot(sway, picture)
        swaymsg(sway, "create_output")
        second = "HEADLESS-2"
        wait_for("the second output", lambda: second in sway.account.run(
            ["swaymsg", "-t", "get_outputs"], sway.env)[1].decode())
        swaymsg(sway, "output", second, "mode", "1280x1024", "scale", "2", "position", "1920", "0")
        swaymsg(sway, "[app_id=huewave]", "move", "container", "to", "output", second)
        swaymsg(sway, "focus", "output", second)
        # Frames drawn there since (the surface told it is on that output).
        for n in range(3):
            before = output_screenshot(sway, second)[2]
            wait_for("frame %d on %s" % (n + 1, second), lambda: output_screenshot(sway, second)[2] != before)
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                check_crisp(output_screenshot(sway, second), picture)
                break
            except NotYet as not_yet:
                if time.monotonic() > deadline:
                    raise Failure("after %.0f s on %s: %s" % (TIMEOUT, second, not_yet))
                time.sleep(0.3)
        sway.type("-k", "Escape")
        check_given_back(sway, run)


def mapped_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


def egl_driver_loaded(run):
    """Whether the run has started EGL: Mesa's EGL library, loaded only then."""
    return any(name.startswith("libEGL_mesa") for name in mapped_libraries(run.proc.pid))


def case_draw_paths(setting):
    """Without a card the processor draws and EGL is never started; with
    HUEWAVE_WAYLAND_GL=1 the card's way draws even on Mesa's software
    rasteriser, just as crisp; =0 never starts it."""
    for env, card in (({}, False), ({"HUEWAVE_WAYLAND_GL": "1"}, True), ({"HUEWAVE_WAYLAND_GL": "0"}, False)):
        with animating(setting, env=env) as (sway, run):
            matching_screenshot(sway, run.picture())
            if egl_driver_loaded(run) != card:
                raise Failure("with %s EGL was%s started" % (env or "nothing set", "" if not card else " not"))
            sway.type("a")
            check_given_back(sway, run)


def output_size(sway):
    _, out, _ = sway.account.run(["swaymsg", "-r", "-t", "get_outputs"], sway.env)
    output = next(o for o in json.loads(out) if o["name"] == OUTPUT)
    return output["rect"]["width"], output["rect"]["height"]


def case_click(setting):
    """Pointer motion over the picture goes on, no cursor drawn over it; a
    click ends the run as a key does."""
    with animating(setting) as (sway, run):
        pointer = VirtualPointer(os.path.join(sway.runtime, sway.env["WAYLAND_DISPLAY"]), TIMEOUT)
        try:
            width, height = output_size(sway)
            for x in (width // 3, width // 2):
                pointer.move_to(x, height // 2, width, height)
                frames_pass(sway, 2)
            if run.proc.poll() is not None:
                raise Failure("pointer motion ended the animation")
            _, out, _ = sway.account.run(["grim", "-c", "-t", "ppm", "-"], sway.env)
            check_crisp(parse_ppm(out), run.picture())  # with the cursor drawn, were it shown
            pointer.click()
            check_given_back(sway, run)
        finally:
            pointer.close()


def case_no_runtime_dir(setting):
    """WAYLAND_DISPLAY set but no XDG_RUNTIME_DIR, and no terminal: the
    program's one line, nothing of the Wayland library's."""
    sway = Sway(setting.account, setting.home)
    try:
        env = {k: v for k, v in sway.env.items() if k != "XDG_RUNTIME_DIR"}
        env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        code, out, err = sway.account.run([setting.binary], env, check=False)
        lines = err.decode().splitlines()
        if code != 1 or out or len(lines) != 1 or not lines[0].startswith("huewave: no display"):
            raise Failure("exit %d, printed %r %r" % (code, out, err))
    finally:
        sway.close()


CASES = {
    "picture": case_picture,
    "picture-4k": lambda s: case_picture(s, "3840x2160"),
    "hidpi": lambda s: case_picture(s, "3840x2160", "2"),
    "fractional": lambda s: case_picture(s, "1920x1080", "1.25"),
    "fractional-1.5": lambda s: case_picture(s, "1920x1080", "1.5"),
    "rotated": lambda s: case_output_changes(s, [("transform", "90"), ("transform", "270"), ("transform", "normal")]),
    # (each at a scale where the logical size is whole: 1366x768 at 1.25 is
    # not, and only a compositor that tells the fractional scale maps that
    # pixel for pixel)
    "resized": lambda s: case_output_changes(s, [("mode", "1280x1024"), ("scale", "2"), ("mode", "1366x768"),
                                                 ("scale", "1"), ("mode", "1600x1200"), ("scale", "1.25")]),
    "new-output": case_new_output,
    "hidden": case_hidden,
    "draw-paths": case_draw_paths,
    "click": case_click,
    "no-runtime-dir": case_no_runtime_dir,
    "shift-then-arrow": case_shift_then_arrow,
    "close": case_close,
    "terminate": case_terminate,
    "compositor-lost": case_compositor_lost,
    "desktop-choice": case_desktop_choice,
}


def main():
    use_own_environment()
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print("usage: sway_e2e.py HUEWAVE HUEWAVE_EXPORT {%s}" % "|".join(CASES), file=sys.stderr)
        return 2
    binary, export, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = [tool for tool in ("sway", "swaymsg", "grim", "wtype") if shutil.which(tool) is None]
    if missing or not fake_clock.available():
        print("%s not installed: skipped" % ", ".join(missing or ["faketime"]))
        return SKIP
    setting = None
    try:
        setting = Setting(binary, export)
        CASES[case](setting)
    except Failure as f:
        print("FAIL %s: %s" % (case, f), file=sys.stderr)
        return 1
    finally:
        if setting:
            setting.close()
    print("ok", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
