#!/usr/bin/python3
"""Tests of the window terminal on a real X server (Xvfb), driven by real
pointer and key input from xdotool and checked on screenshots from xwd.

Each test starts its own Xvfb on a free display (-displayfd) and the probe
program (terminal_probe), which makes the terminal calls we send it one line
at a time. Every wait is on a condition with a bound.

Usage: window_test.py PROBE SEND_CLOSE_REQUEST [unittest arguments]
"""

import functools
import os
import subprocess
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
import harness  # noqa: E402

PROBE = None
SEND_CLOSE = None
# Generous: sanitizer builds on a loaded 2-core machine are slow.
TIMEOUT = 60.0
SCREEN = (1280, 1024)
WHITE = (255, 255, 255)
BAR = 48  # the gray around a letterboxed plot
wait_for = functools.partial(harness.wait_until, timeout=TIMEOUT, interval=0.02)


def pattern(width, height, seed):
    """The probe's pattern bitmap, as rows x columns x RGB."""
    r = np.arange(height, dtype=np.int64)[:, None]
    c = np.arange(width, dtype=np.int64)[None, :]
    out = np.empty((height, width, 3), dtype=np.uint8)
    out[:, :, 0] = (r * 7 + c * 3 + seed) & 255
    out[:, :, 1] = (r * 13 + c + 2 * seed) & 255
    out[:, :, 2] = (c * 5 + r + 3 * seed) & 255
    return out


class Probe(harness.Child):
    """The probe program, fed commands on its standard input."""

    def __init__(self, env):
        super().__init__([PROBE], env=env, stdin=subprocess.PIPE)

    def expect(self, prefix):
        """The next output line starting with prefix (earlier lines are skipped)."""
        return self.expect_line(prefix, TIMEOUT)

    def do(self, *commands):
        """Sends commands and waits until each is answered."""
        self.send(*commands)
        for c in commands:
            self.expect("ok " + c.split()[0])

    def events(self, n):
        self.send("wait %d" % n)
        return [self.expect("event ")[len("event "):] for _ in range(n)]

    def status(self):
        """Waits for the process to end; returns its status."""
        return self.finish(TIMEOUT)[0]


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.x = harness.VirtualDisplay(*SCREEN, timeout=TIMEOUT)
        self.addCleanup(self.x.close)
        self.probe = Probe(self.x.env())
        self.addCleanup(self.probe.kill)

    def open_plot(self, width, height, title):
        self.probe.do("init", "accept 1", "open 1", "size %g %g" % (width, height),
                      "title " + title)

    def window(self, title):
        return harness.find_window(self.x, title)

    def geometry(self, wid):
        return harness.window_geometry(self.x, wid)

    def window_pixels(self, wid):
        """What the screen shows in the window, as rows x columns x RGB."""
        width, height, rgb = harness.window_screenshot(self.x, wid)
        return np.frombuffer(rgb, dtype=np.uint8).reshape(height, width, 3)

    def click(self, wid, px, py, button=1):
        self.x.run(["xdotool", "mousemove", "--window", wid, str(px), str(py),
                    "click", str(button)])

    def resize(self, wid, width, height):
        self.x.run(["xdotool", "windowsize", wid, str(width), str(height)])
        wait_for(lambda: self.geometry(wid)[2:] == (width, height), "the resize")


class PictureTest(WindowTest):
    # Plot 320 x 200 on a 1280 x 1024 screen: factor 3 (960 x 600).
    SCALE = 3
    PLOT = (320, 200)
    PATTERN = dict(x=0, y=56, w=160, h=144, pw=160, ph=144, seed=11)
    GRAY = dict(x=200, y=100, w=64, h=64, pw=16, ph=16)
    LABELS = [
        # text, x, y, alignment, colour
        ("Ab", 10, 20, "left|baseline", (0, 0, 0)),
        ("Ab", 110, 28, "center|middle", (1, 0, 0)),
        ("Ab", 200, 50, "right|top", (0, 0, 1)),
        ("Ab", 230, 6, "left|bottom", (0, 0.5, 0)),
    ]

    def plot_rows(self, pixels, x, y, w, h):
        """The screen pixels of plot rectangle (x, y, w, h)."""
        s, plot_h = self.SCALE, self.PLOT[1]
        return pixels[(plot_h - y - h) * s:(plot_h - y) * s, x * s:(x + w) * s]

    def test_bitmaps_show_their_exact_bytes_upright_and_labels_their_ink_in_place(self):
        p = self.PATTERN
        g = self.GRAY
        self.open_plot(*self.PLOT, "picture")
        self.probe.do("fontname Verdana", "fontsize 12")
        for text, x, y, align, rgb in self.LABELS:
            self.probe.do("color %g %g %g" % rgb, "label %g %g 0 %s %s" % (x, y, align, text))
        self.probe.do("color 0 0 0", "label 290 100 90 left|baseline Abcdef")
        # The gray ramp holds every value 0..255 once, as (p, p, p).
        self.probe.do("image %(x)d %(y)d %(w)d %(h)d %(pw)d %(ph)d %(seed)d" % p,
                      "grayimage %(x)d %(y)d %(w)d %(h)d %(pw)d %(ph)d" % g, "render")
        wid = self.window("picture")
        self.assertEqual(self.geometry(wid)[2:], (960, 600))

        s = self.SCALE
        expected = pattern(p["pw"], p["ph"], p["seed"]).repeat(s, 0).repeat(s, 1)
        ramp = np.arange(256, dtype=np.uint8).reshape(16, 16)
        gray = np.stack([ramp] * 3, axis=2).repeat(4 * s, 0).repeat(4 * s, 1)

        def shows_bitmaps():
            pixels = self.window_pixels(wid)
            return (np.array_equal(self.plot_rows(pixels, p["x"], p["y"], p["w"], p["h"]),
                                   expected)
                    and np.array_equal(self.plot_rows(pixels, g["x"], g["y"], g["w"], g["h"]),
                                       gray)
                    and [pixels])
        pixels = wait_for(shows_bitmaps, "both bitmaps on screen")[0]

        for text, x, y, align, rgb in self.LABELS:
            with self.subTest(label=align):
                left, bottom, right, top = self.ink_box(pixels, max(0, x - 40), max(0, y - 15),
                                                        x + 40, y + 15, rgb)
                h, v = align.split("|")
                if h == "left":
                    self.assertTrue(x - 0.5 <= left <= x + 2, (left, x))
                if h == "right":
                    self.assertTrue(x - 2 <= right <= x + 0.5, (right, x))
                if h == "center":
                    self.assertLessEqual(abs((left + right) / 2 - x), 1.5)
                if v == "baseline":
                    self.assertLessEqual(abs(bottom - y), 1)
                if v == "bottom":
                    self.assertTrue(y - 0.5 <= bottom <= y + 5, (bottom, y))
                if v == "top":
                    self.assertTrue(y - 5 <= top <= y + 0.5, (top, y))
                if v == "middle":
                    self.assertLessEqual(abs((bottom + top) / 2 - y), 2.5)
                self.assertTrue(4 <= top - bottom <= 14, (bottom, top))

        # Turned a quarter counter-clockwise, the text runs upward from its
        # anchor, its letters left of it.
        left, bottom, right, top = self.ink_box(pixels, 270, 60, 320, 200, (0, 0, 0))
        self.assertTrue(99 <= bottom <= 102 and top - bottom > 2 * (right - left),
                        (left, bottom, right, top))
        self.assertTrue(right <= 291, right)

    def test_a_resized_window_redraws_the_plot_letterboxed_and_sharp(self):
        p = self.PATTERN
        self.open_plot(*self.PLOT, "resized")
        self.probe.do("image %(x)d %(y)d %(w)d %(h)d %(pw)d %(ph)d %(seed)d" % p, "render")
        wid = self.window("resized")
        picture = pattern(p["pw"], p["ph"], p["seed"])
        # window size, where the plot starts, and the pattern as it must show
        table = [
            ((1000, 700), (20, 50), picture.repeat(3, 0).repeat(3, 1)),
            ((700, 700), (30, 150), picture.repeat(2, 0).repeat(2, 1)),
            # Half a pixel a unit: every other pixel, taken at the centres.
            ((160, 100), (0, 0), picture[1::2, 1::2]),
        ]
        for size, (left, top), expected in table:
            with self.subTest(size=size):
                self.resize(wid, *size)
                h, w = expected.shape[:2]

                def shows_it():
                    pixels = self.window_pixels(wid)
                    bars_ok = left == 0 or tuple(pixels[top, left - 1]) == (BAR,) * 3
                    return bars_ok and np.array_equal(pixels[top:top + h, left:left + w],
                                                      expected)
                wait_for(shows_it, "the redraw at %dx%d" % size)

    def ink_box(self, pixels, x0, y0, x1, y1, rgb):
        """Bounds, in plot units, of the pixels in the plot rectangle whose
        colour is near rgb (anti-aliased edges count when they lean to it)."""
        region = self.plot_rows(pixels, x0, y0, x1 - x0, y1 - y0).astype(np.int64)
        target = np.array([round(c * 255) for c in rgb])
        distance = np.abs(region - target).sum(axis=2)
        ink = distance < np.abs(region - np.array(WHITE)).sum(axis=2)
        ink &= distance < 300
        rows, cols = np.nonzero(ink)
        self.assertTrue(len(rows) > 0, "no ink near (%d, %d)" % (x0, y0))
        s = self.SCALE
        return (x0 + cols.min() / s, y1 - (rows.max() + 1) / s,
                x0 + (cols.max() + 1) / s, y1 - rows.min() / s)


class EventTest(WindowTest):
    # The viewer's plot for a 176 x 144 video: factor 4 (704 x 656).
    PLOT = (176, 164)

    def setUp(self):
        super().setUp()
        self.open_plot(*self.PLOT, "events")
        self.probe.do("image 0 20 176 144 176 144 3", "render")
        self.wid = self.window("events")
        self.assertEqual(self.geometry(self.wid)[2:], (704, 656))

    def test_clicks_report_the_plot_point_and_button_also_after_resizes(self):
        # window size, pixels clicked with button, the event expected
        table = [
            ((704, 656), [((80, 615, 1), "1:{20, 10}:1"),
                          ((0, 655, 2), "1:{0, 0}:2"),
                          ((703, 0, 3), "1:{175, 163}:3"),
                          ((527, 579, 1), "1:{131, 19}:1")]),
            # Factor 4 again, letterboxed: the plot starts at (148, 22).
            ((1000, 700), [((148 + 80, 22 + 615, 1), "1:{20, 10}:1"),
                           ((148 + 703, 22, 3), "1:{175, 163}:3")]),
            # Factor 1, letterboxed: the plot starts at (62, 118).
            ((300, 400), [((62, 118 + 163, 1), "1:{0, 0}:1"),
                          ((62 + 131, 118 + 158, 2), "1:{131, 5}:2")]),
            # Smaller than the plot: half a unit a pixel.
            ((88, 82), [((10, 76, 1), "1:{21, 11}:1")]),
        ]
        for size, clicks in table:
            with self.subTest(size=size):
                if size != (704, 656):
                    self.resize(self.wid, *size)
                # Clicked while the probe is busy reading its input: the
                # events wait in the queue, in order.
                for (px, py, button), _ in clicks:
                    self.click(self.wid, px, py, button)
                self.assertEqual(self.probe.events(len(clicks)), [e for _, e in clicks])

    def test_clicks_in_the_letterbox_bars_are_not_reported(self):
        self.resize(self.wid, 1000, 700)
        self.click(self.wid, 10, 10)
        self.click(self.wid, 148 + 80, 22 + 615)
        self.assertEqual(self.probe.events(1), ["1:{20, 10}:1"])

    def test_a_key_press_reports_its_text_at_the_pointer(self):
        self.x.run(["xdotool", "windowfocus", "--sync", self.wid])
        self.x.run(["xdotool", "mousemove", "--window", self.wid, "80", "615"])
        self.x.run(["xdotool", "key", "a", "shift+q"])
        self.assertEqual(self.probe.events(2), ["2:{20, 10}:a", "2:{20, 10}:Q"])

    def test_a_key_with_the_pointer_off_the_plot_reports_the_nearest_plot_point(self):
        # Factor 4, letterboxed: the plot starts at (148, 22).
        self.resize(self.wid, 1000, 700)
        self.x.run(["xdotool", "windowfocus", "--sync", self.wid])
        table = [((10, 10), "2:{0, 163}:a"),       # the bar left of the plot, above it
                 ((990, 690), "2:{175, 0}:a"),     # the bar right of it, below it
                 ((148 + 81, 22 + 2), "2:{20, 163}:a"),  # on the plot
                 ((-5, -5), "2:{0, 163}:a")]      # off the window
        left, top = self.geometry(self.wid)[:2]
        for (px, py), expected in table:
            with self.subTest(pointer=(px, py)):
                self.x.run(["xdotool", "mousemove", str(left + px), str(top + py), "key", "a"])
                self.assertEqual(self.probe.events(1), [expected])

    def test_events_are_not_reported_while_not_accepted(self):
        self.probe.do("accept 0")
        self.click(self.wid, 80, 615)
        # A resize reaches the window after the click; once the redraw that
        # it causes shows (the bars left of the plot), the click has been
        # dealt with.
        self.resize(self.wid, 800, 700)
        wait_for(lambda: tuple(self.window_pixels(self.wid)[300, 20]) == (BAR,) * 3,
                 "the redraw after the resize")
        self.probe.do("accept 1")
        self.click(self.wid, 48 + 4, 22 + 4)
        self.assertEqual(self.probe.events(1), ["1:{1, 162}:1"])

    def test_a_title_that_is_not_utf8_shows_with_replacement_characters(self):
        # Latin-1 "café", a stray continuation byte, a truncated sequence.
        self.probe.process.stdin.write(b"title caf\xe9 \x80 \xe2\x82\n")
        self.probe.process.stdin.flush()
        self.probe.expect("ok title")
        shown = '_NET_WM_NAME = "caf\ufffd \ufffd \ufffd"\n'.encode()
        wait_for(lambda: self.x.run(["xprop", "-id", self.wid, "-notype", "_NET_WM_NAME"]) ==
                 shown, "the title in UTF-8")

    def test_a_closed_plot_can_be_opened_again(self):
        self.probe.do("close")

        def gone():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^events$"],
                                   env=self.x.env(), stdout=subprocess.PIPE, timeout=TIMEOUT)
            return found.returncode != 0
        wait_for(gone, "the window to close")
        self.probe.do("open 1", "size 176 164", "title again", "image 0 20 176 144 176 144 4",
                      "render")
        wid = self.window("again")
        self.click(wid, 80, 615)
        self.assertEqual(self.probe.events(1), ["1:{20, 10}:1"])
        self.probe.do("close", "terminate", "exit 3")
        self.assertEqual(self.probe.status(), 3)

    def test_a_close_request_ends_the_process_with_status_0_after_flushing(self):
        self.probe.send("say bye", "wait 1")
        subprocess.run([SEND_CLOSE, self.wid], env=self.x.env(), check=True, timeout=TIMEOUT)
        self.assertEqual(self.probe.status(), 0, self.probe.stderr.text())
        self.probe.expect("bye")

    def test_closing_while_busy_ends_at_the_next_call(self):
        subprocess.run([SEND_CLOSE, self.wid], env=self.x.env(), check=True, timeout=TIMEOUT)
        # Renders frames without end until a call notices the closed window.
        self.probe.send("frames 1000000000 176 144")
        self.assertEqual(self.probe.status(), 0, self.probe.stderr.text())

    def test_a_destroyed_window_ends_the_process_with_status_0(self):
        self.probe.send("wait 1")
        self.x.run(["xdotool", "windowclose", self.wid])
        self.assertEqual(self.probe.status(), 0, self.probe.stderr.text())

    def test_idle_wait_uses_no_cpu(self):
        self.probe.send("wait 1")
        ticks = os.sysconf("SC_CLK_TCK")
        pid = self.probe.process.pid

        def threads():
            return ["/proc/%d/task/%s/stat" % (pid, t) for t in os.listdir("/proc/%d/task" % pid)]

        def asleep():
            # Every thread blocked (the window has finished its first frame).
            states = []
            for path in threads():
                with open(path) as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            return all(s in "SD" for s in states)
        wait_for(asleep, "the probe to settle in its wait")

        def cpu_seconds():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks
        # Settled, the probe uses no CPU: wait (bounded) for two seconds on
        # end in which every thread stayed asleep and they used under 2% of a
        # CPU; a wait that spins or wakes often never gets there.
        stretch = [cpu_seconds(), time.monotonic()]

        def quiet_for_two_seconds():
            used, wall = cpu_seconds() - stretch[0], time.monotonic() - stretch[1]
            if not asleep() or (wall >= 0.5 and used / wall >= 0.02):
                stretch[:] = [cpu_seconds(), time.monotonic()]
                return False
            return wall >= 2
        wait_for(quiet_for_two_seconds, "two quiet seconds in the probe's wait", interval=0.1)
        self.click(self.wid, 80, 615)
        self.assertEqual(self.probe.expect("event "), "event 1:{20, 10}:1")


class MemoryTest(WindowTest):
    @unittest.skipIf(os.environ.get("TERMINAL_TEST_SANITIZED") == "1",
                     "the address sanitizer holds freed memory back by design")
    def test_many_full_window_images_keep_memory_flat(self):
        self.open_plot(640, 480, "memory")
        self.probe.do("frames 10 640 480")

        def peak_kb(line):
            return int(line.split()[2])
        self.probe.send("memory")
        after10 = peak_kb(self.probe.expect("ok memory"))
        self.probe.do("frames 490 640 480")
        self.probe.send("memory")
        after500 = peak_kb(self.probe.expect("ok memory"))
        self.assertLess(after500 - after10, 4096, (after10, after500))


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_program_ends_with_status_5_and_the_message(self):
        cases = [("no display", {}),
                 ("a display that is not there", {"DISPLAY": "/nonexistent/x:0"}),
                 ("unknown video driver", {"SDL_VIDEODRIVER": "no-such-driver"})]
        for name, extra in cases:
            with self.subTest(case=name):
                env = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                # The window's own failure, not the text terminal's choice.
                env["YUV_VIEWER_TERMINAL"] = "window"
                env.update(extra)
                probe = Probe(env)
                probe.send("init", "exit 0")
                self.assertEqual(probe.status(), 5)
                message = probe.stderr.text().splitlines()
                self.assertEqual(len(message), 1, message)
                self.assertTrue(message[0].startswith("Cannot open the graphics terminal: ")
                                and len(message[0]) > 36, message)


if __name__ == "__main__":
    PROBE, SEND_CLOSE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
