#!/usr/bin/env python3
"""The picture file is whole or absent, whatever the run meets. huewave runs
in pseudo-terminals of its own (no desktop: the window is tried and refused,
then the terminal is used), many at once.

    picture_file_e2e.py BIN_DIR SHIM SCENARIO [COUNT]

BIN_DIR holds huewave and huewave-term; SHIM is libfailing_write.so.

write-fails  with the failing_write shim, writes fail (EIO, ENOSPC) after 0,
             12,345 and 30,000 bytes, on unnamed files and on the hidden
             temporaries of a file system without them, or the flush to the
             disk fails: no file is left, the run animates and ends on a key;
             a later run makes a whole file. Without hard links the hidden
             temporary is named by a rename that never replaces: a name made
             meanwhile by another run keeps its file. A symbolic link planted
             at the hidden temporary's name is not followed.
full-disk    the same on a 40 KiB tmpfs (root, or a user namespace; else 77);
             the later run is on the tmpfs made larger.
signals      COUNT runs each of one and of two SIGINT/TERM/HUP/QUIT at random
             moments of the first 100 ms: each exits 0 with a whole file.
             Three signals end a run at once, leaving no file but a whole one.
             (A signal that finds no handler yet, while the dynamic loader
             maps the libraries, is the default action's: such runs are
             counted and must leave no file.)
hung-display an X server that never answers: the window is given up within
             a bound and the terminal shows the picture; one or two
             signals while the window waits end the run at once (exit 0,
             a whole file). A server that begins its answer and stops
             holds the libraries instead: three signals end that run at
             once, leaving nothing.
together     COUNT pairs started together on a missing file, half of them on a
             slow disk (each write waits 300 ms): both show a picture, one
             whole file remains.
"""
import concurrent.futures
import errno
import fcntl
import os
import random
import re
import resource
import select
import socket
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from program_env import program_env, use_own_environment

COLS, ROWS = 80, 25
PICTURE = "HUEWAVE.DTA"
SKIPPED = 77


class Failure(Exception):
    pass


def clean_env(extra=None):
    env = program_env(drop=("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"))
    env.update(TERM="xterm-256color", COLORTERM="truecolor")
    env.update(extra or {})
    return env


class Run:
    """huewave on a pseudo-terminal of its own, its output drained as it runs."""

    def __init__(self, binary, cwd, env=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                     env=env or clean_env(), start_new_session=True,
                                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        os.close(slave)
        self.master = master
        self.output = bytearray()

    def pump(self, seconds):
        """Reads the terminal for this long (less if the run ends)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or self.master is None:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    data = b""
                if not data:  # every writer gone: the run has ended
                    os.close(self.master)
                    self.master = None
                    return
                self.output += data

    def until(self, moment):
        self.pump(self.started + moment - time.monotonic())

    def signal(self, number):
        self.proc.send_signal(number)

    def status_mask(self, field):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                return int(re.search(r"^%s:\s*([0-9a-f]+)" % field, f.read(), re.M).group(1), 16)
        except (OSError, AttributeError):
            return 0

    def catches(self, number):
        """Whether the process has a handler for the signal now."""
        return bool(self.status_mask("SigCgt") & (1 << (number - 1)))

    def signal_again(self, number):
        """Another signal once the last one is taken: signals still
        pending merge into one."""
        deadline = time.monotonic() + 2
        while (self.status_mask("ShdPnd") | self.status_mask("SigPnd")) & (1 << (number - 1)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                break
            self.pump(0.001)
        self.signal(number)

    def key(self, text=b"q"):
        os.write(self.master, text)

    def finish(self, timeout=20.0):
        """The exit status (negative: the signal that ended it)."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.pump(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            raise Failure("did not end within %g s" % timeout)
        if self.master is not None:
            self.pump(0.2)
        if self.master is not None:
            os.close(self.master)
            self.master = None
        return self.proc.returncode


def colors_shown(output):
    """The distinct 24-bit colors in the output's color sequences."""
    return set(re.findall(rb"[34]8;2;(\d+;\d+;\d+)m", bytes(output)))


def animates(run, patience=10.0, watch=0.4):
    """After the picture step the palette moves: frames keep coming, in colors.
    The first colored frame may be late (a terminal that never answers the
    graphics question, a slow disk, a sanitized build on a busy machine), so
    it is waited for, for at most this long."""
    deadline = time.monotonic() + patience
    while run.master is not None and time.monotonic() < deadline \
            and len(colors_shown(run.output) - {b"0;0;0"}) <= 10:
        run.pump(0.1)
    before = len(run.output)
    run.pump(watch)
    recent = run.output[before:]
    return len(recent) > 4 * COLS * ROWS and len(colors_shown(recent) - {b"0;0;0"}) > 10


def entries(folder):
    return sorted(os.listdir(folder))


def whole_picture(folder):
    path = os.path.join(folder, PICTURE)
    if entries(folder) != [PICTURE]:
        return "folder holds %s" % entries(folder)
    size = os.path.getsize(path)
    if size != 64000:
        return "%s has %d bytes" % (PICTURE, size)
    with open(path, "rb") as f:
        if f.read().count(0) == 64000:
            return "%s is all black" % PICTURE
    return None


def said(label, complaint):
    return "%s: %s" % (label, complaint) if complaint else None


def parallel(jobs, workers=6):
    """Runs each job (a function returning None or a complaint); the complaints."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return [c for c in pool.map(lambda job: job(), jobs) if c]


# ---- failing writes -----------------------------------------------------------

def run_with_space(binary, folder):
    """A later run with room: a whole file, the run ended by a key."""
    run = Run(binary, folder)
    run.pump(0.5)
    run.key()
    status = run.finish()
    if status != 0:
        return "the later run exited %d" % status
    return whole_picture(folder)


def refusals(env):
    """How many O_TMPFILE opens the shim refused in a run with this env."""
    try:
        with open(env["FAILING_WRITE_LOG"]) as f:
            return len(f.readlines())
    except (KeyError, OSError):
        return 0


def failing_run(binary, folder, env, label):
    run = Run(binary, folder, clean_env(env))
    moving = animates(run)
    run.key()
    status = run.finish()
    if status != 0:
        return "%s: exited %d" % (label, status)
    if not moving:
        return "%s: no animation after the failed save" % label
    if entries(folder):
        return "%s: left %s" % (label, entries(folder))
    if (refusals(env) > 0) != (env["FAILING_WRITE_NO_TMPFILE"] == "1"):
        return "%s: the shim refused %d unnamed files" % (label, refusals(env))
    return said(label, run_with_space(binary, folder))


SHIM = None


def preload_env(build, extra):
    env = dict(extra, LD_PRELOAD=SHIM)
    # A sanitized program wants its runtime first; the shim wraps it fine.
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def write_fails(build, workdir):
    binary = os.path.join(build, "huewave-term")
    jobs = []
    for after in (0, 12345, 30000):
        for name in ("EIO", "ENOSPC"):
            for unnamed in (True, False):
                label = "%s after %d bytes, %s" % (name, after, "unnamed file" if unnamed else "hidden temporary")
                folder = tempfile.mkdtemp(dir=workdir)
                env = preload_env(build, {"FAILING_WRITE_AFTER": str(after), "FAILING_WRITE_ERRNO": name,
                                          "FAILING_WRITE_NO_TMPFILE": "0" if unnamed else "1",
                                          "FAILING_WRITE_LOG": folder + ".log"})
                jobs.append(lambda f=folder, e=env, l=label: failing_run(binary, f, e, l))
    for unnamed in (True, False):
        label = "fsync fails, %s" % ("unnamed file" if unnamed else "hidden temporary")
        folder = tempfile.mkdtemp(dir=workdir)
        env = preload_env(build, {"FAILING_WRITE_FSYNC": "1", "FAILING_WRITE_NO_TMPFILE": "0" if unnamed else "1",
                                  "FAILING_WRITE_LOG": folder + ".log"})
        jobs.append(lambda f=folder, e=env, l=label: failing_run(binary, f, e, l))
    for taken in (False, True):
        jobs.append(lambda t=taken: without_hard_links(binary, tempfile.mkdtemp(dir=workdir), t))
    jobs.append(lambda: planted_link(binary, tempfile.mkdtemp(dir=workdir)))
    return parallel(jobs)


def run_to_key(binary, folder, env, label):
    """A run that must animate and end on a key with status 0; a complaint if not."""
    run = Run(binary, folder, clean_env(env))
    moving = animates(run)
    run.key()
    status = run.finish()
    if status != 0 or not moving:
        return "%s: exit %d, animated %s" % (label, status, moving)
    return None


def without_hard_links(binary, folder, taken):
    label = "no hard links" + (", the name taken meanwhile" if taken else "")
    env = preload_env(None, {"FAILING_WRITE_NO_TMPFILE": "1", "FAILING_WRITE_NO_LINK": "taken" if taken else "1"})
    complaint = run_to_key(binary, folder, env, label)
    if complaint or not taken:
        return complaint or said(label, whole_picture(folder))
    with open(os.path.join(folder, PICTURE), "rb") as f:
        held = f.read()
    if entries(folder) != [PICTURE] or held != b"taken":
        return "%s: the folder holds %s, %s %d bytes" % (label, entries(folder), PICTURE, len(held))
    return None


def planted_link(binary, folder):
    label = "a link planted at the hidden name"
    victim = folder + ".victim"
    with open(victim, "wb") as f:
        f.write(b"victim")
    env = preload_env(None, {"FAILING_WRITE_NO_TMPFILE": "1", "FAILING_WRITE_PLANT": victim})
    complaint = run_to_key(binary, folder, env, label)
    if complaint:
        return complaint
    with open(victim, "rb") as f:
        if f.read() != b"victim":
            return "%s: the file it points to was written" % label
    planted = [n for n in entries(folder) if os.path.islink(os.path.join(folder, n))]
    if len(planted) != 1 or os.readlink(os.path.join(folder, planted[0])) != victim:
        return "%s: links in the folder %s" % (label, planted)
    os.unlink(os.path.join(folder, planted[0]))
    return said(label, whole_picture(folder))


# ---- a full disk --------------------------------------------------------------

def mount_tmpfs(folder, size):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0777" % size, "tmpfs", folder],
                          stdin=subprocess.DEVNULL, capture_output=True).returncode == 0


def full_disk(build, workdir):
    binary = os.path.join(build, "huewave-term")
    complaints = []
    for unnamed in (True, False):
        label = "40 KiB tmpfs, %s" % ("unnamed file" if unnamed else "hidden temporary")
        folder = tempfile.mkdtemp(dir=workdir)
        if not mount_tmpfs(folder, "40k"):
            return None
        try:
            env = preload_env(build, {"FAILING_WRITE_NO_TMPFILE": "0" if unnamed else "1",
                                      "FAILING_WRITE_LOG": folder + ".log"})
            run = Run(binary, folder, clean_env(env))
            moving = animates(run)
            run.key()
            status = run.finish()
            if status != 0 or not moving or entries(folder) or (refusals(env) > 0) == unnamed:
                complaints.append("%s: exit %d, animated %s, left %s, %d unnamed files refused"
                                  % (label, status, moving, entries(folder), refusals(env)))
                continue
            subprocess.run(["mount", "-o", "remount,size=1m", folder], check=True)
            complaint = run_with_space(binary, folder)
            if complaint:
                complaints.append("%s: %s" % (label, complaint))
        finally:
            subprocess.run(["umount", folder])
    return complaints


def can_mount(workdir):
    folder = tempfile.mkdtemp(dir=workdir)
    ok = mount_tmpfs(folder, "40k")
    if ok:
        subprocess.run(["umount", folder])
    return ok


# ---- signals ------------------------------------------------------------------

SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP, "QUIT": signal.SIGQUIT}
before_handlers = []


def signalled_run(binary, folder, number, times, label):
    run = Run(binary, folder)
    run.until(random.uniform(0, 0.1))
    moment = time.monotonic() - run.started
    caught = run.catches(number)
    run.signal(number)
    for _ in range(times - 1):
        run.pump(random.uniform(0, 0.005))
        run.signal_again(number)
    status = run.finish()
    at = "%s at %.1f ms" % (label, moment * 1000)
    if status == -number and (not caught or times >= 3):
        if entries(folder):
            return said(at, whole_picture(folder))
        if not caught:
            before_handlers.append(moment)
        return None
    if status != 0:
        return "%s: exited %d" % (at, status)
    return said(at, whole_picture(folder))


def signals(build, workdir, count):
    binary = os.path.join(build, "huewave")
    jobs = []
    for name, number in SIGNALS.items():
        for times in (1, 2, 3):
            runs = count if times < 3 else max(1, count // 4)
            for n in range(runs):
                label = "%dx SIG%s #%d" % (times, name, n)
                folder = tempfile.mkdtemp(dir=workdir)
                jobs.append(lambda f=folder, num=number, t=times, l=label: signalled_run(binary, f, num, t, l))
    random.shuffle(jobs)
    started = time.monotonic()
    complaints = parallel(jobs)
    print("%d signalled runs in %.1f s; %d signalled before the handlers were installed (the latest at %.1f ms)"
          % (len(jobs), time.monotonic() - started, len(before_handlers), max(before_handlers, default=0) * 1000))
    return complaints


# ---- a display that hangs ------------------------------------------------------

def silent_x_server():
    """A listening socket on an X display's port that never answers."""
    for display in range(150, 400):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            server.bind(("127.0.0.1", 6000 + display))
        except OSError:
            server.close()
            continue
        server.listen(4)
        server.settimeout(15)
        return server, "127.0.0.1:%d" % display
    raise Failure("no free X display port")


def hung_run(binary, folder, number, times, label, stalling=False):
    """huewave on a display whose server never answers; with stalling, one
    that begins its answer to the first connection (the window's question)
    and then answers nothing more, so that the libraries' own connection
    waits for ever. times signals, each once the last is taken."""
    server, display = silent_x_server()
    clients = []
    try:
        run = Run(binary, folder, clean_env({"DISPLAY": display}))
        try:
            clients.append(server.accept()[0])
            if stalling:
                clients[0].settimeout(15)
                clients[0].recv(12)
                clients[0].sendall(b"\x01")  # a success's first byte, and no more
                clients.append(server.accept()[0])  # the libraries' connection
        except socket.timeout:
            run.proc.kill()
            run.finish()
            return "%s: never tried the window" % label
        signalled = time.monotonic()
        for _ in range(times):
            run.pump(0.02)
            run.signal_again(number)
        if times == 0:
            shown = animates(run)
            given_up = time.monotonic() - signalled
            if run.master is not None:
                run.key()
        status = run.finish()
        ended = time.monotonic() - signalled
    finally:
        for client in clients:
            client.close()
        server.close()
    if stalling:
        if status != -number or entries(folder):
            return "%s: ended by %s, left %s" % (label, status, entries(folder))
        return None
    if times == 0:
        print("%s: the window given up after %.1f s" % (label, given_up))
        if not shown:
            return "%s: the terminal showed no picture" % label
    elif ended > 4.0:
        return "%s: the wait ran out (%.1f s) before the signals ended it" % (label, ended)
    if status != 0:
        return "%s: exited %d" % (label, status)
    return said(label, whole_picture(folder))


def hung_display(build, workdir):
    binary = os.path.join(build, "huewave")
    jobs = []

    def job(number, times, label, stalling=False):
        folder = tempfile.mkdtemp(dir=workdir)
        jobs.append(lambda: hung_run(binary, folder, number, times, label, stalling))

    job(signal.SIGINT, 0, "silent, no signal")
    for name, number in SIGNALS.items():
        for times in (1, 2):
            job(number, times, "silent, %dx SIG%s" % (times, name))
        job(number, 3, "stalling, 3x SIG%s" % name, stalling=True)
    return parallel(jobs)


# ---- two runs together --------------------------------------------------------

def pair(binary, folder, label, env):
    runs = [Run(binary, folder, env), Run(binary, folder, env)]
    shows = [animates(r) for r in runs]
    for r in runs:
        r.key()
    statuses = [r.finish() for r in runs]
    if statuses != [0, 0]:
        return "%s: exited %s" % (label, statuses)
    if not all(shows):
        return "%s: a run showed no picture (%s)" % (label, shows)
    return said(label, whole_picture(folder))


def together(build, workdir, count):
    binary = os.path.join(build, "huewave-term")
    jobs = []
    slow = clean_env(preload_env(build, {"FAILING_WRITE_DELAY_MS": "300"}))
    for n in range(count):
        folder = tempfile.mkdtemp(dir=workdir)
        env, label = (slow, "slow pair #%d" % n) if n % 2 else (clean_env(), "pair #%d" % n)
        jobs.append(lambda f=folder, e=env, l=label: pair(binary, f, l, e))
    return parallel(jobs, workers=3)


def main():
    use_own_environment()
    global SHIM
    build, SHIM, scenario = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    workdir = tempfile.mkdtemp(prefix="huewave-files-e2e-")
    try:
        if scenario == "write-fails":
            complaints = write_fails(build, workdir)
        elif scenario == "full-disk":
            if not can_mount(workdir):
                print("skipped: cannot mount a tmpfs here (needs root)")
                return SKIPPED
            complaints = full_disk(build, workdir)
        elif scenario == "signals":
            complaints = signals(build, workdir, count)
        elif scenario == "hung-display":
            complaints = hung_display(build, workdir)
        elif scenario == "together":
            complaints = together(build, workdir, count)
        else:
            raise SystemExit("unknown scenario " + scenario)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    for c in complaints:
        print("FAIL:", c)
    if not complaints:
        print("ok")
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main())
