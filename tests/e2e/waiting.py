"""What every end-to-end script waits with: a check that fails in one line."""
import time


class Failure(Exception):
    """The program did not do what the test asked; the script says so and exits 1."""


def wait_for(what, predicate, timeout=30.0, interval=0.05):
    """predicate's first true value, asked until timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)
