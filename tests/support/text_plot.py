"""The text terminal's picture fit as the viewer works it out, and the program
that records a terminal's state, for the tests and benchmarks that run the
viewer in real terminals. Standard library only."""

import os
import shlex
import sys

# The command line that, run inside a terminal, writes the terminal's state to
# a JSON file (its argument). It names this very Python: a PATH lookup in the
# terminal's shell may find a version manager's shim, whose own processes
# are slow and count against a test's process limit.
STATE = "%s %s" % (shlex.quote(sys.executable),
                   shlex.quote(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            "tty_state.py")))


def fit_scale(state, plot_width, plot_height, reserved=0):
    """The scale the text terminal picks for the text area in state (from
    tty_state.py): the largest whole factor that fits, less the spare row."""
    cell_width = state["xpixel"] // state["cols"]
    cell_height = state["ypixel"] // state["rows"]
    rows = state["rows"] - 1 - reserved
    scale = min(state["cols"] * cell_width / plot_width, rows * cell_height / plot_height)
    return int(scale) if scale >= 1 else scale, cell_width, cell_height
