"""Run inside a terminal: writes what the terminal's state is to a JSON file,
so that a test can compare before and after a program ran there.

    tty_state.py OUT.json

Records the termios settings of /dev/tty, the size in cells and pixels
(TIOCGWINSZ), and the terminal's own answers (DECRQM) about the modes a
full-screen program switches: the alternate screen, the cursor, mouse
reporting and its encodings, and the scrolling region (DECRQSS). A mode the terminal does not answer about is
left out. Standard library only."""

import fcntl
import json
import os
import re
import select
import struct
import sys
import termios
import time

MODES = {"alternate_screen": 1049, "cursor_visible": 25, "mouse_buttons": 1000,
         "mouse_drag": 1002, "mouse_motion": 1003, "mouse_sgr": 1006, "mouse_pixels": 1016}
# Bounds the wait for the answers; a terminal that does not answer one
# still answers the device attributes sent last.
DEADLINE = 2.0


def main(path):
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    rows, cols, xpixel, ypixel = struct.unpack(
        "4H", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
    state = {"termios": [repr(v) for v in saved], "rows": rows, "cols": cols,
             "xpixel": xpixel, "ypixel": ypixel, "modes": {}}
    raw = termios.tcgetattr(fd)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    try:
        # DECRQSS for the scrolling region (DECSTBM), then the modes.
        query = ("\x1bP$qr\x1b\\" + "".join("\x1b[?%d$p" % n for n in MODES.values()) +
                 "\x1b[c")
        os.write(fd, query.encode())
        replies = b""
        deadline = time.monotonic() + DEADLINE
        while not re.search(rb"\x1b\[\?[0-9;]*c", replies):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            replies += os.read(fd, 4096)
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, saved)
    for mode, value in re.findall(rb"\x1b\[\?(\d+);(\d)\$y", replies):
        for name, number in MODES.items():
            # 1 set, 2 reset, 3 permanently set, 4 permanently reset.
            if number == int(mode) and value in (b"1", b"2", b"3", b"4"):
                state["modes"][name] = value in (b"1", b"3")
    region = re.search(rb"\x1bP1\$r(\d*;\d*)r", replies)
    if region:
        state["scroll_region"] = region.group(1).decode()
    with open(path + ".part", "w") as f:
        json.dump(state, f)
    os.rename(path + ".part", path)


if __name__ == "__main__":
    main(sys.argv[1])
