#!/usr/bin/env python3
"""The source tarball (make dist), end to end.

    dist_e2e.py SOURCE_DIR BUILD_DIR VERSION

Makes huewave-VERSION.tar.gz with packaging/dist.cmake into a folder of its
own, checks that it holds exactly the files git tracks, under one folder
huewave-VERSION/, then unpacks it, configures and builds it there on its
own and runs the huewave it built. The build that runs this test has no
package_source target: CPack's source packages are not made. Exit status
77 (skipped) only where the source is no git checkout (a tree unpacked
from the tarball) or git is not installed.
"""

import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from program_env import use_own_environment
from waiting import Failure

SKIP = 77


def run(argv, **kwargs):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=900, **kwargs)
    output = result.stdout.decode()
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (" ".join(argv), result.returncode, output[-4000:]))
    return output


def check_members(tarball, top, tracked):
    with tarfile.open(tarball) as tar:
        members = tar.getmembers()
    outside = [m.name for m in members if m.name != top and not m.name.startswith(top + "/")]
    files = sorted(m.name[len(top) + 1:] for m in members if not m.isdir())
    if outside:
        raise Failure("tarball entries outside %s/: %s" % (top, outside[:10]))
    if files != tracked:
        extra, missing = sorted(set(files) - set(tracked)), sorted(set(tracked) - set(files))
        raise Failure("tarball is not the tracked files: extra %s, missing %s" % (extra[:10], missing[:10]))


def main():
    use_own_environment()
    source, build, version = sys.argv[1:4]
    if shutil.which("git") is None or subprocess.run(
            ["git", "-C", source, "rev-parse", "--verify", "-q", "HEAD"], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: %s is no git checkout, or git is not installed" % source)
        return SKIP
    top = "huewave-" + version
    try:
        if os.path.exists(os.path.join(build, "CPackSourceConfig.cmake")):
            raise Failure("the build has CPack's source configuration: package_source makes a tarball")
        tracked = sorted(run(["git", "-C", source, "ls-tree", "-r", "-z", "--name-only", "HEAD"])
                         .strip("\0").split("\0"))
        with tempfile.TemporaryDirectory(prefix="huewave-dist-") as work:
            run(["cmake", "-DOUT_DIR=" + work, "-P", os.path.join(source, "packaging", "dist.cmake")])
            tarball = os.path.join(work, top + ".tar.gz")
            check_members(tarball, top, tracked)
            with tarfile.open(tarball) as tar:
                tar.extractall(work)
            unpacked, built = os.path.join(work, top), os.path.join(work, "build")
            run(["cmake", "-S", unpacked, "-B", built, "-DHUEWAVE_TESTS=OFF"])
            run(["cmake", "--build", built, "-j", "2"])
            said = run([os.path.join(built, "huewave"), "--version"])
            if said != "huewave %s\n" % version:
                raise Failure("the huewave built from the tarball says %r" % said)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("ok: %s.tar.gz, %d files" % (top, len(tracked)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
