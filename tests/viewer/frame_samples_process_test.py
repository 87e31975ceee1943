"""Process tests of what yuv-viewer -i shows of a frame's samples, on the
scripted terminal: Shift and the arrows, right presses, and a right drag's
moves and release move a zoomed view (the view read back from its pixels'
hash); the values written in the
cells at x64 and the readout in the strip are the file's samples, read here
with numpy from the file's bytes; `s` and `S` write the picture shown and
the source frame beside the file; `h` shows histograms whose bins are
numpy's bincount of each plane, a waveform against numpy's, and a
vectorscope whose cells are numpy's 2-D histogram of the (Cb, Cr) pairs,
its bar targets where the matrix and range put them and where ffmpeg's
colour bars land.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import math
import os
import re
import subprocess
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import Child, fnv1a64, scratch_dir  # noqa: E402
from picture_files import png_pixels  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
HEIGHT, WIDTH = 144, 176
STRIP = 20
PANEL = 100    # the analysis panel's height
MARGIN = 4     # inside it, above and below the curves
CELL_ZOOM = 64  # the first zoom at which the cells carry their values


def key(name, x=0, y=20):
    return "2:{%d, %d}:%s" % (x, y, name)


def shown_cells(counts):
    """A 256 x 256 vectorscope's counts in the panel's 64 x 64 cells."""
    return counts.astype(np.int64).reshape(64, 4, 64, 4).sum(axis=(1, 3))


def chroma_420(plane):
    """A chroma plane repeated over its 2 x 2 blocks, cut to the picture."""
    return plane.repeat(2, axis=0).repeat(2, axis=1)[:HEIGHT, :WIDTH]


# Each format of the table: its frame bytes and, from one frame's bytes,
# the picture-sized arrays of its components in the viewer's order.
def planar_420(frame, dtype, alpha=False):
    data = np.frombuffer(frame, dtype=dtype)
    luma, quarter = HEIGHT * WIDTH, HEIGHT * WIDTH // 4
    y = data[:luma].reshape(HEIGHT, WIDTH)
    u = data[luma:luma + quarter].reshape(HEIGHT // 2, WIDTH // 2)
    v = data[luma + quarter:luma + 2 * quarter].reshape(HEIGHT // 2, WIDTH // 2)
    planes = [y, chroma_420(u), chroma_420(v)]
    if alpha:
        planes.append(data[luma + 2 * quarter:].reshape(HEIGHT, WIDTH))
    return planes


def nv12(frame):
    data = np.frombuffer(frame, dtype=np.uint8)
    luma = HEIGHT * WIDTH
    uv = data[luma:].reshape(HEIGHT // 2, WIDTH // 2, 2)
    return [data[:luma].reshape(HEIGHT, WIDTH), chroma_420(uv[:, :, 0]),
            chroma_420(uv[:, :, 1])]


def rgb24(frame):
    data = np.frombuffer(frame, dtype=np.uint8).reshape(HEIGHT, WIDTH, 3)
    return [data[:, :, 0], data[:, :, 1], data[:, :, 2]]


FORMATS = {
    # name: (options, bytes a frame, letters, components, the largest sample)
    "default": ([], 3 * HEIGHT * WIDTH // 2, "YUV", lambda f: planar_420(f, np.uint8), 255),
    "yuv420p10le": (["-p", "yuv420p10le"], 3 * HEIGHT * WIDTH, "YUV",
                    lambda f: planar_420(f, "<u2"), 1023),
    "nv12": (["-p", "nv12"], 3 * HEIGHT * WIDTH // 2, "YUV", nv12, 255),
    "rgb24": (["-p", "rgb24"], 3 * HEIGHT * WIDTH, "RGB", rgb24, 255),
    "gray16be": (["-p", "gray16be"], 2 * HEIGHT * WIDTH, "Y",
                 lambda f: [np.frombuffer(f, dtype=">u2").reshape(HEIGHT, WIDTH)], 65535),
    "yuva420p": (["-p", "yuva420p"], 5 * HEIGHT * WIDTH // 2, "YUVA",
                 lambda f: planar_420(f, np.uint8, alpha=True), 255),
}


def clip_bytes(name, frames, seed):
    """Random samples within the format's depth."""
    options, frame_bytes, letters, _, largest = FORMATS[name]
    rng = np.random.default_rng(seed)
    if largest == 255:
        return rng.integers(0, 256, frames * frame_bytes, dtype=np.uint8).tobytes()
    dtype = ">u2" if name.endswith("be") else "<u2"
    return rng.integers(0, largest + 1, frames * frame_bytes // 2).astype(dtype).tobytes()


def log_frames(log):
    """The plot's frames: the calls between an aqtClearPlot and its render."""
    frames, current = [], None
    for line in log:
        if line == "aqtClearPlot":
            current = []
        elif line == "aqtRenderPlot" and current is not None:
            frames.append(current)
            current = None
        elif current is not None:
            current.append(line)
    return frames


def labels(calls):
    """(text, x, y, colour) of each label, colour as the last aqtSetColor."""
    out, colour = [], None
    for line in calls:
        if line.startswith("aqtSetColor "):
            colour = tuple(float(v) for v in line.split()[1:])
        m = re.match(r'aqtAddLabel "(.*)" (\S+) (\S+) \S+ \S+$', line)
        if m:
            text = m.group(1).replace("\\xc2\\xb7", "\u00b7")
            out.append((text, float(m.group(2)), float(m.group(3)), colour))
    return out


def polylines(calls):
    out = []
    for line in calls:
        if line.startswith("aqtAddPolyline "):
            points = line.split(" ", 1)[1].rsplit(" ", 1)[0].split(":", 1)[1].split()
            out.append([tuple(float(v) for v in p.split(",")) for p in points])
    return out


def netpbm(path):
    """A PGM or PPM's magic, size, maxval and samples (16-bit big-endian
    above 255)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    maxval = int(fields[3])
    samples = np.frombuffer(data[at:], dtype=">u2" if maxval > 255 else np.uint8)
    return fields[0].decode(), int(fields[1]), int(fields[2]), maxval, samples


class FrameSamplesTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-samples-")
        self.log_path = os.path.join(self.dir, "calls.log")
        self.events_path = os.path.join(self.dir, "events")
        self.pixels_path = os.path.join(self.dir, "pixels")

    def write_clip(self, name, frames, file_name="clip.yuv", seed=1):
        data = clip_bytes(name, frames, seed)
        with open(os.path.join(self.dir, file_name), "wb") as out:
            out.write(data)
        return data

    def components(self, name, data, index):
        frame_bytes = FORMATS[name][1]
        return FORMATS[name][3](data[index * frame_bytes:(index + 1) * frame_bytes])

    def run_viewer(self, args, events):
        for path in (self.log_path, self.pixels_path):
            if os.path.exists(path):
                os.remove(path)
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path, AQT_SCRIPT_EVENTS=self.events_path,
                   AQT_SCRIPT_PIXELS=self.pixels_path)
        status, out, err = Child([VIEWER, "-i"] + list(args), env=env, cwd=self.dir).finish()
        with open(self.log_path) as log:
            self.log = log.read().splitlines()
        return status, out, err

    def image_views(self):
        """Each image view's log line and its pixels, in order."""
        with open(self.pixels_path, "rb") as f:
            pixels = f.read()
        out, at = [], 0
        for line in self.log:
            m = re.match(r"aqtAddImageView (gray8|rgb24) (\d+)x(\d+):", line)
            if m:
                size = int(m.group(2)) * int(m.group(3)) * (1 if m.group(1) == "gray8" else 3)
                out.append((line, pixels[at:at + size]))
                at += size
        self.assertEqual(at, len(pixels))
        return out

    def test_shift_arrows_and_right_presses_pan_the_zoomed_view(self):
        data = self.write_clip("default", 2)
        luma = np.frombuffer(data[:HEIGHT * WIDTH], dtype=np.uint8).reshape(HEIGHT, WIDTH)

        def view(factor, left, top):
            columns, rows = -(-WIDTH // factor), -(-HEIGHT // factor)
            crop = luma[top:top + rows, left:left + columns]
            return "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (
                columns, rows, fnv1a64(crop.tobytes()), columns * factor, rows * factor)

        # At x2 the view is 88 x 72 pixels: a tenth is 9 across, 7 down.
        steps = [
            (key("Shift+Right"), None),  # not zoomed: nothing moves, no frame is stepped
            (key("+"), (0, 72)),  # about the bottom-left corner
            (key("Shift+Right"), (9, 72)),
        ] + [(key("Shift+Right"), (9 * n, 72)) for n in range(2, 10)] + [
            (key("Shift+Right"), (88, 72)),  # 90 clamped at the right edge
            (key("Shift+Right"), None),
            (key("Shift+Up"), (88, 65)),
            (key("Shift+Left"), (79, 65)),
            (key("Shift+Down"), (79, 72)),
            (key("Shift+Down"), None),  # clamped at the bottom
            # Right presses: the picture follows the pointer by whole blocks
            # (picture y up), (80, 60) to (100, 40): 10 blocks left, 10 down.
            ("1:{80, 80}:3", None),
            ("1:{100, 60}:3", (69, 62)),
            # Another event ends the drag: the next press starts one afresh.
            (key("x"), None),
            ("1:{120, 60}:3", None),
            ("1:{123, 60}:3", (68, 62)),
            # A right press in the strip is no drag's.
            ("1:{90, 10}:3", None),
            ("1:{130, 60}:3", None),
            ("1:{120, 60}:3", (73, 62)),
        ]
        status, out, err = self.run_viewer(["clip.yuv", str(HEIGHT), str(WIDTH)],
                                           [e for e, _ in steps] + [key("q")])
        self.assertEqual((status, err), (0, ""))
        # Every event is echoed, right presses too.
        self.assertEqual(out, "2 frames\n" + "".join("---> %s\n" % e for e, _ in steps) +
                         "---> %s\nExiting\n" % key("q"))
        shown = [line for line in self.log if line.startswith("aqtAddImage")]
        expected = [view(1, 0, 0)] + [view(2, *v) for _, v in steps if v is not None]
        self.assertEqual(shown, expected)
        counters = [t for frame in log_frames(self.log) for t, _, _, _ in labels(frame)
                    if " / " in t]
        self.assertEqual(counters, ["1 / 2"] + ["1 / 2  x2"] * (len(expected) - 1))

    def test_a_right_drag_moves_the_zoomed_view_with_the_pointer(self):
        data = self.write_clip("default", 1)
        luma = np.frombuffer(data[:HEIGHT * WIDTH], dtype=np.uint8).reshape(HEIGHT, WIDTH)

        def view(left, top):
            columns, rows = WIDTH // 2, HEIGHT // 2
            crop = luma[top:top + rows, left:left + columns]
            return "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (
                columns, rows, fnv1a64(crop.tobytes()), WIDTH, HEIGHT)

        # x2 about the picture's point (88, 72): the view (44, 36), 88 x 72
        # pixels, at most (88, 72). The press grabs picture point (100, 80),
        # pixel (44 + 50, 36 + 31); each move puts it under the pointer by
        # whole blocks (picture y up).
        steps = [
            (key("+", 88, 92), (44, 36)),
            ("1:{100, 100}:3", None),
            ("3:{110, 100}:3", (39, 36)),  # 5 blocks right
            ("3:{111, 100}:3", None),  # within the block
            ("3:{100, 120}:3", (44, 46)),  # back across, 10 blocks up
            ("3:{0, 0}:3", (88, 0)),  # to the strip's corner: clamped at two edges
            # The release moves it a last time: back at the grab, the pixel
            # grabbed is where it was.
            ("4:{100, 100}:3", (44, 36)),
            ("3:{120, 100}:3", None),  # no drag: nothing moves
            ("1:{100, 100}:3", None),
            ("4:{90, 100}:3", (49, 36)),
            ("1:{100, 100}:3", None),
            ("3:{60, 100}:3", (69, 36)),
            # Any other event ends the drag: another button's move, a key.
            ("3:{80, 100}:1", None),
            ("3:{100, 100}:3", None),
            ("1:{100, 100}:3", None),
            ("3:{90, 100}:3", (74, 36)),
            (key("x"), None),
            ("4:{100, 100}:3", None),
        ]
        status, out, err = self.run_viewer(["clip.yuv", str(HEIGHT), str(WIDTH)],
                                           [e for e, _ in steps] + [key("q")])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("aqtReportDrags 1", self.log)
        # Every event is echoed, the moves and releases too.
        self.assertEqual(out, "1 frames\n" + "".join("---> %s\n" % e for e, _ in steps) +
                         "---> %s\nExiting\n" % key("q"))
        shown = [line for line in self.log if line.startswith("aqtAddImage")]
        whole = "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (
            WIDTH, HEIGHT, fnv1a64(luma.tobytes()), WIDTH, HEIGHT)
        self.assertEqual(shown, [whole] + [view(*v) for _, v in steps if v is not None])

    def cell_values(self, calls, factor, left, top):
        """{(px, py): [(letter, value text), ...] top line first} from the
        labels on the picture, and each cell's colour."""
        rows = -(-HEIGHT // factor)
        cells, colours = {}, {}
        for text, x, y, colour in labels(calls):
            if y < STRIP or not re.match(r"^[A-Z] \S+$", text):
                continue
            px = left + int(x // factor)
            py = top + rows - 1 - int((y - STRIP) // factor)
            cells.setdefault((px, py), []).append((y, text))
            colours[(px, py)] = colour
        return ({p: [t for _, t in sorted(v, reverse=True)] for p, v in cells.items()},
                colours)

    def test_cells_at_x64_and_the_strips_readout_show_the_files_samples(self):
        for name in FORMATS:
            with self.subTest(format=name):
                options, _, letters, _, _ = FORMATS[name]
                data = self.write_clip(name, 2)
                events = [key("Right")] + [key("+")] * 6 + [key("Shift+Right"), key("Shift+Up"),
                                                             "1:{100, 90}:2", key("q")]
                status, out, err = self.run_viewer(options + ["clip.yuv", str(HEIGHT),
                                                              str(WIDTH)], events)
                self.assertEqual((status, err), (0, ""))
                planes = self.components(name, data, 1)
                # About the bottom-left corner at x64 the view is 3 x 3 pixels
                # from (0, 141); a tenth of it is one pixel.
                left, top = 1, 140
                frames = log_frames(self.log)
                cells, colours = self.cell_values(frames[-1], CELL_ZOOM, left, top)
                # The top row's centres are above the picture: two rows of three.
                self.assertEqual(sorted(cells), [(x, y) for x in (1, 2, 3) for y in (141, 142)])
                for (px, py), texts in cells.items():
                    expected = ["%s %d" % (letter, planes[i][py, px])
                                for i, letter in enumerate(letters)]
                    self.assertEqual(texts, expected, (px, py))
                    if name == "default":  # shown as the luma in gray
                        dark = planes[0][py, px] < 128
                        self.assertEqual(colours[(px, py)], (1.0, 1.0, 1.0) if dark
                                         else (0.0, 0.0, 0.0))
                # Below x64 no cell has values: the first frame, Right's, x2 to x32.
                for frame in frames[:7]:
                    self.assertEqual(self.cell_values(frame, 32, 0, 0)[0], {})
                # The middle click at (100, 90): pixel (1 + 1, 140 + 2 - 1).
                px, py = 2, 141
                samples = " ".join("%s %d" % (letter, planes[i][py, px])
                                   for i, letter in enumerate(letters))
                self.assertIn("pixel %d %d frame 2: %s\n" % (px, py, samples), out)
                strip = [t for t, _, y, _ in labels(frames[-1]) if " / " in t]
                self.assertEqual(strip, ["2 / 2  x64   x %d y %d \u00b7 %s" % (px, py, samples)])

    def test_s_saves_the_view_shown_and_S_the_source_frame(self):
        cases = [
            # name, options, extension of S, the picture's channels
            ("default", [], "yuv", 1),
            ("default", ["--color"], "yuv", 3),
            ("rgb24", [], "yuv", 3),
            ("yuv420p10le", [], "ppm", 1),
            ("gray16be", [], "pgm", 1),
        ]
        for name, more, extension, channels in cases:
            with self.subTest(format=name, options=more):
                for f in os.listdir(self.dir):
                    if f.startswith("clip-"):
                        os.remove(os.path.join(self.dir, f))
                data = self.write_clip(name, 3)
                options = FORMATS[name][0] + more
                events = [key("Right"), key("+", 30, 60), key("Shift+Right"), key("s"),
                          key("S"), key("q")]
                status, out, err = self.run_viewer(options + ["clip.yuv", str(HEIGHT),
                                                              str(WIDTH)], events)
                self.assertEqual((status, err), (0, ""))
                png = os.path.join(self.dir, "clip-000002.png")
                source = os.path.join(self.dir, "clip-000002." + extension)
                self.assertIn("---> %s\nsaved %s\n---> %s\nsaved %s\n" % (
                    key("s"), "clip-000002.png", key("S"), "clip-000002." + extension), out)
                # The PNG is the view as the plot was given it, one pixel a
                # picture pixel.
                last, pixels = self.image_views()[-1]
                size = re.match(r"\S+ \S+ (\d+)x(\d+):", last).groups()
                width, height, got_channels, rows = png_pixels(png)
                self.assertEqual((width, height, got_channels),
                                 (int(size[0]), int(size[1]), channels))
                self.assertEqual(rows, pixels)
                frame_bytes = FORMATS[name][1]
                frame = data[frame_bytes:2 * frame_bytes]
                if extension == "yuv":
                    with open(source, "rb") as f:
                        self.assertEqual(f.read(), frame)
                    continue
                planes = self.components(name, data, 1)
                magic, width, height, maxval, samples = netpbm(source)
                expected = np.stack(planes, axis=-1).reshape(-1)
                self.assertEqual((magic, width, height, maxval),
                                 ("P6" if len(planes) == 3 else "P5", WIDTH, HEIGHT,
                                  FORMATS[name][4]))
                self.assertTrue(np.array_equal(samples, expected))

    def test_a_save_that_cannot_be_written_is_said_and_the_viewer_goes_on(self):
        self.write_clip("default", 2)
        os.mkdir(os.path.join(self.dir, "clip-000001.png"))
        status, out, err = self.run_viewer(["clip.yuv", str(HEIGHT), str(WIDTH)],
                                           [key("s"), key("Right"), key("S"), key("q")])
        self.assertEqual(status, 0, err)
        self.assertRegex(err, r"^yuv-viewer: cannot write clip-000001\.png: .*Is a directory\n$")
        self.assertNotIn("saved clip-000001.png", out)
        self.assertIn("---> %s\nsaved clip-000002.yuv\n" % key("S"), out)

    def histograms(self, calls, components, bins, curves):
        """Each component's curves' counts, from points at
        bottom + MARGIN + count / largest x span, largest given by the
        largest point."""
        lines = [p for p in polylines(calls) if len(p) == bins]
        self.assertEqual(len(lines), components * curves)
        return [lines[i * curves:(i + 1) * curves] for i in range(components)]

    def test_the_histogram_panel_holds_each_planes_bincount(self):
        for name in ("default", "yuv420p10le", "rgb24"):
            with self.subTest(format=name):
                options, _, letters, _, largest = FORMATS[name]
                data = self.write_clip(name, 2)
                status, out, err = self.run_viewer(
                    options + ["clip.yuv", str(HEIGHT), str(WIDTH)],
                    [key("Right"), key("h"), key("h", 20, 110), key("h", 20, 110),
                     key("h", 20, 110), key("q")])
                self.assertEqual((status, err), (0, ""))
                plot_sizes = [line for line in self.log if line.startswith("aqtSetPlotSize")]
                self.assertEqual(plot_sizes, ["aqtSetPlotSize 176 164", "aqtSetPlotSize 176 264",
                                              "aqtSetPlotSize 176 164"])
                frames = log_frames(self.log)
                panel = frames[2]
                # The strip above the panel.
                self.assertIn(("Play", 15.0, 110.0), [l[:3] for l in labels(panel)])
                planes = self.components(name, data, 1)
                bins = largest + 1
                for c, (curve,) in enumerate(self.histograms(panel, len(letters), bins, 1)):
                    counts = np.bincount(planes[c].reshape(-1) if letters[c] == "Y" or
                                         name == "rgb24" else planes[c][::2, ::2].reshape(-1),
                                         minlength=bins)
                    top = counts.max()
                    got = [round((y - MARGIN) / (PANEL - 2 * MARGIN) * top) for _, y in curve]
                    self.assertEqual(got, counts.tolist(), letters[c])
                    # The curve runs left to right across the component's third.
                    xs = [x for x, _ in curve]
                    self.assertEqual(xs, sorted(xs))
                    self.assertTrue(c * WIDTH / 3 <= xs[0] and xs[-1] <= (c + 1) * WIDTH / 3)
                # The legal range's ends, scaled by the depth, as vertical lines.
                scale = bins // 256
                marks = sorted(p[0][0] for p in polylines(panel)
                               if len(p) == 2 and p[0][0] == p[1][0])
                span = WIDTH / 3 - 2
                expected = []
                for c in range(3):
                    high = 240 if letters[c] in "UV" else 235
                    for value in (16 * scale, high * scale):
                        expected.append(c * WIDTH / 3 + 1 + (value + 0.5) * span / bins)
                self.assertEqual(len(marks), len(expected))
                for got, want in zip(marks, sorted(expected)):
                    self.assertAlmostEqual(got, want, delta=1e-3)

    def test_a_file_with_padded_lines_counts_its_samples_alone(self):
        stride = WIDTH + 24
        rng = np.random.default_rng(5)
        plane = rng.integers(0, 256, (HEIGHT, stride), dtype=np.uint8)
        with open(os.path.join(self.dir, "padded.yuv"), "wb") as out:
            out.write(plane.tobytes())
        status, out, err = self.run_viewer(
            ["-p", "gray", "--stride", str(stride), "padded.yuv", str(HEIGHT), str(WIDTH)],
            [key("h"), key("q")])
        self.assertEqual((status, err), (0, ""))
        (curve,), = self.histograms(log_frames(self.log)[-1], 1, 256, 1)
        counts = np.bincount(plane[:, :WIDTH].reshape(-1), minlength=256)
        got = [round((y - MARGIN) / (PANEL - 2 * MARGIN) * counts.max()) for _, y in curve]
        self.assertEqual(got, counts.tolist())

    def test_compared_histograms_overlay_file_and_ref(self):
        data = self.write_clip("default", 2, "clip.yuv", seed=1)
        reference = self.write_clip("default", 2, "ref.yuv", seed=2)
        status, out, err = self.run_viewer(
            ["--compare", "ref.yuv", "clip.yuv", str(HEIGHT), str(WIDTH)],
            [key("h", 20, 190), key("q", 20, 190)])
        self.assertEqual(status, 0, err)
        panel = log_frames(self.log)[-1]
        file_planes = self.components("default", data, 0)
        ref_planes = self.components("default", reference, 0)
        for c, (mine, theirs) in enumerate(self.histograms(panel, 3, 256, 2)):
            step = 1 if c == 0 else 2
            a = np.bincount(file_planes[c][::step, ::step].reshape(-1), minlength=256)
            b = np.bincount(ref_planes[c][::step, ::step].reshape(-1), minlength=256)
            top = max(a.max(), b.max())  # one scale for both
            for curve, counts in ((mine, a), (theirs, b)):
                got = [round((y - 80 - MARGIN) / (PANEL - 2 * MARGIN) * top) for _, y in curve]
                self.assertEqual(got, counts.tolist())
        # In two colours.
        colours = [line for line in panel if line.startswith("aqtSetColor")]
        self.assertIn("aqtSetColor 0.9 0.9 0.9", colours)
        self.assertIn("aqtSetColor 1 0.55 0.1", colours)

    def test_the_waveform_panel_is_each_columns_luma_density(self):
        data = self.write_clip("default", 1)
        status, out, err = self.run_viewer(["clip.yuv", str(HEIGHT), str(WIDTH)],
                                           [key("h"), key("h", 20, 110), key("q", 20, 110)])
        self.assertEqual((status, err), (0, ""))
        line, pixels = self.image_views()[-1]
        # 64 value bins (4 values each), no more than the panel's 92 units.
        self.assertTrue(line.startswith("aqtAddImageView gray8 176x64:"), line)
        self.assertTrue(line.endswith(" 0 4 176 92"), line)
        luma = self.components("default", data, 0)[0]
        counts = np.stack([np.bincount(luma[:, x] >> 2, minlength=64) for x in range(WIDTH)],
                          axis=1)
        largest = counts.max()
        level = np.floor(255 * np.log1p(counts) / math.log1p(largest) + 0.5)
        level = np.where(counts > 0, np.maximum(level, 1), 0).astype(np.uint8)
        expected = level[::-1]  # the picture's top line is the highest value
        got = np.frombuffer(pixels, dtype=np.uint8).reshape(64, WIDTH)
        self.assertTrue(np.array_equal(got, expected),
                        "differs at %s" % (np.argwhere(got != expected)[:5].tolist(),))

    def density(self, counts):
        """The panel's gray level of each count, log scaled."""
        largest = counts.max()
        level = np.floor(255 * np.log1p(counts) / math.log1p(largest) + 0.5)
        return np.where(counts > 0, np.maximum(level, 1), 0).astype(np.uint8)

    def test_the_vectorscope_panel_is_the_chromas_2d_histogram(self):
        kr_kb = {"bt601": (0.299, 0.114), "bt709": (0.2126, 0.0722)}
        for name, extra, matrix, span in (("default", [], "bt601", 224),
                                          ("yuv420p10le", ["--matrix", "bt709", "--range", "full"],
                                           "bt709", 255),
                                          ("nv12", [], "bt601", 224),
                                          ("rgb24", [], "bt601", 224)):
            with self.subTest(format=name):
                options, _, _, _, largest = FORMATS[name]
                data = self.write_clip(name, 1)
                status, out, err = self.run_viewer(
                    options + extra + ["clip.yuv", str(HEIGHT), str(WIDTH)],
                    [key("h"), key("h", 20, 110), key("h", 20, 110), key("q", 20, 110)])
                self.assertEqual((status, err), (0, ""))
                line, pixels = self.image_views()[-1]
                # Counted in 256 cells a side, shown in 64 (4 x 4 cells each).
                self.assertTrue(line.startswith("aqtAddImageView gray8 64x64:"), line)
                self.assertTrue(line.endswith(" 4 4 92 92"), line)
                kr, kb = kr_kb[matrix]
                planes = self.components(name, data, 0)
                if name == "rgb24":
                    r, g, b = (p.astype(np.float64) * (1.0 / 255) for p in planes)
                    y = kr * r + (1.0 - kr - kb) * g + kb * b
                    cb = np.floor(128.0 + span * ((b - y) / (2.0 * (1.0 - kb))) + 0.5)
                    cr = np.floor(128.0 + span * ((r - y) / (2.0 * (1.0 - kr))) + 0.5)
                    cb, cr = (np.clip(v, 0, 255).astype(np.int64).reshape(-1) for v in (cb, cr))
                else:
                    # Each chroma sample once: the planes' 2 x 2 blocks undone.
                    fold = (largest + 1) // 256
                    cb = planes[1][::2, ::2].reshape(-1).astype(np.int64) // fold
                    cr = planes[2][::2, ::2].reshape(-1).astype(np.int64) // fold
                counts, _, _ = np.histogram2d(cb, cr, bins=256, range=[[0, 256], [0, 256]])
                # Cb across, Cr up: the picture's top line is the highest Cr.
                expected = self.density(shown_cells(counts)).T[::-1]
                got = np.frombuffer(pixels, dtype=np.uint8).reshape(64, 64)
                self.assertTrue(np.array_equal(got, expected),
                                "differs at %s" % (np.argwhere(got != expected)[:5].tolist(),))
                # The 75 % bars' boxes, centred where the matrix puts them.
                panel = log_frames(self.log)[-1]
                scale = 4.0 if name == "yuv420p10le" else 1.0
                boxes = [p for p in polylines(panel) if len(p) == 5]
                self.assertEqual(len(boxes), 6)
                bars = {"R": (0.75, 0, 0), "Mg": (0.75, 0, 0.75), "B": (0, 0, 0.75),
                        "Cy": (0, 0.75, 0.75), "G": (0, 0.75, 0), "Yl": (0.75, 0.75, 0)}
                letters = [t for t, _, _, _ in labels(panel) if t in bars]
                self.assertEqual(letters, list(bars))
                for box, letter in zip(boxes, letters):
                    r, g, b = bars[letter]
                    y = kr * r + (1 - kr - kb) * g + kb * b
                    cb = (128 + span * (b - y) / (2 * (1 - kb))) * scale
                    cr = (128 + span * (r - y) / (2 * (1 - kr))) * scale
                    x0 = sum(x for x, _ in box[:4]) / 4
                    y0 = sum(y for _, y in box[:4]) / 4
                    self.assertAlmostEqual(x0, MARGIN + (cb / scale + 0.5) * 92 / 256, delta=1e-3)
                    self.assertAlmostEqual(y0, MARGIN + (cr / scale + 0.5) * 92 / 256, delta=1e-3)
                if name == "default":
                    # 8-bit BT.601 limited: 75 % red near (100, 212).
                    x0 = sum(x for x, _ in boxes[0][:4]) / 4
                    self.assertAlmostEqual((x0 - MARGIN) * 256 / 92 - 0.5, 99.6, delta=0.1)
                texts = [t for t, _, _, _ in labels(panel)]
                self.assertIn("Vectorscope", texts)
                self.assertIn("from R, G, B" if name == "rgb24" else "4:2:0 chroma:", texts)

    def test_ffmpegs_colour_bars_land_in_their_boxes(self):
        # smptebars: 75 % bars, BT.601 limited, the matrix a 176 x 144
        # picture is shown with.
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "smptebars=size=%dx%d" % (WIDTH, HEIGHT), "-frames:v", "1",
                        "-pix_fmt", "yuv420p", os.path.join(self.dir, "bars.yuv")], check=True)
        status, out, err = self.run_viewer(
            ["bars.yuv", str(HEIGHT), str(WIDTH)],
            [key("h"), key("h", 20, 110), key("h", 20, 110), key("q", 20, 110)])
        self.assertEqual((status, err), (0, ""))
        line, pixels = self.image_views()[-1]
        picture = np.frombuffer(pixels, dtype=np.uint8).reshape(64, 64)
        boxes = [p for p in polylines(log_frames(self.log)[-1]) if len(p) == 5]
        self.assertEqual(len(boxes), 6)
        for box in boxes:
            cb = (sum(x for x, _ in box[:4]) / 4 - MARGIN) * 256 / 92 - 0.5
            cr = (sum(y for _, y in box[:4]) / 4 - MARGIN) * 256 / 92 - 0.5
            # The shown cell of the target's value, and those beside it.
            column, row = round(cb) // 4, 63 - round(cr) // 4
            near = picture[max(row - 1, 0):row + 2, max(column - 1, 0):column + 2]
            self.assertGreater(int(near.max()), 0, "nothing at (%.1f, %.1f)" % (cb, cr))

    def test_a_gray_file_has_no_vectorscope_and_a_comparison_shows_files(self):
        self.write_clip("gray16be", 1)
        status, out, err = self.run_viewer(
            FORMATS["gray16be"][0] + ["clip.yuv", str(HEIGHT), str(WIDTH)],
            [key("h"), key("h", 20, 110), key("h", 20, 110), key("q", 20, 110)])
        self.assertEqual((status, err), (0, ""))
        panel = log_frames(self.log)[-1]
        self.assertIn("Vectorscope: no chroma", [t for t, _, _, _ in labels(panel)])
        self.assertEqual([p for p in polylines(panel) if len(p) == 5], [])

        data = self.write_clip("default", 1, "clip.yuv", seed=1)
        self.write_clip("default", 1, "ref.yuv", seed=2)
        status, out, err = self.run_viewer(
            ["--compare", "ref.yuv", "clip.yuv", str(HEIGHT), str(WIDTH)],
            [key("h", 20, 190), key("h", 20, 190), key("h", 20, 190), key("q", 20, 190)])
        self.assertEqual(status, 0, err)
        panel = log_frames(self.log)[-1]
        self.assertIn("Vectorscope of FILE", [t for t, _, _, _ in labels(panel)])
        line, pixels = self.image_views()[-1]
        self.assertTrue(line.endswith(" 4 84 92 92"), line)  # over the curve
        planes = self.components("default", data, 0)
        counts, _, _ = np.histogram2d(planes[1][::2, ::2].reshape(-1),
                                      planes[2][::2, ::2].reshape(-1), bins=256,
                                      range=[[0, 256], [0, 256]])
        expected = self.density(shown_cells(counts)).T[::-1]
        self.assertTrue(np.array_equal(np.frombuffer(pixels, dtype=np.uint8).reshape(64, 64),
                                       expected))


if __name__ == "__main__":
    unittest.main()
