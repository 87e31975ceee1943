"""Command lines the viewer refuses before it opens any terminal, with the
one line that names the problem (the usage line follows it, status 4).
Read by the viewer's process test and by the hostile-input table.

Each case: (name, arguments, problem, what the document says of it or None).
usage_after(arguments) is the usage line that follows the problem."""

# The usage line after a refusal: the options' form and where to read more,
# but the plain FILE HEIGHT WIDTH command line keeps its own.
USAGE = ("Usage: yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH]\n"
         "Try 'yuv-viewer --help' for more information.\n")
PLAIN_USAGE = "Usage: yuv-viewer FILE HEIGHT WIDTH\n"


def usage_after(args):
    """PLAIN_USAGE for a command line without any option that is not FILE
    alone, else USAGE."""
    words = list(args)
    ended = words.index("--") if "--" in words else len(words)
    option = any(len(w) > 1 and w[0] == "-" and (w[1] == "-" or w[1].isalpha())
                 for w in words[:ended])
    arguments = len(words) - (1 if ended < len(words) else 0)
    return USAGE if option or arguments == 1 else PLAIN_USAGE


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

# The options, each refused before any terminal is opened.
UNKNOWN_FORMAT = 'yuv-viewer: unknown pixel format "%s"'
NOT_A_CHOICE = 'yuv-viewer: --%s takes %s, not "%s"'
SHOWS = "y, u, v or color"
MATRICES = "bt601, bt709 or bt2020"
RANGES = "limited or full"
NO_CHROMA = "yuv-viewer: --show %s needs chroma, and %s has none"
SIZE_TWICE = 'yuv-viewer: the size is given twice: -s "%s" and HEIGHT WIDTH "%s" "%s"'
BAD_VIDEO_SIZE = ('yuv-viewer: the video size "%s" is neither WIDTHxHEIGHT in positive whole'
                  " pixels nor a size's name (cif, hd1080, 4k, ...)")
VIDEO_SIZE_TOO_WIDE = 'yuv-viewer: the video size "%s" does not fit in 32 bits'
FRAME_TOO_LARGE = "yuv-viewer: a %s frame of %s does not fit in 64 bits"
BAD_FRAMERATE = ('yuv-viewer: the frame rate "%s" is not a number of frames a second'
                 " from 0.001 to 1000000 nor a rate's name (ntsc, pal, film, ...)")
UNKNOWN_OPTION = 'yuv-viewer: unknown option "%s"'
NEEDS_VALUE = "yuv-viewer: the option %s needs a value"

CASES += [
    ("unknown format", ["-p", "yuv42Op", "clip.raw", "144", "176"],
     UNKNOWN_FORMAT % "yuv42Op" + "; the nearest known: yuv420p, yuv422p, yuv444p"
     " (--list-formats lists them all)", "the message names the nearest known formats"),
    ("a name like no format", ["--pixel-format=zzzzzzzz", "clip.raw", "144", "176"],
     UNKNOWN_FORMAT % "zzzzzzzz" + "; --list-formats lists the known ones", None),
    ("unknown show", ["--show", "uv", "clip.raw", "144", "176"],
     NOT_A_CHOICE % ("show", SHOWS, "uv"), None),
    ("unknown matrix", ["--matrix=bt470", "clip.raw", "144", "176"],
     NOT_A_CHOICE % ("matrix", MATRICES, "bt470"), None),
    ("unknown range", ["--range", "tv", "clip.raw", "144", "176"],
     NOT_A_CHOICE % ("range", RANGES, "tv"), None),
    ("--show u on gray", ["-p", "gray", "--show", "u", "clip.raw", "144", "176"],
     NO_CHROMA % ("u", "gray"), None),
    ("--show v on rgb24", ["--show=v", "-p", "rgb24", "clip.raw", "144", "176"],
     NO_CHROMA % ("v", "rgb24"), None),
    ("-s and HEIGHT WIDTH", ["-s", "176x144", "clip.raw", "144", "176"],
     SIZE_TWICE % ("176x144", "144", "176"), None),
    ("-s without a height", ["-s", "176", "clip.raw"], BAD_VIDEO_SIZE % "176", None),
    ("-s 0x144", ["--video-size=0x144", "clip.raw"], BAD_VIDEO_SIZE % "0x144", None),
    ("-s beyond 32 bits", ["-s", "2147483648x1", "clip.raw"],
     VIDEO_SIZE_TOO_WIDE % "2147483648x1", None),
    ("-s whose bitmap overflows", ["-s", "2147483647x2147483647", "clip.raw"],
     TOO_LARGE % ("2147483647", "2147483647"), None),
    ("a frame beyond 64 bits", ["-p", "yuv444p16le", "-s", "2147483647x1000000000", "clip.raw"],
     FRAME_TOO_LARGE % ("2147483647x1000000000", "yuv444p16le"),
     "the bitmap fits in 63 bits, 6 bytes a pixel do not"),
    ("frame rate 0", ["-r", "0", "clip.raw", "144", "176"], BAD_FRAMERATE % "0", None),
    ("frame rate -25", ["-r", "-25", "clip.raw", "144", "176"], BAD_FRAMERATE % "-25", None),
    ("frame rate fast", ["--framerate=fast", "clip.raw", "144", "176"],
     BAD_FRAMERATE % "fast", None),
    ("frame rate inf", ["-r", "inf", "clip.raw", "144", "176"], BAD_FRAMERATE % "inf", None),
    ("frame rate nan", ["-r", "nan", "clip.raw", "144", "176"], BAD_FRAMERATE % "nan", None),
    ("frame rate 25/0", ["-r", "25/0", "clip.raw", "144", "176"], BAD_FRAMERATE % "25/0", None),
    ("--psnr with -i", ["--compare", "r.yuv", "--psnr", "-i", "clip.raw", "144", "176"],
     "yuv-viewer: -i cannot apply to --psnr, which opens no window", None),
    ("--psnr with --color", ["--compare", "r.yuv", "--psnr", "--color", "clip.raw", "144", "176"],
     "yuv-viewer: --show (or --color) cannot apply to --psnr, which opens no window", None),
    ("--psnr with -r", ["-r", "5", "--compare", "r.yuv", "--psnr", "clip.raw", "144", "176"],
     "yuv-viewer: -r cannot apply to --psnr, which opens no window", None),
    ("frame rate -25/-1", ["-r", "-25/-1", "clip.raw", "144", "176"], BAD_FRAMERATE % "-25/-1",
     "each part of a ratio must be positive"),
    ("unknown short option", ["-x", "clip.raw", "144", "176"], UNKNOWN_OPTION % "-x", None),
    ("unknown long option", ["--colour", "clip.raw", "144", "176"],
     UNKNOWN_OPTION % "--colour", None),
    ("ambiguous option", ["--v", "clip.raw", "144", "176"],
     'yuv-viewer: the option "--v" is ambiguous: --video-size, --version', None),
    ("a value for --color", ["--color=yes", "clip.raw", "144", "176"],
     'yuv-viewer: the option --color takes no value: "--color=yes"', None),
    ("--show without its value", ["--show"], NEEDS_VALUE % "--show", None),
    ("-pix_fmt without its value", ["-pix_fmt"], NEEDS_VALUE % "-pix_fmt",
     "FFmpeg's name of -p, with one dash"),
    ("-s of an unknown name", ["-video_size", "sif", "clip.raw"], BAD_VIDEO_SIZE % "sif",
     "FFmpeg's names of sizes are taken, in any case"),
    ("a value for --interactive", ["--interactive=yes", "clip.raw", "144", "176"],
     'yuv-viewer: the option --interactive takes no value: "--interactive=yes"', None),
    ("-i after --", ["clip.raw", "144", "176", "--", "-i"], ARGUMENT_COUNT % 4,
     "options go anywhere before --; after it every word is an argument"),
    ("a negative height among options", ["clip.raw", "-p", "nv12", "-144", "176"],
     NOT_POSITIVE % ("height", "-144"), "a dash and a digit is an argument, not an option"),
    ("an unknown option after FILE", ["clip.raw", "144", "176", "-x"], UNKNOWN_OPTION % "-x",
     None),
    ("FILE alone, no size in its name", ["clip.raw"], ARGUMENT_COUNT % 1,
     "the name gives no size (see the name rules)"),
    ("--psnr without --compare", ["--psnr", "clip.raw", "144", "176"],
     "yuv-viewer: --psnr needs --compare REF", None),
    ("--compare without its value", ["--compare"], NEEDS_VALUE % "--compare", None),
    ("--stream-buffer without -i", ["--stream-buffer", "8", "-", "144", "176"],
     "yuv-viewer: --stream-buffer needs -i, the only mode that steps back", None),
    ("--stream-buffer of 0", ["-i", "--stream-buffer", "0", "-", "144", "176"],
     'yuv-viewer: --stream-buffer takes a number of MiB from 1 to 1048576, not "0"', None),
    ("--stream-buffer on a file", ["-i", "--stream-buffer", "8", "clip.raw", "144", "176"],
     'yuv-viewer: --stream-buffer applies to a stream, and "clip.raw" is none', None),
    ("standard input on both sides", ["--compare", "-", "-", "144", "176"],
     "yuv-viewer: standard input (-) cannot be both FILE and the reference", None),
    ("--stream-buffer after the stream, without -i", ["-", "144", "176", "--stream-buffer", "8"],
     "yuv-viewer: --stream-buffer needs -i, the only mode that steps back", None),
    ("standard input on both sides, REF last", ["-", "144", "176", "--compare=-"],
     "yuv-viewer: standard input (-) cannot be both FILE and the reference", None),
    ("a raw stream without its size", ["-"],
     'yuv-viewer: "-" is a stream without a Y4M header: give its size (HEIGHT WIDTH or -s WxH)',
     "standard input is read as a stream; raw frames need their size"),
    ("--compare with an empty name", ["--compare=", "clip.raw", "144", "176"],
     "yuv-viewer: --compare needs a reference file", None),
    ("--ssim without --compare", ["--ssim", "clip.raw", "144", "176"],
     "yuv-viewer: --ssim needs --compare REF", None),
    ("--psnr and --ssim both on standard output",
     ["--compare", "r.yuv", "--psnr", "--ssim", "clip.raw", "144", "176"],
     "yuv-viewer: --psnr and --ssim would both write to standard output; name a file for one"
     " (--ssim=FILE)", "one of them needs a stats file"),
    ("--psnr and --ssim into one file",
     ["--compare", "r.yuv", "--psnr=s.txt", "--ssim=s.txt", "clip.raw", "144", "176"],
     'yuv-viewer: --psnr and --ssim name the same file "s.txt"', None),
    ("--ssim with an empty name", ["--compare", "r.yuv", "--ssim=", "clip.raw", "144", "176"],
     "yuv-viewer: --ssim= needs a file name (or - for standard output)", None),
    ("--ref-offset without --compare", ["--ref-offset", "1", "clip.raw", "144", "176"],
     "yuv-viewer: --ref-offset needs --compare REF", None),
    ("--ref-offset of a fraction",
     ["--compare", "r.yuv", "--ref-offset", "0.5", "clip.raw", "144", "176"],
     'yuv-viewer: the reference offset "0.5" is not a whole number of frames from'
     " -999999999999 to 999999999999", None),
    ("--ref-offset beyond its bound",
     ["--compare", "r.yuv", "--ref-offset=99999999999999999999", "clip.raw", "144", "176"],
     'yuv-viewer: the reference offset "99999999999999999999" is not a whole number of frames'
     " from -999999999999 to 999999999999", "no frame sum can overflow"),
]
