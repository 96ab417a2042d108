"""A clock that starts at a chosen moment and runs on, for one process tree.

libfaketime preloaded directly rather than through the faketime wrapper: the
wrapper shares its start with children through named semaphores and shared
memory in /dev/shm, which a killed run leaves behind and a later process with
the same pid trips over. The programs under test keep one clock each, so
nothing needs sharing.
"""
import glob
import shutil

LIBRARY_GLOBS = ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1")


def library():
    for pattern in LIBRARY_GLOBS:
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


def available():
    return library() is not None and shutil.which("date") is not None


def env_from(start, env):
    """env with the clock starting at `start` ("YYYY-MM-DD HH:MM:SS", UTC)."""
    preload = " ".join(p for p in (library(), env.get("LD_PRELOAD")) if p)
    return dict(env, TZ="UTC", LD_PRELOAD=preload, FAKETIME="@" + start)
