"""Process tests of yuv-viewer --compare on the scripted terminal, where the
call log shows the strip's labels: the figures of the shown pair equal the
stats lines --psnr and --ssim print for it, shortened to fit between Play and
Quit on a narrow plot; x steps the differences' factor;
{ and } move the reference offset, named in the strip; w and W go through
the pairs worst first; `s` saves side by side and the wipe as shown.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import TIMEOUT, Child, scratch_dir  # noqa: E402
from picture_files import png_pixels  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
HEIGHT, WIDTH, FRAMES = 144, 176, 5


def key(name):
    return "2:{60, 150}:%s" % name


class CompareProcessTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "compare-process-")
        self.log_path = os.path.join(self.dir, "calls.log")
        self.events_path = os.path.join(self.dir, "events")
        self.pixels_path = os.path.join(self.dir, "pixels")
        self.env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path,
                        AQT_SCRIPT_EVENTS=self.events_path, AQT_SCRIPT_PIXELS=self.pixels_path)
        self.write_pair(WIDTH)

    def write_pair(self, width):
        """ref.yuv and out.yuv (ref-W.yuv and out-W.yuv but at WIDTH), `width`
        wide: testsrc2 and the same with noise."""
        size = "%dx%d" % (width, HEIGHT)
        ref, out = self.pair(width)
        for args in (["-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size,
                      "-frames:v", str(FRAMES), ref],
                     ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", ref,
                      "-vf", "noise=alls=20:allf=t", out]):
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + args[:-1] +
                           ["-pix_fmt", "yuv420p", "-f", "rawvideo", args[-1]],
                           check=True, timeout=TIMEOUT, cwd=self.dir)

    @staticmethod
    def pair(width):
        if width == WIDTH:
            return "ref.yuv", "out.yuv"
        return "ref-%d.yuv" % width, "out-%d.yuv" % width

    def run_viewer(self, options, events, width=WIDTH):
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        for path in (self.log_path, self.pixels_path):
            if os.path.exists(path):
                os.remove(path)  # the terminal adds to it
        ref, file = self.pair(width)
        status, out, err = Child([VIEWER, "-i"] + options + ["--compare", ref, file,
                                                             str(HEIGHT), str(width)],
                                 env=self.env, cwd=self.dir).finish()
        self.assertEqual(status, 0, err)
        self.out = out
        with open(self.log_path) as log:
            self.log = log.read().splitlines()
        return [line.split('"')[1] for line in self.log if line.startswith("aqtAddLabel")]

    def stats(self, option, width=WIDTH):
        ref, file = self.pair(width)
        run = subprocess.run([VIEWER, "--compare", ref, option, file, str(HEIGHT),
                              str(width)], capture_output=True, text=True, timeout=TIMEOUT,
                             cwd=self.dir, check=True)
        return run.stdout.splitlines()[:-1]

    def test_the_strips_figures_are_the_stats_lines(self):
        # The strip's middle between Play and Quit: wide enough for the SSIM
        # at 352, not at 176, where it goes first; at 128 the PSNR alone fits.
        # (width, the line with the SSIM, without it; {0} frame, {1} PSNR, {2} SSIM)
        rows = [(352, "frame {0}: {1} dB  SSIM-Y {2}", "frame {0}: {1} dB"),
                (176, "frame {0}: {1} dB", "frame {0}: {1} dB"),
                (128, "{1} dB", "{1} dB")]
        for width, with_ssim, without in rows:
            with self.subTest(width=width):
                if width != WIDTH:
                    self.write_pair(width)
                labels = self.run_viewer([], [key("Right"), key("Right"), key("m"),
                                              key("Right"), key("Right"), key("q")], width)
                figures = [label for label in labels if label.endswith(" dB") or "SSIM" in label]
                psnr = [re.search(r"psnr_y:(\S+)", line).group(1)
                        for line in self.stats("--psnr", width)]
                ssim = [re.search(r" Y:(\S+)", line).group(1)
                        for line in self.stats("--ssim", width)]
                expected = [without.format(n, psnr[n - 1]) for n in (1, 2, 3)]
                expected += [with_ssim.format(n, psnr[n - 1], ssim[n - 1]) for n in (3, 4, 5)]
                self.assertEqual(figures, expected)

    def test_x_steps_the_factor_of_both_differences(self):
        labels = self.run_viewer([], [key("d")] + [key("x")] * 6 + [key("d"), key("d"),
                                                                   key("q")])
        views = [label.split("  ", 1)[1] for label in labels if " / %d  " % FRAMES in label]
        self.assertEqual(views, ["FILE", "|FILE-REF| x8", "|FILE-REF| x16", "|FILE-REF| x32",
                                 "|FILE-REF| x1", "|FILE-REF| x2", "|FILE-REF| x4",
                                 "|FILE-REF| x8", "REF", "FILE-REF x8"])

    def test_braces_move_the_offset_and_keep_files_frame(self):
        labels = self.run_viewer(["--ref-offset", "-1"],
                                 [key("Right"), key("}"), key("}"), key("{"), key("{"), key("{"),
                                  key("q")])
        counters = [label for label in labels if " / " in label]
        # FILE's frame 2 (pair 2 at -1) stays on screen: pair 3 at 0, 2 at +1.
        self.assertEqual(counters, ["1 / 4  FILE  offset -1", "2 / 4  FILE  offset -1",
                                    "3 / 5  FILE", "3 / 4  FILE  offset +1", "3 / 5  FILE",
                                    "2 / 4  FILE  offset -1", "1 / 3  FILE  offset -2"])

    def test_w_and_W_go_through_the_worst_pairs(self):
        labels = self.run_viewer([], [key("w")] + [key("W")] * (FRAMES + 1) + [key("q")])
        psnr = [float(re.search(r"psnr_y:(\S+)", line).group(1)) for line in self.stats("--psnr")]
        counters = [int(label.split(" / ")[0]) - 1 for label in labels if " / " in label]
        # Frame 0 at once; then w, and W through every pair to the last, where
        # it stays (nothing is drawn again). The stats lines' two decimals
        # may tie where the pairs do not: the order is checked as far as they
        # tell it.
        visited = counters[1:]
        self.assertEqual(sorted(visited), list(range(FRAMES)))
        self.assertEqual([psnr[k] for k in visited], sorted(psnr))

    def plots(self):
        """The image views of each rendered plot, as (width, height, pixels)."""
        with open(self.pixels_path, "rb") as f:
            pixels = f.read()
        plots, views, at = [], [], 0
        for line in self.log:
            m = re.match(r"aqtAddImageView (gray8|rgb24) (\d+)x(\d+):", line)
            if m:
                width, height = int(m.group(2)), int(m.group(3))
                size = width * height * (1 if m.group(1) == "gray8" else 3)
                views.append((width, height, pixels[at:at + size]))
                at += size
            elif line.startswith("aqtRenderPlot"):
                plots.append(views)
                views = []
        return plots

    def test_s_saves_side_by_side_and_the_wipe_as_shown(self):
        # Zoomed in and panned, so that each half or side shows a cut of its
        # picture; the wipe moved off the middle.
        zoomed = [key("+"), key("Shift+Right"), key("Shift+Right")]
        cases = [("side by side", [key("d")] * 4 + zoomed),
                 ("wipe", [key("d")] * 5 + zoomed + [key("]")])]
        for name, events in cases:
            with self.subTest(view=name):
                self.run_viewer(["--color"], events + [key("s"), key("q")])
                self.assertEqual(re.findall(r"^saved (\S+)$", self.out, re.M),
                                 ["out-000001.png"])
                # The picture is the last plot's two pieces (FILE's, REF's)
                # laid side by side, one pixel a picture pixel.
                views = self.plots()[-1]
                self.assertEqual(len(views), 2)
                self.assertTrue(all(width > 0 for width, _, _ in views))
                height = views[0][1]
                rows = [b"".join(pixels[y * width * 3:(y + 1) * width * 3]
                                 for width, _, pixels in views) for y in range(height)]
                width, got_height, channels, got = png_pixels(
                    os.path.join(self.dir, "out-000001.png"))
                self.assertEqual((width, got_height, channels),
                                 (views[0][0] + views[1][0], height, 3))
                self.assertEqual(got, b"".join(rows))

if __name__ == "__main__":
    unittest.main()
