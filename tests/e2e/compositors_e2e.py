#!/usr/bin/env python3
"""huewave as a Wayland client, end to end, in the compositors beside sway.

    compositors_e2e.py HUEWAVE HUEWAVE_EXPORT COMPOSITOR CASE

Each case starts the compositor headless, without a graphics card or input
devices, in a runtime folder (and, for mutter and kwin, a session bus) of
its own, as a plain user made for the case when run as root
(wayland_session.py), and runs huewave in it under the fixed clock:

- weston: its kiosk shell on the headless backend announces no seat at all,
  as a kiosk without input devices does;
- mutter --headless on a virtual monitor (no screenshots here), which
  offers no idle inhibitor: the screensaver service is the test's own
  (screensaver_service.c);
- kwin_wayland --virtual, whose output may have a fractional scale that
  it offers clients to draw at (wp_fractional_scale_v1): there the picture
  must be exact at the output's real pixel size.

Exit status 77 (skipped), saying why, where the compositor or its tools
are not installed or the compositor cannot start here.
"""

import os
import select
import signal
import subprocess
import sys
import time

import fake_clock
import wayland_session
from program_env import use_own_environment
from sway_e2e import START, check_crisp, exported_picture, seed_of
from waiting import Failure, wait_for
from wayland_session import COMPOSITORS, Huewave, Setting
from window_e2e import (HEIGHT, SCREEN_BYTES, WIDTH, NotYet, check_end_after_loss, check_symmetric, fit_rect,
                        palette_after)

SKIP = 77
TIMEOUT = wayland_session.TIMEOUT
LOST_BOUND = 1.0  # seconds from the compositor's end to the run's


class Skipped(Exception):
    pass


def start(setting, compositor, size="1920x1080", scale="1"):
    """The compositor, or Skipped where it cannot start in this sandbox."""
    try:
        return compositor(setting.account, setting.home, size, scale)
    except Failure as f:
        if "ended at start" in str(f):
            raise Skipped("%s does not start here: %s" % (compositor.name, f))
        raise


def first_cells(out, source):
    """For each source cell, the first of out cells that shows it: output
    cell i shows source cell i * source // out."""
    return [-(-k * out // source) for k in range(source)]


def check_exact(shot, picture):
    """The screen shows the picture exactly as drawn at the screen's real
    pixel size: 4:3 and black around it (check_crisp), and every pixel of
    it the color, in one frame's palette, of the screen pixel that nearest
    neighbour scaling puts there; a compositor scaling a buffer of another
    size shows some pixel its neighbour's color."""
    check_crisp(shot, picture)
    width, height, rows = shot
    rx, ry, rw, rh = fit_rect(width, height)
    seen = [rows[ry + y][rx + x] for y in first_cells(rh, HEIGHT) for x in first_cells(rw, WIDTH)]
    colors = next((c for c in ([shown[i] for i in picture] for shown in map(palette_after, range(96)))
                   if c == seen), None)
    if colors is None:
        raise Failure("screen is not the picture in the colors of any one frame")
    for y in range(rh):
        line = colors[(y * HEIGHT // rh) * WIDTH:]
        row = rows[ry + y]
        for x in range(rw):
            if row[rx + x] != line[x * WIDTH // rw]:
                raise Failure("pixel (%d, %d) is %06x, not %06x: the picture is not drawn at %dx%d" %
                              (rx + x, ry + y, row[rx + x], line[x * WIDTH // rw], width, height))


def shown(compositor, picture):
    """Where the compositor takes screenshots, one that shows the picture
    exact, taken again only while no whole frame is there yet."""
    if not takes_screenshots(compositor):
        return
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            return check_exact(compositor.screenshot(), picture)
        except NotYet as not_yet:
            if time.monotonic() > deadline:
                raise Failure("after %.0f s: %s" % (TIMEOUT, not_yet))
            time.sleep(0.3)


def takes_screenshots(compositor):
    return type(compositor).screenshot is not wayland_session.Compositor.screenshot


def goes_on(compositor, run, what, screens=True):
    """The run animates on: where the compositor takes screenshots (and
    screens, as they need its socket), until the screen has changed twice;
    elsewhere (nothing there to wait for) a second. Then it must still be
    running."""
    if screens and takes_screenshots(compositor):
        for n in range(2):
            before = compositor.screenshot()[2]
            wait_for("frame %d, %s" % (n + 1, what),
                     lambda: run.running() and compositor.screenshot()[2] != before)
    else:
        time.sleep(1.0)
    if not run.running():
        raise Failure("%s: huewave ended on its own: %r" % (what, run.proc.stderr.read()))


def case_runs(setting, compositor, size="1920x1080", scale="1"):
    """The picture file is the exporter's for the fixed clock's second, the
    compositor shows it crisp at its real pixel size where it can be asked,
    the run goes on, and SIGTERM ends it as a key does: exit 0, nothing
    printed, the picture whole."""
    session = start(setting, compositor, size, scale)
    try:
        run = Huewave(setting, session, clock=START)
        try:
            run.wait_for_animation()
            picture = run.picture()
            check_symmetric(picture)
            if picture != exported_picture(setting.export, seed_of(START), setting.home):
                raise Failure("picture file is not huewave-export --seed %d's" % seed_of(START))
            shown(session, picture)
            goes_on(session, run, "after the first frame")
            run.proc.send_signal(signal.SIGTERM)
            run.wait_for_exit()
            if len(run.picture()) != SCREEN_BYTES:
                raise Failure("picture file incomplete")
        finally:
            run.stop()
    finally:
        session.close()


def case_lost(setting, compositor, early=6, late=3):
    """The compositor killed at any moment, from before huewave connects,
    through the making of the window, to well into the animation, the
    picture painted or loaded: each time huewave is gone within a second,
    having said at most that there is no display (when the compositor went
    before it could connect), its picture file whole or absent."""
    made = None
    for i in range(early + late):
        session = start(setting, compositor)
        run = Huewave(setting, session, picture=made if i % 2 else None)
        try:
            if i < early:
                time.sleep(0.04 * i)
            else:
                run.wait_for_animation()
                made = run.picture()
                time.sleep(0.2 * (i - early))
            session.close()
            check_end_after_loss(run, "run %d, %s gone" % (i, compositor.name), LOST_BOUND)
        finally:
            run.stop()
            session.close()


class Lines:
    """The lines a process writes to its standard output, read as they come."""

    def __init__(self, proc):
        self.proc, self.pending, self.lines = proc, b"", []

    def wait_for(self, what, predicate):
        def seen():
            while select.select([self.proc.stdout], [], [], 0)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise Failure("the screensaver service ended: %r" % self.lines)
                self.pending += chunk
                *done, self.pending = self.pending.split(b"\n")
                self.lines += [line.decode() for line in done]
            return next((line for line in self.lines if predicate(line)), None)
        return wait_for(what, seen)


def case_screen_awake(setting, compositor):
    """Where the compositor offers no idle inhibitor (mutter), the desktop's
    screensaver service is asked over the session bus to keep the screen
    on once the animation shows, by huewave's name, and let go with the
    cookie it gave when the run ends."""
    why = wayland_session.bus_helpers_missing()
    if why:
        raise Skipped(why)
    session = start(setting, compositor)
    try:
        service = setting.account.popen([wayland_session.bus_helper("screensaver_service", session.runtime)],
                                        env=session.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        lines = Lines(service)
        lines.wait_for("the screensaver service", lambda line: line == "ready")
        run = Huewave(setting, session)
        try:
            run.wait_for_animation()
            asked = lines.wait_for("Inhibit", lambda line: line.startswith("Inhibit "))
            if asked.split()[1] != "huewave":
                raise Failure("the screensaver was asked by %r" % asked)
            if any(line.startswith("UnInhibit") for line in lines.lines):
                raise Failure("let go while animating: %r" % lines.lines)
            run.proc.send_signal(signal.SIGTERM)
            run.wait_for_exit()
            lines.wait_for("UnInhibit with the cookie", lambda line: line.startswith("UnInhibit"))
            if lines.lines[1:] != [asked, "UnInhibit 7"]:
                raise Failure("the screensaver service was asked %r" % lines.lines[1:])
        finally:
            run.stop()
    finally:
        session.close()


def ended_or_animating(run, session):
    if run.proc.poll() is not None:
        return "ended"
    try:
        whole = os.path.getsize(run.picture_path) == SCREEN_BYTES
    except OSError:
        whole = False
    return whole and session.shows_huewave() and "animating"


def case_socket_removed(setting, compositor, runs=12):
    """The compositor's socket removed at any moment while huewave starts
    and makes its window (a compositor going down, or handing over, does
    this): a run that had connected goes on and ends on SIGTERM as ever; one
    that had not says in one line that there is no display and exits 1.
    Neither hangs nor prints more; the picture file is whole or absent."""
    outcomes = set()
    for i in range(runs):
        session = start(setting, compositor)
        run = Huewave(setting, session, picture=None)
        try:
            time.sleep(0.02 * i)
            os.unlink(session.socket_path())
            outcome = wait_for("run %d to animate or end, its socket gone" % i,
                               lambda: ended_or_animating(run, session), TIMEOUT)
            outcomes.add(outcome)
            if outcome == "animating":
                goes_on(session, run, "run %d, its window made" % i, screens=False)
                run.proc.send_signal(signal.SIGTERM)
                run.wait_for_exit()
                if len(run.picture()) != SCREEN_BYTES:
                    raise Failure("run %d: picture file incomplete" % i)
            else:
                check_end_after_loss(run, "run %d, socket gone" % i, TIMEOUT)
                if run.proc.returncode != 1:
                    raise Failure("run %d: exit 0 though it never showed its window" % i)
        finally:
            run.stop()
            session.close()
    print("socket removed: %d runs, outcomes %s" % (runs, ", ".join(sorted(outcomes))))


def fractional(size, scale):
    return lambda setting, compositor: case_runs(setting, compositor, size, scale)


CASES = {
    "runs": case_runs,
    "lost": case_lost,
    "socket-removed": case_socket_removed,
    "screen-awake": case_screen_awake,
    # Scales whose logical size is not whole: a laptop's 1366x768 pixels at
    # 1.25 (1093x614 logical, as kwin takes it) and 1920x1080 at 1.75
    # (1097x617).
    "fractional-1.25": fractional("1093x614", "1.25"),
    "fractional-1.75": fractional("1097x617", "1.75"),
}


def main():
    use_own_environment()
    if len(sys.argv) != 5 or sys.argv[3] not in COMPOSITORS or sys.argv[4] not in CASES:
        print("usage: compositors_e2e.py HUEWAVE HUEWAVE_EXPORT {%s} {%s}" %
              ("|".join(COMPOSITORS), "|".join(CASES)), file=sys.stderr)
        return 2
    binary, export = (os.path.abspath(a) for a in sys.argv[1:3])
    compositor, case = COMPOSITORS[sys.argv[3]], sys.argv[4]
    why = compositor.available() or (None if fake_clock.available() else "faketime not installed")
    if why:
        print("%s: skipped" % why)
        return SKIP
    setting = None
    try:
        setting = Setting(binary, export)
        CASES[case](setting, compositor)
    except Skipped as s:
        print("%s: skipped" % s)
        return SKIP
    except Failure as f:
        print("FAIL %s %s: %s" % (compositor.name, case, f), file=sys.stderr)
        return 1
    finally:
        if setting:
            setting.close()
    print("ok", compositor.name, case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
