"""Headless Chromium driven through the DevTools protocol over a pipe.

    with Chromium(profile_dir) as browser:
        page = browser.open_page()
        page.call("Page.navigate", url="file:///...")
        page.evaluate("document.title")

Chromium reads commands on its fd 3 and writes replies on fd 4, each a JSON
object ended by a NUL byte (--remote-debugging-pipe). Only Python's
standard library is used.
"""

import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

from program_env import program_env

TIMEOUT = 30.0


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Chromium:
    def __init__(self, profile, extra_args=(), size=(1024, 768)):
        binary = find_chromium()
        if not binary:
            raise BrowserError("no chromium")
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()
        # The child's fds 3 and 4 (inheritable, as dup2 makes them); the
        # copies keep the pipes clear of 3 and 4 until then.
        child_in, child_out = os.dup(to_child_r), os.dup(from_child_w)

        def place_pipes():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [binary, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage", "--remote-debugging-pipe",
                "--user-data-dir=" + profile, "--window-size=%d,%d" % size]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        args += list(extra_args) + ["about:blank"]
        # Its temporary files (.org.chromium.Chromium.*, shared memory in
        # place of /dev/shm) go into a folder of its own, removed at close.
        self._temporary = tempfile.mkdtemp(prefix="huewave-chromium-")
        self.process = subprocess.Popen(args, preexec_fn=place_pipes, close_fds=False,
                                        env=program_env(TMPDIR=self._temporary),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        for fd in (to_child_r, from_child_w, child_in, child_out):
            os.close(fd)
        self._buffer = b""
        self._next_id = 0
        self.events = []

    # ---- the protocol ----------------------------------------------------

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_child, data):]

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_child], [], [], left)[0]:
                raise BrowserError("chromium did not answer in time")
            chunk = os.read(self._from_child, 1 << 20)
            if not chunk:
                raise BrowserError("chromium closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, timeout=TIMEOUT, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self._send(message)
        deadline = time.monotonic() + timeout
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method, session=None, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method and (session is None or event.get("sessionId") == session):
                    return self.events.pop(i)
            reply = self._receive(deadline)
            if "method" in reply:
                self.events.append(reply)

    def open_page(self):
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        return Page(self, session)

    def new_page(self):
        """Another tab, on about:blank."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        return Page(self, session)

    # ---- the process -----------------------------------------------------

    def close(self):
        if self.process.poll() is None:
            try:
                self._send({"id": 0, "method": "Browser.close", "params": {}})
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        os.close(self._to_child)
        os.close(self._from_child)
        shutil.rmtree(self._temporary, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Page:
    """One tab, through its flat session."""

    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, **params):
        return self.browser.call(method, session=self.session, **params)

    def wait_event(self, method, timeout=TIMEOUT):
        return self.browser.wait_event(method, session=self.session, timeout=timeout)

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise BrowserError("page script failed: %s" % json.dumps(result["exceptionDetails"])[:400])
        return result["result"].get("value")

    def evaluate_bytes(self, expression):
        """An expression whose value is a Uint8Array (or a promise of one), as bytes."""
        text = self.evaluate("Promise.resolve(%s).then(function(a) { if (!a) return null;"
                             " var s = ''; for (var i = 0; i < a.length; i += 8192)"
                             " s += String.fromCharCode.apply(null, a.subarray(i, i + 8192));"
                             " return btoa(s); })" % expression, await_promise=True)
        return None if text is None else base64.b64decode(text)

    def navigate(self, url):
        self.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")

    def key(self, key, code, key_code, text=None, modifiers=0):
        """One press and release, as the keyboard would send it."""
        press = dict(type="keyDown" if text else "rawKeyDown", key=key, code=code,
                     windowsVirtualKeyCode=key_code, modifiers=modifiers)
        if text:
            press["text"] = text
        self.call("Input.dispatchKeyEvent", **press)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=key_code, modifiers=modifiers)
