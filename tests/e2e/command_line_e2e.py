#!/usr/bin/env python3
"""huewave --help and --version, end to end.

    command_line_e2e.py BUILD_DIR VERSION

Each of huewave and huewave-term answers --help with its usage and
--version with "huewave VERSION" on standard output, exit status 0, before
any display or file is touched: a desktop is offered (an X display that
only listens) and a menu start's data folder is set, and neither is
reached. Any other command line keeps its meaning: near misses start a run,
which here finds no display (exit status 1).
"""

import os
import random
import select
import socket
import subprocess
import sys
import tempfile

from program_env import program_env, use_own_environment
from waiting import Failure

TIMEOUT = 30.0


def listening_display():
    """A TCP socket where X display 127.0.0.1:N would be, and that N."""
    for _ in range(50):
        number = random.randrange(100, 3000)
        server = socket.socket()
        try:
            server.bind(("127.0.0.1", 6000 + number))
        except OSError:
            server.close()
            continue
        server.listen(4)
        return server, number
    raise Failure("no free X display number over TCP")


def run(program, words, env, cwd):
    try:
        result = subprocess.run([program] + words, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s %s did not end in %.0f s (waiting on a display?)"
                      % (os.path.basename(program), " ".join(words), TIMEOUT))
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def check_answers(build, version, work):
    """--help and --version alone: answered, with a display to be had."""
    server, number = listening_display()
    data = os.path.join(work, "data")
    env = program_env(drop=("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"))
    env.update(DISPLAY="127.0.0.1:%d" % number, XDG_DATA_HOME=data, HUEWAVE_LAUNCH="menu")
    folder = os.path.join(work, "cwd")
    os.mkdir(folder)
    try:
        for name in ("huewave", "huewave-term"):
            for word, wanted in (("--help", None), ("--version", "huewave %s\n" % version)):
                status, out, err = run(os.path.join(build, name), [word], env, folder)
                what = "%s %s" % (name, word)
                if status != 0 or err:
                    raise Failure("%s: exit status %d, standard error %r" % (what, status, err))
                if wanted is not None and out != wanted:
                    raise Failure("%s printed %r, not %r" % (what, out, wanted))
                if wanted is None and not (out.startswith("usage: huewave [") and "--version" in out
                                           and "huewave-term" in out and out.endswith("\n")):
                    raise Failure("%s printed no usage: %r" % (what, out))
                if select.select([server], [], [], 0)[0]:
                    raise Failure("%s connected to the X display" % what)
                if os.listdir(folder) or os.path.exists(data):
                    raise Failure("%s left files: %s" % (what, sorted(os.listdir(work))))
    finally:
        server.close()


def check_near_misses(build):
    """Other command lines are runs as before; without a display, exit 1."""
    env = program_env(drop=("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HUEWAVE_LAUNCH"))
    with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as folder:
        for words in (["--help", "-3"], ["-3", "--version"], ["--HELP"], ["--versions"], ["-help"]):
            status, out, err = run(os.path.join(build, "huewave"), words, env, folder)
            if status != 1 or out or "no display" not in err:
                raise Failure("huewave %s was not a run: exit status %d, output %r, error %r"
                              % (" ".join(words), status, out, err))


def main():
    use_own_environment()
    build, version = sys.argv[1:3]
    try:
        with tempfile.TemporaryDirectory(prefix="huewave-cmdline-") as work:
            check_answers(build, version, work)
        check_near_misses(build)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
