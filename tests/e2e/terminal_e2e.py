#!/usr/bin/env python3
"""huewave-term in a real terminal (tmux), from the shell and back.

    terminal_e2e.py PATH/TO/huewave-term arrow|sigterm|hangup

arrow:   a first run computes the picture; once the file is written the pane
         must show ramp colors only, mirror-symmetric, also after the
         terminal is resized; an arrow key ends it.
sigterm: SIGTERM during the animation ends it the same way.
Either way the shell must come back on its own screen with nothing stray
typed at its prompt, the cursor shown, colors reset and `stty -a` as before.
hangup:  (no tmux) the terminal goes away under the animation without a
         signal, as a closed session's pseudo-terminal does: the run must end.
Exits 77 (skipped) when tmux is needed and not installed.
"""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import struct
import tempfile
import termios
import time

COLS, ROWS = 100, 40
RESIZED = 80, 25
SKIPPED = 77


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=30.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    raise Failure("timed out waiting for " + what)


class Tmux:
    """One private tmux server, socket and all inside the test's directory."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.env = dict(os.environ, TMUX_TMPDIR=workdir, HISTFILE="/dev/null")
        self.env.pop("TMUX", None)
        self.socket = "huewave-e2e-%d" % os.getpid()

    def __call__(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=20)
        if done.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def start(self):
        shell = "env TERM=tmux-256color COLORTERM=truecolor PS1='$ ' bash --norc --noprofile"
        self("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-c", self.workdir, shell)
        size = self("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
        if size != "%dx%d" % (COLS, ROWS):
            raise Failure("pane is %s, not %dx%d" % (size, COLS, ROWS))

    def stop(self):
        try:
            self("kill-server")
        except (Failure, subprocess.SubprocessError):
            pass

    def pane(self, variable):
        return self("display-message", "-p", "#{%s}" % variable).strip()

    def type_line(self, text):
        self("send-keys", "-l", text)
        self("send-keys", "Enter")

    def plain_lines(self):
        lines = [line.rstrip() for line in self("capture-pane", "-p").split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        return lines


# ---- the pane's colors --------------------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
GLYPHS = {" ": "bg bg", "\u2580": "fg bg", "\u2584": "bg fg", "\u2588": "fg fg"}


def parse_sgr(params, pen):
    p = [int(x) if x else 0 for x in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(p):
        code = p[i]
        if code == 0:
            pen["fg"] = pen["bg"] = None
        elif code in (38, 48):
            slot = "fg" if code == 38 else "bg"
            if p[i + 1] == 2:
                pen[slot] = tuple(p[i + 2:i + 5])
                i += 4
            else:
                pen[slot] = ("index", p[i + 2])
                i += 2
        elif code == 39:
            pen["fg"] = None
        elif code == 49:
            pen["bg"] = None
        else:
            pen.setdefault("other", set()).add(code)
        i += 1


def half_rows(capture, size):
    """The pane as 2 x rows rows of cols colors (upper and lower cell halves);
    None for a cell nobody has painted."""
    cols, rows = size
    lines = capture.split("\n")[:rows]
    grid = []
    pen = {"fg": None, "bg": None}
    for number, line in enumerate(lines):
        top, bottom = [], []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                parse_sgr(m.group(1), pen)
                pos = m.end()
                continue
            roles = GLYPHS.get(line[pos])
            if roles is None:
                raise Failure("line %d: unexpected character %r" % (number, line[pos]))
            upper, lower = roles.split()
            top.append(pen[upper])
            bottom.append(pen[lower])
            pos += 1
        grid += [top, bottom]
    if pen.get("other"):
        raise Failure("unexpected attributes %s" % sorted(pen["other"]))
    grid += [[]] * (2 * rows - len(grid))
    return [row + [None] * (cols - len(row)) for row in grid]


def dac(v):
    return (v << 2) | (v >> 4)


def ramp_colors():
    """The 192-entry ring of color_base 0 and black, at eight bits."""
    colors = {(0, 0, 0)}
    for i in range(64):
        for r, g, b in ((i, 63 - i, 0), (63 - i, 0, i), (0, i, 63 - i)):
            colors.add((dac(r), dac(g), dac(b)))
    return colors


def picture_rect(size):
    """The largest 4:3 rectangle of cols x 2*rows half-cells, centred."""
    area_w, area_h = size[0], 2 * size[1]
    w, h = area_w, area_w * 3 // 4
    if h > area_h:
        h, w = area_h, area_h * 4 // 3
    return (area_w - w) // 2, (area_h - h) // 2, w, h


def check_colors(grid):
    """Whatever the moment, every painted half-cell is a ramp color or black."""
    allowed = ramp_colors()
    for y, row in enumerate(grid):
        for x, color in enumerate(row):
            if color is not None and color not in allowed:
                raise Failure("half-row %d, column %d: %r is no ramp color" % (y, x, color))


def whole_picture_problem(grid, size):
    """What keeps this capture from showing one whole frame at this size:
    cells not painted yet or black bars out of place (a resize not yet
    answered), too few colors (the black screen before the first refresh),
    or an asymmetry (a capture between two halves of a frame)."""
    x0, y0, w, h = picture_rect(size)
    for y, row in enumerate(grid):
        for x, color in enumerate(row):
            inside = x0 <= x < x0 + w and y0 <= y < y0 + h
            # The bars are cleared in black, and tmux captures cleared cells
            # only where a painted one follows them: left of the picture.
            blank = color is None and not inside and not (y0 <= y < y0 + h and x < x0)
            if (color is None or (not inside and color != (0, 0, 0))) and not blank:
                return "half-row %d, column %d: %r, outside a %dx%d picture" % (y, x, color, w, h)
    if len({c for row in grid for c in row}) < 20:
        return "too few colors: no picture"
    for i in range(h):
        for j in range(w):
            here = grid[y0 + i][x0 + j]
            if here != grid[y0 + i][x0 + w - 1 - j] or here != grid[y0 + h - 1 - i][x0 + j]:
                return "not mirror-symmetric at column %d, half-row %d" % (x0 + j, y0 + i)
    return None


def check_picture(tmux, size):
    for attempt in range(30):
        grid = half_rows(tmux("capture-pane", "-e", "-p", "-N"), size)
        check_colors(grid)
        problem = whole_picture_problem(grid, size)
        if problem is None:
            return
        time.sleep(0.17)
    raise Failure("no capture showed a whole picture at %dx%d: %s" % (size + (problem,)))


# ---- the run and the shell after it -------------------------------------------

def check_shell_back(tmux, workdir, command, status_expected=True):
    wait_for("the shell to come back", lambda: os.path.exists(os.path.join(workdir, "after.txt")))
    wait_for("the prompt", lambda: tmux.pane("pane_current_command") == "bash")
    if tmux.pane("alternate_on") != "0":
        raise Failure("still on the alternate screen")
    if tmux.pane("cursor_flag") != "1":
        raise Failure("cursor still hidden")
    lines = wait_for("a prompt", lambda: (lambda l: l if l and l[-1].startswith("$") else None)(tmux.plain_lines()),
                     timeout=5)
    if lines != ["$ " + command, "$"]:
        raise Failure("the shell's screen is not as it was: %r" % lines)
    prompt = tmux("capture-pane", "-e", "-p").rstrip("\n").split("\n")[1]
    if "\x1b[" in prompt:
        raise Failure("colors not reset at the prompt: %r" % prompt)
    with open(os.path.join(workdir, "before.txt")) as before, open(os.path.join(workdir, "after.txt")) as after:
        if before.read() != after.read():
            raise Failure("stty -a differs after the run")
    with open(os.path.join(workdir, "status.txt")) as status:
        code = status.read().strip()
    if code != "0":
        raise Failure("huewave-term exited with %s" % code)


def start_run(tmux, workdir, program):
    os.symlink(program, os.path.join(workdir, "huewave-term"))
    tmux.start()
    tmux.type_line("clear")
    wait_for("a clear screen", lambda: tmux.plain_lines() == ["$"])
    with open(os.path.join(workdir, "run.sh"), "w") as script:
        script.write("stty -a > before.txt\n"
                     "sh -c 'echo $$ > pid.txt; exec ./huewave-term -S'\n"
                     "echo $? > status.txt\n"
                     "stty -a > after.txt\n")
    command = "sh run.sh"
    tmux.type_line(command)
    picture = os.path.join(workdir, "HUEWAVE.DTA")
    wait_for("the picture file", lambda: os.path.exists(picture) and os.path.getsize(picture) == 64000,
             timeout=60)
    wait_for("the animation", lambda: tmux.pane("alternate_on") == "1")
    with open(os.path.join(workdir, "pid.txt")) as f:
        pid = int(f.read())
    return command, pid


def run_until_hangup(program):
    """A pseudo-terminal that is not the program's controlling terminal: its
    closing sends no SIGHUP, only failing reads and writes."""
    workdir = tempfile.mkdtemp(prefix="huewave-e2e-")
    master, slave = os.openpty()
    process = None
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
        process = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, env=env, cwd=workdir)
        os.close(slave)
        shown = 0
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(workdir, "HUEWAVE.DTA")) or shown < 500000:
            if time.monotonic() > deadline:
                raise Failure("no animation on the pseudo-terminal")
            shown += len(os.read(master, 65536))
        os.close(master)
        master = None
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("still running after its terminal went away")
    finally:
        if master is not None:
            os.close(master)
        if process and process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def run(program, scenario):
    workdir = tempfile.mkdtemp(prefix="huewave-e2e-")
    tmux = Tmux(workdir)
    try:
        command, pid = start_run(tmux, workdir, program)
        if scenario == "arrow":
            check_picture(tmux, (COLS, ROWS))
            tmux("resize-window", "-x", str(RESIZED[0]), "-y", str(RESIZED[1]))
            check_picture(tmux, RESIZED)
            tmux("resize-window", "-x", str(COLS), "-y", str(ROWS))
            check_picture(tmux, (COLS, ROWS))  # and the program has seen it
            tmux("send-keys", "Up")
        else:
            time.sleep(0.5)
            os.kill(pid, signal.SIGTERM)
        check_shell_back(tmux, workdir, command)
    finally:
        tmux.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def main(argv):
    if len(argv) != 3 or argv[2] not in ("arrow", "sigterm", "hangup"):
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    try:
        if argv[2] == "hangup":
            run_until_hangup(program)
        elif shutil.which("tmux") is None:
            print("tmux is not installed: skipped")
            return SKIPPED
        else:
            run(program, argv[2])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
