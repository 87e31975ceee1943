"""yuv-viewer --compare REF --psnr against FFmpeg's psnr filter: the stats
lines equal as text, the summary within 1e-4. The reference clips and their
distortions are written by FFmpeg (testsrc2, then noise=alls=12:allf=t)."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import harness  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER", "build/yuv-viewer")
WIDTH, HEIGHT = 176, 144

# (name, pix_fmt, the native-endian format FFmpeg's filter is given the same
# samples in, frames of FILE, frames of REF, REF is FILE itself). The filter
# takes native-endian formats only, and a big-endian input negotiated on its
# own would reach it as 16-bit samples.
CASES = [
    ("8-bit 4:2:0", "yuv420p", "yuv420p", 4, 4, False),
    ("10-bit 4:2:0", "yuv420p10le", "yuv420p10le", 3, 3, False),
    ("10-bit 4:2:0, big-endian", "yuv420p10be", "yuv420p10le", 2, 2, False),
    ("8-bit 4:4:4", "yuv444p", "yuv444p", 3, 3, False),
    ("16-bit 4:2:2", "yuv422p16le", "yuv422p16le", 2, 2, False),
    ("gray", "gray", "gray", 3, 3, False),
    ("nv12", "nv12", "nv12", 2, 2, False),
    ("identical files", "yuv420p", "yuv420p", 3, 3, True),
    ("FILE longer", "yuv420p", "yuv420p", 5, 3, False),
    ("REF longer", "yuv420p", "yuv420p", 2, 4, False),
]

SUMMARY = re.compile(r"PSNR((?: [a-z]:\S+)+) average:(\S+) min:(\S+) max:(\S+)$")


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *arguments], check=True,
                   timeout=harness.TIMEOUT)


def raw_input(path, pix_fmt):
    return ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (WIDTH, HEIGHT), "-i", path]


def summary_numbers(line):
    match = SUMMARY.match(line.strip())
    if match is None:
        raise AssertionError("not a summary line: %r" % line)
    values = [float(p.split(":")[1]) for p in match.group(1).split()]
    letters = [p.split(":")[0] for p in match.group(1).split()]
    return letters, values + [float(v) for v in match.groups()[1:]]


class PsnrAgainstFfmpeg(unittest.TestCase):
    def make_pair(self, folder, pix_fmt, file_frames, reference_frames, identical):
        longest = max(file_frames, reference_frames)
        source = os.path.join(folder, "source.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", str(longest), "-pix_fmt", pix_fmt, "-f", "rawvideo", source)
        reference = os.path.join(folder, "reference.yuv")
        ffmpeg(*raw_input(source, pix_fmt), "-frames:v", str(reference_frames),
               "-f", "rawvideo", reference)
        if identical:
            return reference, reference
        distorted = os.path.join(folder, "distorted.yuv")
        ffmpeg(*raw_input(source, pix_fmt), "-frames:v", str(file_frames),
               "-vf", "noise=alls=12:allf=t", "-pix_fmt", pix_fmt, "-f", "rawvideo", distorted)
        return distorted, reference

    def ffmpeg_psnr(self, folder, pix_fmt, native_fmt, distorted, reference):
        stats = os.path.join(folder, "stats.txt")
        filters = "psnr=shortest=1:stats_file=" + stats
        if native_fmt != pix_fmt:
            filters = "[0]format=%s[a];[1]format=%s[b];[a][b]%s" % (native_fmt, native_fmt,
                                                                     filters)
        # shortest=1: the common frames, where FFmpeg would otherwise repeat
        # the shorter input's last frame.
        run = subprocess.run(
            ["ffmpeg", "-hide_banner", *raw_input(distorted, pix_fmt),
             *raw_input(reference, pix_fmt), "-lavfi", filters, "-f", "null", "-"],
            capture_output=True, text=True, timeout=harness.TIMEOUT, check=True)
        summary = [line for line in run.stderr.splitlines() if "] PSNR " in line]
        with open(stats) as f:
            return f.read(), summary[-1].split("] ", 1)[1]

    def test_table(self):
        for name, pix_fmt, native_fmt, file_frames, reference_frames, identical in CASES:
            with self.subTest(name):
                folder = harness.scratch_dir(self, "psnr-")
                distorted, reference = self.make_pair(folder, pix_fmt, file_frames,
                                                      reference_frames, identical)
                expected_lines, expected_summary = self.ffmpeg_psnr(folder, pix_fmt, native_fmt,
                                                                    distorted, reference)
                run = subprocess.run(
                    [VIEWER, "-p", pix_fmt, "--compare", reference, "--psnr", distorted,
                     str(HEIGHT), str(WIDTH)],
                    capture_output=True, text=True, timeout=harness.TIMEOUT)
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = run.stdout.splitlines(keepends=True)
                self.assertEqual("".join(lines[:-1]), expected_lines)
                letters, ours = summary_numbers(lines[-1])
                theirs_letters, theirs = summary_numbers(expected_summary)
                self.assertEqual(letters, theirs_letters)
                for a, b in zip(ours, theirs):
                    if b == float("inf"):
                        self.assertEqual(a, b)
                    else:
                        self.assertAlmostEqual(a, b, delta=1e-4)
                common = min(file_frames, reference_frames)
                self.assertEqual(len(lines) - 1, common)
                if file_frames != reference_frames:
                    self.assertEqual(
                        run.stderr,
                        "yuv-viewer: FILE has %d frames and the reference %d: comparing the "
                        "first %d\n" % (file_frames, reference_frames, common))
                else:
                    self.assertEqual(run.stderr, "")


class PsnrRefusals(unittest.TestCase):
    """Bad pairs end with status 4 and a message naming the cause."""

    def test_table(self):
        folder = harness.scratch_dir(self, "psnr-bad-")
        clip = os.path.join(folder, "clip_176x144.yuv")
        with open(clip, "wb") as f:
            f.write(bytes(WIDTH * HEIGHT * 3 // 2 * 2))
        other = os.path.join(folder, "other_352x288.yuv")
        with open(other, "wb") as f:
            f.write(bytes(352 * 288 * 3 // 2))
        named_nv12 = os.path.join(folder, "ref_176x144_nv12.yuv")
        with open(named_nv12, "wb") as f:
            f.write(bytes(WIDTH * HEIGHT * 3 // 2))
        missing = os.path.join(folder, "missing.yuv")
        cases = [
            ("different frame sizes", ["--compare", other, "--psnr", clip],
             'yuv-viewer: different frame sizes: FILE is 176x144, the reference "%s" is 352x288'
             % other),
            ("different formats", ["--compare", named_nv12, "--psnr", clip],
             'yuv-viewer: different pixel formats: FILE is the default layout, the reference'
             ' "%s" is nv12' % named_nv12),
            ("missing REF", ["--compare", missing, "--psnr", clip],
             'yuv-viewer: the reference "%s" cannot be read as a regular file' % missing),
            ("REF a folder", ["--compare", folder, "--psnr", clip, "144", "176"],
             'yuv-viewer: the reference "%s" cannot be read as a regular file' % folder),
            ("unknown option", ["--compare", clip, "--psnr", "--ssim", clip],
             'yuv-viewer: unknown option "--ssim"'),
        ]
        for name, arguments, problem in cases:
            with self.subTest(name):
                run = subprocess.run([VIEWER, *arguments], capture_output=True, text=True,
                                     timeout=harness.TIMEOUT)
                self.assertEqual(run.returncode, 4)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr,
                                 problem + "\nUsage: yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH]\n"
                                 "Try 'yuv-viewer --help' for more information.\n")


if __name__ == "__main__":
    unittest.main()
