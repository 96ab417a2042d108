#!/usr/bin/env python3
"""huewave.html in headless Chromium, end to end.

    browser_e2e.py HUEWAVE_HTML HUEWAVE_EXPORT CASE

Every case starts Chromium on a fresh profile, with the page's clock fixed
before the page loads (so the seed is known), opens the page from disk and
checks what it stores and shows against huewave-export. Exit status 77
(skipped) when Chromium or the page (Emscripten) is missing.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from chromium import BrowserError, Chromium, Page, find_chromium
from program_env import use_own_environment
from waiting import Failure, wait_for

SKIP = 77


class Skip(Exception):
    """What the case needs is not installed."""
SCREEN_BYTES = 64000
TURN = 96  # frames in one full turn of the ring, the exporter's GIF length
TIMEOUT = 30.0

# Before every document: the clock at a second the test chooses, and a count
# of the page's stores into IndexedDB.
PRELUDE = """
(function() {
  var put = IDBObjectStore.prototype.put, add = IDBObjectStore.prototype.add;
  window.storesMade = 0;
  IDBObjectStore.prototype.put = function() { storesMade++; return put.apply(this, arguments); };
  IDBObjectStore.prototype.add = function() { storesMade++; return add.apply(this, arguments); };
  Date.now = function() { return %d * 1000 + 500; };
})();
"""

STORED = """new Promise(function(resolve, reject) {
  var open = indexedDB.open('huewave');
  open.onupgradeneeded = function() { open.transaction.abort(); };  // not made yet: leave it so
  open.onerror = function() { resolve(null); };
  open.onsuccess = function() {
    var db = open.result;
    if (!db.objectStoreNames.contains('files')) return resolve(null);
    var get = db.transaction('files').objectStore('files').get(%r);
    get.onsuccess = function() { db.close(); resolve(get.result || null); };
  };
})"""

# The text screen's controls to run again, before those of the picture.
CONTROLS = ["Run again", "Run again in full screen"]

CANVAS = "document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data"

# The page's timers (its waits for the refresh are timers) keep the
# longest any of them ran after it was due: the longest the page could not
# run when it was to.
PROBE = """(function() {
  window.longestStall = 0;
  var set = window.setTimeout;
  window.setTimeout = function(f, ms) {
    var due = performance.now() + Math.max(ms || 0, 0), rest = Array.prototype.slice.call(arguments, 2);
    return set(function() {
      longestStall = Math.max(longestStall, performance.now() - due);
      f.apply(this, rest);
    }, ms);
  };
})()"""
# The time, the longest stall since the last sample (then forgotten) and
# the canvas, taken together: 16 bytes of two doubles, then the pixels.
SAMPLE = """(function() {
  var canvas = %s, head = new Float64Array([performance.now(), longestStall]);
  longestStall = 0;
  var out = new Uint8Array(16 + canvas.length);
  out.set(new Uint8Array(head.buffer));
  out.set(canvas, 16);
  return out;
})()""" % CANVAS
# A stall of a whole refresh makes the page miss one, as the VGA's program
# would; only a window without one measures the pace.
LONGEST_CALM_STALL_MS = 1000.0 / 70


# ---- what huewave-export says ------------------------------------------------

class Exporter:
    def __init__(self, binary, work):
        self.binary = os.path.abspath(binary)
        self.work = work

    def _run(self, *args):
        subprocess.run([self.binary, *args], check=True, cwd=self.work, timeout=TIMEOUT,
                       stdout=subprocess.DEVNULL)

    def picture(self, seed, options=""):
        path = os.path.join(self.work, "seed.dta")
        self._run("--seed", str(seed), "--options", options, "--dta", path)
        with open(path, "rb") as f:
            return f.read()

    def turn(self, picture, options=""):
        """The palettes of one full turn of the ring, as the exporter's GIF has them
        when it keeps every frame."""
        dta, gif = os.path.join(self.work, "turn.dta"), os.path.join(self.work, "turn.gif")
        with open(dta, "wb") as f:
            f.write(picture)
        self._run("--picture", dta, "--options", options, "--every-frame", "--gif", gif)
        with open(gif, "rb") as f:
            return gif_palettes(f.read())


def gif_palettes(data):
    """The local color table of every image of a GIF, each 256 (r, g, b)."""
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    palettes = []

    def skip_sub_blocks(at):
        while data[at]:
            at += data[at] + 1
        return at + 1

    while data[at] != 0x3B:
        if data[at] == 0x21:
            at = skip_sub_blocks(at + 2)
        elif data[at] == 0x2C:
            packed = data[at + 9]
            at += 10
            if packed & 0x80:
                size = 3 << ((packed & 7) + 1)
                table = data[at:at + size]
                palettes.append([tuple(table[i:i + 3]) for i in range(0, size, 3)])
                at += size
            at = skip_sub_blocks(at + 1)
        else:
            raise Failure("unexpected GIF block %02x" % data[at])
    return palettes


def frame_shown(canvas, picture, palettes):
    """Which frame of the turn the canvas's pixels are, exactly; None if none."""
    channels = [canvas[c::4] for c in range(4)]
    if channels[3] != b"\xff" * SCREEN_BYTES:
        return None
    for k, palette in enumerate(palettes):
        if all(channels[c] == picture.translate(bytes(p[c] for p in palette)) for c in range(3)):
            return k
    return None


def check_mirrored(picture):
    for y in range(200):
        row, mirror = picture[y * 320:(y + 1) * 320], picture[(200 - y) % 200 * 320:][:320]
        if row[1:] != row[1:][::-1] or (y > 0 and row != mirror):
            raise Failure("stored picture is not mirrored at row %d" % y)


# ---- the browser -------------------------------------------------------------

class Run:
    """huewave.html in one Chromium, at a given second of the clock."""

    def __init__(self, html, profile, second, query="", extra_args=(), script="", browser=None, page=None):
        self.url = "file://" + os.path.abspath(html) + query
        self.own_browser = browser is None
        self.browser = browser or Chromium(profile, extra_args)
        self.page = page or (self.browser.open_page() if self.own_browser else self.browser.new_page())
        self.prelude = None
        self.script = script  # run before the page's own, after the clock
        self.set_clock(second)

    def set_clock(self, second):
        if self.prelude:
            self.page.call("Page.removeScriptToEvaluateOnNewDocument", identifier=self.prelude)
        source = PRELUDE % second + self.script
        self.prelude = self.page.call("Page.addScriptToEvaluateOnNewDocument", source=source)["identifier"]

    def load(self, second=None):
        if second is not None:
            self.set_clock(second)
        started = time.monotonic()
        self.page.navigate(self.url)
        return started

    def running(self):
        return self.page.evaluate("document.body.classList.contains('running')")

    def ended(self):
        return self.page.evaluate("document.getElementById('after').textContent.length > 0")

    def stored(self, path="HUEWAVE.DTA"):
        return self.page.evaluate_bytes(STORED % path)

    def canvas(self):
        return self.page.evaluate_bytes(CANVAS)

    def text(self):
        return self.page.evaluate("document.getElementById('after').innerText")

    def wait_text(self, fragment):
        """The text screen, once it says fragment (its line on the picture
        follows its other lines once the storage has answered)."""
        return wait_for("the text screen to say %r" % fragment, lambda: fragment in self.text() and self.text())

    def controls(self):
        """The text screen's links and buttons, by label."""
        return self.page.evaluate("Array.from(document.querySelectorAll('#after a, #after button'))"
                                  ".map(function(c) { return c.textContent; })")

    def wait_controls(self, *labels):
        wait_for("the controls %s" % (labels,), lambda: all(l in self.controls() for l in labels))

    def control_bytes(self, label):
        """What the download link of that label saves."""
        return self.page.evaluate_bytes(
            "fetch(Array.from(document.links).find(function(a) { return a.textContent === %r; }).href)"
            ".then(function(r) { return r.arrayBuffer(); }).then(function(b) { return new Uint8Array(b); })" % label)

    def click_control(self, label):
        self.page.evaluate("Array.from(document.querySelectorAll('#after a, #after button'))"
                           ".find(function(c) { return c.textContent === %r; }).click()" % label)

    def control_centre(self, label):
        return self.page.evaluate("""(function() {
          var c = Array.from(document.querySelectorAll('#after a, #after button'))
            .find(function(c) { return c.textContent === %r; });
          var r = c.getBoundingClientRect();
          return [r.left + r.width / 2, r.top + r.height / 2];
        })()""" % label)

    def tap(self, x, y, moves=(), fling=False):
        """A finger down at x, y, through moves, and up; after moves it rests
        a moment before it lifts, unless it flings (lifts as it moves, as a
        quick swipe does)."""
        self.page.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        for mx, my in moves:
            self.page.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": mx, "y": my}])
        if moves and not fling:
            time.sleep(0.2)
            self.page.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": mx, "y": my}])
        self.page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def drop(self, paths):
        for kind in ("dragEnter", "dragOver", "drop"):
            self.page.call("Input.dispatchDragEvent", type=kind, x=100, y=100,
                           data={"items": [], "files": list(paths), "dragOperationsMask": 1})

    def count_events(self, kinds):
        """From now on, window.seen counts the page's events of those kinds."""
        self.page.evaluate("window.seen = 0; %r.forEach(function(k) {"
                           " addEventListener(k, function() { seen++; }, true); })" % list(kinds))

    def wait_seen(self, n):
        wait_for("%d events to reach the page" % n, lambda: self.page.evaluate("seen") >= n)

    def wait_stored(self, path="HUEWAVE.DTA"):
        return wait_for("the stored picture", lambda: self.stored(path))

    def wait_frame(self, picture, palettes):
        """Waits for the canvas to show the picture in one frame's colours."""
        return wait_for("the canvas to show the picture",
                        lambda: frame_shown(self.canvas(), picture, palettes) is not None)

    def frames_per_second(self, picture, palettes, seconds, windows):
        """The cycling's pace from the canvas: frames gone by between samples
        (each window shorter than a turn at twice the pace), over the time."""
        frames = elapsed = 0.0
        last = None
        for _ in range(windows + 1):
            shot = self.page.evaluate("[performance.now(), 0]")[0]
            k = frame_shown(self.canvas(), picture, palettes)
            if k is None:
                raise Failure("canvas is not the picture in one frame's colours")
            if last is not None:
                frames += (k - last[0]) % TURN
                elapsed += (shot - last[1]) / 1000.0
            last = (k, shot)
            time.sleep(seconds)
        return frames / elapsed

    def frames_go_on(self, changes=2):
        """Waits for the canvas to change that often (or the run to end): the
        program has been through its loop since, and taken any key given."""
        shown = [self.canvas()]

        def moved():
            if self.ended():
                return True
            canvas = self.canvas()
            if canvas != shown[-1]:
                shown.append(canvas)
            return len(shown) > changes
        wait_for("the canvas to change %d times" % changes, moved)

    def calm_frames_per_second(self, picture, palettes, window, total):
        """The cycling's pace over windows of that many seconds in which the
        page never stalled for a refresh (on a busy machine some do), until
        they add up to total seconds: frames gone by over the time. A window
        must be shorter than a turn at twice the pace."""
        self.page.evaluate(PROBE)
        frames = elapsed = 0.0
        stalls = []
        last = None
        deadline = time.monotonic() + 4 * TIMEOUT
        while elapsed < total:
            if time.monotonic() > deadline:
                raise Failure("the page stalled for a refresh in every window: %s ms" %
                              ", ".join("%.0f" % ms for ms in stalls))
            sample = self.page.evaluate_bytes(SAMPLE)
            at, stall = struct.unpack("<dd", sample[:16])
            k = frame_shown(sample[16:], picture, palettes)
            if k is None:
                raise Failure("canvas is not the picture in one frame's colours")
            if last is not None:
                if stall <= LONGEST_CALM_STALL_MS:
                    frames += (k - last[0]) % TURN
                    elapsed += (at - last[1]) / 1000.0
                else:
                    stalls.append(stall)
            last = (k, at)
            time.sleep(window)
        if stalls:
            print("%d windows left out: the page stalled for %s ms" % (len(stalls), ", ".join("%.0f" % ms for ms in stalls)))
        return frames / elapsed

    def key(self, key, code, key_code, text=None, modifiers=0):
        self.page.key(key, code, key_code, text, modifiers)

    def close(self):
        if self.own_browser:
            self.browser.close()


def check_layout(run):
    """The canvas at 4:3, centred, as large as the page, pixels square-scaled."""
    got = run.page.evaluate("""(function() {
      var c = document.getElementById('screen'), r = c.getBoundingClientRect();
      return [innerWidth, innerHeight, r.left, r.top, r.width, r.height,
              getComputedStyle(c).imageRendering, getComputedStyle(document.body).cursor,
              getComputedStyle(document.body).backgroundColor];
    })()""")
    w, h = got[0], got[1]
    fw, fh = w, w * 3 // 4
    if fh > h:
        fw, fh = h * 4 // 3, h
    if got[2:6] != [(w - fw) // 2, (h - fh) // 2, fw, fh] or got[6:] != ["pixelated", "none", "rgb(0, 0, 0)"]:
        raise Failure("canvas placed or styled wrong: %s" % got)


def press_to_text_ms(run, key, code, key_code, text):
    """Presses a key; the milliseconds from its keydown to the text screen."""
    run.page.evaluate("""(function() {
      window.pressed = window.shown = 0;
      addEventListener('keydown', function() { pressed = pressed || performance.now(); }, true);
      new MutationObserver(function() { shown = shown || performance.now(); })
        .observe(document.getElementById('after'), {childList: true, subtree: true, characterData: true});
    })()""")
    run.key(key, code, key_code, text)
    wait_for("the text screen", run.ended)
    if run.running():
        raise Failure("canvas still shown after the key")
    return run.page.evaluate("shown - pressed")


# ---- the cases ---------------------------------------------------------------

def case_picture(html, export, work):
    """First run: the picture of the clock's seed, stored and shown; a click
    goes full screen; Shift alone goes on; a key ends it; reloads and a restart load it and store
    nothing; forgetting it makes the next run paint a new one."""
    profile = os.path.join(work, "profile")
    run = Run(html, profile, 1000)
    run.load()
    stored = run.wait_stored()
    if stored != export.picture(1000):
        raise Failure("stored picture is not huewave-export --seed 1000's")
    check_mirrored(stored)
    turn = export.turn(stored)
    run.wait_frame(stored, turn)
    check_layout(run)
    for kind in ("mousePressed", "mouseReleased"):
        run.page.call("Input.dispatchMouseEvent", type=kind, x=50, y=50, button="left", clickCount=1)
    wait_for("full screen", lambda: run.page.evaluate("!!document.fullscreenElement"))
    time.sleep(0.2)
    check_layout(run)  # refitted to the whole screen
    if not run.running():
        raise Failure("a click ended the run")

    before = run.canvas()
    run.key("Shift", "ShiftLeft", 16, modifiers=8)
    run.frames_go_on()
    if not run.running() or run.ended() or run.canvas() == before:
        raise Failure("Shift alone stopped the animation")
    # The text screen's delay is measured in this run and the two reloads
    # below; the quickest must be within 50 ms (a busy machine can slow any
    # one of them).
    delays = [press_to_text_ms(run, "a", "KeyA", 65, "a")]
    text = run.wait_text("This browser keeps this picture as HUEWAVE.DTA")
    run.wait_controls("Forget HUEWAVE.DTA")
    links = run.page.evaluate("Array.from(document.links).map(function(a) { return a.download; })")
    if ("Enter" not in text or "-9 flickers" not in text or links != ["HUEWAVE.DTA"] or
            run.controls() != CONTROLS + ["Download HUEWAVE.DTA", "Forget HUEWAVE.DTA"]):
        raise Failure("text screen is %r with controls %r" % (text, run.controls()))
    if run.control_bytes("Download HUEWAVE.DTA") != stored:
        raise Failure("the download is not the stored picture")

    # Another second's seed would paint another picture: the stored one shows.
    for second in (2000, 3000):
        run.load(second)
        run.wait_frame(stored, turn)
        run.frames_go_on()
        if run.page.evaluate("storesMade") != 0 or run.stored() != stored:
            raise Failure("a run with the picture stored wrote to the storage")
        delays.append(press_to_text_ms(run, "b", "KeyB", 66, "b"))
    print("text screen %s ms after the key" % ", ".join("%.1f" % ms for ms in delays))
    if min(delays) > 50:
        raise Failure("the text screen came %.0f ms after the key at best" % min(delays))
    run.close()

    run = Run(html, profile, 4000)
    run.load()
    run.wait_frame(stored, turn)
    if run.page.evaluate("storesMade") != 0:
        raise Failure("a run after a browser restart wrote to the storage")
    run.key("Escape", "Escape", 27)
    run.wait_controls("Forget HUEWAVE.DTA")
    run.click_control("Forget HUEWAVE.DTA")
    wait_for("the picture forgotten", lambda: run.stored() is None)
    run.load(5000)
    if run.wait_stored() != export.picture(5000):
        raise Failure("after forgetting, the new picture is not seed 5000's")
    run.close()


def case_options(html, export, work):
    """#-3 raises the ramp (and the picture's colours); #-S paces at 6-7 frames a second."""
    run = Run(html, os.path.join(work, "profile"), 1234, query="#-3")
    run.load()
    stored = run.wait_stored()
    if stored != export.picture(1234, "-3"):
        raise Failure("stored picture is not huewave-export --seed 1234 --options -3's")
    turn = export.turn(stored, "-3")
    if run.wait_frame(stored, turn) and frame_shown(run.canvas(), stored, export.turn(stored)) is not None:
        raise Failure("-3 shows the plain ramp")
    run.close()

    run = Run(html, os.path.join(work, "profile"), 1234, query="#-3 -S")
    run.load()
    run.wait_frame(stored, turn)
    fps = run.frames_per_second(stored, turn, 1.0, 3)
    print("-S: %.2f frames a second" % fps)
    if not 4.5 <= fps <= 7.2:  # 6.1 at 150 ms plus a frame; a busy machine only slows it
        raise Failure("-S cycles at %.1f frames a second" % fps)
    run.close()


def case_pace(html, export, work, extra_args=()):
    """The cycling runs at the VGA's 70 frames a second, whatever the display."""
    run = Run(html, os.path.join(work, "profile"), 77, extra_args=extra_args)
    run.load()
    stored = run.wait_stored()
    turn = export.turn(stored)
    run.wait_frame(stored, turn)
    time.sleep(0.5)
    # A refresh missed on a busy machine waits for the next, as on the VGA:
    # the pace is measured where the page could run all along.
    fps = run.calm_frames_per_second(stored, turn, 0.6, 3.0)
    print("%.1f frames a second" % fps)
    if not 62 <= fps <= 72.5:
        raise Failure("cycles at %.1f frames a second, not 70" % fps)
    run.key("ArrowUp", "ArrowUp", 38)  # an extended key: both its codes are taken
    wait_for("the text screen after an arrow key", run.ended)
    run.close()


def case_unlimited(html, export, work):
    case_pace(html, export, work, ("--disable-frame-rate-limit", "--disable-gpu-vsync"))


def write_file(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def case_drop(html, export, work):
    """One picture file of 1 to 64,000 bytes dropped on the page is stored
    under the path and run with, a short one as far as it goes, and the
    picture it replaced can be downloaded and restored; a drop of anything
    else is refused with a line that says why, while the picture runs or on
    the text screen, and changes nothing."""
    dropped = export.picture(7)
    short, whole = write_file(work, "SHORT.DTA", dropped[:1000]), write_file(work, "WHOLE.DTA", dropped)
    folder = os.path.join(work, "PICS.DTA")
    os.mkdir(folder)
    refused = [([write_file(work, "EMPTY.DTA", b"")], "EMPTY.DTA has 0 bytes; a picture file has 1 to 64,000"),
               ([write_file(work, "BIG.DTA", bytes(64001))], "BIG.DTA has 64,001 bytes"),
               ([folder], "PICS.DTA is a folder, not a picture file"),
               ([short, whole], "2 files were dropped; drop one picture file")]
    run = Run(html, os.path.join(work, "profile"), 1000, query="#-M%20mine.dta")
    run.load()
    kept = run.wait_stored("mine.dta")
    for paths, line in refused:
        run.drop(paths)
        run.wait_text(line)
        if run.stored("mine.dta") != kept:
            raise Failure("a refused drop (%s) changed the stored picture" % line)
    run.key("Enter", "Enter", 13, "\r")
    run.drop([short])
    wait_for("the dropped picture stored", lambda: run.stored("mine.dta") == dropped[:1000])
    run.wait_frame(dropped[:1000] + bytes(SCREEN_BYTES - 1000), export.turn(dropped[:1000], "-M"))
    run.key("Escape", "Escape", 27)
    run.wait_controls("Download the picture the drop replaced", "Restore it")
    if run.control_bytes("Download the picture the drop replaced") != kept:
        raise Failure("the replaced picture's download is not the picture the drop replaced")
    run.click_control("Restore it")
    wait_for("the replaced picture restored", lambda: run.stored("mine.dta") == kept)
    run.close()


def enter(run):
    """Enter on the text screen, and the run it starts."""
    run.key("Enter", "Enter", 13, "\r")
    wait_for("a new run", run.running)


def case_keys(html, export, work):
    """Every key a person presses ends the run, input-method, dead and
    unidentified keys too; modifiers alone do not, nor do a held key's
    repeats; Enter on a control of the text screen does only what it says."""
    run = Run(html, os.path.join(work, "profile"), 1000)
    run.browser.call("Browser.setDownloadBehavior", behavior="allowAndName", downloadPath=work, eventsEnabled=True)
    run.load()
    stored = run.wait_stored()
    turn = export.turn(stored)
    presses = [("Process", "KeyA", 229), ("Process", "Space", 229), ("Dead", "Quote", 222),
               ("Unidentified", "", 0), ("F13", "F13", 124)]
    for key, code, key_code in presses:
        run.wait_frame(stored, turn)
        run.key(key, code, key_code)
        wait_for("the text screen after %s (%s)" % (key, code), run.ended)
        enter(run)

    # Modifiers alone, then the held Enter's repeats: the page hears them
    # all, and the picture goes on.
    run.count_events(["keydown"])
    modifiers = [("Shift", "ShiftLeft", 16, 8), ("Control", "ControlLeft", 17, 2), ("Alt", "AltLeft", 18, 1),
                 ("AltGraph", "AltRight", 225, 0), ("Meta", "MetaLeft", 91, 4), ("CapsLock", "CapsLock", 20, 0)]
    for key, code, key_code, mask in modifiers:
        run.key(key, code, key_code, modifiers=mask)
    for _ in range(5):
        run.page.call("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter", windowsVirtualKeyCode=13,
                      text="\r", autoRepeat=True)
    run.wait_seen(len(modifiers) + 5)
    before = run.canvas()
    run.frames_go_on()
    if not run.running() or run.canvas() == before:
        raise Failure("a modifier alone or a held key's repeats ended the run")

    # Tab to each control and Enter: each does its own thing alone.
    run.key("x", "KeyX", 88, "x")
    run.wait_controls("Forget HUEWAVE.DTA")
    for label in ["Download HUEWAVE.DTA", "Forget HUEWAVE.DTA"]:
        while run.page.evaluate("document.activeElement.textContent") != label:
            run.key("Tab", "Tab", 9)
        run.key("Enter", "Enter", 13, "\r")
        if label.startswith("Download"):
            run.browser.wait_event("Browser.downloadWillBegin")
            done = run.browser.wait_event("Browser.downloadProgress")
            while done["params"]["state"] == "inProgress":
                done = run.browser.wait_event("Browser.downloadProgress")
            with open(os.path.join(work, done["params"]["guid"]), "rb") as f:
                if f.read() != stored:
                    raise Failure("Enter on Download saved something else than the picture")
        else:
            run.wait_text("Forgotten")
        if run.running() or not run.ended():
            raise Failure("Enter on %s also ran huewave again" % label)
    run.close()


def case_touch(html, export, work):
    """On a touch screen a tap, or a swipe, ends the run; the text screen's
    controls work by touch, each doing only what it says, the first tap
    after a quick swipe too; full screen is a control away; Forget can be
    undone."""
    run = Run(html, os.path.join(work, "profile"), 1000)
    run.page.call("Emulation.setDeviceMetricsOverride", width=412, height=915, deviceScaleFactor=2.6, mobile=True)
    run.page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    run.load()
    stored = run.wait_stored()
    turn = export.turn(stored)
    run.wait_frame(stored, turn)
    run.count_events(["pointerup"])
    run.tap(200, 400)
    run.wait_seen(1)  # the tap has come, and gone by (the page keeps its click)
    run.wait_text("This browser keeps this picture as HUEWAVE.DTA")
    if run.running():
        raise Failure("the tap that ended the run also ran it again")

    run.tap(*run.control_centre("Run again in full screen"))
    wait_for("a run in full screen", lambda: run.running() and run.page.evaluate("!!document.fullscreenElement"))
    run.wait_frame(stored, turn)
    run.tap(100, 100, moves=[(150, 100 + 60 * i) for i in range(1, 11)], fling=True)
    wait_for("the text screen after a swipe", run.ended)
    run.wait_controls("Forget HUEWAVE.DTA")
    run.tap(*run.control_centre("Forget HUEWAVE.DTA"))  # the first tap after the swipe
    run.wait_text("Forgotten")
    if run.running() or run.stored() is not None:
        raise Failure("Forget by touch did not forget only")
    run.tap(*run.control_centre("Undo"))
    run.wait_text("This browser keeps this picture as HUEWAVE.DTA")
    if run.running() or run.stored() != stored:
        raise Failure("Undo by touch did not put the picture back only")
    run.wait_controls("Forget HUEWAVE.DTA")
    run.tap(*run.control_centre("Forget HUEWAVE.DTA"))
    run.wait_text("Forgotten")
    run.set_clock(2000)  # the next document's clock; this one's is set
    run.tap(200, 800)  # the text screen itself
    wait_for("a run after a tap on the text screen", run.running)
    run.close()


def case_address(html, export, work):
    """The command line is read within bounds: a name of 65,536 characters
    or 20,000 options are refused with a line; 4,096 bytes run."""
    run = Run(html, os.path.join(work, "profile"), 1000)
    for query, words in (("#" + "n" * 65536, 1), ("#" + "&".join(["-1"] * 20000), 20000)):
        run.url = run.url.split("#")[0] + query
        run.load()
        text = run.wait_text("huewave did not run")
        if "%s words" % format(words, ",") not in text or "at most 4,096" not in text or run.running():
            raise Failure("an over-long command line is %r" % text)
    name = "\u00e9" * 2046  # 4,092 bytes of UTF-8 and one after it; "-M" 3 more
    run.url = run.url.split("#")[0] + "#-M%20" + "%C3%A9" * 2046
    run.load()
    if run.wait_stored(name) != export.picture(1000, "-M"):
        raise Failure("a command line of 4,096 bytes did not run")
    run.close()


# Storage that fails, as each way would be seen by the page: where cookies
# are blocked, an open that errors or never answers, a write the browser
# aborts. (A full storage is the browser's own, by its quota; so is site
# data blocked in the browser's settings.) The page says why in words,
# never with an exception's name.
BLOCKED = "it keeps no data for this page (site data or cookies are blocked)"
FAILING_STORAGE = [
    ("blocked", "", BLOCKED),
    ("refused", "IDBFactory.prototype.open = function() {"
                " throw new DOMException('The user denied permission.', 'SecurityError'); };",
     BLOCKED),
    ("open-error", "IDBFactory.prototype.open = function() { var r = {}; setTimeout(function() {"
                   " r.error = new DOMException('Internal error opening backing store', 'UnknownError');"
                   " r.onerror({preventDefault: function() {}}); }); return r; };",
     "its storage for this page failed"),
    ("open-silent", "IDBFactory.prototype.open = function() { return {}; };",
     "its storage did not answer within 5 seconds"),
    ("aborted", "IDBObjectStore.prototype.put = function() { this.transaction.abort(); };",
     "storing was aborted"),
    ("full", "", "its storage for this page is full"),
]


def block_site_data(profile):
    """A profile whose browser keeps no site data (its cookie setting)."""
    os.makedirs(os.path.join(profile, "Default"))
    with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
        json.dump({"profile": {"default_content_setting_values": {"cookies": 2}}}, f)


def case_storage(html, export, work):
    """Where the picture cannot be kept, the run still paints and animates
    it, and the text screen says that it was not kept and why; Download
    still saves it."""
    picture = export.picture(1000)
    turn = export.turn(picture)
    for name, script, why in FAILING_STORAGE:
        profile = os.path.join(work, "profile-" + name)
        if name == "blocked":
            block_site_data(profile)
        run = Run(html, profile, 1000, script=script)
        if name == "full":
            run.page.call("Storage.overrideQuotaForOrigin", origin="file://", quotaSize=1000)
        run.load()
        run.wait_frame(picture, turn)
        run.key("a", "KeyA", 65, "a")
        text = run.wait_text("This browser did not keep the picture: %s." % why)
        if "Error" in text:
            raise Failure("%s: the text screen names an exception: %r" % (name, text))
        if run.control_bytes("Download HUEWAVE.DTA") != picture:
            raise Failure("%s: the download is not the picture shown" % name)
        run.close()


# Records kept under the picture's path that are no picture file, made by
# a page of the same origin before huewave's; and a database without its
# store.
BAD_RECORDS = {
    "array-buffer": "new ArrayBuffer(64000)",
    "blob": "new Blob([new Uint8Array(64000)])",
    "string": "'a picture'",
    "empty": "new Uint8Array(0)",
    "too-long": "new Uint8Array(64001)",
}

MAKE_RECORD = """new Promise(function(resolve, reject) {
  var open = indexedDB.open('huewave', 3);
  open.onupgradeneeded = function() { if (%s) open.result.createObjectStore('files'); };
  open.onsuccess = function() {
    var db = open.result;
    if (!db.objectStoreNames.contains('files')) { db.close(); return resolve(true); }
    var tx = db.transaction('files', 'readwrite'), s = tx.objectStore('files');
    s.add(%s, 'HUEWAVE.DTA');  // (put may be made to fail for the page)
    tx.oncomplete = function() { db.close(); resolve(true); };
    tx.onabort = function() { reject(tx.error); };
  };
})"""


def case_records(html, export, work):
    """A record that is no picture file (or a database without its store) is
    replaced by the next picture made; where that cannot be stored, the
    text screen offers it for forgetting."""
    blank = write_file(work, "blank.html", b"<!doctype html><title>blank</title>")
    rows = [(name, "true", record, "") for name, record in BAD_RECORDS.items()]
    rows += [("no-store", "false", "0", ""),
             ("blob, writes aborted", "true", BAD_RECORDS["blob"],
              next(script for name, script, _ in FAILING_STORAGE if name == "aborted"))]
    for second, (name, store, record, script) in enumerate(rows, 1000):
        run = Run(html, os.path.join(work, "profile-%d" % second), second, script=script)
        run.page.navigate("file://" + blank)
        run.page.evaluate(MAKE_RECORD % (store, record), await_promise=True)
        run.load()
        picture = export.picture(second)
        run.wait_frame(picture, export.turn(picture))
        run.key("a", "KeyA", 65, "a")
        if not script:
            run.wait_text("This browser keeps this picture as HUEWAVE.DTA")
            if run.stored() != picture:
                raise Failure("%s: the new picture did not replace it" % name)
        else:
            run.wait_text("is not a picture file: forget it")
            run.wait_controls("Forget HUEWAVE.DTA")
            run.click_control("Forget HUEWAVE.DTA")
            run.wait_text("Forgotten")
        run.close()


def case_reduced_motion(html, export, work):
    """Where the system asks for reduced motion, -9 asks before it runs: one
    line, and Enter (or its control) runs it. The page's first run shows
    its picture still, with a Run control (Enter, or a tap on it, moves the
    colours); a run asked for on the text screen, and -9 elsewhere, start
    at once."""
    run = Run(html, os.path.join(work, "profile"), 1000, query="#-9")
    run.page.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
    run.load()
    text = run.wait_text("-9 makes huewave flicker")
    if run.running() or run.stored() is not None or "Press Enter to run it anyway" not in text:
        raise Failure("-9 ran before the visitor said yes: %r" % text)
    run.key("Enter", "Enter", 13, "\r")
    picture = run.wait_stored()
    if picture != export.picture(1000, "-9") or not run.running():
        raise Failure("-9 did not run after Enter")
    run.key("a", "KeyA", 65, "a")
    run.wait_controls("Run again")
    run.click_control("Run again")
    run.wait_text("-9 makes huewave flicker")  # asked again, before each run
    run.click_control("Run it")
    wait_for("-9 after its control", run.running)
    run.key("a", "KeyA", 65, "a")

    run.url = run.url.split("#")[0]
    run.load(2000)
    turn = export.turn(picture)
    wait_for("the Run control over the still picture", lambda: run.page.evaluate(
        "(function(b) { return !!b && getComputedStyle(b).display !== 'none' && document.activeElement === b; })"
        "(document.getElementById('still'))"))
    run.wait_frame(picture, turn)
    still = run.canvas()
    run.page.evaluate(ANIMATION_FRAMES % 30, await_promise=True)
    # The ramp as built, before its first step: a whole turn's last frame.
    if frame_shown(still, picture, turn) != TURN - 1 or run.canvas() != still or not run.running():
        raise Failure("the first run under reduced motion is not the picture still (frame %s, then %s)" %
                      (frame_shown(still, picture, turn), frame_shown(run.canvas(), picture, turn)))
    run.key("Enter", "Enter", 13, "\r")
    run.frames_go_on()
    if not run.running():
        raise Failure("Enter on the still picture's Run ended the run")
    run.key("a", "KeyA", 65, "a")
    run.wait_controls("Run again")
    run.click_control("Run again")
    run.frames_go_on()  # asked for: at once
    if not run.running():
        raise Failure("a run asked for on the text screen did not animate")
    run.key("a", "KeyA", 65, "a")
    run.wait_controls("Run again")
    run.page.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "no-preference"}])
    run.url += "#-9"
    run.load()
    wait_for("-9 without reduced motion", run.running)
    run.close()


# Resolves after that many of the page's animation frames.
ANIMATION_FRAMES = """new Promise(function(resolve) {
  var left = %d;
  (function tick() { if (left-- <= 0) return resolve(true); requestAnimationFrame(tick); })();
})"""


# Each tab's first open of the storage waits for one message to them all,
# so both find nothing kept and paint.
GATED_OPEN = """
(function() {
  var open = IDBFactory.prototype.open, gate = new BroadcastChannel('huewave-test-gate'), opened = false;
  window.gated = false;
  IDBFactory.prototype.open = function() {
    if (opened) return open.apply(this, arguments);
    opened = true;
    var self = this, args = arguments, fake = {}, real;
    ['result', 'error', 'transaction', 'readyState'].forEach(function(name) {
      Object.defineProperty(fake, name, {get: function() { return real ? real[name] : undefined; }});
    });
    gate.onmessage = function() {
      real = open.apply(self, args);
      ['onupgradeneeded', 'onsuccess', 'onerror', 'onblocked'].forEach(function(h) {
        real[h] = function(e) { if (fake[h]) return fake[h](e); };
      });
    };
    window.gated = true;
    return fake;
  };
})();
"""


def case_two_tabs(html, export, work):
    """Two tabs opened together each paint a picture; one is kept, each says
    whether its own is, and each one's Download saves the picture it shows."""
    first = Run(html, os.path.join(work, "profile"), 1000, script=GATED_OPEN)
    second = Run(html, None, 2000, script=GATED_OPEN, browser=first.browser)
    tabs = [(first, export.picture(1000)), (second, export.picture(2000))]
    for tab, _ in tabs:
        tab.page.call("Page.navigate", url=tab.url)
    for tab, _ in tabs:
        wait_for("the tab to open the storage", lambda: tab.page.evaluate("window.gated === true"))
    first.page.evaluate("new BroadcastChannel('huewave-test-gate').postMessage('go')")
    said = []
    for tab, picture in tabs:
        tab.page.call("Page.bringToFront")  # a tab behind draws nothing
        tab.wait_frame(picture, export.turn(picture))
        tab.key("a", "KeyA", 65, "a")
        said.append(tab.wait_text("this picture"))
        if tab.control_bytes("Download HUEWAVE.DTA") != picture:
            raise Failure("a tab's Download is not the picture it shows")
    kept = [i for i, (_, picture) in enumerate(tabs) if picture == first.stored()]
    keeps = [i for i, text in enumerate(said) if "This browser keeps this picture" in text]
    others = [i for i, text in enumerate(said) if "it keeps another one as HUEWAVE.DTA" in text]
    if len(kept) != 1 or keeps != kept or len(others) != 1:
        raise Failure("the tabs say %r" % said)
    second.close()
    first.close()


def case_page(html, export, work):
    """Over http the page asks for nothing but itself (its icon is inside,
    the project's own); with JavaScript off it says what it needs."""
    folder, name = os.path.split(html)
    asked = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            asked.append(self.path)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        run = Run(html, os.path.join(work, "profile"), 1000)
        run.url = "http://127.0.0.1:%d/%s" % (server.server_address[1], name)
        run.load()
        run.wait_stored()  # the page has run
        icon = run.page.evaluate("(document.querySelector('link[rel=icon]') || {}).href")
        run.page.call("Emulation.setScriptExecutionDisabled", value=True)
        run.load()
        text = run.page.evaluate("document.body.innerText")
        run.close()
    finally:
        server.shutdown()
        server.server_close()
    if not asked or set(asked) != {"/" + name}:
        raise Failure("the page asked for %s" % asked)
    if not (icon or "").startswith("data:image/png;base64,") or not base64.b64decode(icon[22:]).startswith(b"\x89PNG"):
        raise Failure("the page's icon is %r" % icon[:40])
    if "with JavaScript" not in text:
        raise Failure("with JavaScript off the page says %r" % text)


def case_no_wasm(html, export, work):
    """Where the browser runs no WebAssembly (no-JIT, as hardened modes run),
    the page says what is missing and what to do."""
    run = Run(html, os.path.join(work, "profile"), 1000, extra_args=("--js-flags=--jitless",))
    run.load()
    if run.page.evaluate("typeof WebAssembly") != "undefined":
        raise Failure("this Chromium runs WebAssembly without its JIT: the case shows nothing")
    text = run.wait_text("WebAssembly")
    if "turned off" not in text or "another browser" not in text or run.running():
        raise Failure("without WebAssembly the page says %r" % text)
    run.close()


def case_shared_link(html, export, work):
    """Only the words after # are the command line: a shared link's query
    (fbclid=..., utm_...) is never read, nor kept as a picture's name; the
    text screen says so."""
    run = Run(html, os.path.join(work, "profile"), 1000, query="?fbclid=IwAR0abc")
    run.load()
    if run.wait_stored() != export.picture(1000):
        raise Failure("with ?fbclid=... the picture is not the plain run's")
    run.key("a", "KeyA", 65, "a")
    text = run.wait_text("This browser keeps this picture as HUEWAVE.DTA")
    if "fbclid" in text or "what comes after ? is not read" not in text:
        raise Failure("with ?fbclid=... the text screen says %r" % text)
    run.url = run.url.split("?")[0] + "?utm_source=news&utm_medium=social#-3%20mine.dta"
    run.load(2000)
    if run.wait_stored("mine.dta") != export.picture(2000, "-3"):
        raise Failure("?utm_...#-3 mine.dta did not run -3 mine.dta")
    if run.stored("utm_source=news") is not None or run.stored("fbclid=IwAR0abc") is not None:
        raise Failure("a query's words were kept as a picture's name")
    run.close()


def case_session(html, export, work):
    """Where the browser keeps the page's data for good the text screen says
    the picture is kept; where it may keep it for the session only (a
    private window), it says so."""
    run = Run(html, os.path.join(work, "profile"), 1000)
    run.browser.call("Browser.setPermission", permission={"name": "persistent-storage"}, setting="granted",
                     origin="file://")
    run.load()
    run.wait_stored()
    run.key("a", "KeyA", 65, "a")
    text = run.wait_text("This browser keeps this picture as HUEWAVE.DTA: the next run shows it again.")
    if "session" in text:
        raise Failure("with lasting storage the text screen says %r" % text)
    context = run.browser.call("Target.createBrowserContext")["browserContextId"]
    target = run.browser.call("Target.createTarget", url="about:blank", browserContextId=context)["targetId"]
    session = run.browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    private = Run(html, None, 2000, browser=run.browser, page=Page(run.browser, session))
    private.load()
    if private.wait_stored() != export.picture(2000):
        raise Failure("the private window did not paint its own picture")
    private.key("a", "KeyA", 65, "a")
    private.wait_text("kept for this session only")
    run.browser.call("Target.disposeBrowserContext", browserContextId=context)
    run.close()


# Before the page: the object URLs it has made and not let go.
LIVE_URLS = """(function() {
  var make = URL.createObjectURL, revoke = URL.revokeObjectURL;
  window.liveUrls = new Set();
  URL.createObjectURL = function(b) { var u = make.call(URL, b); liveUrls.add(u); return u; };
  URL.revokeObjectURL = function(u) { liveUrls.delete(u); return revoke.call(URL, u); };
})();"""


def wait_download(run, work):
    """The bytes of the download that has begun."""
    run.browser.wait_event("Browser.downloadWillBegin")
    done = run.browser.wait_event("Browser.downloadProgress")
    while done["params"]["state"] == "inProgress":
        done = run.browser.wait_event("Browser.downloadProgress")
    if done["params"]["state"] != "completed":
        raise Failure("the download %s" % done["params"]["state"])
    with open(os.path.join(work, done["params"]["guid"]), "rb") as f:
        return f.read()


def case_downloads(html, export, work):
    """Download's object URLs are let go: those of a text screen when it
    goes, the one a download used once it has begun (the link then works
    again)."""
    run = Run(html, os.path.join(work, "profile"), 1000, script=LIVE_URLS)
    run.browser.call("Browser.setDownloadBehavior", behavior="allowAndName", downloadPath=work, eventsEnabled=True)
    run.load()
    stored = run.wait_stored()
    for _ in range(20):
        run.key("a", "KeyA", 65, "a")
        run.wait_controls("Download HUEWAVE.DTA")
        enter(run)
    run.key("a", "KeyA", 65, "a")
    run.wait_controls("Download HUEWAVE.DTA")
    live = run.page.evaluate("liveUrls.size")
    if live > 1:
        raise Failure("after 21 runs the page holds %d object URLs" % live)
    href = "Array.from(document.links).find(function(a) { return a.download; }).href"
    for _ in range(2):
        used = run.page.evaluate(href)
        run.click_control("Download HUEWAVE.DTA")
        if wait_download(run, work) != stored:
            raise Failure("Download saved something else than the picture")
        wait_for("the download's URL let go", lambda: not run.page.evaluate("liveUrls.has(%r)" % used))
        if run.page.evaluate("liveUrls.size") != 1 or run.page.evaluate(href) == used:
            raise Failure("the link has no new URL after its download")
    run.close()


def case_screen_reader(html, export, work):
    """While it runs, the picture is a named image that says how it ends;
    the text screen is a live region whose first control takes the focus,
    with a 2 px ring."""
    run = Run(html, os.path.join(work, "profile"), 1000)
    run.load()
    stored = run.wait_stored()
    run.wait_frame(stored, export.turn(stored))
    nodes = [n for n in run.page.call("Accessibility.getFullAXTree")["nodes"] if not n.get("ignored")]
    seen = [(n["role"].get("value"), (n.get("name") or {}).get("value", "")) for n in nodes]
    images = [name for role, name in seen if role in ("image", "img")]
    if len(images) != 1 or "plasma" not in images[0] or "Any key" not in images[0] or "tap" not in images[0]:
        raise Failure("while running, the accessibility tree is %r" % seen)
    run.key("a", "KeyA", 65, "a")
    run.wait_controls("Run again")
    got = run.page.evaluate("""(function() {
      var at = document.activeElement, style = getComputedStyle(at);
      return [document.getElementById('after').getAttribute('aria-live'), at.textContent,
              style.outlineStyle, style.outlineWidth];
    })()""")
    if got[0] not in ("polite", "assertive") or got[1] != "Run again" or got[2] == "none" or got[3] != "2px":
        raise Failure("the text screen's live region, focus and ring are %r" % got)
    run.close()


def case_phone(html, export, work):
    """On a phone every control is at least 44 by 44 CSS pixels, the still
    picture's Run (under reduced motion) and the text screen's, with room
    between them; a tap on Run moves the colours; a long picture name
    wraps."""
    name = "a-picture-with-a-name-far-longer-than-the-screen-is-wide-" * 3 + "end.dta"
    run = Run(html, os.path.join(work, "profile"), 1000, query="#-M%20" + name)
    run.page.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=3, mobile=True)
    run.page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    run.page.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
    run.load()
    run.wait_stored(name)
    still = wait_for("the still picture's Run", lambda: run.page.evaluate("""(function(b) {
      var r = b && getComputedStyle(b).display !== 'none' && b.getBoundingClientRect();
      return r && [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];
    })(document.getElementById('still'))"""))
    if still[2] < 44 or still[3] < 44:
        raise Failure("the still picture's Run is %.0f x %.0f" % (still[2], still[3]))
    run.tap(still[0], still[1])
    run.frames_go_on()
    if not run.running():
        raise Failure("a tap on the still picture's Run ended the run")
    run.tap(200, 400)
    run.wait_controls("Forget " + name)
    got = run.page.evaluate("""(function() {
      return [innerWidth, document.documentElement.scrollWidth,
              Array.from(document.querySelectorAll('#after a, #after button')).map(function(c) {
                var r = c.getBoundingClientRect();
                return [c.textContent.slice(0, 24), r.left, r.top, r.right, r.bottom];
              })];
    })()""")
    width, scroll_width, rects = got
    room = 8
    for label, left, top, right, bottom in rects:
        if right - left < 44 or bottom - top < 44 or left < 0 or right > width:
            raise Failure("%r is %.0f x %.0f at %.0f..%.0f of %d" % (label, right - left, bottom - top, left, right,
                                                                    width))
    for i, a in enumerate(rects):
        for b in rects[i + 1:]:
            apart = max(b[1] - a[3], a[1] - b[3], b[2] - a[4], a[2] - b[4])
            if apart < room:
                raise Failure("%r and %r are %.0f px apart" % (a[0], b[0], apart))
    if scroll_width > width:
        raise Failure("the text screen is %d px wide on a %d px screen" % (scroll_width, width))
    run.close()


# Before the page: the screen wake locks it has been given.
WAKE_LOCKS = """(function() {
  window.locks = [];
  var ask = WakeLock.prototype.request;
  WakeLock.prototype.request = function() {
    var p = ask.apply(this, arguments);
    p.then(function(l) { locks.push(l); }, function() {});
    return p;
  };
})();"""
LOCKS_HELD = "[locks.length, locks.filter(function(l) { return !l.released; }).length]"


def case_wake_lock(html, export, work):
    """A run keeps the screen awake, and lets it sleep when it ends; hidden
    and shown again, it asks again."""
    run = Run(html, os.path.join(work, "profile"), 1000, script=WAKE_LOCKS)
    run.load()
    stored = run.wait_stored()
    run.wait_frame(stored, export.turn(stored))
    wait_for("a wake lock during the run", lambda: run.page.evaluate(LOCKS_HELD) == [1, 1])
    other = run.browser.new_page()
    other.call("Page.bringToFront")
    wait_for("the page hidden, its lock let go", lambda: run.page.evaluate(
        "document.hidden && %s[1] === 0" % LOCKS_HELD))
    run.page.call("Page.bringToFront")
    wait_for("a new wake lock once shown again", lambda: run.page.evaluate(LOCKS_HELD) == [2, 1])
    run.key("a", "KeyA", 65, "a")
    wait_for("the text screen", run.ended)
    wait_for("the wake lock let go at the end of the run", lambda: run.page.evaluate(LOCKS_HELD) == [2, 0])
    run.close()


# Before the page: what it draws while hidden.
DRAWN_HIDDEN = """(function() {
  window.drawnHidden = 0;
  var put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function() {
    if (document.hidden) drawnHidden++;
    return put.apply(this, arguments);
  };
})();"""


def case_hidden(html, export, work):
    """Hidden, the page draws nothing, and its colours go on at their pace
    (-S: a frame every 11 refreshes): shown again, they are where time has
    taken them."""
    run = Run(html, os.path.join(work, "profile"), 1000, query="#-S", script=DRAWN_HIDDEN)
    run.load()
    stored = run.wait_stored()
    turn = export.turn(stored)
    run.wait_frame(stored, turn)
    pace = 70.0 / 11
    run.page.evaluate(PROBE)

    def sample():
        shot = run.page.evaluate_bytes(SAMPLE)
        k = frame_shown(shot[16:], stored, turn)
        if k is None:
            raise Failure("canvas is not the picture in one frame's colours")
        return k, struct.unpack("<dd", shot[:16])[0] / 1000.0

    k0, t0 = sample()
    other = run.browser.new_page()
    other.call("Page.bringToFront")
    wait_for("the page hidden", lambda: run.page.evaluate("document.hidden"))
    time.sleep(6)
    run.page.call("Page.bringToFront")
    wait_for("the page shown", lambda: run.page.evaluate("!document.hidden"))
    run.page.evaluate(ANIMATION_FRAMES % 10, await_promise=True)
    time.sleep(0.5)
    k1, t1 = sample()
    frames, expected = (k1 - k0) % TURN, pace * (t1 - t0)
    print("%d frames over %.1f s with 6 s hidden; %.0f at -S's pace" % (frames, t1 - t0, expected))
    if not 0.8 * expected <= frames <= expected + 2:
        raise Failure("over %.1f s, 6 of them hidden, the colours moved %d frames, not %.0f" %
                      (t1 - t0, frames, expected))
    if run.page.evaluate("drawnHidden") != 0:
        raise Failure("the page drew %d times while hidden" % run.page.evaluate("drawnHidden"))
    run.close()


# ---- Firefox ESR, where it behaves otherwise ------------------------------------

class Firefox:
    """Headless Firefox ESR on a profile of its own with these preferences,
    driven over Marionette (length-prefixed JSON on the port it writes to
    the profile)."""

    def __init__(self, work, prefs):
        binary = shutil.which("firefox-esr") or shutil.which("firefox")
        if not binary:
            raise Skip("firefox-esr is not installed")
        self.profile = tempfile.mkdtemp(dir=work)
        prefs = dict(prefs, **{"marionette.port": 0, "browser.shell.checkDefaultBrowser": False,
                               "datareporting.policy.dataSubmissionEnabled": False,
                               "browser.startup.homepage_override.mstone": "ignore",
                               "app.update.disabledForTesting": True})
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.profile, "LANG": "C.UTF-8",
               "DBUS_SESSION_BUS_ADDRESS": "disabled:", "MOZ_CRASHREPORTER_DISABLE": "1"}
        self.process = subprocess.Popen([binary, "--headless", "--marionette", "--no-remote", "--profile",
                                         self.profile, "about:blank"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.socket = None
        try:
            port_file = os.path.join(self.profile, "MarionetteActivePort")
            port = wait_for("Firefox's Marionette port", lambda: os.path.exists(port_file) and
                            open(port_file).read().strip())
            self.socket = socket.create_connection(("127.0.0.1", int(port)), timeout=TIMEOUT)
            self.buffer, self.next_id = b"", 0
            self._receive()  # its greeting
            self.call("WebDriver:NewSession", capabilities={})
        except BaseException:
            self.close()
            raise

    def _receive(self):
        while b":" not in self.buffer:
            self.buffer += self._read()
        size, rest = self.buffer.split(b":", 1)
        while len(rest) < int(size):
            rest += self._read()
        self.buffer = rest[int(size):]
        return json.loads(rest[:int(size)])

    def _read(self):
        chunk = self.socket.recv(1 << 16)
        if not chunk:
            raise BrowserError("firefox closed its connection")
        return chunk

    def call(self, command, **params):
        self.next_id += 1
        data = json.dumps([0, self.next_id, command, params]).encode()
        self.socket.sendall(b"%d:%s" % (len(data), data))
        while True:
            reply = self._receive()
            if reply[1] == self.next_id:
                if reply[2]:
                    raise BrowserError("%s: %s" % (command, reply[2].get("message", reply[2])))
                return reply[3]

    def evaluate(self, expression):
        return self.call("WebDriver:ExecuteScript", script="return " + expression, args=[])["value"]

    def text(self):
        return self.evaluate("document.getElementById('after').innerText")

    def press(self, key):
        self.call("WebDriver:PerformActions", actions=[{"type": "key", "id": "keys", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}])

    def close(self):
        if self.socket:
            self.socket.close()
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def case_firefox(html, export, work):
    """In Firefox ESR: with WebAssembly off the page says so in words; in a
    private window the picture is said to be kept for this session only;
    with site data blocked (Firefox throws where Chromium fails later) the
    line is the page's own."""
    url = "file://" + html
    rows = [({"javascript.options.wasm": False}, "WebAssembly, which this browser has turned off"),
            ({"browser.privatebrowsing.autostart": True}, "kept for this session only"),
            ({"network.cookie.cookieBehavior": 2}, "This browser did not keep the picture: %s." % BLOCKED)]
    for prefs, line in rows:
        browser = Firefox(work, prefs)
        try:
            browser.call("WebDriver:Navigate", url=url)
            if "WebAssembly" not in line:
                wait_for("the page to run", lambda: browser.evaluate("document.body.classList.contains('running')"))
                browser.press("a")
            text = wait_for("the text screen to say %r" % line, lambda: line in browser.text() and browser.text())
            if "Error" in text:
                raise Failure("Firefox %s: the text screen names an exception: %r" % (prefs, text))
        finally:
            browser.close()


CASES = {"picture": case_picture, "options": case_options, "pace": case_pace,
         "unlimited-frame-rate": case_unlimited, "drop": case_drop, "keys": case_keys, "touch": case_touch,
         "address": case_address, "storage": case_storage, "records": case_records,
         "reduced-motion": case_reduced_motion, "two-tabs": case_two_tabs, "page": case_page,
         "no-wasm": case_no_wasm, "shared-link": case_shared_link, "session": case_session,
         "downloads": case_downloads, "screen-reader": case_screen_reader, "phone": case_phone,
         "wake-lock": case_wake_lock, "hidden": case_hidden, "firefox": case_firefox}


def main():
    use_own_environment()
    html, export, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if not find_chromium():
        print("skipped: chromium is not installed")
        return SKIP
    if not os.path.exists(html):
        print("skipped: %s not built (emscripten is not installed)" % html)
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        try:
            CASES[case](html, Exporter(export, work), work)
        except Skip as e:
            print("skipped: %s" % e)
            return SKIP
        except (Failure, BrowserError) as e:
            print("FAIL: %s" % e)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
