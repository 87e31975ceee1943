"""The screenshot parser every picture verdict rests on, on xwd dumps of known
pixels: one written by a peer (ImageMagick), and ones laid out as xwd writes
an X server's screen (32-bit pixels in either byte order, a DirectColor map)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WIDTH, HEIGHT = 5, 3
# Every pixel and channel different.
PIXELS = bytes(v for y in range(HEIGHT) for x in range(WIDTH)
               for v in (x * 50 + y, y * 80 + x, (x * y * 20 + 7) & 255))


def xwd(pixels, width, height, size, msb_first, visual_class=4, colour_map=()):
    """An xwd dump as xwd writes one: header, colour map, rows padded to 4
    bytes; pixels of size bytes, X R G B when msb_first, else B G R X."""
    name = b"fixture\0"
    line = (size * width + 3) // 4 * 4
    header = struct.pack(">25I", 100 + len(name), 7, 2, 24, width, height, 0,
                         1 if msb_first else 0, 32, 1, 32, 8 * size, line, visual_class,
                         0xFF0000, 0xFF00, 0xFF, 8, 256, len(colour_map), width, height,
                         0, 0, 0) + name
    cmap = b"".join(struct.pack(">I3HBB", pixel, r, g, b, 7, 0)
                    for pixel, (r, g, b) in colour_map)
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
            packed = bytes((r, g, b)) if msb_first else bytes((b, g, r))
            pad = b"\xAA" * (size - 3)
            row += pad + packed if msb_first else packed + pad
        rows += row + b"\x55" * (line - len(row))
    return header + cmap + bytes(rows)


def crop(pixels, left, top, width, height):
    return b"".join(pixels[3 * ((top + y) * WIDTH + left):][:3 * width] for y in range(height))


class ParseXwdTest(unittest.TestCase):
    def test_pixels_come_out_exact_whole_and_cut(self):
        folder = tempfile.mkdtemp(prefix="harness-test-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        ppm = os.path.join(folder, "known.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + PIXELS)
        peer = os.path.join(folder, "known.xwd")
        subprocess.run(["convert", ppm, "xwd:" + peer], check=True, timeout=harness.TIMEOUT)
        with open(peer, "rb") as f:
            written_by_peer = f.read()
        # Each channel mapped to 255 - value: a map the parser must apply.
        inverted = [((v << 16) | (v << 8) | v, (65535 - 257 * v,) * 3) for v in range(256)]
        dumps = [
            ("ImageMagick: 24-bit packed, DirectColor without a map", written_by_peer,
             PIXELS),
            ("screen, 32-bit, least significant byte first",
             xwd(PIXELS, WIDTH, HEIGHT, 4, False), PIXELS),
            ("screen, 32-bit, most significant byte first",
             xwd(PIXELS, WIDTH, HEIGHT, 4, True), PIXELS),
            ("DirectColor with a map", xwd(PIXELS, WIDTH, HEIGHT, 4, False, 5, inverted),
             bytes(255 - v for v in PIXELS)),
        ]
        for name, dump, expected in dumps:
            with self.subTest(dump=name):
                self.assertEqual(harness.parse_xwd(dump), (WIDTH, HEIGHT, expected))
                cut = crop(expected, 1, 1, 3, 2)
                self.assertEqual(harness.parse_xwd(dump, 1, 1, 3, 2), (3, 2, cut))
                with self.assertRaises(AssertionError):
                    harness.parse_xwd(dump, 3, 0, 3, 1)  # one column past the edge


class WithDisplayTest(unittest.TestCase):
    """The virtual display the shell scripts run their programs on."""

    def run_helper(self, *argv):
        return subprocess.run([sys.executable, harness.__file__, "with-display", *argv],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=harness.TIMEOUT)

    def test_runs_the_command_on_a_screen_of_the_size_asked(self):
        done = self.run_helper("321x203", "sh", "-c",
                               'test -z "$WAYLAND_DISPLAY" && xdpyinfo | grep dimensions')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"321x203 pixels", done.stdout)

    def test_ends_with_the_commands_status(self):
        self.assertEqual(self.run_helper("64x64", "sh", "-c", "exit 7").returncode, 7)

    def test_refuses_a_bad_size(self):
        for size in ("64", "0x64", "64x", "x64", "64x64x24"):
            with self.subTest(size=size):
                done = self.run_helper(size, "true")
                self.assertEqual(done.returncode, 2)
                self.assertIn(b"usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
