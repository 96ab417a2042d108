"""The environment every program an end-to-end test starts runs in.

A test hands its programs no D-Bus session of the machine's. With none
named, a library that wants one (SDL's, through libdbus) launches a bus
of its own: dbus-launch connects to the test's X display, and the bus it
starts outlives the test, or waits for ever on a display that never
answers. DBUS_SESSION_BUS_ADDRESS=disabled: says there is none; a test
that wants a bus starts its own and names it in the values it passes.

Each script calls use_own_environment() first in its main, so that what
it starts without an environment of its own inherits this one too, and
builds every environment it hands a program with program_env()."""

import os

NO_SESSION_BUS = {"DBUS_SESSION_BUS_ADDRESS": "disabled:"}
# What names the machine's own session bus beside its address.
MACHINE_BUS = ("DBUS_SESSION_BUS_PID", "DBUS_SESSION_BUS_WINDOWID")


def program_env(base=None, drop=(), **values):
    """base (this process's environment by default) without the names in
    drop or the machine's session bus, with values on top."""
    env = {k: v for k, v in (os.environ if base is None else base).items()
           if k not in drop and k not in MACHINE_BUS}
    env.update(NO_SESSION_BUS)
    env.update(values)
    return env


def use_own_environment():
    """Makes this process's own environment one with no session bus of
    the machine's, for every program started without an env of its own."""
    for name in MACHINE_BUS:
        os.environ.pop(name, None)
    os.environ.update(NO_SESSION_BUS)
