"""The text terminal in real terminals under Xvfb (xterm with sixel, kitty
with its graphics protocol): the caller's time per frame (terminal_bench at
352 x 288, 100 frames with the viewer's 40 ms pause), and the viewer's
100-frame playback of a 352 x 288 clip against the ideal 100 x 40 ms, timed
from "Running video..." to the echo of a click queued during the playback.

Usage: text_terminal_bench.py BUILD_DIR [RUNS] [WIDTHxHEIGHT FRAMES]
With a size (1920x1080 50, say), the playback alone at that size, in
terminals large enough for scale 1 (xterm's largest graphic raised to fit).
kitty runs twice: as a terminal on this machine (frames through shared
memory) and as one on another machine sees it (no shared memory: frames
through its input). BENCH_TERMINALS=name,name picks terminals by name;
BENCH_CLIP=path plays that clip instead of make-clip's."""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from harness import TIMEOUT, VirtualDisplay, wait_until  # noqa: E402
from text_plot import STATE, fit_scale  # noqa: E402

WIDTH, HEIGHT, FRAMES = 352, 288, 100
if len(sys.argv) > 4:
    WIDTH, HEIGHT = (int(v) for v in sys.argv[3].split("x"))
    FRAMES = int(sys.argv[4])
LARGE = len(sys.argv) > 4
PLOT_HEIGHT = HEIGHT + 20
TERMINALS = {
    "xterm sixel": ("sixel", ["xterm", "-b", "0", "-bw", "0", "-ti", "vt340", "-xrm",
                              "XTerm*numColorRegisters: 256", "-xrm",
                              "XTerm*maxGraphicSize: 4000x4000", "-geometry",
                              "%dx%d" % ((WIDTH + 40) // 6, (HEIGHT + 60) // 13 + 2)
                              if LARGE else "130x60", "-e"]),
    "kitty": ("kitty", ["kitty", "--config", "NONE", "-o", "window_padding_width=0",
                        "-o", "initial_window_width=%s" % ("%d" % (WIDTH + 40) if LARGE else "110c"),
                        "-o", "initial_window_height=%s" % ("%d" % (HEIGHT + 80) if LARGE else "45c"),
                        "-o", "remember_window_size=no", "-o", "update_check_interval=0"]),
}
# kitty as a terminal on another machine sees it: the viewer's shared memory
# out of its reach (a /dev/shm of the viewer's own), so the frames go through
# the terminal's input, compressed.
TERMINALS["kitty without shared memory"] = TERMINALS["kitty"]
WRAPPERS = {"kitty without shared memory":
            "unshare --mount sh -c 'mount -t tmpfs tmpfs /dev/shm && exec \"$@\"' private-shm",
            "kitty over SSH": "ssh"}
# BENCH_SSH="ssh -p PORT ... user@host" adds kitty over SSH: the viewer runs
# through that ssh command (with a terminal), on a host that sees this
# folder (127.0.0.1), without shared memory as on another machine.
BENCH_SSH = os.environ.get("BENCH_SSH")
if BENCH_SSH:
    TERMINALS["kitty over SSH"] = TERMINALS["kitty"]
# BENCH_CLIP=path plays that clip (of WIDTHxHEIGHT, at least FRAMES frames)
# instead of make-clip's, whose smooth gradients compress far better than
# camera video does.
BENCH_CLIP = os.environ.get("BENCH_CLIP")


def run_in_terminal(display, terminal, protocol, folder, command, wrapper=""):
    """Runs command (a shell line) in the terminal, under wrapper (a command
    line that runs the rest of its arguments); returns when it ended."""
    script = os.path.join(folder, "run.sh")
    line = "YUV_VIEWER_TERMINAL=text YUV_VIEWER_TEXT_PROTOCOL=%s %s %s\n" % (
        protocol, wrapper, command)
    with open(script, "w") as f:
        f.write("cd %s\n%s before.json\n" % (folder, STATE))
        if wrapper == "ssh":
            # Under a /dev/shm of its own too: a host that sees this folder
            # is this machine, whose shared memory kitty could read.
            with open(os.path.join(folder, "remote.sh"), "w") as remote:
                remote.write("cd %s\n%s" % (folder, line.replace(
                    " ssh ", " %s " % WRAPPERS["kitty without shared memory"])))
            line = "%s -tt sh %s/remote.sh\n" % (BENCH_SSH, folder)
        f.write(line)
        f.write("touch done\n")
    env = display.env()
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    return subprocess.Popen(terminal + ["sh", script], env=env, cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def caller_time(build, display, protocol, terminal, folder):
    bench = os.path.join(build, "bench", "terminal_bench")
    child = run_in_terminal(display, terminal, protocol, folder,
                            "%s %d %d %d 40 >bench.out 2>&1" % (bench, WIDTH, HEIGHT, FRAMES))
    wait_until(lambda: os.path.exists(os.path.join(folder, "done")), "terminal_bench", 120)
    child.wait(TIMEOUT)
    return read(os.path.join(folder, "bench.out")).strip()


def playback(build, display, protocol, terminal, folder, wrapper=""):
    clip = BENCH_CLIP or os.path.join(folder, "clip.yuv")
    if not BENCH_CLIP:
        subprocess.run([os.path.join(build, "tools", "make-clip"), clip, str(HEIGHT), str(WIDTH),
                        str(FRAMES)], check=True)
    trace = os.path.join(folder, "trace")
    child = run_in_terminal(display, terminal, protocol, folder, "%s %s %d %d >%s" % (
        os.path.join(build, "yuv-viewer"), clip, HEIGHT, WIDTH, trace), wrapper)
    wait_until(lambda: "frames" in read(trace), "the viewer")
    state = __import__("json").loads(read(os.path.join(folder, "before.json")))
    scale, cell_width, cell_height = fit_scale(state, WIDTH, PLOT_HEIGHT)
    window = display.run(["timeout", str(TIMEOUT), "xdotool", "search", "--sync",
                          "--onlyvisible", "--class", "^(XTerm|kitty)$"]).split()[0].decode()
    strip_top = -(-HEIGHT * scale // cell_height) * cell_height

    def click(px, py):
        display.run(["xdotool", "mousemove", "--window", window, str(int(px)), str(int(py)),
                     "click", "1"])

    # Watched from before the click: the click's own xdotool run takes a
    # while to return, and the playback starts meanwhile.
    seen = []

    def watch():
        wait_until(lambda: "Running video" in read(trace), "the playback", interval=0.001)
        seen.append(time.monotonic())

    watcher = threading.Thread(target=watch)
    watcher.start()
    # The terminal reports clicks once the plot is up: pressed again until
    # the playback starts.
    for attempt in range(60):
        click(15 * scale, strip_top + cell_height // 2)
        try:
            wait_until(lambda: "Running video" in read(trace), "the playback", 1)
            break
        except AssertionError:
            pass
    watcher.join()
    start = seen[0]
    click(WIDTH // 2 * scale, 10 * scale)
    wait_until(lambda: read(trace).count("--->") >= 2, "the queued click", 60, interval=0.001)
    seconds = time.monotonic() - start
    click((WIDTH - 25) * scale, strip_top + cell_height // 2)
    wait_until(lambda: os.path.exists(os.path.join(folder, "done")), "the viewer's end")
    child.wait(TIMEOUT)
    return seconds / (FRAMES * 0.040)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = os.environ.get("BENCH_TERMINALS")
    for name, (protocol, terminal) in TERMINALS.items():
        if only and name not in only.split(","):
            continue
        ratios = []
        for run in range(runs):
            display = VirtualDisplay(max(1280, WIDTH + 200), max(1024, HEIGHT + 300))
            try:
                with tempfile.TemporaryDirectory() as folder:
                    if run == 0 and not LARGE:
                        print("%s, caller per frame: %s" % (
                            name, caller_time(build, display, protocol, terminal, folder)))
                with tempfile.TemporaryDirectory() as folder:
                    ratios.append(playback(build, display, protocol, terminal, folder,
                                           WRAPPERS.get(name, "")))
            finally:
                display.close()
        print("%s, %d-frame playback of %dx%d / ideal %.1f s: median %.3f (%s)" % (
            name, FRAMES, WIDTH, HEIGHT, FRAMES * 0.04, statistics.median(ratios),
            ", ".join("%.3f" % r for r in ratios)))


if __name__ == "__main__":
    main()
