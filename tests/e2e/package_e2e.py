#!/usr/bin/env python3
"""The Debian package, end to end: built from this build, inspected, linted,
unpacked and run.

    package_e2e.py CPACK BUILD_DIR VERSION APPSTREAM_ID WITH_DOS(0|1)

Builds huewave_VERSION_ARCH.deb with CPACK into a directory of its own,
checks its control fields and its exact file list (owners, modes, links),
runs lintian, desktop-file-validate and appstreamcli on it, unpacks it with
dpkg-deb -x and checks the unpacked programs and files against the build's
own. Exit status 77 (skipped) only when one of those tools is absent.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
TOOLS = ["dpkg", "dpkg-deb", "dpkg-shlibdeps", "lintian",
         "desktop-file-validate", "appstreamcli"]
ICON_SIZES = (48, 128, 256)


class Failure(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=300, **kwargs)
    output = result.stdout.decode()
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (" ".join(argv), result.returncode, output))
    return output


def expected_entries(appstream_id, with_dos):
    """Every file and link of the package: path -> mode string or link target."""
    entries = {
        "usr/bin/huewave": "-rwxr-xr-x",
        "usr/bin/huewave-export": "-rwxr-xr-x",
        "usr/bin/huewave-term": "-> huewave",
        "usr/share/applications/huewave.desktop": "-rw-r--r--",
        "usr/share/metainfo/%s.metainfo.xml" % appstream_id: "-rw-r--r--",
        "usr/share/doc/huewave/copyright": "-rw-r--r--",
        "usr/share/doc/huewave/changelog.gz": "-rw-r--r--",
    }
    for page in ("huewave", "huewave-term", "huewave-export"):
        entries["usr/share/man/man1/%s.1.gz" % page] = "-rw-r--r--"
    for size in ICON_SIZES:
        entries["usr/share/icons/hicolor/%dx%d/apps/huewave.png" % (size, size)] = "-rw-r--r--"
    if with_dos:
        entries["usr/share/huewave/HUEWAVE.COM"] = "-rw-r--r--"
    return entries


def check_control(deb, version, arch):
    fields = {}
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line and not line.startswith(" "):
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    for key, want in (("Package", "huewave"), ("Version", version), ("Architecture", arch),
                      ("Section", "graphics")):
        if fields.get(key) != want:
            raise Failure("control field %s is %r, not %r" % (key, fields.get(key), want))
    if "<" not in fields.get("Maintainer", "") or not fields.get("Installed-Size", "").isdigit():
        raise Failure("control lacks a Maintainer address or an Installed-Size: %r" % fields)
    # Computed from the binaries: the C library and SDL, each with a version.
    depends = [d.strip() for d in fields.get("Depends", "").split(",")]
    names = [d.split()[0] for d in depends if d]
    if "libc6" not in names or not any(n.startswith("libsdl2") for n in names) \
            or not all("(>=" in d for d in depends):
        raise Failure("Depends was not computed from the binaries: %r" % fields.get("Depends"))


def check_file_list(deb, entries):
    found = {}
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if owner != "root/root":
            raise Failure("%s is owned by %s" % (path, owner))
        path = path[2:] if path.startswith("./") else path
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                raise Failure("directory %s has mode %s" % (path, mode))
        elif mode.startswith("l"):
            found[path.split(" -> ")[0]] = "-> " + path.split(" -> ")[1]
        else:
            found[path] = mode
    if found != entries:
        missing = sorted(set(entries) - set(found))
        extra = sorted(set(found) - set(entries))
        wrong = sorted(p for p in set(found) & set(entries) if found[p] != entries[p])
        raise Failure("file list differs: missing %s, unexpected %s, wrong mode or link %s"
                      % (missing, extra, [(p, found[p]) for p in wrong]))


def png_rgba_rows(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(path + " is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise Failure("%s is not 8-bit RGBA: depth %d, colour type %d" % (path, depth, colour))
    raw, stride, rows, prior = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prior[i], prior[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prior = line
    return width, height, rows


def check_icon(path, size):
    """A 4:3 picture across the whole width, centred: rows above and below
    it clear, its own rows opaque and not of one colour."""
    width, height, rows = png_rgba_rows(path)
    if (width, height) != (size, size):
        raise Failure("%s is %dx%d" % (path, width, height))
    band = size * 3 // 4
    top = (size - band) // 2
    for y, row in enumerate(rows):
        alphas = set(row[3::4])
        inside = top <= y < top + band
        if inside and alphas != {255} or not inside and alphas != {0}:
            raise Failure("%s row %d has alpha %s, the picture spans rows %d..%d"
                          % (path, y, sorted(alphas), top, top + band - 1))
    colours = {bytes(rows[size // 2][x:x + 3]) for x in range(0, size * 4, 4)}
    if len(colours) < 4:
        raise Failure("%s shows no picture: its middle row has %d colours" % (path, len(colours)))


def check_unpacked(root, build, appstream_id, with_dos):
    share = os.path.join(root, "usr", "share")
    run(["desktop-file-validate", os.path.join(share, "applications", "huewave.desktop")])
    run(["appstreamcli", "validate", "--no-net",
         os.path.join(share, "metainfo", appstream_id + ".metainfo.xml")])
    for size in ICON_SIZES:
        check_icon(os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                "huewave.png"), size)
    # The unpacked (stripped) exporter makes the build's own picture file.
    made = []
    for exporter in (os.path.join(root, "usr", "bin", "huewave-export"),
                     os.path.join(build, "tools", "export", "huewave-export")):
        out = os.path.join(root, "seed1-%d.dta" % len(made))
        run([exporter, "--seed", "1", "--dta", out])
        with open(out, "rb") as f:
            made.append(f.read())
    if len(made[0]) != 64000 or made[0] != made[1]:
        raise Failure("the packaged huewave-export writes another picture than the build's")
    if with_dos:
        with open(os.path.join(share, "huewave", "HUEWAVE.COM"), "rb") as f, \
                open(os.path.join(build, "HUEWAVE.COM"), "rb") as g:
            if f.read() != g.read():
                raise Failure("the packaged HUEWAVE.COM is not the build's")


def main():
    cpack, build, version, appstream_id = sys.argv[1:5]
    with_dos = sys.argv[5] == "1"
    absent = [t for t in TOOLS if shutil.which(t) is None]
    if absent:
        print("skipped: %s not installed" % ", ".join(absent))
        return SKIP
    arch = run(["dpkg", "--print-architecture"]).strip()
    try:
        with tempfile.TemporaryDirectory(prefix="huewave-package-") as work:
            run([cpack, "-G", "DEB", "-B", work], cwd=build)
            deb = os.path.join(work, "huewave_%s_%s.deb" % (version, arch))
            if not os.path.exists(deb):
                raise Failure("cpack made no %s: %s" % (os.path.basename(deb), os.listdir(work)))
            check_control(deb, version, arch)
            check_file_list(deb, expected_entries(appstream_id, with_dos))
            # lintian leaves its caches in the temporary folder: in work.
            print(run(["lintian", "--fail-on", "error,warning", deb], env=dict(os.environ, TMPDIR=work)), end="")
            root = os.path.join(work, "root")
            run(["dpkg-deb", "-x", deb, root])
            check_unpacked(root, build, appstream_id, with_dos)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("ok: huewave_%s_%s.deb" % (version, arch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
