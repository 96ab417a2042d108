#!/usr/bin/env python3
"""huewave-term in a real terminal (tmux), from the shell and back.

    terminal_e2e.py PATH/TO/huewave-term SCENARIO

In tmux, each run ends with the shell back on its own screen with nothing
stray typed at its prompt, the cursor shown, colors reset and `stty -a` as
before:
arrow:       a first run computes the picture; once the file is written the
             pane must show ramp colors only, mirror-symmetric, also after
             the terminal is resized; an arrow key ends it.
sigterm, sigquit: the signal during the animation ends it the same way.
paste:       a bracketed paste of shell commands ends it; none of them runs.
typeahead:   keys typed after the one that ends it are the shell's.
tstp:        SIGTSTP gives the shell its screen and modes back; after `fg`
             the picture is back and an arrow ends the run.
huge-before, huge-during: the terminal claims 65535 x 65535 cells before
             the run or in the middle of it.
vt100:       a terminal with padding in its entry and no alternate screen:
             cleared at the end, no padding shown.
dumb:        a terminal that cannot place its cursor: one line, exit 1.
fallback:    huewave with no desktop at all (not even XDG_RUNTIME_DIR) draws
             in the terminal and prints nothing.
Without tmux, on a pseudo-terminal of the test's own:
hangup:      the terminal goes away under the animation without a signal, as
             a closed session's pseudo-terminal does: the run must end.
stall:       nobody reads the terminal: SIGTERM still ends the run at once.
abspath:     an absolute picture path is the path, and /M still the pace.
Exits 77 (skipped) when tmux is needed and not installed.
"""
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import struct
import tempfile
import termios
import time

from program_env import program_env, use_own_environment
from waiting import Failure, wait_for

COLS, ROWS = 100, 40
RESIZED = 80, 25
SKIPPED = 77


class Tmux:
    """One private tmux server, socket and all inside the test's directory."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.env = program_env(TMUX_TMPDIR=workdir, HISTFILE="/dev/null")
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
        shell = "env -u LC_ALL TERM=tmux-256color COLORTERM=truecolor LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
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


def xterm_index(rgb):
    """xterm's nearest of its 256 colors, as the terminal display picks it."""
    levels = (0, 95, 135, 175, 215, 255)
    near = [min(range(6), key=lambda i: (abs(v - levels[i]), i)) for v in rgb]
    cube = sum((c - levels[i]) ** 2 for c, i in zip(rgb, near))
    average = sum(rgb) // 3
    gray = 0 if average <= 8 else 23 if average >= 238 else (average - 8 + 5) // 10
    if sum((c - (8 + 10 * gray)) ** 2 for c in rgb) < cube:
        return 232 + gray
    return 16 + 36 * near[0] + 6 * near[1] + near[2]


BLACK = ((0, 0, 0), ("index", 16))  # in 24 bits, in the 256


def picture_rect(size):
    """The largest 4:3 rectangle of cols x 2*rows half-cells, centred."""
    area_w, area_h = size[0], 2 * size[1]
    w, h = area_w, area_w * 3 // 4
    if h > area_h:
        h, w = area_h, area_h * 4 // 3
    return (area_w - w) // 2, (area_h - h) // 2, w, h


def check_colors(grid):
    """Whatever the moment, every painted half-cell is a ramp color or black,
    in 24 bits or (a frame made smaller for a link not yet measured) the
    nearest of the 256."""
    allowed = ramp_colors()
    allowed |= {("index", xterm_index(c)) for c in allowed}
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
            if (color is None or (not inside and color not in BLACK)) and not blank:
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

def read_file(workdir, name):
    with open(os.path.join(workdir, name)) as f:
        return f.read()


def without_size(stty):
    return re.sub(r"rows \d+; columns \d+;", "", stty)


def check_shell_back(tmux, workdir, command, typed=(), status="0", same_size=True):
    """The shell's screen, modes and colors as before the run; typed: the
    lines the shell was given after the run."""
    wait_for("the shell to come back", lambda: os.path.exists(os.path.join(workdir, "after.txt")))
    wait_for("the prompt", lambda: tmux.pane("pane_current_command") == "bash")
    if tmux.pane("alternate_on") != "0":
        raise Failure("still on the alternate screen")
    if tmux.pane("cursor_flag") != "1":
        raise Failure("cursor still hidden")
    expected = ["$ " + command] + ["$ " + line for line in typed] + ["$"]
    lines = wait_for("a prompt", lambda: (lambda l: l if l and l[-1] == "$" and len(l) >= len(expected) else None)(
                     tmux.plain_lines()), timeout=10)
    if lines != expected:
        raise Failure("the shell's screen is not as it was: %r" % lines)
    prompt = tmux("capture-pane", "-e", "-p").rstrip("\n").split("\n")[len(expected) - 1]
    if "\x1b[" in prompt:
        raise Failure("colors not reset at the prompt: %r" % prompt)
    before, after = read_file(workdir, "before.txt"), read_file(workdir, "after.txt")
    if (before != after) if same_size else (without_size(before) != without_size(after)):
        raise Failure("stty -a differs after the run")
    code = read_file(workdir, "status.txt").strip()
    if code != status:
        raise Failure("exited with %s" % code)


def start_shell(tmux, workdir, program):
    os.symlink(program, os.path.join(workdir, "huewave-term"))
    os.symlink(os.path.join(os.path.dirname(program), "huewave"), os.path.join(workdir, "huewave"))
    tmux.start()
    tmux.type_line("clear")
    wait_for("a clear screen", lambda: tmux.plain_lines() == ["$"])


def wait_for_picture(workdir):
    picture = os.path.join(workdir, "HUEWAVE.DTA")
    wait_for("the picture file", lambda: os.path.exists(picture) and os.path.getsize(picture) == 64000,
             timeout=60)


def start_run(tmux, workdir, program, run="./huewave-term -S", before_run="", alternate=True):
    """Runs `sh run.sh` at the prompt: the program between two `stty -a`
    (the second renamed into after.txt once whole), its pid in pid.txt;
    returns (command, pid) once it animates."""
    start_shell(tmux, workdir, program)
    with open(os.path.join(workdir, "run.sh"), "w") as script:
        script.write(before_run +
                     "stty -a > before.txt\n"
                     "sh -c 'echo $$ > pid.txt; exec %s'\n"
                     "echo $? > status.txt\n"
                     "stty -a > after.part && mv after.part after.txt\n" % run)
    command = "sh run.sh"
    tmux.type_line(command)
    wait_for_picture(workdir)
    if alternate:
        wait_for("the animation", lambda: tmux.pane("alternate_on") == "1")
    return command, int(read_file(workdir, "pid.txt"))


def set_pane_size(tmux, cols, rows):
    """What the pane's terminal claims, set under tmux's feet (SIGWINCH follows)."""
    fd = os.open(tmux.pane("pane_tty"), os.O_RDWR | os.O_NOCTTY)
    try:
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    finally:
        os.close(fd)


def still_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] not in "ZX"
    except FileNotFoundError:
        return False


def writes_made(pid):
    """How many writes the process has made (0 once it is gone)."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return int(re.search(r"^syscw: (\d+)", f.read(), re.M).group(1))
    except FileNotFoundError:
        return 0


def frames_pass(pid, count=3):
    """Until the program has written count frames more (a frame is a write):
    it animates, and has taken whatever came before."""
    before = writes_made(pid)
    wait_for("%d frames" % count, lambda: not still_running(pid) or writes_made(pid) >= before + count)
    if not still_running(pid):
        raise Failure("the run ended by itself")


def run_in_tmux(program, scenario):
    workdir = tempfile.mkdtemp(prefix="huewave-e2e-")
    tmux = Tmux(workdir)
    try:
        TMUX_SCENARIOS[scenario](tmux, workdir, program)
    finally:
        tmux.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def scenario_arrow(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program)
    check_picture(tmux, (COLS, ROWS))
    tmux("resize-window", "-x", str(RESIZED[0]), "-y", str(RESIZED[1]))
    check_picture(tmux, RESIZED)
    tmux("resize-window", "-x", str(COLS), "-y", str(ROWS))
    check_picture(tmux, (COLS, ROWS))  # and the program has seen it
    tmux("send-keys", "Up")
    check_shell_back(tmux, workdir, command)


def ended_by_signal(number):
    def scenario(tmux, workdir, program):
        command, pid = start_run(tmux, workdir, program)
        frames_pass(pid)
        os.kill(pid, number)
        check_shell_back(tmux, workdir, command)
    return scenario


def scenario_paste(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program)
    tmux("set-buffer", "notes\ntouch pwned\necho pasted > pasted.txt\n")
    tmux("paste-buffer", "-p")
    check_shell_back(tmux, workdir, command)
    # The shell runs its input in order: a pasted line it was given would
    # have run before a command typed now.
    tmux.type_line("echo > typed.txt")
    wait_for("the command typed after the run", lambda: os.path.exists(os.path.join(workdir, "typed.txt")))
    if [name for name in os.listdir(workdir) if name in ("pwned", "pasted.txt")]:
        raise Failure("the shell ran pasted commands")


def scenario_typeahead(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program)
    typed = "echo ahead > ahead.txt"
    tmux("send-keys", "Up", typed, "Enter")
    check_shell_back(tmux, workdir, command, typed=[typed])
    wait_for("the typed-ahead command", lambda: os.path.exists(os.path.join(workdir, "ahead.txt")), timeout=5)


def scenario_tstp(tmux, workdir, program):
    start_shell(tmux, workdir, program)
    tmux.type_line("stty -a > before.part && mv before.part before.txt")
    wait_for("stty", lambda: os.path.exists(os.path.join(workdir, "before.txt")))
    tmux.type_line("./huewave-term -S")
    wait_for_picture(workdir)
    wait_for("the animation", lambda: tmux.pane("alternate_on") == "1")
    shell = int(tmux.pane("pane_pid"))
    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
        pid = int(f.read().split()[0])
    os.kill(pid, signal.SIGTSTP)
    wait_for("the shell while stopped", lambda: tmux.pane("pane_current_command") == "bash")
    wait_for("the main screen", lambda: tmux.pane("alternate_on") == "0", timeout=5)
    if tmux.pane("cursor_flag") != "1":
        raise Failure("cursor hidden while stopped")
    # Written aside and renamed: once there, the file is whole.
    tmux.type_line("stty -a > stopped.part && mv stopped.part stopped.txt")
    wait_for("stty", lambda: os.path.exists(os.path.join(workdir, "stopped.txt")))
    if read_file(workdir, "stopped.txt") != read_file(workdir, "before.txt"):
        raise Failure("stty -a differs while stopped")
    tmux.type_line("fg")
    wait_for("the animation again", lambda: tmux.pane("alternate_on") == "1")
    check_picture(tmux, (COLS, ROWS))
    tmux("send-keys", "Up")  # read only if the keys are raw again
    wait_for("the run to end", lambda: not still_running(pid), timeout=10)
    tmux.type_line("echo $? > status.txt; stty -a > after.part && mv after.part after.txt")
    wait_for("the shell", lambda: os.path.exists(os.path.join(workdir, "after.txt")))
    if tmux.pane("alternate_on") != "0" or tmux.pane("cursor_flag") != "1":
        raise Failure("the screen not given back after the run")
    if read_file(workdir, "after.txt") != read_file(workdir, "before.txt"):
        raise Failure("stty -a differs after the run")
    if read_file(workdir, "status.txt").strip() != "0":
        raise Failure("exited with %s" % read_file(workdir, "status.txt").strip())


def scenario_huge_before(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program, before_run="stty rows 65535 cols 65535\n")
    frames_pass(pid)
    tmux("send-keys", "Up")
    check_shell_back(tmux, workdir, command)


def scenario_huge_during(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program)
    before = writes_made(pid)
    set_pane_size(tmux, 65535, 65535)
    # A frame is a write: three after the new size (the first may have been
    # under way) and the size has been answered.
    wait_for("frames at the new size", lambda: not still_running(pid) or writes_made(pid) >= before + 3)
    if not still_running(pid):
        raise Failure("the run ended at the new size")
    tmux("send-keys", "Up")
    check_shell_back(tmux, workdir, command, same_size=False)


def scenario_vt100(tmux, workdir, program):
    command, pid = start_run(tmux, workdir, program, run="env TERM=vt100 ./huewave-term -S", alternate=False)
    frames_pass(pid)
    tmux("send-keys", "Up")
    wait_for("the shell to come back", lambda: os.path.exists(os.path.join(workdir, "after.txt")))
    wait_for("the prompt", lambda: tmux.pane("pane_current_command") == "bash")
    lines = wait_for("a prompt", lambda: (lambda l: l if l and l[-1] == "$" else None)(tmux.plain_lines()),
                     timeout=10)
    if lines != ["$"]:  # the screen cleared, nothing shown after
        raise Failure("the screen is not clear: %r" % lines)
    if read_file(workdir, "before.txt") != read_file(workdir, "after.txt"):
        raise Failure("stty -a differs after the run")
    if read_file(workdir, "status.txt").strip() != "0":
        raise Failure("exited with %s" % read_file(workdir, "status.txt").strip())


def scenario_dumb(tmux, workdir, program):
    start_shell(tmux, workdir, program)
    command = "TERM=dumb ./huewave-term 2> err.txt; echo $? > status.txt"
    tmux.type_line(command)
    wait_for("the run", lambda: os.path.exists(os.path.join(workdir, "status.txt")))
    wait_for("the prompt after it", lambda: len(tmux.plain_lines()) >= 2 and tmux.plain_lines()[-1] == "$")
    err = read_file(workdir, "err.txt").splitlines()
    if len(err) != 1 or "TERM=dumb" not in err[0] or read_file(workdir, "status.txt").strip() != "1":
        raise Failure("not the one-line refusal: %r, exit %s" % (err, read_file(workdir, "status.txt")))
    if tmux.plain_lines() != ["$ " + command, "$"] or tmux.pane("alternate_on") != "0":
        raise Failure("the screen was drawn on: %r" % tmux.plain_lines())
    if os.path.exists(os.path.join(workdir, "HUEWAVE.DTA")):
        raise Failure("a picture was made with no display")


def scenario_fallback(tmux, workdir, program):
    run = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER ./huewave -S 2> err.txt"
    command, pid = start_run(tmux, workdir, program, run=run)
    frames_pass(pid)
    tmux("send-keys", "Up")
    check_shell_back(tmux, workdir, command)
    if read_file(workdir, "err.txt"):
        raise Failure("printed on standard error: %r" % read_file(workdir, "err.txt"))


TMUX_SCENARIOS = {
    "arrow": scenario_arrow,
    "sigterm": ended_by_signal(signal.SIGTERM),
    "sigquit": ended_by_signal(signal.SIGQUIT),
    "paste": scenario_paste,
    "typeahead": scenario_typeahead,
    "tstp": scenario_tstp,
    "huge-before": scenario_huge_before,
    "huge-during": scenario_huge_during,
    "vt100": scenario_vt100,
    "dumb": scenario_dumb,
    "fallback": scenario_fallback,
}


# ---- on a pseudo-terminal of the test's own --------------------------------------

class PtyRun:
    """The program on a pseudo-terminal that is not its controlling terminal:
    closing it sends no SIGHUP, only failing reads and writes."""

    def __init__(self, program, args=(), workdir=None):
        self.workdir = workdir
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = program_env(TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        self.process = subprocess.Popen([program, *args], stdin=slave, stdout=slave, stderr=slave,
                                        env=env, cwd=workdir)
        os.close(slave)

    def read_for(self, seconds):
        """What the program writes in that time."""
        data = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], max(0, deadline - time.monotonic()))[0]:
                data += os.read(self.master, 65536)
        return data

    def read_until(self, what, condition, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure("no %s on the pseudo-terminal" % what)
            self.read_for(0.05)

    def close_terminal(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def wait(self, timeout, what, reading=True):
        """Its exit status, reading what it writes meanwhile if asked."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Failure(what)
            if reading and self.master is not None:
                try:
                    self.read_for(0.02)
                except OSError:  # EIO once it has closed its side
                    self.close_terminal()
            else:
                time.sleep(0.02)
        return self.process.returncode

    def stop(self):
        self.close_terminal()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def picture_size(path):
    """Its size, or None where there is no file at all."""
    return os.path.getsize(path) if os.path.exists(path) else None


def scenario_hangup(program, workdir):
    run = PtyRun(program, workdir=workdir)
    try:
        run.read_until("picture", lambda: picture_size(os.path.join(workdir, "HUEWAVE.DTA")) == 64000)
        run.read_for(1.0)
        run.close_terminal()
        run.wait(10, "still running after its terminal went away")
    finally:
        run.stop()


def scenario_stall(program, workdir):
    """Nothing is read from the start: the first frames fill the terminal's
    buffer, and the run waits on it in the middle of computing its picture."""
    run = PtyRun(program, workdir=workdir)
    try:
        time.sleep(1.5)
        if run.process.poll() is not None:
            raise Failure("ended on its own")
        run.process.send_signal(signal.SIGTERM)
        start = time.monotonic()
        status = run.wait(5, "SIGTERM did not end a run on a stalled terminal", reading=False)
        took = time.monotonic() - start
        if status != 0 or took > 3.0:  # about 0.1 s; the old fault waited for ever
            raise Failure("exit %d after %.2f s" % (status, took))
        if picture_size(os.path.join(workdir, "HUEWAVE.DTA")) not in (None, 64000):
            raise Failure("picture file neither whole nor absent")
    finally:
        run.stop()


def scenario_abspath(program, workdir):
    """/M sets 60 ms before every frame: well below the terminal's 30 frames
    a second, which a path mistaken for /M would leave."""
    picture = os.path.join(workdir, "sub", "pic.dta")
    os.mkdir(os.path.dirname(picture))
    run = PtyRun(program, ["/M", picture], workdir=workdir)
    try:
        run.read_until("picture", lambda: picture_size(picture) == 64000)
        run.read_for(0.5)
        frames = run.read_for(3.0).count(b"\x1b[?2026h") / 3.0
        os.write(run.master, b"q")
        if run.wait(10, "a key did not end it") != 0:
            raise Failure("exit %d" % run.process.returncode)
        if os.path.exists(os.path.join(workdir, "HUEWAVE.DTA")):
            raise Failure("the picture went to HUEWAVE.DTA, not the path given")
        # A busy machine only slows it: the bound that tells is the upper.
        if not 0 < frames <= 20:
            raise Failure("%.1f frames a second: not the pace of /M" % frames)
    finally:
        run.stop()


PTY_SCENARIOS = {"hangup": scenario_hangup, "stall": scenario_stall, "abspath": scenario_abspath}


def main(argv):
    use_own_environment()
    if len(argv) != 3 or argv[2] not in list(TMUX_SCENARIOS) + list(PTY_SCENARIOS):
        print(__doc__, file=sys.stderr)
        return 2
    program, scenario = os.path.abspath(argv[1]), argv[2]
    try:
        if scenario in PTY_SCENARIOS:
            workdir = tempfile.mkdtemp(prefix="huewave-e2e-")
            try:
                PTY_SCENARIOS[scenario](program, workdir)
            finally:
                shutil.rmtree(workdir, ignore_errors=True)
        elif shutil.which("tmux") is None:
            print("tmux is not installed: skipped")
            return SKIPPED
        else:
            run_in_tmux(program, scenario)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
