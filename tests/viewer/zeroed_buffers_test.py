"""The viewer's luma buffer and bitmap come zero-filled without being written:
a picture far larger than its file (0 frames) reserves address space but
does not write its buffers' size of zeros into memory.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal. Run in a process of its own: the check reads the peak memory of
this process's largest finished child."""

import os
import resource
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import Child, scratch_dir  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
PLAY = "1:{20, 10}:1"
QUIT = "1:{16383, 10}:1"


class ZeroedBuffersTest(unittest.TestCase):
    @unittest.skipUnless(VIEWER, "YUV_VIEWER_SCRIPTED is not set")
    def test_huge_picture_of_an_empty_file(self):
        d = scratch_dir(self, "viewer-buffers-")
        open(os.path.join(d, "clip.raw"), "wb").close()
        with open(os.path.join(d, "events"), "w") as events:
            events.write(PLAY + "\n" + QUIT + "\n")
        env = dict(os.environ, AQT_SCRIPT_LOG=os.path.join(d, "calls.log"),
                   AQT_SCRIPT_EVENTS=os.path.join(d, "events"))
        # 16384 x 16384: a 256 MiB luma buffer and a 768 MiB bitmap.
        child = Child([VIEWER, "clip.raw", "16384", "16384"], env=env, cwd=d)
        status, out, err = child.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "0 frames\n---> %s\nRunning video...\n---> %s\nExiting\n" %
                         (PLAY, QUIT))
        # Written, the buffers alone would be 1 GiB; untouched they cost nothing
        # (the sanitizers' own memory stays far below this bound).
        peak_bytes = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        self.assertLess(peak_bytes, 512 << 20)


if __name__ == "__main__":
    unittest.main()
