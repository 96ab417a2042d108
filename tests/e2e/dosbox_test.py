#!/usr/bin/env python3
"""HUEWAVE.COM on an emulated PC: DOSBox under its own Xvfb.

    dosbox_test.py HUEWAVE.COM HUEWAVE-EXPORT

The expected pictures come from the host build: `huewave-export --seed N
--dta OUT` writes the picture file a first run saves when its clock reads N.

Three runs, each in a fresh DOSBox with the clock set by libfaketime (TZ=UTC,
so the DOS clock reads the host's seconds):
  1. no picture file: HUEWAVE.DTA appears with the host build's picture for
     the seed of the clock; DOSBox's own screenshot (Ctrl-F5: the 320x200
     indexed image with the live palette) shows those bytes, the palette is
     the ramp rotated, and it moves; a key ends the run and DOSBox.
  2. the same folder, another time of day: the file is loaded, not made
     again: the screen shows its bytes, no file is added or changed.
  3. a path argument: the picture goes to that path, HUEWAVE.DTA untouched.
  4. Ctrl-C while the picture is computed: the run ends as on a key and the
     unfinished picture is saved in full (64,000 bytes, 0 where unpainted).
  5. a floppy with 20 KiB free: the picture is shown and animated, and the
     short file is deleted: no HUEWAVE.DTA, not a cluster lost.

Exits 77 (skipped) when DOSBox, Xvfb, xdotool or faketime is missing.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import fake_clock
from program_env import program_env, use_own_environment
from waiting import Failure, wait_for
from xvfb import start_xvfb

SKIP = 77
PICTURE_BYTES = 64000
START_TIMEOUT = 20.0
FILE_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0

# How far the DOS clock may read from the time the fake clock starts DOSBox at:
# DOSBox reads the host clock once, after opening its window, and counts on
# in timer ticks of 1/18.2 s, which it converts back to seconds truncating,
# so the program may see up to a second less, or a few seconds more.
CLOCK_BEHIND, CLOCK_AHEAD = 1, 3

RUNS = ("run1", "run2", "run3", "run4", "run5")


# ---- PNG ---------------------------------------------------------------------

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_indexed_png(path):
    """(width, height, pixels, palette) of an 8-bit indexed PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG")
    pos, header, palette, idat = 8, None, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, color_type, _, _, interlace = header
    if (depth, color_type, interlace) != (8, 3, 0):
        raise Failure(f"{path}: {width}x{height}, depth {depth}, color type {color_type}: not 8-bit indexed")
    raw = zlib.decompress(idat)
    pixels = bytearray()
    prior = bytearray(width)
    for y in range(height):
        row = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, line = row[0], bytearray(row[1:])
        for x in range(width):
            left = line[x - 1] if x else 0
            up = prior[x]
            corner = prior[x - 1] if x else 0
            line[x] = (line[x] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        pixels += line
        prior = line
    return width, height, bytes(pixels), palette


# ---- the palette ---------------------------------------------------------------

def ramp(base=0):
    """Entries 0..192 of the palette a run builds: black, then three ramps."""
    entries = [(0, 0, 0)] * 193
    for i in range(64):
        rising, falling = (base + i) & 0xFF, (base + 63 - i) & 0xFF
        entries[1 + i] = (rising, falling, base)
        entries[65 + i] = (falling, base, rising)
        entries[129 + i] = (base, rising, falling)
    return entries


def registers_of(png_palette):
    """The 6-bit color registers behind the capture's 8-bit palette."""
    return [tuple(v >> 2 for v in png_palette[3 * k:3 * k + 3]) for k in range(256)]


def ramp_rotation(registers):
    """How far entries 1..192 are rotated from the ramp, or None when the
    palette is not the ramp rotated (entries 0 and 193..255 untouched)."""
    built = ramp()
    if registers[0] != (0, 0, 0) or any(r != (0, 0, 0) for r in registers[193:]):
        return None
    for shift in range(192):
        if all(registers[1 + i] == built[1 + (i + shift) % 192] for i in range(192)):
            return shift
    return None


# ---- the emulator and its display ------------------------------------------------

class XServer:
    """An Xvfb of our own on a free display number."""

    def __enter__(self):
        self.process, self.display = start_xvfb("800x600x24", START_TIMEOUT, Failure)
        return self

    def __exit__(self, *exc):
        stop(self.process)


def stop(process, group=False):
    """Ends the process, or with group the process group it leads."""
    def send(sig):
        try:
            os.killpg(process.pid, sig) if group else process.send_signal(sig)
        except ProcessLookupError:
            pass
    if group or process.poll() is None:
        send(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            send(signal.SIGKILL)
            process.wait()


CONF = """\
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
captures={captures}
memsize=4
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cycles={cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{drive}"
c:
{command}
exit
"""


class DosBox:
    """One DOSBox running `command` on drive C: at a fixed starting time."""

    def __init__(self, x, work, drive, command, start_time, cycles="max"):
        self.x, self.captures = x, os.path.join(work, "captures")
        os.makedirs(self.captures, exist_ok=True)
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(captures=self.captures, drive=drive, command=command, cycles=cycles))
        env = fake_clock.env_from(start_time, program_env(DISPLAY=x.display, SDL_AUDIODRIVER="dummy"))
        self.log = open(os.path.join(work, "dosbox.log"), "w")
        self.process = subprocess.Popen(
            ["dosbox", "-conf", conf, "-noconsole"],
            env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.window = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        stop(self.process, group=True)
        self.log.close()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=program_env(DISPLAY=self.x.display),
                              capture_output=True, text=True, timeout=10)

    def find_window(self):
        if self.window is None:
            def search():
                self.check_running()
                ids = self.xdotool("search", "--class", "dosbox").stdout.split()
                return ids[0] if ids else None
            self.window = wait_for("the DOSBox window", search, START_TIMEOUT)
        self.xdotool("windowfocus", "--sync", self.window)
        return self.window

    def check_running(self):
        if self.process.poll() is not None:
            raise Failure(f"DOSBox ended early with status {self.process.returncode}")

    def key(self, name):
        self.find_window()
        self.xdotool("key", "--clearmodifiers", name)

    def screenshot(self):
        """DOSBox's own capture of the screen: (width, height, pixels, palette,
        the time it was written)."""
        before = set(os.listdir(self.captures))
        pressed = [0.0]

        def written():
            self.check_running()
            # A key sent while DOSBox is still starting is lost: press again.
            if time.monotonic() - pressed[0] > 2.0:
                self.key("ctrl+F5")
                pressed[0] = time.monotonic()
            new = [n for n in os.listdir(self.captures) if n.endswith(".png") and n not in before]
            if not new:
                return None
            path = os.path.join(self.captures, new[0])
            with open(path, "rb") as f:
                return path if f.read().endswith(b"IEND\xaeB`\x82") else None
        path = wait_for("the screenshot", written, FILE_TIMEOUT)
        return read_indexed_png(path) + (os.stat(path).st_mtime,)

    def screenshot_of_graphics(self):
        """The first capture that shows the 320x200 graphics screen."""
        deadline = time.monotonic() + FILE_TIMEOUT
        while True:
            shot = self.screenshot()
            if shot[:2] == (320, 200):
                return shot
            if time.monotonic() > deadline:
                raise Failure(f"the screen stayed {shot[0]}x{shot[1]}, never 320x200")
            time.sleep(0.2)

    def palette_moved(self, label, shot, check=lambda later: None):
        """Captures of the graphics screen (each passed to check) until one's
        palette is not shot's: that one. The animation may be slow to get
        going on a loaded machine; a palette that stays fails at the deadline."""
        deadline = time.monotonic() + FILE_TIMEOUT
        while True:
            later = self.screenshot_of_graphics()
            check(later)
            if later[3] != shot[3]:
                return later
            if time.monotonic() > deadline:
                raise Failure(f"{label}: the palette did not move in {FILE_TIMEOUT:.0f} s of screenshots")

    def wait_exit(self):
        try:
            status = self.process.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"DOSBox still running {EXIT_TIMEOUT:.0f} s after the key")
        if status != 0:
            raise Failure(f"DOSBox exited with status {status}")


# ---- the runs ------------------------------------------------------------------

def seconds_of(start_time):
    out = subprocess.run(["date", "-u", "-d", start_time, "+%s"], capture_output=True, text=True, check=True)
    return int(out.stdout)


def file_of_size(path, size):
    return os.path.isfile(path) and os.path.getsize(path) == size


def read(path):
    with open(path, "rb") as f:
        return f.read()


def part_of(picture, whole):
    """True when `picture` is `whole` with some pixels not painted (0)."""
    return len(picture) == len(whole) and all(p == 0 or p == w for p, w in zip(picture, whole))


def matching_seed(exporter, work, picture, start_time, matches=bytes.__eq__):
    """The seed, from the clock's first seconds, whose host picture matches `picture`."""
    first = seconds_of(start_time)
    for second in range(first - CLOCK_BEHIND, first + CLOCK_AHEAD + 1):
        seed = second & 0xFFFF
        out = os.path.join(work, f"reference-{seed}.dta")
        subprocess.run([exporter, "--seed", str(seed), "--dta", out], check=True, timeout=30,
                       stdout=subprocess.DEVNULL)
        if matches(picture, read(out)):
            return seed
    raise Failure(f"the picture file ({len(picture)} bytes, {picture.count(0)} of them 0) is not the "
                  f"host build's picture for any seed from {(first - CLOCK_BEHIND) & 0xFFFF} to {(first + CLOCK_AHEAD) & 0xFFFF}")


def check_screen_shows(shot, picture, label):
    width, height, pixels, palette, _ = shot
    if pixels != picture:
        differ = sum(a != b for a, b in zip(pixels, picture))
        raise Failure(f"{label}: the screen differs from the picture file in {differ} of 64000 pixels")
    rotation = ramp_rotation(registers_of(palette))
    if rotation is None:
        raise Failure(f"{label}: the palette is not the color ramp rotated")
    return rotation


def first_run(x, exporter, work, drive):
    start = "2026-01-01 00:00:00"
    picture_path = os.path.join(drive, "HUEWAVE.DTA")
    with DosBox(x, os.path.join(work, "run1"), drive, "HUEWAVE.COM", start) as dos:
        wait_for("HUEWAVE.DTA to reach 64,000 bytes",
                 lambda: file_of_size(picture_path, PICTURE_BYTES) or dos.check_running(), FILE_TIMEOUT)
        picture = read(picture_path)
        shot = dos.screenshot_of_graphics()
        rotations = {check_screen_shows(shot, picture, "first run")}
        # the palette moves from frame to frame
        dos.palette_moved("first run", shot,
                          lambda later: rotations.add(check_screen_shows(later, picture, "first run")))
        dos.key("space")
        dos.wait_exit()
    seed = matching_seed(exporter, work, picture, start)
    if read(picture_path) != picture:
        raise Failure("first run: the picture file changed after it was written")
    print(f"first run: HUEWAVE.DTA is the host picture for seed {seed}; palette rotations seen {sorted(rotations)}")
    return picture


def slowest_frame_ms(shots):
    """The shortest frame time the rotation seen between screenshots allows.

    Each frame rotates the ramp by two places; between two captures t
    seconds apart at most t / frame + 1 frames can pass. DOSBox's clock
    never runs ahead of the host's, so a delay that is too short shows as
    too many frames; a slow host only makes fewer."""
    longest = None
    for (a, b) in zip(shots, shots[1:]):
        frames = ((b[1] - a[1]) % 192) // 2
        seconds = b[0] - a[0]
        if frames > 1:
            ms = 1000 * seconds / (frames - 1)
            longest = ms if longest is None else min(longest, ms)
    return longest


def second_run(x, work, drive, picture):
    # Another time of day, so a picture made anew would be another picture;
    # /s: 150 ms a frame, longer than a cycle of the timer's counter.
    names = sorted(os.listdir(drive))
    stamp = os.stat(os.path.join(drive, "HUEWAVE.DTA")).st_mtime_ns
    with DosBox(x, os.path.join(work, "run2"), drive, "HUEWAVE.COM /s", "2026-01-01 00:10:00") as dos:
        shots = []
        for _ in range(4):
            shot = dos.screenshot_of_graphics()
            shots.append((shot[4], check_screen_shows(shot, picture, "second run")))
            time.sleep(0.7)
        dos.key("space")
        dos.wait_exit()
    if sorted(os.listdir(drive)) != names:
        raise Failure(f"second run: the folder changed from {names} to {sorted(os.listdir(drive))}")
    if read(os.path.join(drive, "HUEWAVE.DTA")) != picture or \
            os.stat(os.path.join(drive, "HUEWAVE.DTA")).st_mtime_ns != stamp:
        raise Failure("second run: HUEWAVE.DTA was rewritten")
    frame_ms = slowest_frame_ms(shots)
    if frame_ms is not None and frame_ms < 150 * 0.8:
        raise Failure(f"second run: frames under /s came every {frame_ms:.0f} ms, not 150")
    print("second run: the picture file was loaded and shown, nothing written; under /s at least "
          + (f"{frame_ms:.0f} ms a frame" if frame_ms is not None else "one capture interval a frame"))


def path_run(x, exporter, work, drive, picture):
    start = "2026-01-01 00:20:00"
    os.makedirs(os.path.join(drive, "PICS"), exist_ok=True)
    target = os.path.join(drive, "PICS", "OTHER.DTA")
    with DosBox(x, os.path.join(work, "run3"), drive, r"HUEWAVE.COM PICS\OTHER.DTA", start) as dos:
        wait_for("PICS\\OTHER.DTA to reach 64,000 bytes",
                 lambda: file_of_size(target, PICTURE_BYTES) or dos.check_running(), FILE_TIMEOUT)
        dos.key("space")
        dos.wait_exit()
    seed = matching_seed(exporter, work, read(target), start)
    if read(os.path.join(drive, "HUEWAVE.DTA")) != picture:
        raise Failure("path run: HUEWAVE.DTA changed")
    print(f"path run: PICS\\OTHER.DTA is the host picture for seed {seed}; HUEWAVE.DTA untouched")


def break_run(x, exporter, work, drive):
    # A slow machine, so that Ctrl-C comes while the picture is computed: the
    # break acts as a key, and the unfinished picture is saved whole.
    start = "2026-01-01 00:30:00"
    target = os.path.join(drive, "BREAK.DTA")
    with DosBox(x, os.path.join(work, "run4"), drive, "HUEWAVE.COM BREAK.DTA", start,
                cycles="fixed 300") as dos:
        wait_for("BREAK.DTA to be created", lambda: os.path.isfile(target) or dos.check_running(),
                 FILE_TIMEOUT)
        dos.key("ctrl+c")
        wait_for("BREAK.DTA to reach 64,000 bytes",
                 lambda: file_of_size(target, PICTURE_BYTES) or dos.check_running(), FILE_TIMEOUT)
        dos.wait_exit()
    picture = read(target)
    if picture.count(0) == 0:
        raise Failure("break run: the picture was finished before Ctrl-C stopped it")
    seed = matching_seed(exporter, work, picture, start, part_of)
    print(f"break run: Ctrl-C saved a picture {picture.count(0)} pixels short of the one for seed {seed}")


# ---- a 360 KiB floppy (FAT12) ----------------------------------------------------

SECTOR, CLUSTER_SECTORS, ROOT_ENTRIES, FAT_SECTORS, TOTAL_SECTORS = 512, 2, 112, 2, 720
FAT_START = SECTOR
ROOT_START = FAT_START + 2 * FAT_SECTORS * SECTOR
DATA_START = ROOT_START + ROOT_ENTRIES * 32
CLUSTERS = (TOTAL_SECTORS * SECTOR - DATA_START) // (CLUSTER_SECTORS * SECTOR)


def fat12(entries):
    table = bytearray(FAT_SECTORS * SECTOR)
    for n, value in enumerate(entries):
        at = n * 3 // 2
        if n % 2 == 0:
            table[at] = value & 0xFF
            table[at + 1] = (table[at + 1] & 0xF0) | (value >> 8)
        else:
            table[at] = (table[at] & 0x0F) | ((value << 4) & 0xF0)
            table[at + 1] = value >> 4
    return table


def fat12_entries(image):
    table = image[FAT_START:FAT_START + FAT_SECTORS * SECTOR]
    entries = []
    for n in range(CLUSTERS + 2):
        at = n * 3 // 2
        pair = table[at] | table[at + 1] << 8
        entries.append(pair & 0xFFF if n % 2 == 0 else pair >> 4)
    return entries


def floppy_with_free_clusters(path, free):
    """A formatted 360 KiB floppy whose one file, FILLER.BIN, leaves `free`
    clusters of 1 KiB."""
    used = CLUSTERS - free
    image = bytearray(TOTAL_SECTORS * SECTOR)
    image[0:3] = b"\xEB\x3C\x90"
    image[3:11] = b"HUEWAVE "
    image[11:30] = struct.pack("<HBHBHHBHHH", SECTOR, CLUSTER_SECTORS, 1, 2, ROOT_ENTRIES, TOTAL_SECTORS,
                               0xFD, FAT_SECTORS, 9, 2)
    image[510:512] = b"\x55\xAA"
    chain = [0xFFD, 0xFFF] + [n + 1 for n in range(2, 2 + used - 1)] + [0xFFF]
    table = fat12(chain)
    image[FAT_START:FAT_START + len(table)] = table
    image[FAT_START + len(table):FAT_START + 2 * len(table)] = table
    image[ROOT_START:ROOT_START + 32] = b"FILLER  BIN" + struct.pack("<B10xHHHI", 0x20, 0, 0x5421, 2,
                                                                   used * CLUSTER_SECTORS * SECTOR)
    with open(path, "wb") as f:
        f.write(image)


def floppy_names_and_free(path):
    image = open(path, "rb").read()
    names = []
    for at in range(ROOT_START, DATA_START, 32):
        entry = image[at:at + 32]
        if entry[0] == 0:
            break
        if entry[0] != 0xE5 and not entry[11] & 0x08:
            names.append(entry[:11].decode("ascii", "replace"))
    return names, fat12_entries(image)[2:].count(0)


def full_floppy_run(x, work, drive):
    floppy = os.path.join(work, "run5", "floppy.img")
    floppy_with_free_clusters(floppy, 20)
    command = f'imgmount a "{floppy}" -t floppy\na:\nC:\\HUEWAVE.COM'
    with DosBox(x, os.path.join(work, "run5"), drive, command, "2026-01-01 00:40:00") as dos:
        # No file to wait for (the short one is deleted): the screen is
        # captured until the painting is done, then once more.
        deadline = time.monotonic() + FILE_TIMEOUT
        while True:
            shots = [dos.screenshot_of_graphics()]
            if 64000 - shots[0][2].count(0) >= 60000 or time.monotonic() > deadline:
                break
        painted = 64000 - shots[0][2].count(0)
        if painted < 60000:
            raise Failure(f"full floppy: {painted} pixels painted")
        dos.palette_moved(f"full floppy: {painted} pixels painted", shots[0])
        dos.key("space")
        dos.wait_exit()
    names, free = floppy_names_and_free(floppy)
    if names != ["FILLER  BIN"] or free != 20:
        raise Failure(f"full floppy: the disk holds {names} with {free} of 20 clusters free")
    print(f"full floppy: the picture was shown ({painted} pixels painted), the short file deleted")


def main():
    use_own_environment()
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    com_path, exporter = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    missing = [tool for tool in ("dosbox", "Xvfb", "xdotool") if not shutil.which(tool)]
    if not fake_clock.available():
        missing.append("libfaketime")
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (Debian: dosbox xvfb xdotool faketime)")
        return SKIP

    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="huewave-dosbox-") as work:
        drive = os.path.join(work, "c")
        os.makedirs(drive)
        shutil.copy(com_path, os.path.join(drive, "HUEWAVE.COM"))
        for run in RUNS:
            os.makedirs(os.path.join(work, run))
        try:
            with XServer() as x:
                picture = first_run(x, exporter, work, drive)
                second_run(x, work, drive, picture)
                path_run(x, exporter, work, drive, picture)
                break_run(x, exporter, work, drive)
                full_floppy_run(x, work, drive)
        except (Failure, subprocess.SubprocessError) as failure:
            for run in RUNS:
                log = os.path.join(work, run, "dosbox.log")
                if os.path.exists(log):
                    print(f"--- {run}/dosbox.log\n{open(log).read()}", file=sys.stderr)
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print(f"passed in {time.monotonic() - began:.1f} s")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # clean up on a CTest timeout
    sys.exit(main())
