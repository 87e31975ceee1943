"""Process tests of yuv-viewer --compare on the scripted terminal, where the
call log shows the strip's labels: the figures of the shown pair equal the
stats lines --psnr and --ssim print for it; x steps the differences' factor;
{ and } move the reference offset, named in the strip; w and W go through
the pairs worst first.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import TIMEOUT, Child, scratch_dir  # noqa: E402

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
        self.env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path,
                        AQT_SCRIPT_EVENTS=self.events_path)
        size = "%dx%d" % (WIDTH, HEIGHT)
        for args in (["-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size,
                      "-frames:v", str(FRAMES), "ref.yuv"],
                     ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", "ref.yuv",
                      "-vf", "noise=alls=20:allf=t", "out.yuv"]):
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + args[:-1] +
                           ["-pix_fmt", "yuv420p", "-f", "rawvideo", args[-1]],
                           check=True, timeout=TIMEOUT, cwd=self.dir)

    def run_viewer(self, options, events):
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        status, out, err = Child([VIEWER, "-i"] + options + ["--compare", "ref.yuv", "out.yuv",
                                                             str(HEIGHT), str(WIDTH)],
                                 env=self.env, cwd=self.dir).finish()
        self.assertEqual(status, 0, err)
        with open(self.log_path) as log:
            return [line.split('"')[1] for line in log if line.startswith("aqtAddLabel")]

    def stats(self, option):
        run = subprocess.run([VIEWER, "--compare", "ref.yuv", option, "out.yuv", str(HEIGHT),
                              str(WIDTH)], capture_output=True, text=True, timeout=TIMEOUT,
                             cwd=self.dir, check=True)
        return run.stdout.splitlines()[:-1]

    def test_the_strips_figures_are_the_stats_lines(self):
        labels = self.run_viewer([], [key("Right"), key("Right"), key("m"), key("Right"),
                                      key("Right"), key("q")])
        figures = [label for label in labels if label.startswith("frame ")]
        psnr = [re.search(r"psnr_y:(\S+)", line).group(1) for line in self.stats("--psnr")]
        ssim = [re.search(r" Y:(\S+)", line).group(1) for line in self.stats("--ssim")]
        expected = ["frame %d: %s dB" % (n, psnr[n - 1]) for n in (1, 2, 3)]
        expected += ["frame %d: %s dB  SSIM-Y %s" % (n, psnr[n - 1], ssim[n - 1])
                     for n in (3, 4, 5)]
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


if __name__ == "__main__":
    unittest.main()
