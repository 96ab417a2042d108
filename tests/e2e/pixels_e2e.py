#!/usr/bin/env python3
"""huewave-term in terminals that draw pixels, under an X server of its own.

    pixels_e2e.py HUEWAVE-TERM HUEWAVE-EXPORT xterm-sixel|kitty|xterm-blocks

xterm-sixel:  Debian's xterm as a VT340 with 256 color registers and window
              ops allowed; kitty: Debian's kitty with no configuration. Either
              way the terminal must show the whole picture at 4:3, every
              screen pixel's centre in the colors of one frame that
              `huewave-export --picture F --frames f --png` makes (within 2
              per channel for sixel's percent colors, exactly for kitty), each
              later capture another frame, and again after the window shrinks
              (laid out anew, nothing left around); an arrow key ends the run with
              status 0 and the picture gone from the terminal.
xterm-blocks: plain xterm (no sixel): the picture in half blocks, so in
              the 256-color cube's colors only, and the arrow ends it too.
mlterm:       mlterm's sixel, as for xterm.
screen:       GNU screen inside kitty (which sets COLORTERM=truecolor, and
              screen passes it on): half blocks in the 256 colors, each half
              cell the color of one frame of the exporter's at its pixel.
xterm-lang-c: xterm and the run in the C locale: no UTF-8, so a colored
              space a cell, one pixel row each, checked the same way.
After every run nothing is left in the terminal's input for the shell, and
kitty logs no errors about what it was sent.
huewave-term starts once the terminal has answered a first question (a
terminal slow to start would answer the graphics question too late).
Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or the terminal is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from program_env import program_env, use_own_environment
from xvfb import start_xvfb
import window_e2e

SKIP = 77
WIDTH, HEIGHT = 320, 200
TIMEOUT = 60.0
FRAMES = 96  # one turn of the palette ring
# Two cells in a color no frame holds, drawn after the run.
MARKER, MARKER_COLOR = r"\033[48;5;201m  \033[0m", 0xFF00FF


Failure = window_e2e.Failure
wait_for = window_e2e.wait_for


# ---- the picture as it must look ----------------------------------------------

def mirrored_samples(n, size):
    """Per output pixel of n, the screen pixel of size it shows: the
    terminal display's own nearest-neighbour mapping."""
    source = [0] * n
    near = (n + 1) // 2
    for i in range(near):
        source[i] = ((2 * i + 1) * size + n) // (2 * n)
    for i in range(near, n):
        source[i] = min(size - source[n - 1 - i], size - 1)
    return source


def run_centres(n, size):
    """Per screen pixel, the middle output pixel of the run that shows it."""
    runs = {}
    for i, s in enumerate(mirrored_samples(n, size)):
        runs.setdefault(s, []).append(i)
    return {s: r[len(r) // 2] for s, r in runs.items()}


def scaled_centres(n, size):
    """Where the terminal scales the image itself: the pixel under each
    screen pixel's centre."""
    return {s: (2 * s + 1) * n // (2 * size) for s in range(size)}


class Frames:
    """The exporter's frames of the picture, made when first asked for."""

    def __init__(self, export, picture, workdir):
        self.export, self.picture, self.workdir = export, picture, workdir
        self.cache = {}

    def __getitem__(self, f):
        if f not in self.cache:
            png = os.path.join(self.workdir, "frame.png")
            subprocess.run([self.export, "--picture", self.picture, "--frames", str(f), "--png", png],
                           check=True, timeout=TIMEOUT)
            rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True,
                                 capture_output=True, timeout=TIMEOUT).stdout
            self.cache[f] = [rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]
                             for i in range(WIDTH * HEIGHT)]
        return self.cache[f]


def close(a, b, tolerance):
    return all(abs((a >> s & 255) - (b >> s & 255)) <= tolerance for s in (0, 8, 16))


def picture_box(rows):
    """The bounding box (x, y, w, h) of everything not black."""
    ys = [y for y, row in enumerate(rows) if any(row)]
    if not ys:
        return None
    xs = [x for row in rows for x, p in enumerate(row) if p]
    return min(xs), ys[0], max(xs) - min(xs) + 1, ys[-1] - ys[0] + 1


def frame_shown(rows, box, centres_of, frames, tolerance):
    """The frame f whose colors every screen pixel's centre shows, or a
    message saying why none."""
    x0, y0, w, h = box
    cx, cy = centres_of(w, WIDTH), centres_of(h, HEIGHT)
    seen = [rows[y0 + cy[y]][x0 + cx[x]] for y in range(HEIGHT) for x in range(WIDTH)]
    probe = range(0, WIDTH * HEIGHT, 997)
    for f in range(FRAMES):
        expected = frames[f]
        if all(close(seen[i], expected[i], tolerance) for i in probe):
            bad = [i for i in range(WIDTH * HEIGHT) if not close(seen[i], expected[i], tolerance)]
            if not bad:
                return f, None
            i = bad[0]
            return None, "frame %d but pixel (%d, %d) is %06x, not %06x (%d pixels off)" % (
                f, i % WIDTH, i // WIDTH, seen[i], expected[i], len(bad))
    return None, "no frame's colors"


# ---- the terminals ----------------------------------------------------------------

def xterm_command(sixel):
    argv = ["xterm", "-geometry", "100x40+0+0", "-bg", "black", "-fg", "white", "-b", "0", "-bw", "0",
            "+sb", "-xrm", "XTerm*allowWindowOps: true"]
    if not sixel:
        argv += ["-tn", "xterm-256color"]  # plain xterm's entry has 8 colors
    if sixel:
        argv += ["-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
                 "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*sixelScrolling: true",
                 "-xrm", "XTerm*maxGraphicSize: 1000x1000"]
    return argv + ["-e"]


def kitty_command():
    return ["kitty", "--config", "NONE", "-o", "remember_window_size=no",
            "-o", "initial_window_width=640", "-o", "initial_window_height=480",
            "-o", "window_padding_width=0", "-o", "placement_strategy=top-left"]


def mlterm_command():
    return ["mlterm", "--geometry=80x30+0+0", "--bg=black", "--fg=white", "--sbmod=none", "-e"]


def screen_command(home):
    rc = os.path.join(home, "screenrc")
    with open(rc, "w") as f:
        f.write("startup_message off\naltscreen on\n")
    return kitty_command() + ["screen", "-c", rc]


# name: (window class, command before the script, centres, tolerance, cells)
TERMINALS = {
    "xterm-sixel": ("xterm", lambda home: xterm_command(True), run_centres, 2, None),
    "kitty": ("kitty", lambda home: kitty_command(), scaled_centres, 0, None),
    "xterm-blocks": ("xterm", lambda home: xterm_command(False), None, None, None),
    "mlterm": ("mlterm", lambda home: mlterm_command(), run_centres, 2, None),
    "screen": ("kitty", screen_command, None, None, "half"),
    "xterm-lang-c": ("xterm", lambda home: xterm_command(False), None, None, "whole"),
}
# The terminal's size as the program finds it: rows, columns, and pixels
# across and down (0 where the terminal does not say).
WINDOW_SIZE = ("import fcntl, struct, termios; "
               "print(*struct.unpack(\"HHHH\", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))")


def process_alive(pid):
    """Whether pid is a process not yet ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


DRAIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drain_terminal.py")
READY = os.path.join(os.path.dirname(DRAIN), "terminal_ready.py")


class Session:
    """Xvfb, a terminal on it running huewave-term in a fresh directory."""

    def __init__(self, program, export, case, home, options="-S"):
        self.case = case
        self.home = home
        self.procs = []
        self.server, display = start_xvfb("1024x768x24", TIMEOUT, Failure, ["-br"])
        self.env = program_env(drop=("TMUX", "STY", "COLORTERM", "HUEWAVE_TERM_GRAPHICS", "WAYLAND_DISPLAY", "LC_ALL"))
        self.env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
                        LIBGL_ALWAYS_SOFTWARE="1", LANG="C" if case == "xterm-lang-c" else "C.UTF-8")
        if case == "screen":
            # GNU screen's server leaves the terminal's session: its socket
            # is kept here, to find it and end it by its PID (end_screen).
            self.env["SCREENDIR"] = os.path.join(home, "screens")
            os.mkdir(self.env["SCREENDIR"], 0o700)
        self.workdir = os.path.join(home, "run")
        os.mkdir(self.workdir)
        self.picture = os.path.join(self.workdir, "HUEWAVE.DTA")
        subprocess.run([export, "--seed", "1234", "--dta", self.picture], check=True, timeout=TIMEOUT)
        # The picture's border is black (register 0): given a ramp color,
        # the picture's edges are the edges of what is lit.
        with open(self.picture, "r+b") as f:
            picture = f.read()
            f.seek(0)
            f.write(picture.replace(b"\0", b"\1"))
        os.symlink(program, os.path.join(self.workdir, "huewave-term"))
        # The program starts once the terminal answers; the terminal stays
        # open after the run, to be looked at, a marker drawn after it; what
        # the shell would read after it is kept in left.bin.
        script = ("python3 %s && touch ready.txt && python3 -c '%s' > size.txt && "
                  "sh -c 'echo $$ > pid.txt; exec ./huewave-term %s'; "
                  "echo $? > status.txt; printf '%s'; python3 %s left.bin; exec sleep 600"
                  % (READY, WINDOW_SIZE, options, MARKER, DRAIN))
        self.log = open(os.path.join(home, "terminal.log"), "wb")
        self.terminal = subprocess.Popen(
            TERMINALS[case][1](home) + ["sh", "-c", script], cwd=self.workdir, env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log,
            start_new_session=True)

    def run(self, argv):
        return subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT, check=True).stdout

    def screenshot(self):
        if self.terminal.poll() is not None:
            raise Failure("the terminal ended early")
        return window_e2e.parse_xwd(self.run(["xwd", "-root", "-silent"]))[2]

    def wait_until_ready(self):
        """Until the terminal has answered (and huewave-term starts)."""
        def ready():
            if self.terminal.poll() is not None:
                raise Failure("the terminal ended early")
            return os.path.exists(os.path.join(self.workdir, "ready.txt"))
        wait_for("the terminal to answer", ready, timeout=TIMEOUT)

    def status(self):
        path = os.path.join(self.workdir, "status.txt")
        if os.path.exists(path):
            with open(path) as f:
                return f.read().strip() or None
        return None

    def read(self, name):
        with open(os.path.join(self.workdir, name), "rb") as f:
            return f.read()

    def end_screen(self):
        """Ends the GNU screen servers this session started (their sockets
        are named PID.tty.host), and with them what runs in them."""
        folder = self.env.get("SCREENDIR")
        for name in os.listdir(folder) if folder else ():
            pid = int(name.split(".")[0])
            subprocess.run(["screen", "-S", name, "-X", "quit"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            try:
                wait_for("GNU screen to end", lambda: not process_alive(pid), timeout=10)
            except Failure:
                os.kill(pid, 9)  # its windows then lose their terminal

    def close(self):
        self.log.close()
        self.end_screen()
        for proc in (self.terminal, self.server):
            if proc.poll() is None:
                if proc is self.terminal:
                    os.killpg(proc.pid, 9)
                else:
                    proc.kill()
            proc.wait()


def whole_frame(session, frames, centres_of, tolerance, other_than=None, other_box=None):
    """Screenshots until one shows a whole frame (not frame other_than, not
    in other_box): (f, box)."""
    problem = "nothing drawn"
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        rows = session.screenshot()
        box = picture_box(rows)
        if box is None:
            problem = "nothing drawn"
        elif box == other_box:
            problem = "the picture is still %dx%d at (%d, %d)" % (box[2:] + box[:2])
        elif not_four_to_three(box):
            problem = "the picture is %dx%d, not 4:3" % box[2:]
        elif box[2] < WIDTH or box[3] < HEIGHT:
            # The first images may be smaller, until the link is measured.
            problem = "the picture is %dx%d, smaller than the screen's pixels" % box[2:]
        else:
            f, problem = frame_shown(rows, box, centres_of, frames, tolerance)
            if f is not None and f != other_than:
                return f, box
            if f is not None:
                problem = "still frame %d" % f
        time.sleep(0.1)
    raise Failure("no capture showed a whole frame: %s" % problem)


def xterm_cube():
    levels = (0, 95, 135, 175, 215, 255)
    colors = {r << 16 | g << 8 | b for r in levels for g in levels for b in levels}
    return colors | {(8 + 10 * i) * 0x010101 for i in range(24)}


def lit_picture(session):
    """A screenshot's box of what is lit and the colors in it (None if
    nothing is); 12 colors or more are the ramp, not the black screen."""
    rows = session.screenshot()
    box = picture_box(rows)
    if box is None:
        return None
    x0, y0, w, h = box
    return box, {p for row in rows[y0:y0 + h] for p in row[x0:x0 + w]}


def ramp_shown(lit):
    return lit if lit and len(lit[1]) >= 12 else None


def half_blocks(session):
    """The picture as half blocks: a large box, in the 256 colors only, 4:3
    on the screen within 2 % (the terminal tells its cells' size)."""
    cube = xterm_cube()
    def shown():
        lit = lit_picture(session)
        if not lit or lit[0][2] < 300:
            return None
        box, colors = lit
        strays = colors - cube
        if strays:
            raise Failure("%d colors outside the 256, such as %06x: not half blocks"
                          % (len(strays), strays.pop()))
        return box if ramp_shown(lit) else None
    box = wait_for("half blocks", shown, timeout=TIMEOUT)
    if abs(box[2] / box[3] - 4 / 3) > 0.02 * 4 / 3:
        raise Failure("the half blocks show %dx%d pixels, %.3f:1, not 4:3" % (box[2], box[3], box[2] / box[3]))
    return box


def plan_cells(cols, rows, whole, cell_w=0, cell_h=0):
    """The terminal display's layout: (x, y, w, n) in columns and lines (half
    rows, or cell rows for whole cells), and the screen rows they show; 4:3
    on cells of cell_w x cell_h pixels (1:2 where not told)."""
    if cell_w <= 0 or cell_h <= 0:
        cell_w, cell_h = 1, 2
    aspect_w, aspect_h = 2 * cell_h, 3 * cell_w  # columns to half rows
    area_w, area_h = min(cols, WIDTH), min(2 * rows, HEIGHT)
    w, h = area_w, area_w * aspect_h // aspect_w
    if h > area_h:
        h, w = area_h, area_h * aspect_w // aspect_h
    x, y = (cols - w) // 2, (2 * rows - h) // 2
    if whole:
        return x, (rows - h // 2) // 2, w, h // 2
    return x, y, w, h


def cells_shown(session, frames, whole):
    """Screenshots until one shows, in each cell (or half cell), the cube
    color of one frame's pixel there: (f, box)."""
    size = wait_for("the terminal's size", lambda: os.path.exists(os.path.join(session.workdir, "size.txt"))
                    and session.read("size.txt").split())
    rows_n, cols_n, x_pixels, y_pixels = (int(v) for v in size)
    x, y, w, n = plan_cells(cols_n, rows_n, whole, x_pixels // cols_n, y_pixels // rows_n)
    sx, sy = mirrored_samples(w, WIDTH), mirrored_samples(n, HEIGHT)
    cube = xterm_cube()
    problem = "nothing drawn"
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        lit = lit_picture(session)
        if ramp_shown(lit):
            box, colors = lit
            rows = session.screenshot()
            cw, lh = box[2] / w, box[3] / n
            seen = [rows[box[1] + int((j + 0.5) * lh)][box[0] + int((i + 0.5) * cw)]
                    for j in range(n) for i in range(w)]
            if not set(seen) <= cube:
                raise Failure("%06x is no color of the 256" % (set(seen) - cube).pop())
            for f in range(FRAMES):
                expected = frames[f]
                if all(seen[j * w + i] == cube_of(expected[sy[j] * WIDTH + sx[i]]) for j in range(n)
                       for i in range(w)):
                    return f, box
            problem = "no frame's colors in the cells"
        time.sleep(0.1)
    raise Failure("no capture showed a frame in cells: %s" % problem)


def cube_of(rgb):
    """xterm's nearest of its 256, as the terminal display picks it."""
    levels = (0, 95, 135, 175, 215, 255)
    r, g, b = rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255
    near = [min(range(6), key=lambda i: (abs(v - levels[i]), i)) for v in (r, g, b)]
    cube = sum((c - levels[i]) ** 2 for c, i in zip((r, g, b), near))
    average = (r + g + b) // 3
    gray = 0 if average <= 8 else 23 if average >= 238 else (average - 8 + 5) // 10
    value = 8 + 10 * gray
    if sum((c - value) ** 2 for c in (r, g, b)) < cube:
        return value * 0x010101
    return levels[near[0]] << 16 | levels[near[1]] << 8 | levels[near[2]]


def end_with_arrow(session, box):
    session.run(["xdotool", "mousemove", str(box[0] + 10), str(box[1] + 10)])
    session.run(["xdotool", "key", "Up"])
    status = wait_for("the run to end", session.status, timeout=30)
    if status != "0":
        raise Failure("huewave-term exited with %s" % status)
    x0, y0, w, h = box
    # The terminal shows what it is sent in order: with the marker, all the
    # run wrote before it.
    def marked():
        rows = session.screenshot()
        return rows if any(MARKER_COLOR in row for row in rows) else None
    rows = wait_for("the marker after the run", marked)
    lit = sum(1 for row in rows[y0:y0 + h] for p in row[x0:x0 + w] if p and p != MARKER_COLOR)
    if lit > w * h // 50:
        raise Failure("the picture is still there after the run (%d pixels lit)" % lit)
    left = wait_for("what the shell would read", lambda: os.path.exists(os.path.join(session.workdir, "done.txt"))
                    and session.read("left.bin") + b"\0", timeout=30)[:-1]
    if left:
        raise Failure("the shell would read %r after the run" % left)
    with open(os.path.join(session.home, "terminal.log"), "rb") as f:
        errors = [line for line in f.read().decode("utf-8", "replace").splitlines()
                  if "PARSE ERROR" in line or "Pending mode stop" in line]
    if errors:
        raise Failure("the terminal logged: %s" % errors[0])


def not_four_to_three(box):
    return abs(4 * box[3] - 3 * box[2]) > max(3, box[3] // 25)


def run(program, export, case, home):
    """One run in a new terminal."""
    session = Session(program, export, case, home)
    try:
        session.wait_until_ready()
        if case == "xterm-blocks":
            box = half_blocks(session)
        elif TERMINALS[case][4]:
            frames = Frames(export, session.picture, home)
            f, box = cells_shown(session, frames, TERMINALS[case][4] == "whole")
            time.sleep(1.5)
            f2, box = cells_shown(session, frames, TERMINALS[case][4] == "whole")
        else:
            _, _, centres_of, tolerance, _ = TERMINALS[case]
            frames = Frames(export, session.picture, home)
            f, box = whole_frame(session, frames, centres_of, tolerance)
            for _ in range(2):  # and on, seconds later: the colors keep turning
                time.sleep(1.5)
                f, _ = whole_frame(session, frames, centres_of, tolerance, other_than=f)
            # A smaller window: laid out again, the old picture cleared.
            session.run(["xdotool", "search", "--class", TERMINALS[case][0], "windowsize", "%@", "480", "400"])
            _, box = whole_frame(session, frames, centres_of, tolerance, other_box=box)
        end_with_arrow(session, box)
    finally:
        session.close()


def main():
    use_own_environment()
    if len(sys.argv) != 4 or sys.argv[3] not in TERMINALS:
        print(__doc__, file=sys.stderr)
        return 2
    program, export, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    for tool in ("Xvfb", "xdotool", "xwd", "convert", TERMINALS[case][0]) + (("screen",) if case == "screen" else ()):
        if shutil.which(tool) is None:
            print("%s is not installed: skipped" % tool)
            return SKIP
    home = tempfile.mkdtemp(prefix="huewave-e2e-")
    try:
        run(program, export, case, home)
    except Failure as f:
        print("FAIL %s: %s" % (case, f), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("ok", case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
