#!/usr/bin/env python3
"""huewave against Wayland compositors of the test's own that cannot hold
its window, end to end.

    wayland_refusal_e2e.py HUEWAVE CASE

Each compositor is this script's own, on a socket in a folder of its own,
speaking the Wayland wire format just far enough:

- one that offers a compositor, shared memory and xdg-shell windows,
  configures the window, and then ends the connection for an error
  (wl_display.error) at the moment the case asks. huewave says so in one
  line on standard error, and exits 1 where nothing was shown yet, 0 (the
  run ended as a break ends it, the picture file whole) where a frame was;
- one that offers no xdg-shell windows, and one that takes the connection
  and never says a word. Neither is handed to SDL's Wayland (which crashes
  on the first and waits for ever on the second): the window is X's where
  DISPLAY names an X server (an Xvfb of the test's own), else the
  terminal, else the run ends with one line. The silent one is given up
  within a bound, and a signal while it is waited for ends the run at once.
"""

import array
import fcntl
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from program_env import program_env, use_own_environment
from waiting import Failure, wait_for
from xvfb import start_xvfb

TIMEOUT = 30.0
SCREEN_BYTES = 64000
GLOBALS = [("wl_compositor", 4), ("wl_shm", 1), ("xdg_wm_base", 2)]
SKIPPED = 77
# How long a compositor that never answers is waited for, and a margin for
# a loaded machine and a sanitized build.
ANSWER_BOUND = 5.0
NO_SHELL = GLOBALS[:2]
BOUND_MARGIN = 5.0


def u32(value):
    return struct.pack("=I", value)


def string(text):
    data = text.encode() + b"\0"
    return u32(len(data)) + data + b"\0" * (-len(data) % 4)


def messages(client):
    """The requests a client sends, as (object, opcode, arguments), until it hangs up."""
    data = b""
    fds_size = socket.CMSG_SPACE(16 * array.array("i").itemsize)
    while True:
        chunk, ancillary, _, _ = client.recvmsg(65536, fds_size)
        for level, kind, fds in ancillary:  # shared memory handed over: not read
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                for fd in array.array("i", fds[:len(fds) - len(fds) % 4]):
                    os.close(fd)
        if not chunk:
            return
        data += chunk
        while len(data) >= 8:
            obj, word = struct.unpack("=II", data[:8])
            size = word >> 16
            if size < 8 or len(data) < size:
                break
            yield obj, word & 0xFFFF, data[8:size]
            data = data[size:]


class RefusingCompositor:
    """Serves one client on path; refuses its window at the first commit
    (refuse="configure": before anything is shown) or at the first commit
    of a buffer (refuse="buffer")."""

    def __init__(self, path, refuse):
        self.refuse = refuse
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.listener.settimeout(TIMEOUT)
        self.refused = threading.Event()
        self.problem = None
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def send(self, obj, opcode, args=b""):
        self.client.sendall(struct.pack("=II", obj, (8 + len(args)) << 16 | opcode) + args)

    def serve(self):
        try:
            self.client, _ = self.listener.accept()
            self.client.settimeout(TIMEOUT)
            self.talk()
        except (OSError, ValueError) as e:
            self.problem = e
        finally:
            self.listener.close()

    def talk(self):
        kinds = {1: "wl_display"}
        surface = shell_surface = toplevel = None
        attached = False
        for obj, opcode, args in messages(self.client):
            kind = kinds.get(obj)
            if kind == "wl_display" and opcode == 1:  # get_registry
                registry, = struct.unpack("=I", args)
                kinds[registry] = "wl_registry"
                for name, (interface, version) in enumerate(GLOBALS, 1):
                    self.send(registry, 0, u32(name) + string(interface) + u32(version))
            elif kind == "wl_display" and opcode == 0:  # sync
                callback, = struct.unpack("=I", args)
                self.send(callback, 0, u32(0))  # done
                self.send(1, 1, u32(callback))  # delete_id
            elif kind == "wl_registry" and opcode == 0:  # bind
                name, length = struct.unpack("=II", args[:8])
                new_id, = struct.unpack("=I", args[-4:])
                kinds[new_id] = GLOBALS[name - 1][0]
            elif kind == "wl_compositor" and opcode == 0:  # create_surface
                surface, = struct.unpack("=I", args)
                kinds[surface] = "wl_surface"
            elif kind == "xdg_wm_base" and opcode == 2:  # get_xdg_surface
                shell_surface = struct.unpack("=I", args[:4])[0]
                kinds[shell_surface] = "xdg_surface"
            elif kind == "xdg_surface" and opcode == 1:  # get_toplevel
                toplevel, = struct.unpack("=I", args)
                kinds[toplevel] = "xdg_toplevel"
            elif kind == "wl_surface" and opcode == 1:  # attach
                attached = True
            elif kind == "wl_surface" and opcode == 6:  # commit
                if self.refuse == "configure" or attached:
                    self.send(1, 0, u32(surface) + u32(2) + string("refused for the test"))  # error
                    self.refused.set()
                    return
                self.send(toplevel, 0, u32(640) + u32(480) + u32(0))  # configure, no states
                self.send(shell_surface, 0, u32(1))  # configure, serial 1


class UnusableCompositor:
    """Serves every client that connects on path, each in a thread of its
    own: offers globals_offered (NO_SHELL: a compositor and shared memory,
    no xdg-shell), answers round trips and ignores all else; with None for
    globals_offered, takes the connection and never says a word. clients
    counts the connections: the window's probe is the only one wanted."""

    def __init__(self, path, globals_offered):
        self.globals = globals_offered
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.clients = []
        self.first_client = threading.Event()
        self.problem = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            while True:
                client, _ = self.listener.accept()
                self.clients.append(client)
                self.first_client.set()
                threading.Thread(target=self.talk, args=(client,), daemon=True).start()
        except OSError:
            pass  # the listener closed: the case is over

    def talk(self, client):
        def send(obj, opcode, args=b""):
            client.sendall(struct.pack("=II", obj, (8 + len(args)) << 16 | opcode) + args)
        try:
            for obj, opcode, args in messages(client):
                if self.globals is None:
                    continue  # heard, never answered
                if obj == 1 and opcode == 1:  # get_registry
                    registry, = struct.unpack("=I", args)
                    for name, (interface, version) in enumerate(self.globals, 1):
                        send(registry, 0, u32(name) + string(interface) + u32(version))
                elif obj == 1 and opcode == 0:  # sync
                    callback, = struct.unpack("=I", args)
                    send(callback, 0, u32(0))
                    send(1, 1, u32(callback))
        except OSError:
            pass  # the client gone, or the case over
        except ValueError as e:
            self.problem = e

    def close(self):
        self.listener.close()
        for client in self.clients:
            client.close()


def own_env(home, runtime, **values):
    kept = {k: v for k, v in os.environ.items() if k == "PATH" or k.endswith("SAN_OPTIONS")}
    return program_env(base=kept, HOME=home, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", **values)


class Started:
    """huewave, on a pseudo-terminal of its own (terminal=True, its output
    drained as it runs) or with no terminal at all."""

    def __init__(self, binary, home, env, terminal):
        self.master = None
        self.output = bytearray()
        if terminal:
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            streams = dict(stdin=slave, stdout=slave, stderr=slave)
            env = dict(env, TERM="xterm-256color", COLORTERM="truecolor")
        else:
            streams = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary], cwd=home, env=env, start_new_session=True, **streams)
        if terminal:
            os.close(slave)

    def drain(self, seconds=0.0):
        if self.master is None:
            return
        while select.select([self.master], [], [], seconds)[0]:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                os.close(self.master)
                self.master = None
                return
            self.output += chunk
            seconds = 0.0

    def frames_shown(self):
        self.drain(0.05)
        return self.output.count(b"\x1b[48;2;") > 2000

    def finish(self, timeout=TIMEOUT):
        """(exit status, standard output, standard error); the terminal's
        output is in self.output."""
        deadline = time.monotonic() + timeout
        if self.master is None:
            try:
                out, err = self.proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                out = err = b""
        else:
            out = err = b""
            while self.proc.poll() is None and time.monotonic() < deadline:
                self.drain(0.05)
            self.drain(0.2)
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise Failure("huewave did not end within %.0f s" % timeout)
        if self.master is not None:
            os.close(self.master)
            self.master = None
        return self.proc.returncode, out, err


def window_named(display, name):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=program_env(DISPLAY=display), capture_output=True)
    return ('"%s"' % name).encode() in tree.stdout


def whole_picture(home):
    picture = os.path.join(home, "HUEWAVE.DTA")
    size = os.path.getsize(picture) if os.path.exists(picture) else None
    if size != SCREEN_BYTES:
        raise Failure("picture file of %r bytes" % size)


def unusable_case(binary, globals_offered, where, signalled=False):
    """huewave at a compositor that cannot hold its window, shown where
    (window: X's; terminal; nowhere: one line), given up at once where the
    compositor says what it offers and within the bound where it is silent;
    with signalled, SIGTERM while the silent compositor is waited for."""
    if where == "window" and not shutil.which("Xvfb"):
        print("skipped: no Xvfb")
        return SKIPPED
    silent = globals_offered is None
    home = tempfile.mkdtemp(prefix="huewave-unusable-")
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    compositor = UnusableCompositor(os.path.join(runtime, "wayland-unusable"), globals_offered)
    xvfb = run = None
    try:
        values = {"WAYLAND_DISPLAY": "wayland-unusable"}
        if where == "window":
            xvfb, values["DISPLAY"] = start_xvfb("640x480x24", TIMEOUT, Failure)
        run = Started(binary, home, own_env(home, runtime, **values), where == "terminal")
        if not compositor.first_client.wait(TIMEOUT):
            raise Failure("huewave never connected to the compositor")
        if signalled:
            time.sleep(0.5)  # into the wait
            run.proc.send_signal(signal.SIGTERM)
            status, out, err = run.finish()
            took = time.monotonic() - run.started - 0.5
            if took > ANSWER_BOUND * 0.6:
                raise Failure("the signal ended the run only after %.1f s" % took)
        else:
            if where == "window":
                wait_for("huewave's window on the X server",
                         lambda: run.proc.poll() is not None or window_named(values["DISPLAY"], "huewave"))
            elif where == "terminal":
                wait_for("the picture in the terminal", lambda: run.proc.poll() is not None or run.frames_shown())
            given_up = time.monotonic() - run.started
            if where != "nowhere" and run.proc.poll() is None:
                run.proc.send_signal(signal.SIGTERM)  # as a break: the run ends, its picture saved
            status, out, err = run.finish()
            if where == "nowhere":
                given_up = time.monotonic() - run.started
            if silent and not ANSWER_BOUND * 0.8 <= given_up <= ANSWER_BOUND + BOUND_MARGIN:
                raise Failure("the silent compositor was given up after %.1f s" % given_up)
            if not silent and given_up > BOUND_MARGIN:
                raise Failure("the window took %.1f s" % given_up)
        if compositor.problem:
            raise Failure("the test's compositor failed: %s" % compositor.problem)
        if len(compositor.clients) != 1:
            raise Failure("%d connections to the compositor: it was handed on" % len(compositor.clients))
        if where == "nowhere":
            lines = err.decode(errors="replace").splitlines()
            said = "does not answer" if silent else "xdg-shell"
            if status != 1 or out or len(lines) != 1 or said not in lines[0]:
                raise Failure("exit %d, printed %r %r; wanted exit 1 and one line saying %r" % (status, out, err, said))
        else:
            if status != 0 or out or err:
                raise Failure("exit %d, printed %r %r" % (status, out, err))
            whole_picture(home)
            if where == "terminal" and not signalled and b"\x1b[48;2;" not in run.output:
                raise Failure("the terminal showed nothing")
    finally:
        if run and run.proc.poll() is None:
            os.killpg(run.proc.pid, signal.SIGKILL)
            run.proc.wait()
        compositor.close()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
    return 0


def run_case(binary, refuse, status, picture_made):
    home = tempfile.mkdtemp(prefix="huewave-refusal-")
    try:
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        compositor = RefusingCompositor(os.path.join(runtime, "wayland-refusal"), refuse)
        env = own_env(home, runtime, WAYLAND_DISPLAY="wayland-refusal")
        proc = subprocess.Popen([binary], cwd=home, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise Failure("huewave did not end after the error (refused: %s)" % compositor.refused.is_set())
        if compositor.problem:
            raise Failure("the test's compositor failed: %s" % compositor.problem)
        if not compositor.refused.is_set():
            raise Failure("huewave ended (%d, %r) before the compositor refused it" % (proc.returncode, err))
        lines = err.decode().splitlines()
        if proc.returncode != status or out or len(lines) != 1 or "wl_surface" not in lines[0]:
            raise Failure("exit %d, printed %r %r; wanted exit %d and one line naming the error" %
                          (proc.returncode, out, err, status))
        picture = os.path.join(home, "HUEWAVE.DTA")
        size = os.path.getsize(picture) if os.path.exists(picture) else None
        if size != (SCREEN_BYTES if picture_made else None):
            raise Failure("picture file of %r bytes" % size)
    finally:
        shutil.rmtree(home, ignore_errors=True)


CASES = {
    # Nothing shown: the error is the run's failure.
    "before-shown": lambda binary: run_case(binary, "configure", 1, False),
    # A frame shown: the run ends as a break does, its picture saved.
    "after-shown": lambda binary: run_case(binary, "buffer", 0, True),
    # No xdg-shell windows: X's window, else the terminal, else one line.
    "no-shell-window": lambda binary: unusable_case(binary, NO_SHELL, "window"),
    "no-shell-terminal": lambda binary: unusable_case(binary, NO_SHELL, "terminal"),
    "no-shell-nowhere": lambda binary: unusable_case(binary, NO_SHELL, "nowhere"),
    # Never a word: the same, once the bound has run out, or at a signal.
    "silent-window": lambda binary: unusable_case(binary, None, "window"),
    "silent-terminal": lambda binary: unusable_case(binary, None, "terminal"),
    "silent-nowhere": lambda binary: unusable_case(binary, None, "nowhere"),
    "silent-signalled": lambda binary: unusable_case(binary, None, "terminal", signalled=True),
}


def main():
    use_own_environment()
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: wayland_refusal_e2e.py HUEWAVE {%s}" % "|".join(CASES), file=sys.stderr)
        return 2
    try:
        status = CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
    except Failure as f:
        print("FAIL %s: %s" % (sys.argv[2], f), file=sys.stderr)
        return 1
    if status:
        return status
    print("ok", sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
