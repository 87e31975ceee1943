"""Raw files with a header, padded lines and padded frames, written with
numpy from a plain clip: --offset, --stride and --frame-bytes read the same
frames as the plain clip gives (the bitmaps' hashes in the scripted call log,
and --psnr between the two: every frame equal), and the refusals of padding
that cannot fit the layout (status 4, before any window).

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from bad_command_lines import usage_after  # noqa: E402
from harness import ScriptedRun, scratch_dir  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
WIDTH, HEIGHT, FRAMES = 36, 20, 4


def key(name):
    return "2:{5, 30}:%s" % name


class PaddedTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-padded-")
        self.run_viewer = ScriptedRun(VIEWER, self.dir)
        rng = numpy.random.default_rng(5)
        self.planes = [rng.integers(0, 256, (FRAMES, h, w), dtype=numpy.uint8)
                       for h, w in ((HEIGHT, WIDTH), (HEIGHT // 2, WIDTH // 2),
                                    (HEIGHT // 2, WIDTH // 2))]
        self.write("plain.yuv", 0, (WIDTH, WIDTH // 2, WIDTH // 2), 0)

    def write(self, name, header, strides, frame_padding):
        """The clip with `header` bytes first, each plane's lines `strides`
        bytes apart and `frame_padding` bytes after each frame, the padding
        filled with bytes no frame holds."""
        out = bytearray(b"\xee" * header)
        for f in range(FRAMES):
            for plane, stride in zip(self.planes, strides):
                lines = numpy.full((plane.shape[1], stride), 0x11, dtype=numpy.uint8)
                lines[:, :plane.shape[2]] = plane[f]
                out += lines.tobytes()
            out += b"\x77" * frame_padding
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(out)

    def images(self, args):
        events = [key("Right"), key("End"), key("Left"), key("q")]
        status, out, err, log = self.run_viewer(
            ["-i", "--color", "-s", "%dx%d" % (WIDTH, HEIGHT)] + args, events)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("%d frames\n" % FRAMES), out)
        return [line for line in log if line.startswith("aqtAddImage")]

    def test_padding_reads_the_plain_frames(self):
        expected = self.images(["plain.yuv"])
        self.assertEqual(len(expected), 4)
        rows = [
            ("header", (8192, (WIDTH, WIDTH // 2, WIDTH // 2), 0), ["--offset", "8192"]),
            ("one stride", (0, (64, 64, 64), 0), ["--stride", "64"]),
            ("a stride a plane", (0, (40, 24, 20), 0), ["--stride", "40,24,20"]),
            ("frame padding", (0, (WIDTH, WIDTH // 2, WIDTH // 2), 100),
             ["--frame-bytes", str(WIDTH * HEIGHT * 3 // 2 + 100)]),
            ("all three", (17, (48, 32, 32), 5),
             ["--offset", "17", "--stride=48,32,32", "--frame-bytes",
              str(48 * HEIGHT + 2 * 32 * HEIGHT // 2 + 5)]),
        ]
        for name, (header, strides, padding), options in rows:
            with self.subTest(name):
                self.write("padded.yuv", header, strides, padding)
                self.assertEqual(self.images(options + ["padded.yuv"]), expected)
                status, out, err, _ = self.run_viewer(
                    ["-s", "%dx%d" % (WIDTH, HEIGHT)] + options +
                    ["--compare", "padded.yuv", "--psnr", "padded.yuv"], [])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.count("psnr_y:inf"), FRAMES, out)

    def test_padding_that_cannot_fit_is_refused(self):
        size = ["-s", "%dx%d" % (WIDTH, HEIGHT)]
        rows = [
            (["--stride", "35"], "yuv-viewer: the stride 35 of plane 0 is shorter than its line "
             "of 36 bytes"),
            (["--stride", "36,17,18"], "yuv-viewer: the stride 17 of plane 1 is shorter than its "
             "line of 18 bytes"),
            (["--frame-bytes", "1079"], "yuv-viewer: a frame of 1079 bytes is shorter than its "
             "planes' 1080"),
            (["--offset", "-1"], 'yuv-viewer: --offset takes a number of bytes, not "-1"'),
            (["--stride", "1,2,3,4,5"], "yuv-viewer: --stride takes up to 4 positive numbers of "
             'bytes separated by commas, not "1,2,3,4,5"'),
            (["--frame-bytes", "0"], 'yuv-viewer: --frame-bytes takes a positive number of bytes, '
             'not "0"'),
        ]
        for options, problem in rows:
            with self.subTest(options=options):
                status, out, err, log = self.run_viewer(options + size + ["plain.yuv"], [])
                self.assertEqual((status, out, err),
                                 (4, "", problem + "\n" + usage_after(options + size)))
                self.assertEqual(log, [])


if __name__ == "__main__":
    unittest.main()
