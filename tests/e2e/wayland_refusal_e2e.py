#!/usr/bin/env python3
"""huewave against a Wayland compositor that ends the connection for an
error in what the window asked (a protocol error), end to end.

    wayland_refusal_e2e.py HUEWAVE CASE

The compositor is this script's own, on a socket in a folder of its own:
it speaks the Wayland wire format just far enough to offer a compositor,
shared memory and xdg-shell windows, configures the window, and then sends
wl_display.error at the moment the case asks. huewave says so in one line
on standard error, and exits 1 where nothing was shown yet, 0 (the run
ended as a break ends it, the picture file whole) where a frame was.
"""

import array
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

from waiting import Failure

TIMEOUT = 30.0
SCREEN_BYTES = 64000
GLOBALS = [("wl_compositor", 4), ("wl_shm", 1), ("xdg_wm_base", 2)]


def u32(value):
    return struct.pack("=I", value)


def string(text):
    data = text.encode() + b"\0"
    return u32(len(data)) + data + b"\0" * (-len(data) % 4)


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

    def messages(self):
        data = b""
        fds_size = socket.CMSG_SPACE(16 * array.array("i").itemsize)
        while True:
            chunk, ancillary, _, _ = self.client.recvmsg(65536, fds_size)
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

    def talk(self):
        kinds = {1: "wl_display"}
        surface = shell_surface = toplevel = None
        attached = False
        for obj, opcode, args in self.messages():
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


def run_case(binary, refuse, status, picture_made):
    home = tempfile.mkdtemp(prefix="huewave-refusal-")
    try:
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        compositor = RefusingCompositor(os.path.join(runtime, "wayland-refusal"), refuse)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "WAYLAND_DISPLAY": "wayland-refusal", "DBUS_SESSION_BUS_ADDRESS": "disabled:", "LANG": "C.UTF-8"}
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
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
}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: wayland_refusal_e2e.py HUEWAVE {%s}" % "|".join(CASES), file=sys.stderr)
        return 2
    try:
        CASES[sys.argv[2]](os.path.abspath(sys.argv[1]))
    except Failure as f:
        print("FAIL %s: %s" % (sys.argv[2], f), file=sys.stderr)
        return 1
    print("ok", sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
