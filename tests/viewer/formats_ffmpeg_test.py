"""Every pixel format the viewer lists, in clips FFmpeg writes, against
FFmpeg: the frame count the viewer prints, the colour picture (--color, and
RGB formats without options) within 1 per channel on 99.5 % of the pixels
of FFmpeg's exact conversion, and --show u / v against extractplanes
(scaled to 8 bits as round(v x 255 / (2^depth - 1)), each sample over its
block). Most cases run on the scripted terminal, whose AQT_SCRIPT_PIXELS
file holds every picture handed over; a few run in the real window under
Xvfb and are read back from a screenshot.

Sizes: 176 x 144, and 33 x 17 cut by FFmpeg's crop (exact) from its
36 x 20 file. FFmpeg scales an odd-size chroma plane by the ratio of the
sizes rather than by blocks, so the references at the odd size are the
top-left corners of FFmpeg's 36 x 20 ones, whose samples the cut file
holds. FFmpeg 5.1's crop leaves the last pair of a packed 4:2:2 line at
an odd width zero (yuyv422, uyvy422), so those files are cut here: each
line's first 4 x ceil(width / 2) bytes.

Environment: YUV_VIEWER_SCRIPTED (the scripted terminal's viewer),
YUV_VIEWER (the window's viewer; the window cases are skipped without it)."""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, wait_until,  # noqa: E402
                     window_geometry, window_screenshot)

SCRIPTED = os.environ.get("YUV_VIEWER_SCRIPTED", "")
WINDOW = os.environ.get("YUV_VIEWER", "")
FRAMES = 4
WITHIN_ONE_SHARE = 0.995
STRIP = 20
PLAY = "1:{20, 10}:1"

# (width, height of the frames shown; width, height FFmpeg writes and converts)
SIZES = [(176, 144, 176, 144), (33, 17, 36, 20)]


def yuv(name, log2w, log2h, depth=8, shift=0):
    return dict(name=name, log2w=log2w, log2h=log2h, depth=depth, shift=shift, chroma=True,
                big_endian=name.endswith("be"), rgb=False)


def gray(name, depth=8):
    return dict(name=name, log2w=0, log2h=0, depth=depth, shift=0, chroma=False,
                big_endian=name.endswith("be"), rgb=False)


def rgb(name):
    return dict(name=name, log2w=0, log2h=0, depth=8, shift=0, chroma=False, big_endian=False,
                rgb=True)


PACKED_422 = {"yuyv422", "uyvy422", "yvyu422"}


def deep_planar(layout, log2w, log2h, depths):
    return [yuv("yuv%sp%d%s" % (layout, d, e), log2w, log2h, d) for d in depths
            for e in ("le", "be")]


FORMATS = (
    [yuv("yuv420p", 1, 1), yuv("yuv422p", 1, 0), yuv("yuv444p", 0, 0), yuv("yuv440p", 0, 1),
     yuv("yuv411p", 2, 0), yuv("yuv410p", 2, 2)] +
    deep_planar("420", 1, 1, (9, 10, 12, 14, 16)) +
    deep_planar("422", 1, 0, (9, 10, 12, 14, 16)) +
    deep_planar("444", 0, 0, (9, 10, 12, 14, 16)) +
    deep_planar("440", 0, 1, (10, 12)) +
    [gray("gray")] + [gray("gray%d%s" % (d, e), d) for d in (9, 10, 12, 14, 16)
                      for e in ("le", "be")] +
    [yuv("nv12", 1, 1), yuv("nv21", 1, 1), yuv("nv16", 1, 0), yuv("nv24", 0, 0),
     yuv("yuyv422", 1, 0), yuv("uyvy422", 1, 0), yuv("yvyu422", 1, 0),
     yuv("p010le", 1, 1, 10, 6), yuv("p016le", 1, 1, 16), rgb("rgb24"), rgb("bgr24"),
     rgb("gbrp")])

# Formats also shown under every other matrix and range: a fast layout, a
# semi-planar one, a packed one, a deep one.
EVERY_MATRIX = {"yuv420p", "nv12", "yuyv422", "yuv420p10le"}
MATRICES = [("bt601", "limited"), ("bt709", "full"), ("bt2020", "limited"), ("bt601", "full")]


def ffmpeg(arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-filter_threads", "1"] +
                   arguments, check=True, timeout=10 * TIMEOUT)


def writable_formats():
    """The listed formats this FFmpeg can both write and convert."""
    out = subprocess.run(["ffmpeg", "-hide_banner", "-pix_fmts"], check=True, timeout=TIMEOUT,
                         stdout=subprocess.PIPE, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0].startswith("IO"):
            names.add(fields[1])
    return names


def scale_filter(matrix, full):
    return ("scale=in_color_matrix=%s:in_range=%s:flags=neighbor+accurate_rnd+full_chroma_int,"
            "format=rgb24" % (matrix, "pc" if full else "tv"))


def corner(data, frame_bytes_per_row, file_width, rows, row_bytes, frames):
    """The top-left corner of each frame: rows x row_bytes out of rows of
    file_width x frame_bytes_per_row bytes."""
    out = bytearray()
    frame = len(data) // frames
    for f in range(frames):
        base = f * frame
        for r in range(rows):
            start = base + r * file_width * frame_bytes_per_row
            out += data[start:start + row_bytes]
    return bytes(out)


def expected_plane(fmt, extracted, size, frames):
    """The viewer's gray picture of a chroma plane: each sample of
    FFmpeg's extracted plane (at the file's size, rounded up) over its block,
    scaled to 8 bits."""
    width, height, file_width, file_height = size
    chroma_width = (file_width + (1 << fmt["log2w"]) - 1) >> fmt["log2w"]
    chroma_height = (file_height + (1 << fmt["log2h"]) - 1) >> fmt["log2h"]
    sample_bytes = 2 if fmt["depth"] > 8 else 1
    plane_bytes = chroma_width * chroma_height * sample_bytes
    assert len(extracted) == frames * plane_bytes, (fmt["name"], len(extracted))
    top = (1 << fmt["depth"]) - 1
    table = [(2 * 255 * v + top) // (2 * top) for v in range(top + 1)] if sample_bytes == 2 else None
    out = bytearray()
    for f in range(frames):
        samples = extracted[f * plane_bytes:(f + 1) * plane_bytes]
        for y in range(height):
            line = (y >> fmt["log2h"]) * chroma_width
            for x in range(width):
                i = (line + (x >> fmt["log2w"])) * sample_bytes
                if sample_bytes == 1:
                    out.append(samples[i])
                    continue
                word = (samples[i] << 8 | samples[i + 1] if fmt["big_endian"]
                        else samples[i] | samples[i + 1] << 8)
                out.append(table[word >> fmt["shift"]])
    return bytes(out)


def colour_mismatch(ours, theirs, pixels):
    """None when ours is within 1 of theirs in every channel on the share of
    pixels and within 2 everywhere; else what is wrong."""
    if len(ours) != len(theirs):
        return "%d bytes shown, %d expected" % (len(ours), len(theirs))
    within_one = 0
    worst = 0
    for i in range(0, len(ours), 3):
        diff = max(abs(ours[i + k] - theirs[i + k]) for k in range(3))
        within_one += diff <= 1
        worst = max(worst, diff)
    if within_one < WITHIN_ONE_SHARE * pixels or worst > 2:
        return "%d of %d pixels within 1, worst %d" % (within_one, pixels, worst)
    return None


class Clips:
    """FFmpeg's clips of every writable format at both sizes, and its
    references, in one folder."""

    def __init__(self, folder):
        self.folder = folder
        self.formats = [f for f in FORMATS if f["name"] in writable_formats()]
        self.skipped = [f["name"] for f in FORMATS if f not in self.formats]
        for size in SIZES:
            self._write(size)

    def path(self, fmt, size, what):
        return os.path.join(self.folder, "%s-%dx%d.%s" % (fmt["name"], size[0], size[1], what))

    def _write(self, size):
        width, height, file_width, file_height = size
        tag = "%dx%d" % (file_width, file_height)
        write = ["-threads", "1", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % tag]
        for fmt in self.formats:
            write += ["-map", "0", "-frames:v", str(FRAMES), "-pix_fmt", fmt["name"], "-f",
                      "rawvideo", self.path(fmt, size, "file")]
        ffmpeg(write)
        inputs, outputs, cuts = [], [], []
        for index, fmt in enumerate(self.formats):
            source = ["-f", "rawvideo", "-pix_fmt", fmt["name"], "-s", tag, "-i",
                      self.path(fmt, size, "file")]
            inputs += source
            mapped = ["-map", str(index)]
            for matrix, full in self.matrices(fmt, size):
                outputs += mapped + ["-vf", scale_filter(matrix, full == "full"), "-f",
                                     "rawvideo", self.path(fmt, size, "%s-%s.rgb" % (matrix, full))]
            if fmt["chroma"]:
                for plane in ("u", "v"):
                    outputs += mapped + ["-vf", "extractplanes=" + plane, "-f", "rawvideo",
                                         self.path(fmt, size, plane)]
            if (width, height) != (file_width, file_height) and fmt["name"] not in PACKED_422:
                cuts += mapped + ["-vf", "crop=%d:%d:0:0:exact=1" % (width, height), "-pix_fmt",
                                  fmt["name"], "-f", "rawvideo", self.path(fmt, size, "yuv")]
        ffmpeg(inputs + outputs + cuts)
        if (width, height) != (file_width, file_height):
            for fmt in self.formats:
                if fmt["name"] not in PACKED_422:
                    continue
                with open(self.path(fmt, size, "file"), "rb") as f:
                    data = f.read()
                line = 4 * ((width + 1) // 2)
                with open(self.path(fmt, size, "yuv"), "wb") as f:
                    f.write(corner(data, 2, file_width, height, line, FRAMES))
        if (width, height) == (file_width, file_height):
            for fmt in self.formats:
                os.rename(self.path(fmt, size, "file"), self.path(fmt, size, "yuv"))

    @staticmethod
    def matrices(fmt, size):
        if fmt["name"] in EVERY_MATRIX:
            return MATRICES
        # The viewer's default at these sizes: BT.601, limited.
        return [("bt601", "limited")]

    def expected_colour(self, fmt, size, matrix, full):
        width, height, file_width, file_height = size
        with open(self.path(fmt, size, "%s-%s.rgb" % (matrix, full)), "rb") as f:
            data = f.read()
        return corner(data, 3, file_width, height, 3 * width, FRAMES)

    def expected_plane(self, fmt, size, plane):
        with open(self.path(fmt, size, plane), "rb") as f:
            return expected_plane(fmt, f.read(), size, FRAMES)


class FormatsAgainstFfmpeg(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = None
        if not SCRIPTED and not WINDOW:
            return
        cls.dir = tempfile.mkdtemp(prefix="viewer-formats-")
        cls.clips = Clips(cls.dir)
        if cls.clips.skipped:
            print("this ffmpeg cannot write or convert:", " ".join(cls.clips.skipped))

    @classmethod
    def tearDownClass(cls):
        if cls.dir is not None:
            subprocess.run(["rm", "-rf", cls.dir], check=False)

    def scripted_run(self, case_id, fmt, size, options):
        """Plays the clip on the scripted terminal; returns (status, out, err,
        the pictures' bytes)."""
        log = os.path.join(self.dir, case_id + ".log")
        pixels = os.path.join(self.dir, case_id + ".pixels")
        events = os.path.join(self.dir, case_id + ".events")
        with open(events, "w") as f:
            f.write(PLAY + "\n")
        env = dict(os.environ, AQT_SCRIPT_LOG=log, AQT_SCRIPT_EVENTS=events,
                   AQT_SCRIPT_PIXELS=pixels, YUV_THREADS="1")
        # No pause between frames: the pictures, not the pace, are tested.
        argv = [SCRIPTED, "-r", "1000000", "-p", fmt["name"], "-s", "%dx%d" % size[:2]] + \
            options + [self.clips.path(fmt, size, "yuv")]
        status, out, err = Child(argv, env=env).finish()
        shown = b""
        if os.path.exists(pixels):
            with open(pixels, "rb") as f:
                shown = f.read()
        return status, out, err, shown

    def scripted_cases(self):
        """(name, format, size, options, expected bytes or None for colour,
        colour reference args)."""
        for size in SIZES:
            for fmt in self.clips.formats:
                tag = "%s-%dx%d" % (fmt["name"], size[0], size[1])
                for matrix, full in Clips.matrices(fmt, size):
                    options = ["--color"]
                    if (matrix, full) != ("bt601", "limited"):
                        options += ["--matrix", matrix, "--range", full]
                    yield ("%s-%s-%s" % (tag, matrix, full), fmt, size, options,
                           ("colour", matrix, full))
                if fmt["rgb"]:
                    # RGB formats show their colour without being asked.
                    yield (tag + "-default", fmt, size, [], ("colour", "bt601", "limited"))
                if fmt["chroma"]:
                    for plane in ("u", "v"):
                        yield (tag + "-" + plane, fmt, size, ["--show", plane], ("plane", plane))

    def check_case(self, case):
        name, fmt, size, options, reference = case
        status, out, err, shown = self.scripted_run(name, fmt, size, options)
        if status != 0 or out.splitlines()[:1] != ["%d frames" % FRAMES]:
            return "%s: status %d, stdout %r, stderr %r" % (name, status, out[:80], err[:300])
        pixels = size[0] * size[1]
        if reference[0] == "colour":
            problem = colour_mismatch(shown,
                                      self.clips.expected_colour(fmt, size, *reference[1:]),
                                      FRAMES * pixels)
        else:
            expected = self.clips.expected_plane(fmt, size, reference[1])
            problem = None if shown == expected else "%d bytes shown, not the %d extracted" % (
                len(shown), len(expected))
        return None if problem is None else "%s: %s" % (name, problem)

    def test_every_format_on_the_scripted_terminal(self):
        if not SCRIPTED:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        cases = list(self.scripted_cases())
        # Two at a time: the machine the tests run on may have two cores.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            problems = [p for p in pool.map(self.check_case, cases) if p is not None]
        self.assertEqual(problems, [], "%d of %d cases" % (len(problems), len(cases)))

    def test_chroma_of_the_default_layout_at_an_odd_size_is_refused(self):
        if not SCRIPTED:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        clip = os.path.join(self.dir, "default-176x143.yuv")
        with open(clip, "wb") as f:
            f.write(bytes(176 * 143 * 3 // 2))
        env = dict(os.environ, AQT_SCRIPT_LOG=os.path.join(self.dir, "refused.log"),
                   AQT_SCRIPT_EVENTS=os.devnull)
        status, out, err = Child([SCRIPTED, "--show", "u", clip, "143", "176"], env=env).finish()
        self.assertEqual(status, 4, err)
        self.assertEqual(out, "")
        self.assertIn("176x143", err)
        self.assertIn("-p yuv420p", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "refused.log")) and
                         os.path.getsize(os.path.join(self.dir, "refused.log")) > 0,
                         "the terminal was used before the refusal")

    def test_a_few_formats_in_the_window(self):
        if not WINDOW:
            self.skipTest("YUV_VIEWER is not set")
        by_name = {f["name"]: f for f in self.clips.formats}
        cases = [("yuv420p", SIZES[0], ["--color"], ("colour", "bt601", "limited")),
                 ("nv12", SIZES[1], ["--color", "--matrix", "bt709", "--range", "full"],
                  ("colour", "bt709", "full")),
                 ("yuv422p10le", SIZES[0], ["--show", "v"], ("plane", "v")),
                 ("bgr24", SIZES[1], [], ("colour", "bt601", "limited")),
                 ("bgr24", SIZES[0], ["--color"], ("colour", "bt601", "limited")),
                 ("gbrp", SIZES[1], ["--color"], ("colour", "bt601", "limited"))]
        display = VirtualDisplay(640, 480)
        self.addCleanup(display.close)
        for name, size, options, reference in cases:
            if name not in by_name:
                continue
            with self.subTest(format=name, size=size[:2], options=options):
                self.window_case(display, by_name[name], size, options, reference)

    def window_case(self, display, fmt, size, options, reference):
        width, height = size[:2]
        clip = self.clips.path(fmt, size, "yuv")
        viewer = Child([WINDOW, "-p", fmt["name"], "-s", "%dx%d" % (width, height)] + options +
                       [os.path.basename(clip)], env=display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("%d frames\n" % FRAMES)
        window = find_window(display, os.path.basename(clip))
        shot_width = window_geometry(display, window)[2]
        scale = shot_width // width
        plot_height = height + STRIP

        def click(x, y):
            display.run(["xdotool", "mousemove", "--window", window,
                         str(x * scale + scale // 2), str((plot_height - 1 - y) * scale + scale // 2),
                         "click", "1"])

        click(20, 10)  # Play (at a width of 33 the whole strip is Play)
        click(width // 2, STRIP + 2)  # queued, echoed once the playback is over
        viewer.wait_stdout("---> 1:{%d, %d}:1\n" % (width // 2, STRIP + 2),
                           timeout=TIMEOUT + FRAMES * 0.04)
        if reference[0] == "colour":
            last = self.clips.expected_colour(fmt, size, *reference[1:])[-3 * width * height:]
        else:
            plane = self.clips.expected_plane(fmt, size, reference[1])[-width * height:]
            last = bytes(v for p in plane for v in (p, p, p))

        def picture():
            """The top-left pixel of each block of the picture, as RGB."""
            got_width, _, pixels = window_screenshot(display, window)
            out = bytearray()
            for y in range(height):
                row = y * scale * got_width * 3
                for x in range(width):
                    i = row + x * scale * 3
                    out += pixels[i:i + 3]
            return bytes(out)

        seen = []

        def shown():
            seen[:] = [picture()]
            if reference[0] == "plane":
                return seen[0] == last
            return colour_mismatch(seen[0], last, width * height) is None

        try:
            wait_until(shown, "the last frame on screen", interval=0.05)
        except AssertionError:
            self.fail(colour_mismatch(seen[0], last, width * height) or "a plane not exact")
        display.run(["xdotool", "windowclose", window])
        status, out, err = viewer.finish()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
