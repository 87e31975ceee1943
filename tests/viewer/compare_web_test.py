#!/usr/bin/python3
"""yuv-viewer -i --compare REF on the web page driver, in a real headless
Chromium driven by Selenium: FILE's view, the difference at x8 (a pixel
changed on purpose shows alone, amplified), REF, the signed difference, side
by side and the wipe after ] are the two files' frames pixel for pixel on the canvas (but the
wipe's line); the shown pair's figures, SSIM asked for, fit between Play
and Quit in the page's font. The clip is written by ffmpeg; keys come
through the page.
Every wait is on a condition with a bound.

Environment: YUV_VIEWER is the viewer linked with every terminal."""

import os
import subprocess
import sys
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "terminal", "web"))
import harness  # noqa: E402
import web_test as web  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER", "")
HEIGHT, WIDTH, FRAMES = 144, 176, 3
FACTOR = 8
CHANGED = (40, 30)  # the pixel of frame 0 FILE differs at, (x, y)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args),
                   check=True, timeout=web.TIMEOUT)


class CompareWebTest(unittest.TestCase):
    # The web page test's helpers: the page opened, its canvas's picture, keys, Quit.
    open_page, viewport, picture, shows, assert_shows, key_point, click_label, quit_and_check = (
        getattr(web.WebPageTest, name) for name in (
            "open_page", "viewport", "picture", "shows", "assert_shows", "key_point",
            "click_label", "quit_and_check"))

    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        web.VIEWER = VIEWER
        self.dir = harness.scratch_dir(self, "compare-web-")
        self.reference = os.path.join(self.dir, "ref.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", self.reference)
        data = np.fromfile(self.reference, dtype=np.uint8)
        x, y = CHANGED
        self.delta = 10 if data[y * WIDTH + x] < 128 else -10
        data[y * WIDTH + x] += self.delta
        self.file = os.path.join(self.dir, "changed.yuv")
        data.tofile(self.file)

    def test_each_view_is_the_files_frames_pixel_for_pixel(self):
        viewer = web.Viewer(self, self.file, HEIGHT, WIDTH,
                            options=["-i", "--compare", self.reference],
                            below=web.STRIP + web.CURVE)
        browser = self.open_page(viewer)
        file = web.luma(self.file, HEIGHT, WIDTH, 0)
        reference = web.luma(self.reference, HEIGHT, WIDTH, 0)
        difference = np.zeros((HEIGHT, WIDTH), dtype=np.uint8)
        difference[CHANGED[1], CHANGED[0]] = abs(self.delta) * FACTOR
        # The signed difference: mid-gray where equal, FILE - REF x8 about it.
        signed = np.full((HEIGHT, WIDTH), 128, dtype=np.uint8)
        signed[CHANGED[1], CHANGED[0]] = max(0, min(255, 128 + self.delta * FACTOR))
        half = WIDTH // 2
        columns = np.arange(WIDTH)
        side = np.where(columns < half, file[:, columns % half], reference[:, columns % half])
        at = "2:{%d, %d}:" % self.key_point(browser, viewer)
        lines = ["%d frames" % FRAMES]

        def key(name):
            browser.key(name)
            lines.append("---> " + at + name)
            viewer.wait_stdout(lines[-1] + "\n", web.TIMEOUT)

        # (what, the key that shows it, the picture expected)
        views = [("FILE", None, file), ("|FILE-REF| x8", "d", difference),
                 ("REF", "d", reference), ("signed FILE-REF x8", "d", signed),
                 ("side by side", "d", side)]
        for what, keys, expected in views:
            with self.subTest(view=what):
                for name in [keys] if isinstance(keys, str) else keys or []:
                    key(name)
                harness.wait_until(lambda: self.shows(browser, viewer, expected), what,
                                   web.TIMEOUT)
                self.assert_shows(browser, viewer, expected)
        # The wipe, its line moved by ] a sixteenth of the width right: FILE
        # left of it, REF right, the line's two columns drawn over them.
        key("d")
        key("]")
        column = half + WIDTH // 16
        wipe = np.where(columns < column, file, reference)
        keep = [c for c in range(WIDTH) if c not in (column - 1, column)]

        def wiped():
            area, s = self.picture(browser, viewer)
            shown = area[::s, ::s]
            return all(np.array_equal(shown[:, keep, c], wipe[:, keep]) for c in range(3)) and \
                not np.array_equal(shown[:, :, 0], wipe)
        harness.wait_until(wiped, "the wipe at column %d" % column, web.TIMEOUT)
        area, s = self.picture(browser, viewer)
        # Every device pixel of a plot unit the same: the canvas is not smoothed.
        want = np.repeat(np.repeat(area[::s, ::s], s, axis=0), s, axis=1)
        np.testing.assert_array_equal(area, want)
        # With the SSIM asked for, the shown pair's figures still fit between
        # Play and Quit, measured in the page's own font.
        drawn = browser.frames()
        key("m")
        harness.wait_until(lambda: browser.frames() > drawn, "the plot drawn after m",
                           web.TIMEOUT)
        figures = [label for label in browser.labels() if label.startswith("frame 1: ")][0]

        def width(text, size):
            return browser.driver.execute_script(
                "const c = document.createElement('canvas').getContext('2d');"
                "c.font = arguments[1] + 'px \"Verdana\", \"DejaVu Sans\", sans-serif';"
                "return c.measureText(arguments[0]).width;", text, size) / size
        play_right = 15 + 16 * width("Play", 16) / 2
        quit_left = WIDTH - 25 - 16 * width("Quit", 16) / 2
        half_figures = 8 * width(figures, 8) / 2
        self.assertLessEqual(play_right, WIDTH / 2 - half_figures, figures)
        self.assertLessEqual(WIDTH / 2 + half_figures, quit_left, figures)
        self.quit_and_check(browser, viewer, lines)


if __name__ == "__main__":
    unittest.main()
