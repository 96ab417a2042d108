#!/usr/bin/env python3
"""The Debian package, end to end: built from this build, inspected, linted,
unpacked and run.

    package_e2e.py CPACK SOURCE_DIR BUILD_DIR VERSION APPSTREAM_ID WITH_DOS(0|1)

Builds huewave_VERSION_ARCH.deb with CPACK into a directory of its own,
checks its control fields and its exact file list (owners, modes, links),
runs lintian, desktop-file-validate and appstreamcli on it, unpacks it with
dpkg-deb -x and checks the unpacked programs and files against the build's
own. Exit status 77 (skipped) only when one of those tools is absent.
"""

import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from xml.etree import ElementTree

from program_env import NO_SESSION_BUS, program_env, use_own_environment
from waiting import Failure, wait_for
from xvfb import start_xvfb

SKIP = 77
TOOLS = ["dpkg", "dpkg-deb", "dpkg-shlibdeps", "lintian",
         "desktop-file-validate", "appstreamcli", "man", "Xvfb", "xdotool"]
SCREEN_BYTES = 64000
TIMEOUT = 30.0  # seconds any one run may take, however loaded the machine
ICON_SIZES = (48, 128, 256)
# The menu's main category for each Debian section the package may be in.
SECTION_CATEGORY = {"graphics": "Graphics", "games": "Game", "video": "AudioVideo", "utils": "Utility"}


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
        "usr/share/doc/huewave/README": "-rw-r--r--",
        # Where XScreenSaver looks for its savers and reads their settings.
        "usr/libexec/xscreensaver/huewave-saver": "-rwxr-xr-x",
        "usr/share/xscreensaver/config/huewave-saver.xml": "-rw-r--r--",
        "usr/share/man/man6/huewave-saver.6.gz": "-rw-r--r--",
    }
    for page in ("huewave", "huewave-term", "huewave-export"):
        entries["usr/share/man/man1/%s.1.gz" % page] = "-rw-r--r--"
    for size in ICON_SIZES:
        entries["usr/share/icons/hicolor/%dx%d/apps/huewave.png" % (size, size)] = "-rw-r--r--"
    if with_dos:
        entries["usr/share/huewave/HUEWAVE.COM"] = "-rw-r--r--"
    return entries


def check_control(deb, version, arch):
    """The control fields, returned once checked."""
    fields = {}
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        if line and not line.startswith(" "):
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    for key, want in (("Package", "huewave"), ("Version", version), ("Architecture", arch)):
        if fields.get(key) != want:
            raise Failure("control field %s is %r, not %r" % (key, fields.get(key), want))
    if "<" not in fields.get("Maintainer", "") or not fields.get("Installed-Size", "").isdigit() \
            or not fields.get("Homepage", "").startswith("https://"):
        raise Failure("control lacks a Maintainer address, an Installed-Size or a Homepage: %r" % fields)
    # Computed from the binaries: the C library and SDL, each with a
    # version, and Xlib with its shared memory extension (huewave-saver's),
    # whose symbols files ask for none.
    depends = [d.strip() for d in fields.get("Depends", "").split(",")]
    names = {d.split()[0]: d for d in depends if d}
    sdl = [d for n, d in names.items() if n.startswith("libsdl2")]
    if "(>=" not in names.get("libc6", "") or not sdl or "(>=" not in sdl[0] \
            or not {"libx11-6", "libxext6"} <= set(names):
        raise Failure("Depends was not computed from the binaries: %r" % fields.get("Depends"))
    if "xscreensaver" not in [d.strip() for d in fields.get("Suggests", "").split(",")]:
        raise Failure("Suggests does not name xscreensaver: %r" % fields.get("Suggests"))
    return fields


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
    it clear, its own rows opaque and not of one colour, and no dark frame
    round it: each of its edges as bright as the picture, near enough."""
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
    picture = rows[top:top + band]
    def brightness(pixels):
        return sum(max(p[i:i + 3]) for p in pixels for i in range(0, len(p), 4)) / sum(len(p) // 4 for p in pixels)
    whole = brightness(picture)
    edges = {"top": [picture[0]], "bottom": [picture[-1]],
             "left": [r[:4] for r in picture], "right": [r[-4:] for r in picture]}
    for edge, pixels in edges.items():
        if brightness(pixels) < 0.85 * whole:
            raise Failure("%s has a dark %s edge: brightness %.0f, the picture's %.0f"
                          % (path, edge, brightness(pixels), whole))


def desktop_groups(path):
    """The groups of a desktop entry file: name -> {key: value}."""
    groups, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                group = groups.setdefault(line[1:-1], {})
            elif "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                group[key.strip()] = value.strip()
    return groups


def exec_words(value):
    """An Exec value split into words as a launcher splits it: the value's
    own escapes undone, then double quotes, inside which a backslash takes
    the next character as it is."""
    value = re.sub(r"\\([sntr\\])", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), "\\"),
                   value)
    words, word, quoted, started, i = [], "", False, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\" and i + 1 < len(value):
            word, i = word + value[i + 1], i + 2
            continue
        if c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if word or started:
                words.append(word)
            word, started = "", False
        else:
            word += c
        i += 1
    if word or started:
        words.append(word)
    if quoted or any("%" in w for w in words):
        raise Failure("Exec %r is not a plain command line" % value)
    return words


def launch(words, env, home, picture):
    """Runs an entry's command as a launcher does (in home), until its
    window shows and its picture file is whole; then ends it with SIGTERM,
    as a key would."""
    proc = subprocess.Popen(words, cwd=home, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    data = os.path.join(home, ".local", "share", "huewave")
    try:
        def made():
            if proc.poll() is not None:
                raise Failure("%s ended early: %s" % (words, proc.stderr.read().decode()))
            strays = [os.path.join(d, f) for d, _, names in os.walk(home) for f in names
                      if not d.startswith(data)]
            if strays:
                raise Failure("%s wrote %s in the home folder" % (words, strays))
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^huewave$"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode == 0
            return shown and os.path.exists(picture) and os.path.getsize(picture) == SCREEN_BYTES
        wait_for("the window and picture file of %s" % words, made, timeout=TIMEOUT)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=TIMEOUT)
        if proc.returncode != 0 or out or err:
            raise Failure("%s exited %d, printed %r %r" % (words, proc.returncode, out, err))
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    with open(picture, "rb") as f:
        return f.read()


def check_menu_entry(root, work):
    """The menu entry and its action "New picture", started in a home
    folder of their own: the picture lives in the data folder, made as it
    is needed, and nothing else is written; a new picture keeps the one
    before as PREVIOUS.DTA."""
    groups = desktop_groups(os.path.join(root, "usr", "share", "applications", "huewave.desktop"))
    entry = groups["Desktop Entry"]
    actions = [groups.get("Desktop Action " + a, {}) for a in entry.get("Actions", "").split(";") if a]
    fresh = [a for a in actions if a.get("Name") == "New picture"]
    if len(fresh) != 1:
        raise Failure("the menu entry has no one \"New picture\" action: %s" % groups)
    start, start_fresh = exec_words(entry["Exec"]), exec_words(fresh[0]["Exec"])

    home = os.path.join(work, "home")
    os.mkdir(home)
    server, display = start_xvfb("640x480x24", TIMEOUT, Failure)
    try:
        env = {"HOME": home, "DISPLAY": display, "LANG": "C.UTF-8", **NO_SESSION_BUS,
               "PATH": os.path.join(root, "usr", "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
        data = os.path.join(home, ".local", "share", "huewave")
        current, previous = os.path.join(data, "HUEWAVE.DTA"), os.path.join(data, "PREVIOUS.DTA")

        def tidy(want):
            found = sorted(os.path.relpath(os.path.join(d, f), home) for d, _, names in os.walk(home) for f in names)
            if found != [os.path.join(".local", "share", "huewave", w) for w in want]:
                raise Failure("the home folder holds %s, not only %s in the data folder" % (found, want))

        first = launch(start, env, home, current)
        tidy(["HUEWAVE.DTA"])
        if launch(start, env, home, current) != first:
            raise Failure("the menu's second start did not show the first picture")
        # The picture's seed is the clock's second: the next picture starts in a later one.
        second = int(time.time())
        wait_for("the clock's next second", lambda: int(time.time()) > second)
        fresh_picture = launch(start_fresh, env, home, current)
        tidy(["HUEWAVE.DTA", "PREVIOUS.DTA"])
        with open(previous, "rb") as f:
            if f.read() != first:
                raise Failure("PREVIOUS.DTA is not the picture before")
        if fresh_picture == first:
            raise Failure("\"New picture\" showed the picture before")

        elsewhere = os.path.join(work, "xdg-data")
        launch(start, dict(env, XDG_DATA_HOME=elsewhere), home, os.path.join(elsewhere, "huewave", "HUEWAVE.DTA"))
        tidy(["HUEWAVE.DTA", "PREVIOUS.DTA"])
    finally:
        server.terminate()  # Xvfb then removes its socket and lock file
        try:
            server.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def check_metadata(root, fields, appstream_id, source):
    """What several files say alike: one maintainer, one web page, the menu's
    category, the section, and the licence, MIT, as the LICENSE file has it."""
    doc = os.path.join(root, "usr", "share", "doc", "huewave")
    share = os.path.join(root, "usr", "share")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
        changelog = f.read()
    with open(os.path.join(doc, "README"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        license_text = f.read()
    metainfo = ElementTree.parse(os.path.join(share, "metainfo", appstream_id + ".metainfo.xml")).getroot()
    paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", p, re.M)) for p in copyright_text.split("\n\n")]
    header, files = paragraphs[0], paragraphs[1]

    maintainer, homepage = fields["Maintainer"], fields["Homepage"]
    said = {"copyright Upstream-Contact": header.get("Upstream-Contact"),
            "changelog signature": re.search(r"^ -- (.*?)  ", changelog, re.M).group(1)}
    said_page = {"copyright Source": header.get("Source"),
                 "metainfo homepage": metainfo.findtext("url[@type='homepage']"),
                 "README": homepage if homepage in readme else None}
    for where, value in said.items():
        if value != maintainer:
            raise Failure("%s names %r, the control file %r" % (where, value, maintainer))
    for where, value in said_page.items():
        if value != homepage:
            raise Failure("%s gives %r, the control file %r" % (where, value, homepage))
    if metainfo.findtext("id") != appstream_id:
        raise Failure("metainfo id is %r, not %r" % (metainfo.findtext("id"), appstream_id))

    entry = desktop_groups(os.path.join(share, "applications", "huewave.desktop"))["Desktop Entry"]
    categories = [c for c in entry.get("Categories", "").split(";") if c]
    listed = [c.text for c in metainfo.iter("category")]
    main = SECTION_CATEGORY.get(fields["Section"])
    if main not in categories or listed != categories:
        raise Failure("section %s, menu categories %s, metainfo categories %s do not agree"
                      % (fields["Section"], categories, listed))

    if not header.get("Format", "").endswith("/copyright-format/1.0/") or files.get("Files") != "*":
        raise Failure("copyright is not in the machine-readable format: %r" % paragraphs[:2])
    grant = license_text[license_text.index("Permission is hereby granted"):].strip()
    body = files.get("License", "").split("\n")
    written = "\n".join("" if line == " ." else line[1:] for line in body[1:])
    if body[0] != "Expat" or written != grant or files.get("Copyright") not in license_text \
            or not license_text.startswith("MIT License"):
        raise Failure("copyright's licence is not LICENSE's MIT text: %r" % files)
    if metainfo.findtext("project_license") != "MIT":
        raise Failure("metainfo project_license is %r" % metainfo.findtext("project_license"))


def check_man_pages(share):
    """Every manual page, rendered for a terminal of 80 columns, fits it."""
    folder = os.path.join(share, "man")
    for name in sorted(os.path.join(section, page) for section in ("man1", "man6")
                       for page in os.listdir(os.path.join(folder, section))):
        with gzip.open(os.path.join(folder, name), "rt", encoding="utf-8") as f:
            if f.read().startswith(".so "):
                continue  # another page's
        env = program_env(MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        text = subprocess.run(["man", "-l", os.path.join(folder, name)], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=True).stdout
        lines = re.sub(r".\x08", "", text.decode("utf-8")).splitlines()
        wide = [line for line in lines if len(line) > 80]
        if len(lines) < 20 or wide:
            raise Failure("%s at 80 columns: %d lines, %d wider: %r" % (name, len(lines), len(wide), wide[:3]))


def check_saver_settings(root):
    """XScreenSaver's settings file names the packaged saver (the settings
    dialog finds it by the program's name), which understands every option
    the dialog can hand it."""
    saver = os.path.join(root, "usr", "libexec", "xscreensaver", "huewave-saver")
    settings = ElementTree.parse(os.path.join(root, "usr", "share", "xscreensaver", "config", "huewave-saver.xml"))
    if settings.getroot().get("name") != os.path.basename(saver):
        raise Failure("the saver's settings name %r" % settings.getroot().get("name"))
    words = [e.get("arg") for e in settings.iter("command")]
    words += [e.get("arg-set") for e in settings.iter() if e.get("arg-set")]
    if len(words) < 14:
        raise Failure("the saver's settings offer only %s" % words)
    for word in words:
        run([saver, word, "--help"])  # refused, it would exit 2


def check_unpacked(root, build, appstream_id, with_dos):
    share = os.path.join(root, "usr", "share")
    check_man_pages(share)
    check_saver_settings(root)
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
    use_own_environment()
    cpack, source, build, version, appstream_id = sys.argv[1:6]
    with_dos = sys.argv[6] == "1"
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
            fields = check_control(deb, version, arch)
            check_file_list(deb, expected_entries(appstream_id, with_dos))
            # lintian leaves its caches in the temporary folder: in work.
            print(run(["lintian", "--fail-on", "error,warning", deb], env=program_env(TMPDIR=work)), end="")
            root = os.path.join(work, "root")
            run(["dpkg-deb", "-x", deb, root])
            check_unpacked(root, build, appstream_id, with_dos)
            check_metadata(root, fields, appstream_id, source)
            check_menu_entry(root, work)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("ok: huewave_%s_%s.deb" % (version, arch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
