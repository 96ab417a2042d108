"""A Wayland compositor of a test's own, headless, and huewave in it.

What every test and the bench use to run a compositor (sway, weston,
mutter, kwin) without a graphics card or input devices:

- Setting: the case's home (a temporary folder), the Account that runs
  everything, and huewave copied where that account can run it. close()
  ends whatever the case started and removes all it made.
- Account: the caller, or (run as root) a plain user made for the case with
  a name of its own, as sway refuses root. Every program it starts runs in
  a session of its own; at the end each such session that still runs is
  ended, by its process group, never by user or name.
- A compositor (Sway, Weston, Mutter, Kwin): started in a runtime folder of
  its own, with a session bus of its own where it needs one (SessionBus)
  and DBUS_SESSION_BUS_ADDRESS=disabled: where it does not. Its env is the
  whole environment a client of it gets. Compositor.available() says
  whether it is installed, or why it is not usable here.
- Huewave: huewave as the account in a compositor, with the fixed clock if
  asked.

A new compositor is a subclass that gives argv(), its socket's name and,
where the compositor allows one, screenshot().
"""

import array
import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import fake_clock
import window_e2e
from program_env import program_env
from waiting import Failure, wait_for
from window_e2e import NotYet, add_asan_options

TIMEOUT = 30.0  # seconds any one thing may take, however loaded the machine


# ---- who runs it -------------------------------------------------------------

def edit_users(argv):
    """useradd or userdel. Cases run side by side, and these refuse while
    another holds the password file's lock: that is asked again."""
    for _ in range(50):
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if result.returncode == 0:
            return
        if b"lock" not in result.stderr:
            break
        time.sleep(0.1)
    raise Failure("%s: %s" % (" ".join(argv), result.stderr.decode().strip()))


def has_exited(proc):
    """Whether proc has ended, without reaping it: while it is not reaped,
    its process group's number cannot be taken by any other process."""
    if proc.returncode is not None:
        return True
    try:
        return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:
        return True


def end_session(proc, grace=0.0):
    """Ends proc and everything still in its process group (proc leads a
    session of its own): SIGTERM first if grace is given, then SIGKILL."""
    if proc.returncode is None:
        if grace:
            with_group(proc, signal.SIGTERM)
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        # proc is reaped only here, so the group is still its own: any of
        # its children the compositor left behind go with it.
        with_group(proc, signal.SIGKILL)
    proc.wait()


def with_group(proc, signum):
    if proc.returncode is None:
        try:
            os.killpg(proc.pid, signum)
        except ProcessLookupError:
            pass


class Account:
    """The user the compositor and huewave run as: the caller, or (as root)
    a plain user made for the case and removed with everything it made."""

    def __init__(self):
        self.name = None
        self.started = []
        self.uid, self.gid = os.getuid(), os.getgid()
        if os.geteuid() != 0:
            return
        name = "huewave-e2e-%d-%06d" % (os.getpid(), random.randrange(10 ** 6))
        edit_users(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                    "--shell", "/usr/sbin/nologin", name])
        self.name = name
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def popen(self, argv, **kwargs):
        """argv as the account, leading a session of its own, remembered
        until the account is removed."""
        if self.name:
            kwargs.update(user=self.uid, group=self.gid, extra_groups=[])
        proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.started.append(proc)
        return proc

    def run(self, argv, env, check=True):
        proc = self.popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            end_session(proc)
            raise Failure("%s did not end" % " ".join(argv))
        finally:
            self.started.remove(proc)
        if check and proc.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), err.decode().strip()))
        return proc.returncode, out, err

    def own(self, path):
        if self.name:
            os.chown(path, self.uid, self.gid)

    def end_all(self):
        """Ends every session the account started that has not been ended."""
        while self.started:
            end_session(self.started.pop())

    def remove(self):
        self.end_all()
        if self.name:
            # userdel refuses while a process of the user runs: one that left
            # the sessions it was started in is a fault worth seeing.
            edit_users(["userdel", self.name])
            self.name = None


# ---- the compositors -----------------------------------------------------------

def base_env(home, runtime):
    return program_env({}, PATH=os.environ.get("PATH", "/usr/bin:/bin"), HOME=home, XDG_RUNTIME_DIR=runtime,
                       XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, XDG_DATA_HOME=home, LANG="C.UTF-8")


def runtime_folder(account, home, name):
    path = os.path.join(home, "%s-runtime-%d" % (name, random.randrange(10 ** 6)))
    os.mkdir(path, 0o700)
    account.own(path)
    return path


# A session bus's own configuration, with no services to start on demand:
# a compositor asking for one (mutter asks for the document portal, which
# mounts a file system into the runtime folder) gets an error, and nothing
# runs that the test did not start.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A D-Bus session bus of the test's own, its socket in runtime."""

    def __init__(self, account, home, runtime):
        self.path = os.path.join(runtime, "bus")
        self.address = "unix:path=" + self.path
        config = os.path.join(runtime, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % self.path)
        self.proc = account.popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                                  env=base_env(home, runtime), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for("the session bus", lambda: self.up())

    def up(self):
        if has_exited(self.proc):
            raise Failure("dbus-daemon ended at start")
        return os.path.exists(self.path)

    def close(self):
        end_session(self.proc)


def bus_helpers_missing():
    """Why the tests' D-Bus helpers cannot be built; None if they can."""
    if not (shutil.which("cc") and shutil.which("pkg-config")):
        return "cc or pkg-config not installed"
    if subprocess.run(["pkg-config", "--exists", "dbus-1"]).returncode != 0:
        return "libdbus-1-dev not installed"
    return None


def bus_helper(name, folder):
    """The test's D-Bus helper name (name.c beside this file, on libdbus),
    built into folder when first asked for; its path."""
    program = os.path.join(folder, name)
    if not os.path.exists(program):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".c")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "dbus-1"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", program, source] + flags, check=True, timeout=TIMEOUT)
    return program


class Compositor:
    """A headless compositor of size (WxH, device pixels unless the
    compositor takes logical ones) at scale, as account, in home."""

    name = None  # its program, and the prefix of its files
    socket = "wayland-1"  # WAYLAND_DISPLAY, within the runtime folder of its own
    needs_bus = False
    programs = ()  # beside it, for its tests

    @classmethod
    def available(cls):
        """None if it can run here, else why not."""
        missing = [p for p in (cls.name,) + tuple(cls.programs) if shutil.which(p) is None]
        return "%s not installed" % ", ".join(missing) if missing else None

    def __init__(self, account, home, size="1920x1080", scale="1", refresh=None):
        self.account, self.home, self.size, self.scale, self.refresh = account, home, size, scale, refresh
        self.runtime = runtime_folder(account, home, self.name)
        self.env = base_env(home, self.runtime)
        self.bus = None
        self.log = os.path.join(home, "%s-%d.log" % (self.name, random.randrange(10 ** 6)))
        self.proc = None
        try:
            if self.needs_bus:
                self.bus = SessionBus(account, home, self.runtime)
                self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            with open(self.log, "ab") as log:
                self.proc = account.popen(self.argv(), cwd=home, env=dict(self.env, **self.own_env()),
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            wait_for("%s's socket" % self.name, lambda: self.found(self.socket))
            self.env["WAYLAND_DISPLAY"] = self.socket
            self.ready()
        except BaseException:
            self.close()
            raise

    def argv(self):
        raise NotImplementedError

    def own_env(self):
        """What the compositor alone is given beside env."""
        return {}

    def ready(self):
        """Waits until the compositor shows its output at its size."""

    def width_height(self):
        return tuple(int(n) for n in self.size.split("x"))

    def found(self, name):
        if has_exited(self.proc):
            raise Failure("%s ended at start: %s" % (self.name, self.log_tail()))
        return os.path.exists(os.path.join(self.runtime, name)) and name

    def socket_path(self):
        return os.path.join(self.runtime, self.socket)

    def log_tail(self):
        with open(self.log, "rb") as f:
            return f.read()[-600:].decode(errors="replace")

    def shows_huewave(self):
        """Whether the compositor shows huewave's window; True where it
        cannot be asked."""
        return True

    def screenshot(self):
        """The output as (width, height, rows of 0xRRGGBB) at its real
        pixel size."""
        raise Failure("%s takes no screenshots here" % self.name)

    def close(self):
        """Ends the compositor at once (as a crash would), then its bus."""
        if self.proc:
            end_session(self.proc)
        if self.bus:
            self.bus.close()


OUTPUT = "HEADLESS-1"


class Sway(Compositor):
    """sway headless on one output: pixman, no input devices; grim takes
    its screenshots, swaymsg reads its windows."""

    name = "sway"
    programs = ("swaymsg", "grim", "wtype")

    def argv(self):
        config = os.path.join(self.runtime, "sway.conf")
        mode = self.size + ("@%sHz" % self.refresh if self.refresh else "")
        with open(config, "w") as f:
            # No background program: the output's own grey shows wherever
            # the window fails to cover it. No X server either: the cases
            # that want one start their own.
            f.write("output %s mode %s scale %s\nswaybg_command -\ndefault_border none\nxwayland disable\n" %
                    (OUTPUT, mode, self.scale))
        self.account.own(config)
        return ["sway", "-c", config]

    def own_env(self):
        return {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
                "WLR_HEADLESS_OUTPUTS": "1"}

    def found(self, name):
        if has_exited(self.proc):
            raise Failure("sway ended at start: %s" % self.log_tail())
        if name == self.socket:  # sway picks its own: wayland-N
            names = [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
            if names:
                self.socket = names[0]
                return self.socket
            return None
        return super().found(name)

    def ready(self):
        ipc = wait_for("sway's IPC socket", lambda: next(
            (n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.") and n.endswith(".sock")), None))
        self.env["SWAYSOCK"] = os.path.join(self.runtime, ipc)
        wait_for("sway's output at %s" % self.size, self.output_ready)

    def output_ready(self):
        code, out, _ = self.account.run(["swaymsg", "-r", "-t", "get_outputs"], self.env, check=False)
        if code != 0:
            return False
        import json
        w, h = self.width_height()
        return any(o["name"] == OUTPUT and o["current_mode"]["width"] == w and o["current_mode"]["height"] == h
                   for o in json.loads(out))

    def windows(self):
        """Every window sway manages: (app_id or X class, shell, fullscreen_mode)."""
        import json
        _, out, _ = self.account.run(["swaymsg", "-r", "-t", "get_tree"], self.env)
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append((node.get("app_id") or node.get("window_properties", {}).get("class"),
                              node.get("shell"), node.get("fullscreen_mode")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(out))
        return found

    def huewave_window(self):
        return next((w for w in self.windows() if w[0] == "huewave"), None)

    def shows_huewave(self):
        return bool(self.huewave_window())

    def screenshot(self):
        _, out, _ = self.account.run(["grim", "-t", "ppm", "-"], self.env)
        return parse_ppm(out)

    def type(self, *args):
        self.account.run(["wtype"] + list(args), self.env)


class Weston(Compositor):
    """weston headless (pixman) with its kiosk shell: no seat at all, as a
    kiosk without input devices. No screenshots: its screenshooter (which
    --debug opens to clients) never answers on the headless backend."""

    name = "weston"
    socket = "wayland-weston"

    def argv(self):
        w, h = self.width_height()
        return ["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so", "--socket=" + self.socket,
                "--width=%d" % w, "--height=%d" % h, "--scale=%s" % self.scale, "--idle-time=0", "--no-config"]


class Mutter(Compositor):
    """mutter --headless on one virtual monitor, Wayland only, on a session
    bus of its own (it will not start without one)."""

    name = "mutter"
    socket = "wayland-mutter"
    needs_bus = True
    programs = ("dbus-daemon",)

    def argv(self):
        return ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", self.size,
                "--wayland-display", self.socket]


class Kwin(Compositor):
    """kwin_wayland --virtual (OpenGL on llvmpipe) on a session bus of its
    own; size is logical, its output scale times that in pixels; its
    ScreenShot2 interface takes the screenshots (kwin_screenshot.c, built
    when first asked), with kwin's own switch for callers it has no
    desktop entry for. kwin_wayland is installed with a file capability that
    a sandbox without them refuses to run: there the case runs a copy
    without it, named as kwin looks for itself."""

    name = "kwin_wayland"
    socket = "wayland-kwin"
    needs_bus = True
    programs = ("dbus-daemon",)

    @classmethod
    def available(cls):
        return super().available() or bus_helpers_missing()

    def argv(self):
        program = shutil.which("kwin_wayland")
        if not runs_here(program):
            folder = os.path.join(self.runtime, "bin")
            os.mkdir(folder)
            program = shutil.copy(program, os.path.join(folder, "kwin_wayland"))
            self.account.own(folder)
        w, h = self.width_height()
        return [program, "--virtual", "--width", str(w), "--height", str(h), "--scale", self.scale,
                "--socket", self.socket, "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"]

    def own_env(self):
        return {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1", "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}

    def screenshot(self):
        code, out, err = self.account.run([bus_helper("kwin_screenshot", self.runtime)], self.env, check=False)
        if code == 3:
            raise NotYet("kwin refused the screenshot: %s" % err.decode().strip())
        if code != 0:
            raise Failure("kwin_screenshot failed: %s" % err.decode().strip())
        return parse_ppm(out)


def runs_here(program):
    try:
        return subprocess.run([program, "--version"], capture_output=True, timeout=TIMEOUT).returncode == 0
    except PermissionError:
        return False


COMPOSITORS = {c.name: c for c in (Sway, Weston, Mutter, Kwin)}


def parse_ppm(data):
    magic, size, maxval, pixels = data.split(b"\n", 3)
    width, height = (int(n) for n in size.split())
    if magic != b"P6" or maxval != b"255" or len(pixels) < 3 * width * height:
        raise Failure("the screenshot is no 8-bit PPM of its size")
    words = bytearray(4 * width * height)  # 0x00RRGGBB, little-endian
    words[0::4], words[1::4], words[2::4] = pixels[2::3], pixels[1::3], pixels[0::3]
    values = array.array("I", bytes(words))
    if sys.byteorder != "little":
        values.byteswap()
    return width, height, [values[y * width:(y + 1) * width] for y in range(height)]


# ---- the program and its setting ----------------------------------------------

class Setting:
    """What every case has: an account, a home for it, huewave's binary
    where that account can run it."""

    def __init__(self, binary, export):
        self.export = export
        self.runs = 0
        self.home = tempfile.mkdtemp(prefix="huewave-wayland-")
        self.account = None
        try:
            self.account = Account()
            os.chmod(self.home, 0o755)
            self.account.own(self.home)
            # Copied, as the build tree may be closed to the plain user; and
            # so are the sanitizers' suppressions, which huewave reads.
            self.binary = self.copy(binary, "huewave", 0o755)
            self.sanitizer_env = {k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
                                  if k in os.environ}
            lsan = self.sanitizer_env.get("LSAN_OPTIONS", "")
            if "suppressions=" in lsan:
                path = lsan.split("suppressions=")[1].split(":")[0]
                self.sanitizer_env["LSAN_OPTIONS"] = lsan.replace(path, self.copy(path, "lsan.supp", 0o644))
        except BaseException:
            self.close()
            raise

    def copy(self, path, name, mode):
        copy = os.path.join(self.home, name)
        shutil.copy(path, copy)
        os.chmod(copy, mode)
        return copy

    def directory(self):
        self.runs += 1
        path = os.path.join(self.home, "run%d" % self.runs)
        os.mkdir(path)
        self.account.own(path)
        return path

    def close(self):
        try:
            if self.account:
                self.account.remove()
        finally:
            # Whatever cannot be removed (a file system some service mounted
            # in a runtime folder) is a leftover the test must not leave.
            left = []
            shutil.rmtree(self.home, onerror=lambda _, path, __: left.append(path))
            if left:
                raise Failure("could not remove %s" % left[0])


class Huewave(window_e2e.Huewave):
    """huewave (or program, copied where the account can run it) as the
    setting's account in compositor (env added), in a directory of its own,
    holding picture as its picture file if given; its clock starting at
    clock if given."""

    def __init__(self, setting, compositor, env=None, clock=None, picture=None, program=None):
        self.sway = self.compositor = compositor
        self.directory = setting.directory()
        self.picture_path = os.path.join(self.directory, "HUEWAVE.DTA")
        if picture:
            with open(self.picture_path, "wb") as f:
                f.write(picture)
        run_env = dict(compositor.env, **setting.sanitizer_env, **(env or {}))
        if clock:
            run_env = dict(fake_clock.env_from(clock, run_env), FAKETIME_DONT_FAKE_MONOTONIC="1")
            add_asan_options(run_env, "verify_asan_link_order=0")
        self.proc = compositor.account.popen([program or setting.binary], cwd=self.directory, env=run_env,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE)

    def wait_for_animation(self):
        wait_for("the picture file", self.picture_done)
        wait_for("the window", self.compositor.shows_huewave)
