"""An Xvfb of a test's own, on a display number the server picks itself."""

import os
import select
import subprocess
import time


def start_xvfb(size, timeout, error, extra_args=()):
    """Starts Xvfb -noreset with one screen of size ("WxHxD") and returns
    (process, ":N"). Raises error(message) if it does not come up in time."""
    reader, writer = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-noreset", "-nolisten", "tcp", *extra_args, "-displayfd", str(writer),
         "-screen", "0", size],
        pass_fds=[writer], stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([reader], [], [], left)[0]:
                raise error("Xvfb did not start")
            chunk = os.read(reader, 16)
            if not chunk:
                raise error("Xvfb ended at start")
            number += chunk
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        os.close(reader)
    return process, ":" + number.decode().strip()
