"""A page loaded in headless chromium and what went wrong with it: console
errors, uncaught exceptions, requests that failed or left the page, and
images that did not decode. The browser is driven over the DevTools
protocol on a pipe (fds 3 and 4 of the browser), with the standard library
only."""

import fcntl
import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import tempfile
import time

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DEADLINE_S = 90
IMAGES = ("JSON.stringify(Array.from(document.images).map("
          "i => [i.alt, i.complete, i.naturalWidth]))")


def _high(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="vorpex-report-chromium-")
        # The browser's ends are moved above fd 4 first: dup2 onto the same
        # number would keep their close-on-exec flag.
        to_browser_r, self.to_browser = (_high(fd) for fd in os.pipe())
        self.from_browser, from_browser_w = (_high(fd) for fd in os.pipe())
        command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + self.profile,
                   "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root

        def pipe_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(command, preexec_fn=pipe_fds, close_fds=False,
                                        start_new_session=True, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b""
        self.events = []
        self.deadline = time.monotonic() + DEADLINE_S

    def close(self):
        try:
            self.send("Browser.close")
        except (OSError, TimeoutError):
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, True)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def _message(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("chromium did not answer within %d s" % DEADLINE_S)
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise TimeoutError("chromium closed its pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            message = self._message()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method):
        for i, message in enumerate(self.events):
            if message.get("method") == method:
                return self.events.pop(i)
        while True:
            message = self._message()
            if message.get("method") == method:
                return message
            self.events.append(message)


def check_page(path, settle_s=1.0):
    """[problem] of the page at path: empty when it loads cleanly."""
    url = pathlib.Path(os.path.abspath(path)).as_uri()
    browser = Browser()
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target,
                                                         "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.call(domain + ".enable", session=session)
        browser.call("Page.navigate", {"url": url}, session=session)
        browser.wait_for("Page.loadEventFired")
        time.sleep(settle_s)  # late console messages and image decodes
        images = json.loads(browser.call("Runtime.evaluate", {"expression": IMAGES,
                                                              "returnByValue": True},
                                         session=session)["result"]["value"])
        events = browser.events
    finally:
        browser.close()
    problems = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            problems.append("console error: %s" % [a.get("value") for a in params["args"]])
        elif method == "Runtime.exceptionThrown":
            problems.append("exception: %s" % params["exceptionDetails"].get("text"))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            problems.append("console error: %s" % params["entry"]["text"])
        elif method == "Network.loadingFailed":
            problems.append("failed request: %s" % params.get("errorText"))
        elif method == "Network.requestWillBeSent":
            requested = params["request"]["url"]
            if requested != url and not requested.startswith("data:"):
                problems.append("request beyond the page: %s" % requested)
    for alt, complete, width in images:
        if not complete or width <= 0:
            problems.append("image %s did not decode" % alt)
    return problems, len(images)
