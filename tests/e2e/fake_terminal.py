"""A terminal played by the test on a pseudo-terminal, with a link between
it and the program: what the program writes waits in a buffer (2 MB by
default, as SSH's and the network's together) and crosses the link at its
rate, reaching the terminal `delay` seconds later; what the terminal sends
reaches the program after the link's latency.

The terminal answers the questions it recognises as a real one would (its
profile), or as a test scripts it (split, late, endless), and notes what
it sees: frames, the alternate screen left, the time of each.

After the run, what is left in the pseudo-terminal's input is what a shell
would read: the test holds the terminal's side open to look.
"""
import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time
import tty

from waiting import Failure

BUFFER = 2 * 1000 * 1000

# What terminals answer (as each does, as far as these questions go).
DA1_SIXEL = b"\x1b[?63;1;2;4;6;9;15;16;22;28c"
PROFILES = {
    "xterm-sixel": {
        "da1": DA1_SIXEL, "cell": b"\x1b[6;13;6t", "version": b"\x1bP>|XTerm(379)\x1b\\",
        "registers": b"\x1b[?1;0;256S", "set_registers": b"\x1b[?1;0;256S", "reset_registers": b"",
        "geometry": b"\x1b[?2;0;480;312S", "mode80": b"\x1b[?80;2$y", "kitty": b""},
    # xterm started with 16 color registers, which may be given up to 1024.
    "xterm-16": {
        "da1": DA1_SIXEL, "cell": b"\x1b[6;13;6t", "version": b"\x1bP>|XTerm(379)\x1b\\",
        "registers": b"\x1b[?1;0;16S", "most_registers": b"\x1b[?1;0;1024S", "set_registers": b"\x1b[?1;0;256S",
        "reset_registers": b"\x1b[?1;0;16S", "geometry": b"\x1b[?2;0;480;312S", "mode80": b"\x1b[?80;2$y",
        "kitty": b""},
    "mlterm": {
        "da1": b"\x1b[?63;1;2;3;4;6;7;15;18;22;29c", "cell": b"\x1b[6;22;10t", "version": b"",
        "registers": b"\x1b[?1;0;1024S", "set_registers": b"\x1b[?1;0;1024S", "reset_registers": b"\x1b[?1;3;0S",
        "geometry": b"\x1b[?1;3;0S", "mode80": b"\x1b[?80;2$y", "kitty": b""},
    "kitty": {
        "da1": b"\x1b[?62;c", "cell": b"\x1b[6;20;9t", "version": b"\x1bP>|kitty(0.26.5)\x1b\\",
        "registers": b"", "set_registers": b"", "reset_registers": b"", "geometry": b"", "mode80": b"",
        "kitty": b"\x1b_Gi=31;OK\x1b\\"},
    "xterm": {
        "da1": b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "cell": b"\x1b[6;13;6t",
        "version": b"\x1bP>|XTerm(379)\x1b\\", "registers": b"\x1b[?1;3S", "set_registers": b"\x1b[?1;3S",
        "reset_registers": b"\x1b[?1;3S", "geometry": b"\x1b[?2;3S", "mode80": b"\x1b[?80;2$y", "kitty": b""},
}

QUESTION = re.compile(
    rb"\x1b\[(?:(?P<da1>0?c)|(?P<status>5n)|(?P<cell>16t)|(?P<version>>0?q)|(?P<mode80>\?80\$p)"
    rb"|\?1;(?P<registers>1;0|4;0|3;\d+|2)S|(?P<geometry>\?2;1;0S))"
    rb"|\x1b_Gi=31,[^\x1b]*a=q[^\x1b]*\x1b\\(?P<kitty>)")
MARKS = {"frame": re.compile(rb"\x1b\[\?2026h"), "restore": re.compile(rb"\x1b\[\?1049l"),
         "registers_set": re.compile(rb"\x1b\[\?1;3;\d+S"), "registers_reset": re.compile(rb"\x1b\[\?1;2S"),
         "kitty_image": re.compile(rb"\x1b_Ga=T,")}
SIXEL_IMAGE = re.compile(rb'\x1bP[0-9;]*q"1;1;(\d+);(\d+)')
TAIL = 256


def answer_of(profile, match):
    kind = match.lastgroup
    if kind == "registers":
        action = match.group("registers")
        kind = {b"1;0": "registers", b"4;0": "most_registers", b"2": "reset_registers"}.get(action, "set_registers")
        if kind not in profile:
            kind = "registers"
    if kind == "status":
        return b"\x1b[0n"
    return profile[kind]


class Session:
    """The program on a pseudo-terminal of cols x rows cells, the terminal
    played by this object at the far end of a link."""

    def __init__(self, argv, profile="xterm-sixel", cols=80, rows=24, rate=None, latency=0.0,
                 env=None, cwd=None, startup=None, buffer=BUFFER, delay=0.0):
        self.profile = PROFILES[profile]
        self.rate, self.latency, self.delay, self.buffer_limit = rate, latency, delay, buffer
        # startup: the answers to the first batch of questions, as the test
        # plays them: [(seconds after the first DA1 is seen, bytes), ...].
        self.startup = startup
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.process = subprocess.Popen(argv, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                        env=env, cwd=cwd, start_new_session=True)
        os.set_blocking(self.master, False)
        self.buffer = bytearray()   # written, not yet across the link
        self.tail = b""             # the end of what arrived, for marks split across reads
        self.sent_at = time.monotonic()
        self.credit = 0.0
        self.outgoing = []          # (time due, bytes) towards the program
        self.crossing = []          # (time due, bytes) across, still on the way to the terminal
        self.arrived = 0            # bytes across the link
        self.marks = {name: [] for name in MARKS}
        self.images = []            # (time, width, height) of each sixel image
        self.questions = []         # (time, kind)
        self.first_da1 = None

    # ---- the terminal's side ----------------------------------------------------

    def send(self, data, delay=0.0):
        """Bytes typed or answered, reaching the program after the latency."""
        self.outgoing.append((time.monotonic() + self.latency + delay, data))
        self.outgoing.sort(key=lambda item: item[0])

    def _arrive(self, data, now):
        seen = self.tail + data
        fresh = len(self.tail)
        for name, mark in MARKS.items():
            self.marks[name] += [now for m in mark.finditer(seen) if m.end() > fresh]
        self.images += [(now, int(m.group(1)), int(m.group(2))) for m in SIXEL_IMAGE.finditer(seen)
                        if m.end() > fresh]
        for m in QUESTION.finditer(seen):
            if m.end() <= fresh:
                continue
            self.questions.append((now, m.lastgroup))
            if self.startup is not None and self.first_da1 is None:
                # The first batch is answered by the script alone, from its DA1 on.
                if m.lastgroup == "da1":
                    self.first_da1 = now
                    for delay, piece in self.startup:
                        self.send(piece, delay)
                continue
            self.send(answer_of(self.profile, m))
        self.tail = seen[-TAIL:]
        self.arrived += len(data)

    # ---- the link -------------------------------------------------------------

    def pump(self, seconds):
        """Runs the link and the terminal for this long."""
        deadline = time.monotonic() + seconds
        while True:
            now = time.monotonic()
            if now >= deadline:
                return
            while self.outgoing and self.outgoing[0][0] <= now:
                data = self.outgoing.pop(0)[1]
                try:
                    os.write(self.master, data)
                except OSError:
                    pass
            readable = [self.master] if len(self.buffer) < self.buffer_limit else []
            wait = min(0.005, deadline - now)
            if self.outgoing:
                wait = max(0.0, min(wait, self.outgoing[0][0] - now))
            if readable and select.select(readable, [], [], wait)[0]:
                try:
                    self.buffer += os.read(self.master, min(65536, self.buffer_limit - len(self.buffer)))
                except (BlockingIOError, OSError):
                    pass
            elif not readable:
                time.sleep(wait)
            now = time.monotonic()
            self._deliver(now)
            while self.crossing and self.crossing[0][0] <= now:
                due, data = self.crossing.pop(0)
                self._arrive(data, due)

    def _deliver(self, now):
        if not self.buffer:
            self.sent_at = now
            self.credit = 0.0
            return
        if self.rate is None:
            n = len(self.buffer)
        else:
            self.credit = min(self.credit + (now - self.sent_at) * self.rate, 65536.0)
            n = min(int(self.credit), len(self.buffer))
            self.credit -= n
        self.sent_at = now
        if n:
            data = bytes(self.buffer[:n])
            del self.buffer[:n]
            if self.delay:
                self.crossing.append((now + self.delay, data))
            else:
                self._arrive(data, now)

    def pump_until(self, what, condition, timeout, even_after_exit=False):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
            if not even_after_exit and self.process.poll() is not None and not condition():
                raise Failure("the program ended (status %s) before %s" % (self.process.returncode, what))
            self.pump(0.02)

    # ---- checks -------------------------------------------------------------

    def frames(self):
        return len(self.marks["frame"])

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        """Pumps until the program ends; its status."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("still running %.0f s after the key" % timeout)
            self.pump(0.02)
        return self.process.returncode

    def left_for_shell(self, settle=0.5):
        """Once the program has ended: what reaches the link still arrives and
        is answered, then what waits in the terminal's input is read as the
        shell would read it."""
        end = time.monotonic() + settle
        while time.monotonic() < end or self.buffer or self.outgoing or self.crossing:
            self.pump(0.02)
            if time.monotonic() > end + 10:
                break
        attrs = termios.tcgetattr(self.slave)
        tty.setraw(self.slave, termios.TCSANOW)
        left = b""
        os.set_blocking(self.slave, False)
        try:
            while True:
                left += os.read(self.slave, 4096)
        except (BlockingIOError, OSError):
            pass
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        return left

    def modes_after(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 9)
            except ProcessLookupError:
                pass
            self.process.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
