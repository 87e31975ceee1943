#!/usr/bin/python3
"""The viewer in a web page, in a real headless Chromium driven by Selenium:
the printed address opened, the plot found in screenshots, Play and Quit
clicked at their labels' places, the last frame checked pixel for pixel;
reloads, a second page, resizes, a page through a tunnel and one left idle,
the server's refusals (raw sockets), idle connections and descriptors run
out, listening beyond loopback, and the ends; with -i the keys without text,
the wheel and a right drag, with --compare the PSNR curve. Every wait is on a condition
with a bound.

Environment: YUV_VIEWER, YUV_MAKE_CLIP. Usage: web_test.py [unittest args]
"""

import math
import os
import re
import resource
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "support"))
import harness  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER")
MAKE_CLIP = os.environ.get("YUV_MAKE_CLIP")
SANITIZED = os.environ.get("TERMINAL_TEST_SANITIZED") == "1"
TIMEOUT = 60.0
BAR = 48
STRIP = 20
CURVE = 80  # the PSNR curve's area under the strip with --compare
# Every address printed: the first after "Open ", the others after "  or ".
ADDRESS = re.compile(
    r"^(?:Open|  or) (http://(\[[0-9a-f:.]+\]|[^/:\s]+):(\d+)/\?token=([0-9a-f]{32}))$", re.M)
# The line that ends what the viewer prints at start: where the address is kept.
FILE_LINE = re.compile(r"^The address is also in (/\S+), readable by you alone$", re.M)
LOOPBACK = re.compile(r"^(127\.[0-9.]+|\[::1\]|\[::ffff:127\.[0-9.]+\])$")


def letterbox(W, H, pw, ph):
    """(x, y, scale) of the plot in a W x H canvas, as core/plot_geometry's."""
    s = min(W / pw, H / ph)
    if s >= 1:
        s = int(s)
    return max(0, (W - int(pw * s)) // 2), max(0, (H - int(ph * s)) // 2), s


def plot_point(vp, plot_height, px, py):
    x, y, s = vp
    return math.floor((px + 0.5 - x) / s), math.floor(plot_height - (py + 0.5 - y) / s)


def luma(path, height, width, index):
    with open(path, "rb") as f:
        f.seek(index * (height * width * 3 // 2))
        return np.frombuffer(f.read(height * width), dtype=np.uint8).reshape(height, width)


class Viewer(harness.Child):
    """yuv-viewer on the web page driver, its runtime folder a scratch one;
    once it listens, `url` (the first loopback address printed), `host` and
    `port` (where to connect), `authority` (their Host header), `token`,
    `addresses` (every URL printed) and `file` (where the address is kept)."""

    def __init__(self, test, clip, height, width, env=None, options=(), below=STRIP,
                 preexec_fn=None):
        full = dict(os.environ, YUV_VIEWER_TERMINAL="browser",
                    XDG_RUNTIME_DIR=harness.scratch_dir(test, "web-test-run-"))
        full.update(env or {})
        super().__init__([VIEWER] + list(options) + [clip, str(height), str(width)], env=full,
                         preexec_fn=preexec_fn)
        test.addCleanup(self.kill)
        self.height, self.width = height, width
        self.plot = (width, height + below)
        self.strip = below - STRIP  # the button strip's bottom, in plot units
        err = self.stderr.wait_for(FILE_LINE.search, "the address on stderr", TIMEOUT)
        self.file = FILE_LINE.search(err).group(1)
        self.addresses = [m.group(1) for m in ADDRESS.finditer(err)]
        loopback = [m for m in ADDRESS.finditer(err) if LOOPBACK.match(m.group(2))]
        test.assertTrue(loopback, err)
        match = loopback[0]
        self.url, self.host, self.port, self.token = match.group(1), match.group(2).strip(
            "[]"), int(match.group(3)), match.group(4)
        self.authority = "%s:%d" % (match.group(2), self.port)  # as a Host header has it

    def request(self, head, timeout=TIMEOUT):
        """The raw answer to a request sent over a plain socket, up to the
        server's end of it (or a WebSocket's 101); what came before a reset."""
        head = head if isinstance(head, bytes) else head.encode()
        data = b""
        with socket.create_connection((self.host, self.port), timeout=timeout) as s:
            try:
                s.sendall(head)
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        return data
                    data += chunk
                    if data.startswith(b"HTTP/1.1 101"):
                        return data
            except ConnectionResetError:
                return data

    def descriptors(self, kind=""):
        """How many descriptors the viewer has open whose target starts with kind."""
        fds = "/proc/%d/fd" % self.process.pid
        count = 0
        for fd in os.listdir(fds):
            try:
                count += os.readlink(os.path.join(fds, fd)).startswith(kind)
            except FileNotFoundError:
                pass
        return count

    def cpu_seconds(self):
        """The viewer's user and system time so far, every thread's."""
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Tunnel:
    """A local port forwarded to another, as `ssh -L` does: each connection
    to `port` is carried to 127.0.0.1:target both ways."""

    def __init__(self, test, target):
        self.target = target
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.sockets = [self.server]
        test.addCleanup(self.close)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                near, _ = self.server.accept()
                far = socket.create_connection(("127.0.0.1", self.target), timeout=TIMEOUT)
            except OSError:
                return
            far.settimeout(None)
            self.sockets += [near, far]
            for a, b in ((near, far), (far, near)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                sink.sendall(chunk)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


class Browser:
    """A fresh headless Chromium at a page of width x height CSS pixels."""

    def __init__(self, test, width=800, height=600):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        profile = harness.scratch_dir(test, "web-test-profile-")
        for arg in ["--headless", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--user-data-dir=" + profile,
                    "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
                    "--force-color-profile=srgb", "--hide-scrollbars"]:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        test.addCleanup(self.driver.quit)
        self.driver.set_page_load_timeout(TIMEOUT)

    def js(self, script):
        return self.driver.execute_script(script)

    def state(self):
        return self.js("return document.body.dataset.state")

    def wait_state(self, state):
        harness.wait_until(lambda: self.state() == state, "the page's state " + state, TIMEOUT)

    def frames(self):
        return self.js("return window.viewer.frames")

    def canvas(self):
        return tuple(self.js("const c = document.getElementById('plot'); "
                             "return [c.width, c.height]"))

    def screenshot(self):
        """The page's pixels, rows x columns x RGB."""
        png = self.driver.get_screenshot_as_png()
        ppm = subprocess.run(["convert", "png:-", "ppm:-"], input=png, stdout=subprocess.PIPE,
                             check=True, timeout=TIMEOUT).stdout
        width, height, rgb = harness.parse_ppm(ppm)
        return np.frombuffer(rgb, dtype=np.uint8).reshape(height, width, 3)

    def press(self, x, y, button="left"):
        for kind in ("mousePressed", "mouseReleased"):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                "type": kind, "x": x, "y": y, "button": button, "clickCount": 1})

    def mouse(self, kind, x, y, button="right"):
        """One mouse event at (x, y): "mousePressed", "mouseMoved" (with the
        button held) or "mouseReleased"."""
        held = {"none": 0, "left": 1, "right": 2, "middle": 4}[button]
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": button, "clickCount": 1,
            "buttons": 0 if kind == "mouseReleased" else held})

    def key(self, name):
        """A key pressed and released as the keyboard sends it (Keys.RIGHT, "q")."""
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(name).perform()

    def wheel(self, x, y, delta_y):
        """One turn of the wheel at (x, y); delta_y < 0 is away from the user."""
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": delta_y})

    def labels(self):
        return self.js("return window.viewer.labels")


class WebPageTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER or not MAKE_CLIP:
            self.skipTest("YUV_VIEWER and YUV_MAKE_CLIP are not set")
        self.dir = harness.scratch_dir(self, "web-test-")

    def clip(self, height, width, frames):
        path = os.path.join(self.dir, "clip-%dx%d-%d.yuv" % (width, height, frames))
        subprocess.run([MAKE_CLIP, path, str(height), str(width), str(frames)], check=True,
                       timeout=TIMEOUT)
        return path

    def open_page(self, viewer, width=800, height=600):
        browser = Browser(self, width, height)
        browser.driver.get(viewer.url)
        harness.wait_until(lambda: browser.frames() >= 1, "the first frame drawn", TIMEOUT)
        return browser

    def viewport(self, browser, viewer):
        W, H = browser.canvas()
        return letterbox(W, H, *viewer.plot)

    def click_label(self, browser, viewer, x, y):
        """Presses at the device pixel under plot point (x, y); returns the event text."""
        vp = self.viewport(browser, viewer)
        px = int(vp[0] + x * vp[2] + vp[2] / 2)
        py = int(vp[1] + (viewer.plot[1] - y) * vp[2] - vp[2] / 2)
        browser.press(px, py)
        return "1:{%d, %d}:1" % plot_point(vp, viewer.plot[1], px, py)

    def picture(self, browser, viewer):
        """The picture's area of a screenshot, one value a plot unit (gray)."""
        x, y, s = self.viewport(browser, viewer)
        shot = browser.screenshot()
        area = shot[y:y + viewer.height * s, x:x + viewer.width * s]
        return area, s

    def assert_shows(self, browser, viewer, expected):
        area, s = self.picture(browser, viewer)
        want = np.repeat(np.repeat(expected, s, axis=0), s, axis=1)
        for c in range(3):
            np.testing.assert_array_equal(area[:, :, c], want)

    def key_point(self, browser, viewer):
        """The plot point a key names before the pointer has moved: the
        nearest to the canvas's top-left pixel."""
        x, y = plot_point(self.viewport(browser, viewer), viewer.plot[1], 0, 0)
        return min(max(x, 0), viewer.plot[0] - 1), min(max(y, 0), viewer.plot[1] - 1)

    def shows(self, browser, viewer, expected):
        area, s = self.picture(browser, viewer)
        want = np.repeat(np.repeat(expected, s, axis=0), s, axis=1)
        return all(np.array_equal(area[:, :, c], want) for c in range(3))

    def quit_and_check(self, browser, viewer, lines):
        lines.append("---> " + self.click_label(browser, viewer, viewer.width - 25,
                                                viewer.strip + 10))
        lines.append("Exiting")
        status, out, err = viewer.finish(TIMEOUT)
        self.assertEqual((status, out), (0, "".join(l + "\n" for l in lines)), err)
        browser.wait_state("ended")

    def test_main_path_white_plot_play_last_frame_quit(self):
        clip = self.clip(144, 176, 12)
        viewer = Viewer(self, clip, 144, 176)
        browser = self.open_page(viewer)
        # White until the first frame, dark around.
        x, y, s = self.viewport(browser, viewer)
        shot = browser.screenshot()
        self.assertTrue((shot[y:y + 144 * s, x:x + 176 * s] == 255).all())
        self.assertTrue((shot[:y, :] == BAR).all() and (shot[:, :x] == BAR).all())
        # The labels are drawn in the strip: dark ink there.
        self.assertLess(shot[y + 144 * s:y + 164 * s, x:x + 45 * s].min(), 128)
        play = self.click_label(browser, viewer, 15, 10)
        viewer.wait_stdout("Running video...", TIMEOUT)
        last = luma(clip, 144, 176, 11)
        harness.wait_until(lambda: self.shows(browser, viewer, last), "the last frame", TIMEOUT)
        self.assert_shows(browser, viewer, last)
        self.quit_and_check(browser, viewer, ["12 frames", "---> " + play, "Running video..."])

    def test_reload_mid_playback_shows_the_current_plot(self):
        clip = self.clip(144, 176, 60)
        viewer = Viewer(self, clip, 144, 176)
        browser = self.open_page(viewer)
        play = self.click_label(browser, viewer, 15, 10)
        harness.wait_until(lambda: browser.frames() >= 5, "frames drawn", TIMEOUT)
        browser.driver.refresh()
        harness.wait_until(lambda: browser.frames() >= 1, "a frame after the reload", TIMEOUT)
        last = luma(clip, 144, 176, 59)
        harness.wait_until(lambda: self.shows(browser, viewer, last), "the last frame", TIMEOUT)
        self.quit_and_check(browser, viewer, ["60 frames", "---> " + play, "Running video..."])

    def test_a_second_page_takes_over(self):
        clip = self.clip(144, 176, 3)
        viewer = Viewer(self, clip, 144, 176)
        first = self.open_page(viewer)
        second = self.open_page(viewer)
        first.wait_state("taken")
        self.assertEqual(second.state(), "live")
        self.quit_and_check(second, viewer, ["3 frames"])
        self.assertEqual(first.state(), "taken")

    def test_resize_refits_and_clicks_follow(self):
        clip = self.clip(144, 176, 3)
        viewer = Viewer(self, clip, 144, 176)
        browser = self.open_page(viewer, 800, 600)
        before = self.viewport(browser, viewer)
        browser.driver.set_window_size(420, 400)
        harness.wait_until(lambda: tuple(browser.canvas()) == tuple(browser.js(
            "return [window.innerWidth, window.innerHeight]")) and self.viewport(
                browser, viewer) != before, "the page refitted", TIMEOUT)
        x, y, s = self.viewport(browser, viewer)
        self.assertLess(s, before[2])
        shot = browser.screenshot()
        self.assertTrue((shot[y:y + 144 * s, x:x + 176 * s] == 255).all())
        self.quit_and_check(browser, viewer, ["3 frames"])

    def open_interactive(self, frames):
        """A 176 x 144 clip of `frames` frames under -i, and its page once the
        first frame shows: (clip, viewer, browser, the first frame's luma)."""
        clip = self.clip(144, 176, frames)
        viewer = Viewer(self, clip, 144, 176, options=["-i"])
        browser = self.open_page(viewer)
        first = luma(clip, 144, 176, 0)
        harness.wait_until(lambda: self.shows(browser, viewer, first), "the first frame",
                           TIMEOUT)
        return clip, viewer, browser, first

    def test_interactive_keys_without_text_step_and_the_wheel_zooms(self):
        clip, viewer, browser, first = self.open_interactive(12)
        from selenium.webdriver.common.keys import Keys
        lines = ["12 frames"]
        at = "2:{%d, %d}:" % self.key_point(browser, viewer)
        labels = None
        for key, name, index in ((Keys.RIGHT, "Right", 1), (Keys.END, "End", 11),
                                 (Keys.LEFT, "Left", 10), (Keys.HOME, "Home", 0)):
            with self.subTest(key=name):
                browser.key(key)
                lines.append("---> " + at + name)
                viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
                want = luma(clip, 144, 176, index)
                harness.wait_until(lambda: self.shows(browser, viewer, want),
                                   "frame %d after %s" % (index + 1, name), TIMEOUT)
                shown = browser.labels()
                # The counter is replaced, not piled on the one before.
                self.assertIn("%d / 12" % (index + 1), shown)
                if labels is not None:
                    self.assertEqual(len(shown), len(labels), shown)
                labels = shown
        # The wheel away from the user over the picture zooms in about the pointer.
        vp = self.viewport(browser, viewer)
        px, py = vp[0] + 88 * vp[2], vp[1] + 72 * vp[2]
        browser.wheel(px, py, -100)
        lines.append("---> 1:{%d, %d}:4" % plot_point(vp, viewer.plot[1], px, py))
        viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
        harness.wait_until(lambda: not self.shows(browser, viewer, first), "the zoom", TIMEOUT)
        self.quit_and_check(browser, viewer, lines)

    def test_interactive_a_right_drag_moves_the_zoomed_picture(self):
        clip, viewer, browser, frame = self.open_interactive(1)
        vp = self.viewport(browser, viewer)

        def device(x, y):
            """The device pixel at the centre of plot point (x, y), and the
            plot point nearest to it that the server names."""
            px = int(vp[0] + x * vp[2] + vp[2] / 2)
            py = int(vp[1] + (viewer.plot[1] - y) * vp[2] - vp[2] / 2)
            ux, uy = plot_point(vp, viewer.plot[1], px, py)
            return px, py, "{%d, %d}" % (min(max(ux, 0), viewer.plot[0] - 1),
                                         min(max(uy, 0), viewer.plot[1] - 1))

        def view(left, top):
            """The x2 view from picture pixel (left, top), a value a plot unit."""
            crop = frame[top:top + 72, left:left + 88]
            return np.repeat(np.repeat(crop, 2, axis=0), 2, axis=1)

        lines = ["1 frames"]
        # x2 about the picture's point (88, 72): the view (44, 36).
        px, py, at = device(88, 92)
        browser.wheel(px, py, -100)
        lines.append("---> 1:%s:4" % at)
        viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
        harness.wait_until(lambda: self.shows(browser, viewer, view(44, 36)), "the zoom", TIMEOUT)
        # The press grabs picture point (100, 80); each move puts the pixel
        # grabbed under the pointer; over the bars the nearest plot point.
        px, py, at = device(100, 100)
        browser.mouse("mousePressed", px, py)
        lines.append("---> 1:%s:3" % at)
        viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
        for (x, y), want in (((110, 100), (39, 36)), ((100, 120), (44, 46)),
                             ((-40, 160), (88, 66))):  # over the bar: clamped at two edges
            px, py, at = device(x, y)
            browser.mouse("mouseMoved", px, py)
            lines.append("---> 3:%s:3" % at)
            viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
            harness.wait_until(lambda: self.shows(browser, viewer, view(*want)),
                               "the view from %s" % (want,), TIMEOUT)
        px, py, at = device(90, 100)
        browser.mouse("mouseReleased", px, py)
        lines.append("---> 4:%s:3" % at)
        viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
        harness.wait_until(lambda: self.shows(browser, viewer, view(49, 36)), "the release",
                           TIMEOUT)
        # Released, the pointer's moves are no events (the Quit after them
        # is the next line echoed).
        px, py, _ = device(130, 100)
        browser.mouse("mouseMoved", px, py, button="none")
        self.quit_and_check(browser, viewer, lines)

    def test_compare_draws_the_psnr_curve_and_takes_no_special_keys(self):
        height, width, frames = 16, 176, 8  # wide enough for Play and Quit apart
        reference = self.clip(height, width, frames)
        data = np.fromfile(reference, dtype=np.uint8).reshape(frames, -1).copy()
        noise = np.random.default_rng(1)
        for i in range(frames):  # more noise in each frame: a falling curve
            data[i] = np.clip(data[i] + noise.integers(-2 * i - 1, 2 * i + 2, data.shape[1]), 0,
                              255)
        distorted = os.path.join(self.dir, "distorted.yuv")
        data.tofile(distorted)
        viewer = Viewer(self, distorted, height, width, options=["--compare", reference],
                        below=STRIP + CURVE)
        browser = self.open_page(viewer)
        x, y, s = self.viewport(browser, viewer)
        top = y + (height + STRIP) * s
        area = browser.screenshot()[top:top + CURVE * s, x:x + width * s].astype(int)
        green = (area[:, :, 1] > 200) & (area[:, :, 0] < 150) & (area[:, :, 2] < 150)
        columns = np.flatnonzero(green.any(axis=0))
        rows = np.flatnonzero(green.any(axis=1))
        # Across the plot's width, falling from the left's top rows to the right's bottom ones.
        self.assertGreater(len(columns), width * s * 3 // 4)
        self.assertGreater(rows[-1] - rows[0], CURVE * s // 2)
        left, right = np.flatnonzero(green[:, columns[0]]), np.flatnonzero(green[:, columns[-1]])
        self.assertLess(left.mean(), right.mean())
        # Its background is the curve's own dark area.
        self.assertGreater(((area == 32).all(axis=2)).mean(), 0.5)
        # Without -i the wheel and the keys without text are no events; the
        # page's messages are taken in order, so x comes after they were dropped.
        from selenium.webdriver.common.keys import Keys
        px, py = x + 88 * s, y + 8 * s
        browser.wheel(px, py, -100)
        browser.key(Keys.RIGHT)
        browser.key(Keys.ENTER)
        browser.key("x")
        lines = ["%d frames" % frames, "---> 2:{%d, %d}:x" % plot_point((x, y, s), viewer.plot[1],
                                                                        px, py)]
        viewer.wait_stdout(lines[-1] + "\n", TIMEOUT)
        self.quit_and_check(browser, viewer, lines)

    def test_refusals_and_sigterm(self):
        clip = self.clip(16, 16, 1)
        viewer = Viewer(self, clip, 16, 16)
        host = viewer.authority
        good = "/?token=" + viewer.token
        socket_target = "/socket?token=" + viewer.token
        wrong = "/?token=" + ("0" * 32 if viewer.token != "0" * 32 else "1" * 32)
        upgrade = ("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
        tunnel = "127.0.0.1:%d" % (viewer.port + 1)

        def get(target, host_header, extra="", version="HTTP/1.1"):
            return "GET %s %s\r\nHost: %s\r\n%s\r\n" % (target, version, host_header, extra)
        cases = [
            ("no token", get("/", host), 403),
            ("wrong token", get(wrong, host), 403),
            ("token too short", get(good[:-1], host), 403),
            ("wrong Host", get(good, "evil.example:%d" % viewer.port), 403),
            ("the machine's name on loopback", get(good, "%s:%d" % (socket.gethostname(),
                                                                   viewer.port)), 403),
            ("the page", get(good, host), 200),
            ("another loopback port (a tunnel)", get(good, tunnel), 200),
            ("localhost, another port", get(good, "localhost:9000"), 200),
            ("[::1], another port", get(good, "[::1]:9000"), 200),
            ("[::ffff:127.0.0.1]", get(good, "[::ffff:127.0.0.1]:9000"), 200),
            ("nothing there", get("/x?token=" + viewer.token, host), 404),
            ("socket, no Origin", get(socket_target, host, upgrade), 403),
            ("socket, wrong Origin", get(socket_target, host,
                                         upgrade + "Origin: http://evil.example\r\n"), 403),
            ("socket, no token", get("/socket", host, upgrade + "Origin: http://%s\r\n" % host),
             403),
            ("socket", get(socket_target, host, upgrade + "Origin: http://%s\r\n" % host), 101),
            ("socket through a tunnel", get(socket_target, tunnel,
                                            upgrade + "Origin: http://%s\r\n" % tunnel), 101),
            ("socket, Origin of the listening port through a tunnel",
             get(socket_target, tunnel, upgrade + "Origin: http://%s\r\n" % host), 403),
            ("two Hosts", get(good, host, "Host: %s\r\n" % host), 400),
            ("two Hosts, one foreign", get(good, host, "Host: evil.example\r\n"), 400),
            ("a head over 8 KiB", get(good, host, "X-Pad: %s\r\n" % ("a" * 9000)), 431),
            ("a body", get(good, host, "Content-Length: 5\r\n") + "hello", 400),
            ("a chunked body", get(good, host, "Transfer-Encoding: chunked\r\n") +
             "5\r\nhello\r\n0\r\n\r\n", 400),
            ("HTTP/2.0", get(good, host, version="HTTP/2.0"), 400),
            ("bare line feeds", get(good, host).replace("\r\n", "\n"), 400),
            ("not HTTP", "\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 400),
        ]
        for name, head, status in cases:
            with self.subTest(case=name):
                answer = viewer.request(head)
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status), answer[:200])
                if status >= 400:
                    self.assertNotIn(viewer.token.encode(), answer)
                    self.assertNotIn(b"<html", answer)
                if status == 200:
                    head = answer.split(b"\r\n\r\n", 1)[0].decode()
                    self.assertIn("Content-Security-Policy: default-src 'none'; script-src "
                                  "'nonce-", head)
        # Wrong Host by curl too, as a user would try it.
        curl = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                               "Host: localhost.evil:%d" % viewer.port, viewer.url],
                              stdout=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(curl.stdout, b"403")
        browser = self.open_page(viewer)
        viewer.process.send_signal(signal.SIGTERM)
        status, out, err = viewer.finish(TIMEOUT)
        self.assertEqual((status, out), (143, "1 frames\n"), err)
        browser.wait_state("ended")
        self.assertFalse(os.path.exists(viewer.file))

    def test_a_page_through_a_tunnel(self):
        clip = self.clip(144, 176, 3)
        viewer = Viewer(self, clip, 144, 176)
        tunnel = Tunnel(self, viewer.port)
        browser = Browser(self)
        browser.driver.get("http://localhost:%d/?token=%s" % (tunnel.port, viewer.token))
        harness.wait_until(lambda: browser.frames() >= 1, "the first frame drawn", TIMEOUT)
        self.quit_and_check(browser, viewer, ["3 frames"])

    def test_a_page_idle_beyond_the_timeout_stays_connected(self):
        clip = self.clip(144, 176, 12)
        viewer = Viewer(self, clip, 144, 176, env={"YUV_VIEWER_PAGE_TIMEOUT": "2"})
        browser = self.open_page(viewer)
        # Two and a half timeouts without a word from the page: the server's
        # pings keep it; a lost page says so at once.
        until = time.monotonic() + 5
        while time.monotonic() < until:
            self.assertEqual(browser.state(), "live")
        play = self.click_label(browser, viewer, 15, 10)
        last = luma(clip, 144, 176, 11)
        harness.wait_until(lambda: self.shows(browser, viewer, last), "the last frame", TIMEOUT)
        self.quit_and_check(browser, viewer, ["12 frames", "---> " + play, "Running video..."])

    def test_idle_connections_lock_nobody_out(self):
        clip = self.clip(16, 16, 1)
        viewer = Viewer(self, clip, 16, 16)
        before = viewer.descriptors("socket:")
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])
        # More than the server answers at once, each sending nothing.
        for _ in range(40):
            idle.append(socket.create_connection((viewer.host, viewer.port), timeout=TIMEOUT))
        harness.wait_until(lambda: viewer.descriptors("socket:") >= before + 32,
                           "the idle connections taken", TIMEOUT)
        get = "GET /?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (viewer.token, viewer.authority)
        self.assertTrue(viewer.request(get, timeout=1.0).startswith(b"HTTP/1.1 200 "))
        viewer.process.send_signal(signal.SIGINT)
        self.assertEqual(viewer.finish(TIMEOUT)[:2], (130, "1 frames\n"))

    def test_descriptors_run_out_without_a_spin(self):
        if SANITIZED:
            # UBSan's type check opens a pipe to probe memory, and reports a
            # fault when it cannot have one.
            self.skipTest("the sanitizers need descriptors of their own")
        clip = self.clip(16, 16, 1)
        limit = 64

        def small_table():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        viewer = Viewer(self, clip, 16, 16, preexec_fn=small_table)
        before = viewer.descriptors("socket:")
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        # Heads begun, never ended: each holds a descriptor of the viewer's.
        for _ in range(32):
            held.append(socket.create_connection((viewer.host, viewer.port), timeout=TIMEOUT))
            held[-1].sendall(b"G")
        harness.wait_until(lambda: viewer.descriptors("socket:") >= before + 32,
                           "the heads taken", TIMEOUT)
        # The table full: no descriptor below the limit is free.
        fds = {int(fd) for fd in os.listdir("/proc/%d/fd" % viewer.process.pid)}
        lowest_free = min(set(range(limit + 1)) - fds)
        self.assertLessEqual(lowest_free, limit)
        resource.prlimit(viewer.process.pid, resource.RLIMIT_NOFILE, (lowest_free, limit))
        waiting = socket.create_connection((viewer.host, viewer.port), timeout=TIMEOUT)
        self.addCleanup(waiting.close)
        waiting.sendall(("GET /?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (
            viewer.token, viewer.authority)).encode())
        # The window CPU time is measured over; a server that retries a failed
        # accept at once spends all of it.
        start = viewer.cpu_seconds()
        time.sleep(2)
        self.assertLess(viewer.cpu_seconds() - start, 0.2)
        for s in held:
            s.close()
        answer = b""
        while True:
            chunk = waiting.recv(65536)
            if not chunk:
                break
            answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:200])
        viewer.process.send_signal(signal.SIGINT)
        self.assertEqual(viewer.finish(TIMEOUT)[:2], (130, "1 frames\n"))

    def test_beyond_loopback(self):
        clip = self.clip(16, 16, 1)
        viewer = Viewer(self, clip, 16, 16, env={"YUV_VIEWER_LISTEN": "0.0.0.0:0"})
        viewer.wait_stdout("1 frames\n")
        err = viewer.stderr.text()
        self.assertEqual(err.count("Warning"), 1, err)
        self.assertTrue(err.startswith("Warning: listening on 0.0.0.0:%d, every address of this "
                                       "machine; the page and its stream are not encrypted\n" %
                                       viewer.port), err)
        name = socket.gethostname()
        self.assertEqual(viewer.addresses[0], "http://%s:%d/?token=%s" % (name, viewer.port,
                                                                         viewer.token), err)
        self.assertIn(viewer.url, viewer.addresses)
        self.assertFalse([a for a in viewer.addresses if "0.0.0.0" in a], err)
        # Only loopback is connected to; the Host names what a remote browser would.
        for host_header, status in [("%s:%d" % (name, viewer.port), 200),
                                    ("%s:9000" % name.upper(), 200),
                                    ("127.0.0.1:%d" % viewer.port, 200),
                                    ("192.0.2.7:%d" % viewer.port, 200),
                                    ("evil.example:%d" % viewer.port, 403),
                                    ("%s.evil.example:%d" % (name, viewer.port), 403)]:
            with self.subTest(host=host_header):
                answer = viewer.request("GET /?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" %
                                        (viewer.token, host_header))
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status), answer[:200])
        viewer.process.send_signal(signal.SIGHUP)
        status, out, err = viewer.finish(TIMEOUT)
        self.assertEqual((status, out, err.count("Warning")), (129, "1 frames\n", 1), err)
        self.assertFalse(os.path.exists(viewer.file))

    def test_listen_address(self):
        clip = self.clip(16, 16, 1)
        for variable, value, start in [
                ("YUV_VIEWER_LISTEN", "127.0.0.1",
                 "YUV_VIEWER_LISTEN is \"127.0.0.1\"; it must be"),
                ("YUV_VIEWER_LISTEN", "127.0.0.1:70000",
                 "YUV_VIEWER_LISTEN is \"127.0.0.1:70000\"; its port"),
                ("YUV_VIEWER_LISTEN", "example.com:80",
                 "YUV_VIEWER_LISTEN is \"example.com:80\"; its address"),
                ("YUV_VIEWER_PAGE_TIMEOUT", "0", "YUV_VIEWER_PAGE_TIMEOUT is \"0\"; it must be"),
                ("YUV_VIEWER_PAGE_TIMEOUT", "1.5", "YUV_VIEWER_PAGE_TIMEOUT is \"1.5\"; it must "
                 "be")]:
            with self.subTest(value=value):
                result = subprocess.run([VIEWER, clip, "16", "16"], env=dict(
                    os.environ, YUV_VIEWER_TERMINAL="browser", **{variable: value}),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stdout), (5, b""))
                self.assertTrue(result.stderr.decode().startswith(
                    "Cannot open the graphics terminal: " + start), result.stderr)
        if not SANITIZED:
            # The viewer and its signal watcher, and no room for the server's
            # thread: refused before any address is out. (The sanitizers' own
            # threads need room under the limit.)
            procs = harness.pids_cgroup(self, 2)
            result = subprocess.run([VIEWER, clip, "16", "16"], env=dict(
                os.environ, YUV_VIEWER_TERMINAL="browser"), stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, timeout=TIMEOUT, preexec_fn=harness.joining(procs))
            self.assertEqual((result.returncode, result.stdout), (5, b""))
            self.assertTrue(result.stderr.decode().startswith(
                "Cannot open the graphics terminal: cannot start the server's thread: "),
                result.stderr)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        for listen in ["127.0.0.1:%d" % port, "[::ffff:127.0.0.1]:0"]:
            with self.subTest(listen=listen):
                viewer = Viewer(self, clip, 16, 16, env={"YUV_VIEWER_LISTEN": listen})
                if listen.endswith(":%d" % port):
                    self.assertEqual(viewer.port, port)
                # The address is kept for its owner alone, and goes at the end.
                info = os.stat(viewer.file)
                self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid), (0o600, os.getuid()))
                with open(viewer.file) as f:
                    self.assertIn('href="%s"' % viewer.url, f.read())
                # The address is printed before the frame count: signal once both are out.
                viewer.wait_stdout("1 frames\n")
                self.assertEqual(viewer.request("GET /?token=%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (
                    viewer.token, viewer.authority))[:13], b"HTTP/1.1 200 ")
                viewer.process.send_signal(signal.SIGINT)
                status, out, err = viewer.finish(TIMEOUT)
                self.assertEqual((status, out, err), (130, "1 frames\n", (
                    "Open %s\nThe address is also in %s, readable by you alone\n" % (
                        viewer.url, viewer.file))))
                self.assertFalse(os.path.exists(viewer.file))


if __name__ == "__main__":
    unittest.main()
