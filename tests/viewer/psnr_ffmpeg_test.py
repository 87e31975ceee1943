"""yuv-viewer --compare REF --psnr and --ssim against FFmpeg's psnr and ssim
filters: the PSNR stats lines equal as text and its summary within 1e-4; the
SSIM stats file and summary byte for byte against FFmpeg's plain C path
(-cpuflags 0: Debian 12's FFmpeg 5.1 on its x86 path gets a plane wrong when
it is 4k + 1 windows across, as 176x144's chroma is); both at once into
their stats files; a reference offset as FFmpeg's trim gives it. The
reference clips and their distortions are written by FFmpeg (testsrc2, then
noise=alls=12:allf=t)."""

import os
import re
import shutil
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


# (name, pix_fmt, width, height, frames of FILE, frames of REF, REF is FILE
# itself, reference offset).
SSIM_CASES = [
    ("8-bit 4:2:0", "yuv420p", 176, 144, 3, 3, False, 0),
    ("10-bit 4:2:0", "yuv420p10le", 176, 144, 2, 2, False, 0),
    ("8-bit 4:4:4", "yuv444p", 176, 144, 2, 2, False, 0),
    ("gray", "gray", 176, 144, 2, 2, False, 0),
    ("identical files", "yuv420p", 176, 144, 2, 2, True, 0),
    ("FILE longer", "yuv420p", 176, 144, 4, 2, False, 0),
    ("REF longer", "yuv420p", 176, 144, 2, 3, False, 0),
    ("an odd size", "yuv420p", 33, 17, 3, 3, False, 0),
    ("REF two frames on", "yuv420p", 176, 144, 4, 5, False, 2),
    ("FILE one frame on", "yuv420p", 176, 144, 4, 4, False, -1),
]


def raw_sized(path, pix_fmt, width, height):
    return ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (width, height), "-i", path]


def make_sized_pair(folder, pix_fmt, width, height, file_frames, reference_frames, identical):
    longest = max(file_frames, reference_frames)
    source = os.path.join(folder, "source.yuv")
    # testsrc2 draws even sizes only: an odd one is scaled down from the next.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25,scale=%d:%d" % (
        width + width % 2, height + height % 2, width, height),
           "-frames:v", str(longest), "-pix_fmt", pix_fmt, "-f", "rawvideo", source)
    reference = os.path.join(folder, "reference.yuv")
    ffmpeg(*raw_sized(source, pix_fmt, width, height), "-frames:v", str(reference_frames),
           "-f", "rawvideo", reference)
    if identical:
        return reference, reference
    distorted = os.path.join(folder, "distorted.yuv")
    ffmpeg(*raw_sized(source, pix_fmt, width, height), "-frames:v", str(file_frames),
           "-vf", "noise=alls=12:allf=t", "-pix_fmt", pix_fmt, "-f", "rawvideo", distorted)
    return distorted, reference


def ffmpeg_stats(folder, metric, pix_fmt, width, height, distorted, reference, offset):
    """FFmpeg's stats file and summary (without its log prefix) of the pair:
    FILE's frame i against REF's frame i + offset, the common frames alone."""
    stats = os.path.join(folder, metric + "-ffmpeg.txt")
    file_pad, reference_pad = "[0]", "[1]"
    trims = []
    if offset > 0:
        trims.append("[1]trim=start_frame=%d,setpts=PTS-STARTPTS[r]" % offset)
        reference_pad = "[r]"
    elif offset < 0:
        trims.append("[0]trim=start_frame=%d,setpts=PTS-STARTPTS[f]" % -offset)
        file_pad = "[f]"
    graph = ";".join(trims + ["%s%s%s=shortest=1:stats_file=%s" % (file_pad, reference_pad,
                                                                   metric, stats)])
    run = subprocess.run(
        ["ffmpeg", "-hide_banner", "-cpuflags", "0",
         *raw_sized(distorted, pix_fmt, width, height),
         *raw_sized(reference, pix_fmt, width, height), "-lavfi", graph, "-f", "null", "-"],
        capture_output=True, text=True, timeout=harness.TIMEOUT, check=True)
    summary = [line.split("] ", 1)[1] + "\n" for line in run.stderr.splitlines()
               if "] %s " % metric.upper() in line]
    with open(stats) as f:
        return f.read(), summary[-1] if summary else ""


def viewer(*arguments):
    return subprocess.run([VIEWER, *arguments], capture_output=True, text=True,
                          timeout=harness.TIMEOUT)


class SsimAgainstFfmpeg(unittest.TestCase):
    def assert_psnr_summary(self, ours, theirs):
        ours_letters, ours_values = summary_numbers(ours)
        theirs_letters, theirs_values = summary_numbers(theirs)
        self.assertEqual(ours_letters, theirs_letters)
        for a, b in zip(ours_values, theirs_values):
            self.assertAlmostEqual(a, b, delta=1e-4)

    def test_table(self):
        for (name, pix_fmt, width, height, file_frames, reference_frames, identical,
             offset) in SSIM_CASES:
            with self.subTest(name):
                folder = harness.scratch_dir(self, "ssim-")
                distorted, reference = make_sized_pair(folder, pix_fmt, width, height,
                                                       file_frames, reference_frames, identical)
                lines, summary = ffmpeg_stats(folder, "ssim", pix_fmt, width, height, distorted,
                                              reference, offset)
                self.assertTrue(lines)
                run = viewer("-p", pix_fmt, "--compare", reference, "--ssim",
                             "--ref-offset=%d" % offset, distorted, str(height), str(width))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, lines + summary)
                if offset == 0 and file_frames == reference_frames:
                    self.assertEqual(run.stderr, "")
                else:
                    self.assertIn("comparing", run.stderr)
                # Named, the stats file is FFmpeg's and the summary alone is
                # on standard output.
                ours = os.path.join(folder, "ssim-ours.txt")
                run = viewer("-p", pix_fmt, "--compare", reference, "--ssim=" + ours,
                             "--ref-offset", str(offset), distorted, str(height), str(width))
                self.assertEqual((run.returncode, run.stdout), (0, summary), run.stderr)
                with open(ours) as f:
                    self.assertEqual(f.read(), lines)

    def test_psnr_and_ssim_at_once(self):
        """Each into its own stats file, as FFmpeg writes each, the two
        summaries on standard output, PSNR's first; or one of them on
        standard output with its summary there first."""
        folder = harness.scratch_dir(self, "metrics-")
        distorted, reference = make_sized_pair(folder, "yuv420p", 176, 144, 4, 4, False)
        psnr_lines, psnr_summary = ffmpeg_stats(folder, "psnr", "yuv420p", 176, 144, distorted,
                                                reference, 1)
        ssim_lines, ssim_summary = ffmpeg_stats(folder, "ssim", "yuv420p", 176, 144, distorted,
                                                reference, 1)
        psnr_file = os.path.join(folder, "psnr.txt")
        ssim_file = os.path.join(folder, "ssim.txt")
        with open(psnr_file, "w") as f:
            f.write("an old stats file, longer than the new one\n" * 100)
        run = viewer("--compare", reference, "--ref-offset", "1", "--ssim=" + ssim_file,
                     "--psnr=" + psnr_file, distorted, "144", "176")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines(keepends=True)
        self.assertEqual(len(lines), 2, run.stdout)
        self.assert_psnr_summary(lines[0], psnr_summary)
        self.assertEqual(lines[1], ssim_summary)
        with open(psnr_file) as f:
            self.assertEqual(f.read(), psnr_lines)
        with open(ssim_file) as f:
            self.assertEqual(f.read(), ssim_lines)
        run = viewer("--compare", reference, "--ref-offset", "1", "--ssim", "--psnr=" + psnr_file,
                     distorted, "144", "176")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines(keepends=True)
        self.assertEqual("".join(lines[:-1]), ssim_lines + ssim_summary)
        self.assert_psnr_summary(lines[-1], psnr_summary)

    def test_a_stats_file_that_cannot_be_written(self):
        folder = harness.scratch_dir(self, "metrics-full-")
        distorted, reference = make_sized_pair(folder, "yuv420p", 176, 144, 2, 2, False)
        for option in ("--ssim=/dev/full", "--psnr=/dev/full"):
            with self.subTest(option):
                run = viewer("--compare", reference, option, distorted, "144", "176")
                self.assertEqual(run.returncode, 7)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, 'yuv-viewer: the stats file "/dev/full" cannot be '
                                 "written: No space left on device\n")
        run = viewer("--compare", reference, "--ssim=" + folder, distorted, "144", "176")
        self.assertEqual((run.returncode, run.stdout), (7, ""))
        self.assertEqual(run.stderr, 'yuv-viewer: the stats file "%s" cannot be opened for '
                         "writing: Is a directory\n" % folder)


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
        copy = os.path.join(folder, "copy_176x144.yuv")
        shutil.copy(clip, copy)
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
            ("both on standard output", ["--compare", clip, "--psnr", "--ssim=-", clip],
             "yuv-viewer: --psnr and --ssim would both write to standard output; name a file"
             " for one (--ssim=FILE)"),
            ("a format SSIM cannot measure",
             ["-p", "yuv440p10le", "--compare", clip, "--ssim", clip, "144", "176"],
             "yuv-viewer: SSIM is not supported for yuv440p10le: FFmpeg resamples its chroma"
             " before its ssim filter (4:4:0, 4:1:1 and 4:1:0 are taken at 8 bits only)"),
            ("the stats file is FILE", ["--compare", copy, "--ssim=" + clip, clip],
             'yuv-viewer: the stats file "%s" is FILE' % clip),
            ("the stats file is REF", ["--compare", copy, "--psnr=" + copy, clip],
             'yuv-viewer: the stats file "%s" is the reference' % copy),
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
