"""Command lines the viewer refuses before it opens any terminal, with the
one line that names the problem (the usage line follows it, status 4).
Read by the viewer's process test and by the hostile-input table.

Each case: (name, arguments, problem, what the document says of it or None)."""

ARGUMENT_COUNT = "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got %d"
NOT_POSITIVE = 'yuv-viewer: the %s "%s" is not a positive number of pixels'
TOO_WIDE = 'yuv-viewer: the %s "%s" does not fit in 32 bits'
TOO_LARGE = ("yuv-viewer: a picture of %s x %s pixels is too large: its bitmap"
             " (3 x height x width bytes) overflows")

CASES = [
    ("no arguments", [], ARGUMENT_COUNT % 0, None),
    ("two arguments", ["clip.raw", "144"], ARGUMENT_COUNT % 2, None),
    ("four arguments", ["clip.raw", "144", "176", "x"], ARGUMENT_COUNT % 4, None),
    ("height 0", ["clip.raw", "0", "176"], NOT_POSITIVE % ("height", "0"), None),
    ("height -144", ["clip.raw", "-144", "176"], NOT_POSITIVE % ("height", "-144"), None),
    ("width -1", ["clip.raw", "144", "-1"], NOT_POSITIVE % ("width", "-1"), None),
    ("height abc", ["clip.raw", "abc", "176"], NOT_POSITIVE % ("height", "abc"), None),
    ("width empty", ["clip.raw", "144", ""], NOT_POSITIVE % ("width", ""), None),
    ("width '- 5'", ["clip.raw", "144", "- 5"], NOT_POSITIVE % ("width", "- 5"),
     "atoi takes no space between the sign and the digits"),
    ("width 0x10", ["clip.raw", "144", "0x10"], NOT_POSITIVE % ("width", "0x10"),
     "atoi reads the 0 before the x"),
    ("width with a line end", ["clip.raw", "144", "x\ny"], NOT_POSITIVE % ("width", "x?y"),
     "the message shows unprintable bytes as ?"),
    ("height 2147483648", ["clip.raw", "2147483648", "1"], TOO_WIDE % ("height", "2147483648"),
     None),
    ("width -2147483649", ["clip.raw", "1", "-2147483649"], TOO_WIDE % ("width", "-2147483649"),
     None),
    ("width -2147483648", ["clip.raw", "1", "-2147483648"],
     NOT_POSITIVE % ("width", "-2147483648"), "fits in 32 bits, but is not positive"),
    ("width of 30 digits", ["clip.raw", "1", "9" * 30], TOO_WIDE % ("width", "9" * 30), None),
    ("2147483647 x 2147483647", ["clip.raw", "2147483647", "2147483647"],
     TOO_LARGE % ("2147483647", "2147483647"), None),
    ("1500000000 x 2100000000", ["clip.raw", "1500000000", "2100000000"],
     TOO_LARGE % ("1500000000", "2100000000"), "3 x height x width passes 2^63"),
]
