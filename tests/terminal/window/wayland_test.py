#!/usr/bin/python3
"""The window terminal on Wayland alone (WAYLAND_DISPLAY set, no DISPLAY),
under a headless sway run as an unprivileged user, with screenshots from
grim: the window opens at its final size, draws byte for byte what it draws
under X11 (Xvfb), and every end is clean.

A headless sway has no pointer, so nothing can be clicked there: Play is
never pressed. The tests check the plot as drawn before any click (the
probe's bitmaps and labels, and the viewer's button strip), the window's
size, closing, the error exits and the compositor going away.

Usage: wayland_test.py PROBE VIEWER [unittest arguments]
"""

import os
import resource
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
import harness  # noqa: E402

PROBE = VIEWER = None
TIMEOUT = 60.0
SCREEN = (1280, 1024)
SANITIZED = os.environ.get("YUV_SANITIZE") == "1"
# Each end is repeated; the races behind them are the window system's
# neighbours' more than Wayland's, and are repeated more under X.
REPEAT = int(os.environ.get("YUV_WAYLAND_REPEAT", "3" if SANITIZED else "8"))
LOST = "Lost the graphics terminal: the connection to the Wayland display broke\n"
FILE_ERROR = 'File error\nyuv-viewer: cannot read "%s": %s\n'

# The probe's drawing: labels in four colours and alignments, a turned one,
# a pattern bitmap and a gray ramp, on a 320 x 200 plot (factor 3).
PICTURE = ["init", "accept 1", "open 1", "size 320 200", "title picture",
           "fontname Verdana", "fontsize 12",
           "color 0 0 0", "label 10 20 0 left|baseline Ab",
           "color 1 0 0", "label 110 28 0 center|middle Ab",
           "color 0 0 1", "label 200 50 0 right|top Ab",
           "color 0 0 0", "label 290 100 90 left|baseline Abcdef",
           "image 0 56 160 144 160 144 11", "grayimage 200 100 64 64 16 16", "render"]


def x11_screenshot(display, title):
    window = harness.find_window(display, title)
    return harness.window_geometry(display, window), harness.window_screenshot(display, window)


if SANITIZED:
    # Mesa's GL drivers, which SDL loads for the window on Wayland and
    # unloads at SDL_Quit, keep allocations that the leak checker can then
    # not even name (their module is gone); SDL's and libwayland's Wayland
    # code keep more. Leaks of our own are checked by every X11 test.
    os.environ["LSAN_OPTIONS"] = os.environ.get("LSAN_OPTIONS", "") + ":detect_leaks=0"


class WaylandTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.WaylandSession(*SCREEN, timeout=TIMEOUT)
        self.addCleanup(self.session.close)

    def x11(self):
        display = harness.VirtualDisplay(*SCREEN, timeout=TIMEOUT)
        self.addCleanup(display.close)
        return display

    def probe(self, env=None):
        if env is None:
            probe = self.session.child([PROBE], stdin=subprocess.PIPE)
        else:
            probe = harness.Child([PROBE], env=env, stdin=subprocess.PIPE)
        self.addCleanup(probe.kill)
        probe.send(*PICTURE)
        probe.expect_line("ok render", TIMEOUT)
        return probe

    def same_as_on_x11(self, display, x11_title, rect, drawn):
        """Waits until the Wayland window at rect shows byte for byte what the
        X window titled x11_title shows, once drawn(X's pixels) says that the
        frame is on screen there (each shows a frame a moment after it is
        handed over)."""
        def same():
            x11 = x11_screenshot(display, x11_title)[1]
            return drawn(x11) and self.session.screenshot(rect) == x11
        harness.wait_until(same, "the same bytes on Wayland as on X11", TIMEOUT, interval=0.1)

    def test_the_plot_draws_byte_for_byte_as_under_x11(self):
        self.probe()
        rect = self.session.window_rect("picture")
        # At factor 3, centred on the output, as under X.
        self.assertEqual(rect, ((SCREEN[0] - 960) // 2, (SCREEN[1] - 600) // 2, 960, 600))
        display = self.x11()
        self.probe(display.env())
        self.assertEqual(x11_screenshot(display, "picture")[0][2:], (960, 600))
        # The pattern bitmap's first row, at factor 3, shows the frame is there.
        first_row = bytes(v for c in range(160) for _ in range(3)
                          for v in ((c * 3 + 11) & 255, (c + 22) & 255, (c * 5 + 33) & 255))
        self.same_as_on_x11(display, "picture", rect,
                            lambda x11: x11[2][:3 * 480] == first_row)

    def test_the_viewer_opens_at_its_final_size_draws_as_under_x11_and_closes(self):
        with open(self.session.path("clip.yuv"), "wb") as f:
            f.write(bytes(range(256)) * (352 * 288 * 3 // 2 // 256 * 2))
        self.session.give(self.session.path("clip.yuv"))
        viewer = self.session.child([VIEWER, "clip.yuv", "288", "352"])
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("2 frames\n", TIMEOUT)
        # 352 x 308 at factor 2 on 1280 x 1024, centred.
        rect = self.session.window_rect("clip.yuv")
        self.assertEqual(rect, (288, 204, 704, 616))
        display = self.x11()
        on_x = harness.Child([VIEWER, self.session.path("clip.yuv"), "288", "352"],
                             env=display.env())
        self.addCleanup(on_x.kill)
        on_x.wait_stdout("2 frames\n", TIMEOUT)
        # The plot before Play: white, the labels' ink in the strip.
        self.same_as_on_x11(display, self.session.path("clip.yuv"), rect,
                            lambda x11: x11[2][:3] == b"\xff\xff\xff" and b"\x00\x00\x00" in x11[2])
        self.session.swaymsg('[title="^clip\\.yuv$"]', "kill")
        self.assertEqual(viewer.finish(TIMEOUT), (0, "2 frames\n", ""))

    def test_every_end_is_clean(self):
        with open(self.session.path("clip.yuv"), "wb") as f:
            f.write(bytes(176 * 144 * 3 // 2))
        self.session.give(self.session.path("clip.yuv"))
        os.mkfifo(self.session.path("fifo"))
        self.session.give(self.session.path("fifo"))
        trace = "1 frames\n"

        def shown(viewer):
            viewer.wait_stdout(trace, TIMEOUT)
            self.session.window_rect("clip.yuv")

        def close(viewer):
            shown(viewer)
            self.session.swaymsg('[title="^clip\\.yuv$"]', "kill")

        def terminate(viewer):
            shown(viewer)
            viewer.process.send_signal(signal.SIGTERM)

        def stream_closed(viewer):
            # A stream: the viewer's open waits for the FIFO's writer, which
            # writes a frame and closes it.
            harness.feed_fifo(self.session.path("fifo"), bytes(176 * 144 * 3 // 2))
            viewer.wait_stdout("streaming frames\n", TIMEOUT)
            self.session.window_rect("fifo")
            self.session.swaymsg('[title="^fifo$"]', "kill")
        open(self.session.path("empty.yuv"), "wb").close()
        self.session.give(self.session.path("empty.yuv"))

        def no_memory():
            if SANITIZED:
                # The sanitizer needs its address space; a picture past its
                # largest allocation fails there instead.
                options = os.environ.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
                return ["empty.yuv", "2000000", "2000000"], {"ASAN_OPTIONS": options}, None
            return ["empty.yuv", "100000", "100000"], {}, 4 << 30
        # name, arguments, status, stdout, stderr, what is done to the viewer
        table = [
            ("a missing file", "missing.yuv", 1, "",
             FILE_ERROR % ("missing.yuv", "No such file or directory"), None),
            ("no memory for the buffers", no_memory, 2, "0 frames\n", "Memory error\n", None),
            ("a directory", ".", 1, "", FILE_ERROR % (".", "Is a directory"), None),
            ("a FIFO closed by the compositor", "fifo", 0, "streaming frames\n", "",
             stream_closed),
            ("closed by the compositor", "clip.yuv", 0, trace, "", close),
            ("SIGTERM", "clip.yuv", 128 + signal.SIGTERM, trace, "", terminate),
        ]
        for name, path, status, out, err, act in table:
            with self.subTest(end=name):
                args, more_env, limit = (path() if callable(path)
                                         else ([path, "144", "176"], {}, None))

                def limit_address_space(limit=limit):
                    if limit:
                        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                for _ in range(REPEAT):
                    viewer = self.session.child([VIEWER] + args, more_env,
                                                preexec_fn=limit_address_space)
                    if act:
                        act(viewer)
                    got_status, got_out, got_err = viewer.finish(TIMEOUT)
                    self.assertEqual(
                        (got_status, got_out, harness.without_refused_allocation_notes(got_err)),
                        (status, out, err))

    def test_the_compositor_going_away_ends_with_status_6(self):
        for _ in range(REPEAT):
            session = harness.WaylandSession(*SCREEN, timeout=TIMEOUT)
            try:
                with open(session.path("clip.yuv"), "wb") as f:
                    f.write(bytes(176 * 144 * 3 // 2))
                session.give(session.path("clip.yuv"))
                viewer = session.child([VIEWER, "clip.yuv", "144", "176"])
                viewer.wait_stdout("1 frames\n", TIMEOUT)
                session.window_rect("clip.yuv")
                session.sway.kill()
                self.assertEqual(viewer.finish(TIMEOUT), (6, "1 frames\n", LOST))
            finally:
                session.close()


if __name__ == "__main__":
    PROBE, VIEWER = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
