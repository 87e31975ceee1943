"""Every way yuv-viewer can end while its window is open, on the real window
terminal under Xvfb: the error exits, Quit, the window closed or destroyed,
the termination signals and the X server going away. Each is repeated often
enough that a race firing in a few runs out of twenty cannot pass, the runs
spread over a few displays at once, in one table with a bounded total time;
each run must end with exactly its status, standard output and standard
error, never a signal or a core.

Environment: YUV_VIEWER is the viewer linked with the window terminal,
SEND_CLOSE_REQUEST the program that asks a window to close as a window
manager does, YUV_SANITIZE=1 in the sanitizer build."""

import dataclasses
import os
import resource
import signal
import subprocess
import sys
import threading
import time
import unittest
from typing import Callable, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, feed_fifo, find_window,  # noqa: E402
                     scratch_dir, without_refused_allocation_notes)

VIEWER = os.environ.get("YUV_VIEWER", "")
SEND_CLOSE = os.environ.get("SEND_CLOSE_REQUEST", "")
SANITIZED = os.environ.get("YUV_SANITIZE") == "1"
# A race that fires in 3 runs of 20 passes 40 runs with odds under 0.2%. The
# sanitizer build (slower, and there for other faults) repeats less.
REPEAT = int(os.environ.get("YUV_END_REPEAT", "20" if SANITIZED else "40"))
DISPLAYS = 4
BUDGET = 600 if SANITIZED else 240  # seconds for the whole table

HEIGHT, WIDTH, FRAMES = 144, 176, 25  # a second of playback
PLOT_HEIGHT = HEIGHT + 20
# The 1280 x 1024 screen holds the 176 x 164 plot 4 times.
SCREEN, SCALE = (1280, 1024), 4
FRAME_BYTES = WIDTH * HEIGHT * 3 // 2
TRACE = "%d frames\n" % FRAMES
STREAM_TRACE = "streaming frames\n"
QUIT_TRACE = "---> 1:{151, 10}:1\nExiting\n"
PLAY = "---> 1:{20, 10}:1\nRunning video...\n"
LOST = "Lost the graphics terminal: the connection to the X display broke\n"


@dataclasses.dataclass
class Run:
    """One run's place: its folder, its display, the clip in the folder."""
    folder: str
    display: VirtualDisplay
    number: int


@dataclasses.dataclass
class Case:
    name: str
    status: int
    stdout: str
    stderr: str
    # (run) -> (argv after the program, the environment's additions, the
    # address-space limit or None); by default the shared clip.
    args: Callable = None
    # (run, child) -> None: what is done to the running viewer; by default
    # nothing (the viewer ends by itself).
    act: Optional[Callable] = None
    own_display: bool = False  # a display of its own, which the act kills


def clip_args(run):
    return ["clip.yuv", str(HEIGHT), str(WIDTH)], {}, None


def path_args(path):
    return lambda run: ([path, str(HEIGHT), str(WIDTH)], {}, None)


def file_error(path, reason):
    return 'File error\nyuv-viewer: cannot read "%s": %s\n' % (path, reason)


def fifo_args(run):
    # A writer, so that the viewer's open (as cat's) does not wait for ever.
    name = "fifo-%d" % run.number
    os.mkfifo(os.path.join(run.folder, name))
    feed_fifo(os.path.join(run.folder, name), bytes(FRAME_BYTES))
    return [name, str(HEIGHT), str(WIDTH)], {}, None


def memory_args(run):
    name = "empty-%d.yuv" % run.number
    open(os.path.join(run.folder, name), "wb").close()
    if SANITIZED:
        # The sanitizer needs its address space; a picture past its largest
        # allocation fails there instead.
        return [name, "2000000", "2000000"], {"ASAN_OPTIONS": asan_options(
            "allocator_may_return_null=1")}, None
    return [name, "50000", "50000"], {}, 2 << 30


def asan_options(extra):
    current = os.environ.get("ASAN_OPTIONS", "")
    return current + ":" + extra if current else extra


def own_clip_args(run):
    name = "clip-%d.yuv" % run.number
    write_clip(os.path.join(run.folder, name))
    return [name, str(HEIGHT), str(WIDTH)], {}, None


def write_clip(path):
    with open(path, "wb") as f:
        for i in range(FRAMES):
            f.write(bytes([(i * 9) & 255]) * FRAME_BYTES)


def window_of(run, child):
    """The viewer's window, once shown (after the trace's first line)."""
    child.wait_stdout(" frames\n")
    # Titled FILE: the first argument after the options.
    words = child.argv[1:]
    while words[0].startswith("-"):
        words = words[2:] if words[0] == "-r" else words[1:]
    return find_window(run.display, words[0])


def click(run, window, x, y):
    """Clicks plot point (x, y) of the viewer's window at factor SCALE."""
    run.display.run(["xdotool", "mousemove", "--window", window, str(x * SCALE + 1),
                     str((PLOT_HEIGHT - 1 - y) * SCALE + 1), "click", "1"])


def truncate_and_play(run, child):
    window = window_of(run, child)
    os.truncate(os.path.join(run.folder, child.argv[1]), 0)
    click(run, window, 20, 10)


def quit_(run, child):
    click(run, window_of(run, child), WIDTH - 25, 10)


def close_request(run, child):
    window = window_of(run, child)
    subprocess.run([SEND_CLOSE, window], env=run.display.env(), check=True, timeout=TIMEOUT)


def destroy(run, child):
    run.display.run(["xdotool", "windowclose", window_of(run, child)])


def while_playing(then):
    """Clicks Play and, once the playback runs, does then(run, child)."""
    def act(run, child):
        click(run, window_of(run, child), 20, 10)
        child.wait_stdout("Running video...\n")
        then(run, child)
    return act


def ended_within(seconds, then):
    """Does then(run, child), and fails unless the viewer ends within seconds."""
    def act(run, child):
        then(run, child)
        try:
            child.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running %gs after the close" % seconds)
    return act


def slow_args(run):
    # A frame every 20 s: the close must not wait for the next one.
    return ["-r", "0.05", "clip.yuv", str(HEIGHT), str(WIDTH)], {}, None


def signal_(number):
    return lambda run, child: child.process.send_signal(number)


def kill_display(run, child):
    run.display.close()


CASES = [
    Case("a missing file", 1, "",
         file_error("/nonexistent/clip.yuv", "No such file or directory"),
         path_args("/nonexistent/clip.yuv")),
    Case("a directory", 1, "", file_error(".", "Is a directory"), path_args(".")),
    Case("Quit on a FIFO with a writer", 0, STREAM_TRACE + QUIT_TRACE, "", fifo_args, quit_),
    Case("Quit on /dev/null", 0, STREAM_TRACE + QUIT_TRACE, "", path_args("/dev/null"), quit_),
    Case("no memory for the buffers", 2, "0 frames\n", "Memory error\n", memory_args),
    Case("a file truncated before Play", 3, TRACE + PLAY, "Reading error\n", own_clip_args,
         truncate_and_play),
    Case("Quit", 0, TRACE + QUIT_TRACE, "", clip_args, quit_),
    Case("a close request", 0, TRACE, "", clip_args, close_request),
    Case("the window destroyed", 0, TRACE, "", clip_args, destroy),
    Case("a close request while -r waits for a frame", 0, TRACE + PLAY, "", slow_args,
         while_playing(ended_within(5, close_request))),
    Case("the window destroyed while playing", 0, TRACE + PLAY, "", clip_args,
         while_playing(destroy)),
    Case("SIGINT while playing", 128 + signal.SIGINT, TRACE + PLAY, "", clip_args,
         while_playing(signal_(signal.SIGINT))),
    Case("SIGTERM", 128 + signal.SIGTERM, TRACE, "", clip_args,
         lambda run, child: (window_of(run, child), child.process.send_signal(signal.SIGTERM))),
    Case("SIGHUP while playing", 128 + signal.SIGHUP, TRACE + PLAY, "", clip_args,
         while_playing(signal_(signal.SIGHUP))),
    Case("the X server gone while playing", 6, TRACE + PLAY, LOST, clip_args,
         while_playing(kill_display), own_display=True),
    Case("the X server gone while waiting", 6, TRACE, LOST, clip_args,
         lambda run, child: (window_of(run, child), kill_display(run, child)),
         own_display=True),
]


def default_signals():
    # The signals as a shell leaves them for a program it starts in front.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def run_case(case, run):
    """Runs the case once; returns None or what went wrong."""
    args, extra_env, address_limit = (case.args or clip_args)(run)
    env = run.display.env()
    env.update(extra_env)

    def preexec():
        default_signals()
        if address_limit:
            resource.setrlimit(resource.RLIMIT_AS, (address_limit, address_limit))
    child = Child([VIEWER] + args, env=env, cwd=run.folder, preexec_fn=preexec)
    try:
        if case.act:
            case.act(run, child)
        got = child.finish()
    except AssertionError as e:
        child.kill()
        return str(e)
    got = got[0], got[1], without_refused_allocation_notes(got[2])
    expected = (case.status, case.stdout, case.stderr)
    if got != expected:
        return "got %r, expected %r" % (got, expected)
    return None


class EndsTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER or not SEND_CLOSE:
            self.skipTest("YUV_VIEWER or SEND_CLOSE_REQUEST is not set")

    def test_every_end_gives_its_status_and_messages_every_time(self):
        start = time.monotonic()
        runs = [(case, i) for i in range(REPEAT) for case in CASES]
        failures = {case.name: [] for case in CASES}
        lock = threading.Lock()

        def worker(index):
            try:
                work(index)
            except Exception as e:  # a display that did not start, say
                with lock:
                    failures.setdefault("display %d" % index, []).append(repr(e))

        def work(index):
            folder = scratch_dir(self, "viewer-ends-%d-" % index)
            write_clip(os.path.join(folder, "clip.yuv"))
            shared = VirtualDisplay(*SCREEN, timeout=TIMEOUT)
            try:
                for number, (case, _) in enumerate(runs[index::DISPLAYS]):
                    display = VirtualDisplay(*SCREEN, timeout=TIMEOUT) if case.own_display \
                        else shared
                    try:
                        problem = run_case(case, Run(folder, display, number))
                    finally:
                        if display is not shared:
                            display.close()
                    if problem:
                        with lock:
                            failures[case.name].append(problem)
            finally:
                shared.close()
        threads = [threading.Thread(target=worker, args=(i,)) for i in range(DISPLAYS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - start
        report = ["%s: %d of %d runs failed, first: %s" % (name, len(f), REPEAT, f[0])
                  for name, f in failures.items() if f]
        self.assertFalse(report, "\n".join(report))
        self.assertLess(elapsed, BUDGET, "%d runs took %.0f s" % (len(runs), elapsed))
        print("%d runs in %.1f s" % (len(runs), elapsed), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
