"""An Xvfb of a test's own, on a display number of its own.

The number is drawn at random from a wide range rather than left to
-displayfd's first free one: tests that kill their server (the lost
connection cases) free a low number at once, and a server started by a
test running beside them would take it, so a client still connecting to
the old server would find the other test's instead.

A server killed outright leaves its socket in /tmp/.X11-unix behind: once
it has been waited for, the socket goes too, unless another server has
taken the number meanwhile (the socket is then another file)."""

import os
import random
import select
import subprocess
import time

TRIES = 20
SOCKETS = "/tmp/.X11-unix"


class XvfbProcess(subprocess.Popen):
    """Xvfb, whose socket (and lock, if it made one) is removed once it has ended."""

    socket_inode = None

    def remember_socket(self, number):
        self.number = number
        try:
            self.socket_inode = os.stat(os.path.join(SOCKETS, "X" + number)).st_ino
        except OSError:
            pass

    def poll(self):
        code = super().poll()
        if code is not None:
            self.remove_leftovers()
        return code

    def wait(self, timeout=None):
        code = super().wait(timeout)
        self.remove_leftovers()
        return code

    def remove_leftovers(self):
        if self.socket_inode is None:
            return
        socket = os.path.join(SOCKETS, "X" + self.number)
        try:
            if os.stat(socket).st_ino == self.socket_inode:
                os.unlink(socket)
        except OSError:
            pass
        lock = "/tmp/.X%s-lock" % self.number
        try:
            with open(lock) as f:
                if int(f.read().strip() or 0) == self.pid:
                    os.unlink(lock)
        except (OSError, ValueError):
            pass
        self.socket_inode = None


def start_xvfb(size, timeout, error, extra_args=()):
    """Starts Xvfb -noreset with one screen of size ("WxHxD") and returns
    (process, ":N"). Raises error(message) if it does not come up in time."""
    deadline = time.monotonic() + timeout
    for _ in range(TRIES):
        display = ":%d" % random.randrange(100, 30000)
        reader, writer = os.pipe()
        process = XvfbProcess(
            ["Xvfb", display, "-noreset", "-nolisten", "tcp", *extra_args, "-displayfd", str(writer),
             "-screen", "0", size],
            pass_fds=[writer], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([reader], [], [], left)[0]:
                    raise error("Xvfb did not start")
                chunk = os.read(reader, 16)
                if not chunk:
                    break  # ended at start: the number is taken
                number += chunk
        except BaseException:
            process.kill()
            process.wait()
            raise
        finally:
            os.close(reader)
        if number.endswith(b"\n"):
            process.remember_socket(number.decode().strip())
            return process, ":" + number.decode().strip()
        process.wait()
    raise error("Xvfb ended at start %d times" % TRIES)
