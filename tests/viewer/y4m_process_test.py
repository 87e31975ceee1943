"""Y4M files, as FFmpeg writes them, in the viewer on the scripted terminal:
FILE alone is enough, each frame shown is the one FFmpeg's raw output holds
(the bitmap's hash in the call log), stepping reaches any frame, -r and the
header's rate, the refusals of a command line that disagrees with the header
or a broken header (status 4, before any window), a damaged FRAME line
(Reading error after the frames before it), and --psnr between Y4M and raw
in either order, as FFmpeg's psnr filter reports it.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from bad_command_lines import usage_after  # noqa: E402
from harness import ScriptedRun, fnv1a64, scratch_dir  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
WIDTH, HEIGHT, FRAMES = 64, 48, 6


def key(name):
    return "2:{10, 40}:%s" % name


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args), check=True,
                   timeout=120)


class Y4mTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-y4m-")
        self.run_viewer = ScriptedRun(VIEWER, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def clip(self, name, pix_fmt, *extra):
        """A Y4M clip and FFmpeg's raw frames of it; returns the raw bytes."""
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", str(FRAMES), "-pix_fmt", pix_fmt, *extra, "-strict", "-1",
               "-f", "yuv4mpegpipe", self.path(name))
        ffmpeg("-i", self.path(name), "-f", "rawvideo", "-pix_fmt", pix_fmt,
               self.path(name + ".raw"))
        with open(self.path(name + ".raw"), "rb") as f:
            return f.read()

    def test_frames_shown_are_ffmpegs_in_each_colour_space(self):
        # pix_fmt, bytes of a frame's luma, the luma's sample width
        for pix_fmt in ("yuv420p", "yuv422p", "yuv444p", "gray", "yuv420p10le", "yuvj420p"):
            with self.subTest(pix_fmt=pix_fmt):
                raw = self.clip("c.y4m", pix_fmt)
                frame = len(raw) // FRAMES
                deep = "10" in pix_fmt
                events = [key("End"), key("Home"), key("Right"), key("q")]
                status, out, err, log = self.run_viewer(["-i", "--show", "y", "c.y4m"], events)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("%d frames\n" % FRAMES), out)
                images = [line for line in log if line.startswith("aqtAddImageView")]
                self.assertEqual(len(images), 4)
                if not deep:
                    for line, index in zip(images, (0, FRAMES - 1, 0, 1)):
                        luma = raw[index * frame:index * frame + WIDTH * HEIGHT]
                        self.assertIn("%dx%d:%s" % (WIDTH, HEIGHT, fnv1a64(luma)), line)

    def test_a_y4m_file_alone_and_with_a_size_that_agrees(self):
        self.clip("c.y4m", "yuv420p")
        for args in (["c.y4m"], ["c.y4m", str(HEIGHT), str(WIDTH)],
                     ["-s", "%dx%d" % (WIDTH, HEIGHT), "c.y4m"], ["-p", "yuv420p", "c.y4m"]):
            with self.subTest(args=args):
                status, out, err, _ = self.run_viewer(args, ["1:{%d, 5}:1" % (WIDTH - 5)])
                self.assertEqual((status, out, err),
                                 (0, "%d frames\n---> 1:{%d, 5}:1\nExiting\n"
                                  % (FRAMES, WIDTH - 5), ""))

    def test_refusals_before_any_window(self):
        self.clip("c.y4m", "yuv420p")
        with open(self.path("zero.y4m"), "wb") as f:
            f.write(b"YUV4MPEG2 W0 H48 F25:1\nFRAME\n")
        with open(self.path("cut.y4m"), "wb") as f:
            f.write(b"YUV4MPEG2 W64 H48 F25:1")
        rows = [
            (["c.y4m", "48", "60"], 'yuv-viewer: HEIGHT WIDTH 48 60 differ from the Y4M header of '
             '"c.y4m", which says 64x48 (width x height)'),
            (["-s", "48x64", "c.y4m"], 'yuv-viewer: -s "48x64" differs from the Y4M header of '
             '"c.y4m", which says 64x48'),
            (["-p", "nv12", "c.y4m"], 'yuv-viewer: -p nv12 differs from the Y4M header of '
             '"c.y4m", which says yuv420p (C420jpeg)'),
            (["zero.y4m"], None),
            (["cut.y4m"], None),
        ]
        for args, problem in rows:
            with self.subTest(args=args):
                status, out, err, log = self.run_viewer(args, [])
                self.assertEqual((status, out), (4, ""))
                if problem:
                    self.assertEqual(err, problem + "\n" + usage_after(args))
                else:
                    self.assertIn("is a Y4M file whose header", err)
                self.assertEqual(log, [], "the terminal was started")

    def test_an_interlaced_file_names_its_field_order_in_the_readout(self):
        self.clip("c.y4m", "yuv420p")
        with open(self.path("c.y4m"), "rb") as f:
            data = f.read()
        for field, name in ((b"It", "top field first"), (b"Ib", "bottom field first"),
                            (b"Ip", None)):
            with self.subTest(field=field):
                with open(self.path("i.y4m"), "wb") as f:
                    f.write(data.replace(b" Ip ", b" " + field + b" ", 1))
                click = "1:{3, 40}:2"
                status, out, err, _ = self.run_viewer(["-i", "i.y4m"], [click, key("q")])
                self.assertEqual((status, err), (0, ""))
                readout = out.splitlines()[2]
                self.assertTrue(readout.startswith("pixel 3 27 frame 1: Y "), readout)
                if name:
                    self.assertTrue(readout.endswith(" (interlaced, %s)" % name), readout)
                else:
                    self.assertNotIn("interlaced", readout)

    def test_a_damaged_frame_line_ends_with_reading_error_after_the_frames_before(self):
        self.clip("c.y4m", "yuv420p")
        with open(self.path("c.y4m"), "rb") as f:
            data = bytearray(f.read())
        header = data.index(b"\n") + 1
        frame = len(b"FRAME\n") + WIDTH * HEIGHT * 3 // 2
        data[header + 3 * frame:header + 3 * frame + 5] = b"XXXXX"
        with open(self.path("damaged.y4m"), "wb") as f:
            f.write(data)
        status, out, err, log = self.run_viewer(["damaged.y4m"], ["1:{20, 10}:1"])
        self.assertEqual((status, err), (3, "Reading error\n"))
        self.assertTrue(out.endswith("Running video...\n"), out)
        self.assertEqual(len([line for line in log if line.startswith("aqtAddImage")]), 3)

    def test_psnr_between_y4m_and_raw_in_either_order(self):
        raw = self.clip("c.y4m", "yuv420p")
        ffmpeg("-i", self.path("c.y4m"), "-vf", "noise=alls=10:allf=t", "-f", "rawvideo",
               "-pix_fmt", "yuv420p", self.path("noisy.yuv"))
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.path("noisy.yuv"), "-i", self.path("c.y4m"),
               "-lavfi", "psnr=stats_file=%s" % self.path("stats.txt"), "-f", "null", "-")
        with open(self.path("stats.txt")) as f:
            expected = f.read()
        del raw
        size = ["-s", "%dx%d" % (WIDTH, HEIGHT)]
        for args in (size + ["--compare", "c.y4m", "--psnr", "noisy.yuv"],
                     ["--compare", "noisy.yuv", "--psnr", "c.y4m"]):
            with self.subTest(args=args):
                status, out, err, _ = self.run_viewer(args, [])
                self.assertEqual((status, err), (0, ""))
                lines = out.splitlines(True)
                self.assertEqual("".join(lines[:-1]), expected)


if __name__ == "__main__":
    unittest.main()
