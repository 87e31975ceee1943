"""Where yuv-viewer's window opens, under Xvfb: at its final size, centred in
the screen's usable area and wholly on it (the button strip included), on
four screen sizes and plots from 176 x 144 to 3840 x 2160 and very wide and
very tall ones; a click at Quit's drawn place ends the viewer. A second
viewer opens set off from the first, and a window manager (openbox) keeps
the window where it asked to be.

Environment: YUV_VIEWER is the viewer linked with the window terminal."""

import math
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, scratch_dir,  # noqa: E402
                     wait_until, window_geometry)

VIEWER = os.environ.get("YUV_VIEWER", "")
STRIP = 20
SCREENS = [(1366, 768), (1920, 1080), (2560, 1440), (3840, 2160)]
# Pictures (width, height): the plot adds the strip below.
PICTURES = [(176, 144), (352, 288), (1920, 1080), (3840, 2160), (8192, 16), (16, 8192)]
STACK_STEP = 32  # pixels between windows stacked on one display


def window_size(plot_w, plot_h, usable_w, usable_h):
    """The window for a plot: times the largest factor 1..4 that fits three
    quarters of the usable area, or scaled down to fit it."""
    room_w, room_h = 0.75 * usable_w, 0.75 * usable_h
    for factor in (4, 3, 2, 1):
        if factor * plot_w <= room_w and factor * plot_h <= room_h:
            return factor * plot_w, factor * plot_h
    shrink = min(room_w / plot_w, room_h / plot_h)
    return max(1, int(plot_w * shrink)), max(1, int(plot_h * shrink))


def quit_pixel(window_w, window_h, plot_w, plot_h):
    """The window pixel at the centre of the plot unit where Quit is drawn,
    (plot_w - 25, 10), in the letterboxed plot."""
    scale = min(window_w / plot_w, window_h / plot_h)
    if scale >= 1:
        scale = math.floor(scale)
    left = max(0, math.floor((window_w - plot_w * scale) / 2))
    top = max(0, math.floor((window_h - plot_h * scale) / 2))
    return (int(left + (plot_w - 25 + 0.5) * scale),
            int(top + (plot_h - 10 - 0.5) * scale))


class PlacementTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "viewer-placement-")
        # Empty: the window and its buffers are made, no frame is played.
        self.file = os.path.join(self.dir, "empty.yuv")
        open(self.file, "wb").close()

    def start(self, display, picture, name="empty.yuv"):
        width, height = picture
        viewer = Child([VIEWER, name, str(height), str(width)], env=display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("0 frames\n")
        return viewer, find_window(display, name)

    def test_windows_open_centred_at_their_final_size_and_quit_where_it_is_drawn(self):
        for screen in SCREENS:
            display = VirtualDisplay(*screen)
            self.addCleanup(display.close)
            for picture in PICTURES:
                with self.subTest(screen=screen, picture=picture):
                    plot = (picture[0], picture[1] + STRIP)
                    viewer, window = self.start(display, picture)
                    left, top, width, height = window_geometry(display, window)
                    self.assertEqual((width, height), window_size(*plot, *screen))
                    self.assertEqual((left, top), ((screen[0] - width) // 2,
                                                   (screen[1] - height) // 2))
                    self.assertTrue(left >= 0 and top >= 0 and left + width <= screen[0]
                                    and top + height <= screen[1])
                    if picture[0] > 90:
                        x, y = quit_pixel(width, height, *plot)
                        display.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                                     "click", "1"])
                        status, out, err = viewer.finish()
                        self.assertEqual((status, out.splitlines()[-1], err), (0, "Exiting", ""),
                                         out)
                    else:
                        # Play's region covers Quit's (Play wins) and Quit is
                        # drawn off the plot: close the window instead.
                        display.run(["xdotool", "windowclose", window])
                        self.assertEqual(viewer.finish(), (0, "0 frames\n", ""))

    def test_a_second_viewer_opens_set_off_from_the_first(self):
        display = VirtualDisplay(1920, 1080)
        self.addCleanup(display.close)
        open(os.path.join(self.dir, "second.yuv"), "wb").close()
        first, first_window = self.start(display, (352, 288))
        second, second_window = self.start(display, (352, 288), "second.yuv")
        a = window_geometry(display, first_window)
        b = window_geometry(display, second_window)
        self.assertEqual((b[0] - a[0], b[1] - a[1], b[2:]), (STACK_STEP, STACK_STEP, a[2:]))
        # Its place is given back when it closes: the next one takes it.
        display.run(["xdotool", "windowclose", second_window])
        self.assertEqual(second.finish()[0], 0)
        third, third_window = self.start(display, (352, 288), "second.yuv")
        self.assertEqual(window_geometry(display, third_window), b)

    def test_under_a_window_manager_the_window_is_where_it_asked_to_be(self):
        display = VirtualDisplay(1920, 1080)
        self.addCleanup(display.close)
        manager = Child(["openbox", "--sm-disable"], env=display.env())
        self.addCleanup(manager.kill)

        def managed():
            found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env=display.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, timeout=TIMEOUT)
            return b"window id" in found.stdout
        wait_until(managed, "openbox to manage the screen")
        picture = (1920, 1080)
        plot = (picture[0], picture[1] + STRIP)
        viewer, window = self.start(display, picture)
        width, height = window_size(*plot, 1920, 1080)

        def placed():
            geometry = window_geometry(display, window)
            return geometry[2:] == (width, height) and geometry
        left, top = wait_until(placed, "the window at its size")[:2]
        # Centred as without a manager, give or take its frame.
        self.assertLessEqual(abs(left - (1920 - width) // 2), 8, left)
        self.assertLessEqual(abs(top - (1080 - height) // 2), 40, top)
        self.assertTrue(top >= 0 and left + width <= 1920 and top + height <= 1080)
        x, y = quit_pixel(width, height, *plot)
        display.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"])
        status, out, err = viewer.finish()
        self.assertEqual((status, out.splitlines()[-1], err), (0, "Exiting", ""), out)


if __name__ == "__main__":
    unittest.main()
