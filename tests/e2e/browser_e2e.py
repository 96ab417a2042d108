#!/usr/bin/env python3
"""huewave.html in headless Chromium, end to end.

    browser_e2e.py HUEWAVE_HTML HUEWAVE_EXPORT CASE

Every case starts Chromium on a fresh profile, with the page's clock fixed
before the page loads (so the seed is known), opens the page from disk and
checks what it stores and shows against huewave-export. Exit status 77
(skipped) when Chromium or the page (Emscripten) is missing.
"""

import os
import struct
import subprocess
import sys
import tempfile
import time

from chromium import BrowserError, Chromium, find_chromium
from waiting import Failure, wait_for

SKIP = 77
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
        """The palettes of one full turn of the ring, as the exporter's GIF has them."""
        dta, gif = os.path.join(self.work, "turn.dta"), os.path.join(self.work, "turn.gif")
        with open(dta, "wb") as f:
            f.write(picture)
        self._run("--picture", dta, "--options", options, "--gif", gif)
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

    def __init__(self, html, profile, second, query="", extra_args=()):
        self.url = "file://" + os.path.abspath(html) + query
        self.browser = Chromium(profile, extra_args)
        self.page = self.browser.open_page()
        self.prelude = None
        self.set_clock(second)

    def set_clock(self, second):
        if self.prelude:
            self.page.call("Page.removeScriptToEvaluateOnNewDocument", identifier=self.prelude)
        self.prelude = self.page.call("Page.addScriptToEvaluateOnNewDocument", source=PRELUDE % second)["identifier"]

    def load(self, second=None):
        if second is not None:
            self.set_clock(second)
        started = time.monotonic()
        self.page.navigate(self.url)
        return started

    def running(self):
        return self.page.evaluate("document.body.className") == "running"

    def ended(self):
        return self.page.evaluate("document.getElementById('after').textContent.length > 0")

    def stored(self, path="HUEWAVE.DTA"):
        return self.page.evaluate_bytes(STORED % path)

    def canvas(self):
        return self.page.evaluate_bytes(CANVAS)

    def wait_links(self):
        """The text screen's links, which follow its text once the stored
        picture has been read back."""
        wait_for("the text screen's links", lambda: self.page.evaluate("document.links.length") >= 2)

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
    run.wait_links()
    text = run.page.evaluate("document.getElementById('after').innerText")
    links = run.page.evaluate("Array.from(document.links).map(function(a) { return a.download + '|' + a.textContent; })")
    if "Enter" not in text or links != ["HUEWAVE.DTA|Download HUEWAVE.DTA", "|Forget HUEWAVE.DTA"]:
        raise Failure("text screen is %r with links %r" % (text, links))
    downloaded = run.page.evaluate_bytes(
        "fetch(document.links[0].href).then(function(r) { return r.arrayBuffer(); })"
        ".then(function(b) { return new Uint8Array(b); })")
    if downloaded != stored:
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
    wait_for("the text screen", run.ended)
    run.wait_links()
    run.page.evaluate("document.links[1].click()")
    wait_for("the picture forgotten", lambda: run.stored() is None)
    run.load(5000)
    if run.wait_stored() != export.picture(5000):
        raise Failure("after forgetting, the new picture is not seed 5000's")
    run.close()


def case_options(html, export, work):
    """?-3 raises the ramp (and the picture's colours); #-S paces at 6-7 frames a second."""
    run = Run(html, os.path.join(work, "profile"), 1234, query="?-3")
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


def case_drop(html, export, work):
    """A picture file dropped on the page is stored under the path and shown."""
    dropped = export.picture(7)
    path = os.path.join(work, "DROPPED.DTA")
    with open(path, "wb") as f:
        f.write(dropped)
    run = Run(html, os.path.join(work, "profile"), 1000, query="#-M%20mine.dta")
    run.load()
    run.wait_stored("mine.dta")
    for kind in ("dragEnter", "dragOver", "drop"):
        run.page.call("Input.dispatchDragEvent", type=kind, x=100, y=100,
                      data={"items": [], "files": [path], "dragOperationsMask": 1})
    # Storing the drop reloads the page, which may happen mid-question.
    def stored_across_reload():
        try:
            return run.stored("mine.dta") == dropped
        except BrowserError as e:
            if "navigated or closed" in str(e):
                return False
            raise
    wait_for("the dropped picture stored", stored_across_reload)
    run.page.wait_event("Page.loadEventFired")
    run.wait_frame(dropped, export.turn(dropped))
    run.close()


CASES = {"picture": case_picture, "options": case_options, "pace": case_pace,
         "unlimited-frame-rate": case_unlimited, "drop": case_drop}


def main():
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
        except (Failure, BrowserError) as e:
            print("FAIL: %s" % e)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
