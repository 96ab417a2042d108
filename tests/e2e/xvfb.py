"""An Xvfb of a test's own, on a display number of its own.

The number is drawn at random from a wide range rather than left to
-displayfd's first free one: tests that kill their server (the lost
connection cases) free a low number at once, and a server started by a
test running beside them would take it, so a client still connecting to
the old server would find the other test's instead."""

import os
import random
import select
import subprocess
import time

TRIES = 20


def start_xvfb(size, timeout, error, extra_args=()):
    """Starts Xvfb -noreset with one screen of size ("WxHxD") and returns
    (process, ":N"). Raises error(message) if it does not come up in time."""
    deadline = time.monotonic() + timeout
    for _ in range(TRIES):
        display = ":%d" % random.randrange(100, 30000)
        reader, writer = os.pipe()
        process = subprocess.Popen(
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
            return process, ":" + number.decode().strip()
        process.wait()
    raise error("Xvfb ended at start %d times" % TRIES)
