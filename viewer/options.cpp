/*
 * Declares the viewer's options in one table, kOptions, and builds the help, the manual's lists
 * and the bash completion by walking it. A row's apply function checks the value it is handed,
 * writes the result through the OptionTarget it gets, and either returns true or returns false
 * with a one-line problem. The parsers at the top serve those functions, and the two tables of
 * names serve both parsing and completion. The text builders go through optionTable() and
 * environmentTable(), so an added row shows up in their output with no further code, in table
 * order.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "decimal_scan.h"
#include "message_text.h"
#include "pixel_formats.h"

#ifndef YUV_VIEWER_VERSION
#error "YUV_VIEWER_VERSION comes from the project's version in CMake"
#endif

namespace viewer {
namespace {

// The frame rates -r takes: a pause from 1000 s to 1 us a frame.
constexpr double kLowestFramerate = 0.001;
// The --framerate help and its refusal spell both limits out as text, so a change to either
// constant needs the same change there.
constexpr double kHighestFramerate = 1000000;

// Compares without regard to case for ASCII letters only: adding 32 turns 'A' (65) into 'a' (97),
// and other characters must match exactly. The locale plays no part, so a name is matched the same
// way everywhere.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// FFmpeg's names of frame rates (libavutil/parseutils.c), as a ratio.
struct RateName {
  const char* name;
  int numerator;
  int denominator;
};
// Ratios are kept as two integers so that the quotient is taken once, in double, when a name is
// matched. The --framerate help lists these names by hand, while the completion reads them from
// here.
constexpr RateName kRateNames[] = {
    {"ntsc", 30000, 1001},  {"pal", 25, 1},  {"qntsc", 30000, 1001}, {"qpal", 25, 1},
    {"sntsc", 30000, 1001}, {"spal", 25, 1}, {"film", 24, 1},        {"ntsc-film", 24000, 1001},
};

// FFmpeg's names of picture sizes (libavutil/parseutils.c), width first.
struct SizeName {
  const char* name;
  std::int32_t width;
  std::int32_t height;
};
// Several names are also in kRateNames with another meaning: "film" is 352x240 for -s but 24
// frames a second for -r. The two tables are searched separately, so the names do not clash.
constexpr SizeName kSizeNames[] = {
    {"ntsc", 720, 480},      {"pal", 720, 576},       {"qntsc", 352, 240},
    {"qpal", 352, 288},      {"sntsc", 640, 480},     {"spal", 768, 576},
    {"film", 352, 240},      {"ntsc-film", 352, 240}, {"sqcif", 128, 96},
    {"qcif", 176, 144},      {"cif", 352, 288},       {"4cif", 704, 576},
    {"16cif", 1408, 1152},   {"qqvga", 160, 120},     {"qvga", 320, 240},
    {"vga", 640, 480},       {"svga", 800, 600},      {"xga", 1024, 768},
    {"uxga", 1600, 1200},    {"qxga", 2048, 1536},    {"sxga", 1280, 1024},
    {"qsxga", 2560, 2048},   {"hsxga", 5120, 4096},   {"wvga", 852, 480},
    {"wxga", 1366, 768},     {"wsxga", 1600, 1024},   {"wuxga", 1920, 1200},
    {"woxga", 2560, 1600},   {"wqsxga", 3200, 2048},  {"wquxga", 3840, 2400},
    {"whsxga", 6400, 4096},  {"whuxga", 7680, 4800},  {"cga", 320, 200},
    {"ega", 640, 350},       {"hd480", 852, 480},     {"hd720", 1280, 720},
    {"hd1080", 1920, 1080},  {"2k", 2048, 1080},      {"2kflat", 1998, 1080},
    {"2kscope", 2048, 858},  {"4k", 4096, 2160},      {"4kflat", 3996, 2160},
    {"4kscope", 4096, 1716}, {"nhd", 640, 360},       {"hqvga", 240, 160},
    {"wqvga", 400, 240},     {"fwqvga", 432, 240},    {"hvga", 480, 320},
    {"qhd", 960, 540},       {"2kdci", 2048, 1080},   {"4kdci", 4096, 2160},
    {"uhd2160", 3840, 2160}, {"uhd4320", 7680, 4320},
};

// FPS as a decimal number, a ratio (30000/1001, as FFmpeg writes it), both
// parts positive, or one of FFmpeg's names of a rate in any case.
bool parseFramerate(const char* text, double* framerate) {
  for (const RateName& rate : kRateNames) {
    if (sameLetters(text, rate.name)) {
      *framerate = static_cast<double>(rate.numerator) / rate.denominator;
      return true;
    }
  }
  const char* end = text + std::strlen(text);
  double value = 0;
  // from_chars ignores the locale, so the decimal separator is always a point. It skips no leading
  // space and takes no plus sign, but does read exponents (1e3 is 1000) and the words inf and nan,
  // which the checks below have to refuse.
  auto [p, error] = std::from_chars(text, end, value);
  bool ok = error == std::errc() && p != text;
  // For 30000/1001 the first number stops at the slash, the second is read from just after it, and
  // value becomes about 29.97. p then moves to the end of the second number, so that the check for
  // leftover text covers both forms.
  if (ok && p < end && *p == '/') {
    double denominator = 0;
    const char* start = p + 1;
    auto [q, denominatorError] = std::from_chars(start, end, denominator);
    // Both parts are checked before dividing: -50/-2 would otherwise come out as an acceptable 25,
    // and a denominator of 0 would give infinity.
    ok = denominatorError == std::errc() && q != start && denominator > 0 && value > 0;
    value = ok ? value / denominator : 0;
    p = q;
  }
  // p == end refuses anything after the number, such as 25fps or 30000/1001/2. The range applies
  // to the quotient, so a ratio of large numbers passes when its result lies within the limits.
  if (!(ok && p == end && std::isfinite(value) && value >= kLowestFramerate &&
        value <= kHighestFramerate)) {
    return false;
  }
  *framerate = value;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// WIDTHxHEIGHT, digits only, each positive and within 32 bits, or one of
// FFmpeg's names of a size in any case.
bool parseVideoSize(const char* text, VideoSizeOption* size, std::string* problem) {
  // A name is matched before any digits are read. The text is kept as typed, so CIF stays in
  // capitals in size->text while the width and height come from the table.
  for (const SizeName& named : kSizeNames) {
    if (sameLetters(text, named.name)) {
      size->text = text;
      size->width = named.width;
      size->height = named.height;
      return true;
    }
  }
  const std::string_view t = text;
  std::size_t at = 0;
  bool over = false;
  // Reads digits from `at` onwards and leaves `at` on the first character that is not one. Returns
  // whether there was at least one digit; too large a number is only noted in `over`, so that the
  // shape of the whole text can still be judged.
  const auto readSide = [&](std::int32_t* side) {
    const std::size_t start = at;
    std::int64_t value = 0;
    for (; at < t.size() && isDigit(t[at]); ++at) {
      // The value sticks at INT32_MAX + 1 once it passes the limit, so value * 10 + 9 stays far
      // within 64 bits however many digits follow. For 5000000000 the last step is cut to
      // 2147483648, which still reads as too large below.
      value = std::min<std::int64_t>(value * 10 + (t[at] - '0'), std::int64_t{INT32_MAX} + 1);
    }
    if (value > INT32_MAX) over = true;
    *side = static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
    return at > start;
  };
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The order of the && terms does the parsing: width, then x or X, then the step over that
  // letter, then height, then the end of the text. Each term runs only when the ones before it
  // held, so t[at] is not read past the end. 352x stops at the missing height and 352x288p at the
  // leftover p.
  const bool shaped = readSide(&width) && at < t.size() && (t[at] == 'x' || t[at] == 'X') &&
                      (++at, readSide(&height)) && at == t.size();
  // Overflow is reported only for a text of the right shape: 5000000000x10 is told that it does
  // not fit, while 5000000000 alone gets the message about the form.
  if (shaped && over) {
    *problem = "yuv-viewer: the video size " + quoted(text) + " does not fit in 32 bits";
    return false;
  }
  // Zero sides are caught here, since 0x288 has the right shape. A minus sign is no digit and so
  // already fails the shape.
  if (!shaped || width <= 0 || height <= 0) {
    *problem = "yuv-viewer: the video size " + quoted(text) +
               " is neither WIDTHxHEIGHT in positive whole pixels nor a size's name (cif, "
               "hd1080, 4k, ...)";
    return false;
  }
  size->text = text;
  size->width = width;
  size->height = height;
  return true;
}

// A count of bytes: digits only, within a signed 64-bit size.
bool parseBytes(const char* text, std::int64_t* bytes) {
  // Zero is inside these bounds because --offset accepts it. --frame-bytes, --stride and
  // --stream-buffer need a positive number and test for that themselves.
  constexpr common::ScanRules kBytes{false, false, 0, INT64_MAX - 1, common::ScanOverflow::kFail};
  return common::parseWholeDecimal(text, kBytes, bytes);
}

// Each alias list must end in nullptr: namesOf and bashCompletion walk it until they meet one and
// have no count to go by.
constexpr const char* kPixelFormatAliases[] = {"pix_fmt", "pixel_format", nullptr};
constexpr const char* kVideoSizeAliases[] = {"video_size", nullptr};
constexpr const char* kFramerateAliases[] = {"framerate", nullptr};

// --psnr[=FILE] and --ssim[=FILE]: no value or "-" is standard output,
// kept as an empty name.
bool statsFile(const char* option, const char* value, std::string* file, std::string* problem) {
  // An empty name stands for standard output once stored, so --psnr= has to be refused here or it
  // would silently mean the same as --psnr. A null value, the option without =, is legal and must
  // be tested before it is read.
  if (value != nullptr && *value == '\0') {
    *problem =
        std::string("yuv-viewer: --") + option + "= needs a file name (or - for standard output)";
    return false;
  }
  *file = value == nullptr || std::strcmp(value, "-") == 0 ? "" : value;
  return true;
}

// --ref-offset: a sign and digits, nothing else.
constexpr common::ScanRules kOffsetRules{false, true, -kMaxReferenceOffset, kMaxReferenceOffset,
                                         common::ScanOverflow::kFail};

// The position of a word here is the index into kShownOf below, and likewise for the matrix and
// range pairs: "v" is word 2 and kShownOf[2] is kV. Reordering or adding a word in one array means
// doing the same in the other, and in the row's valueName.
constexpr const char* kShowChoices[] = {"y", "u", "v", "color", nullptr};
constexpr const char* kMatrixChoices[] = {"bt601", "bt709", "bt2020", nullptr};
constexpr const char* kRangeChoices[] = {"limited", "full", nullptr};

constexpr Shown kShownOf[] = {Shown::kLuma, Shown::kU, Shown::kV, Shown::kColor};
constexpr ColorMatrix kMatrixOf[] = {ColorMatrix::kBt601, ColorMatrix::kBt709,
                                     ColorMatrix::kBt2020};
constexpr ColorRange kRangeOf[] = {ColorRange::kLimited, ColorRange::kFull};

// Rows appear in the help, the manual and the completion in this order. Members left out at a
// row's end take their defaults, no aliases and no optional value. The lambdas capture nothing, as
// they must to become plain function pointers, so whatever they set is reached through the
// OptionTarget.
const OptionRow kOptions[] = {
    {"pixel-format", 'p', "FMT", nullptr,
     "the layout, by FFmpeg's pix_fmt name in any case (yuv420p, nv12,\n"
     "yuyv422, yuv420p10le, p010le, gray, rgb24, bgra, v210, ...; see\n"
     "--list-formats); odd sizes with chroma rounded up, as FFmpeg\n"
     "writes them",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       const frames::PixelFormat* format = frames::findPixelFormat(value);
       if (format == nullptr) {
         *problem = "yuv-viewer: unknown pixel format " + quoted(value) + "; ";
         // The list of near names may be empty, so the message has two endings: either the names
         // separated by commas with a pointer to --list-formats, or the pointer alone.
         const std::vector<std::string_view> nearest = frames::nearestPixelFormats(value);
         for (std::size_t i = 0; i < nearest.size(); ++i) {
           *problem += (i == 0 ? "the nearest known: " : ", ") + std::string(nearest[i]);
         }
         *problem += nearest.empty() ? "--list-formats lists the known ones"
                                     : " (--list-formats lists them all)";
         return false;
       }
       t.arguments->format = format;
       // Noted beside the format because a name in the file's name can give one too, as the help
       // explains; this marks the format as coming from the option.
       t.arguments->formatFrom = FormatFrom::kOption;
       return true;
     },
     kPixelFormatAliases},
    {"video-size", 's', "WxH", nullptr,
     "the size, width first (352x288), or FFmpeg's name of one (cif,\n"
     "qcif, 4cif, vga, hd720, hd1080, 2k, 4k, uhd2160, ntsc, pal, ...),\n"
     "instead of HEIGHT WIDTH",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       return parseVideoSize(value, t.videoSize, problem);
     },
     kVideoSizeAliases},
    {"show", 0, "y|u|v|color", kShowChoices,
     "the luma in gray (y, the default), one chroma plane in gray, or\n"
     "the picture in colour",
     [](const char*, int choice, const OptionTarget& t, std::string*) {
       // choice is used as an index unchecked. It has to be the position of the matched word in
       // the row's choices, which holds only while this row has a choices list.
       t.arguments->shown = kShownOf[choice];
       return true;
     }},
    {"color", 0, nullptr, nullptr, "--show color",
     [](const char*, int, const OptionTarget& t, std::string*) {
       t.arguments->shown = Shown::kColor;
       return true;
     }},
    {"matrix", 0, "bt601|bt709|bt2020", kMatrixChoices,
     "the colour matrix; by default bt709 from 1280 wide or above 576\n"
     "high, else bt601",
     [](const char*, int choice, const OptionTarget& t, std::string*) {
       t.arguments->matrix = kMatrixOf[choice];
       // The flag tells a matrix that was asked for from one left at its default, which the help
       // says depends on the picture's size. The same is done for the range.
       t.arguments->matrixGiven = true;
       return true;
     }},
    {"range", 0, "limited|full", kRangeChoices, "the sample range; by default limited",
     [](const char*, int choice, const OptionTarget& t, std::string*) {
       t.arguments->range = kRangeOf[choice];
       t.arguments->rangeGiven = true;
       return true;
     }},
    {"offset", 0, "BYTES", nullptr,
     "bytes before the first frame (a header) to skip; with -p, or yuv420p",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       if (parseBytes(value, &t.arguments->offset)) return true;
       *problem = "yuv-viewer: --offset takes a number of bytes, not " + quoted(value);
       return false;
     }},
    {"frame-bytes", 0, "BYTES", nullptr,
     "the bytes from one frame's start to the next, at least a frame's\n"
     "own; the rest of each frame is skipped",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       // The positive test comes after the parse in the same condition, so it looks at the number
       // just read.
       if (parseBytes(value, &t.arguments->paddedFrameBytes) && t.arguments->paddedFrameBytes > 0) {
         return true;
       }
       *problem =
           "yuv-viewer: --frame-bytes takes a positive number of bytes, not " + quoted(value);
       return false;
     }},
    {"stride", 0, "BYTES[,BYTES...]", nullptr,
     "the bytes from one line's start to the next, at least the line's\n"
     "own: one for every plane, or one a plane",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       // Starts as all zeros, so planes without a value of their own keep 0. Whether the count
       // suits the format's planes, or the strides its lines, is not checked at this point.
       std::array<std::int64_t, frames::kMaxPlanes> strides{};
       std::size_t count = 0;
       const std::string text = value;
       std::size_t start = 0;
       // For 704,352 the first pass takes the 3 characters before the comma and moves start to 4;
       // the second finds no comma, and substr cuts the huge length down to what is left. After a
       // trailing comma start equals the text's length, which substr allows, and the empty part is
       // refused.
       for (;;) {
         const std::size_t comma = text.find(',', start);
         const std::string part = text.substr(start, comma - start);
         // The count is tested first, because with kMaxPlanes values already read strides[count]
         // would lie outside the array.
         if (count == strides.size() || !parseBytes(part.c_str(), &strides[count]) ||
             strides[count] <= 0) {
           *problem = "yuv-viewer: --stride takes up to " + std::to_string(frames::kMaxPlanes) +
                      " positive numbers of bytes separated by commas, not " + quoted(value);
           return false;
         }
         ++count;
         if (comma == std::string::npos) break;
         start = comma + 1;
       }
       // One value for every plane.
       if (count == 1) strides.fill(strides[0]);
       t.arguments->lineStrides = strides;
       return true;
     }},
    {"framerate", 'r', "FPS", nullptr,
     "frames a second (25, 29.97, 30000/1001), 0.001 to 1000000, or\n"
     "FFmpeg's name of a rate (ntsc, pal, film, ntsc-film, qntsc, qpal,\n"
     "sntsc, spal): each frame is due one period after the one before,\n"
     "instead of the fixed 40 ms pause",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       if (parseFramerate(value, &t.arguments->framerate)) {
         t.arguments->framerateGiven = true;
         return true;
       }
       *problem = "yuv-viewer: the frame rate " + quoted(value) +
                  " is not a number of frames a second from 0.001 to 1000000 nor a rate's name "
                  "(ntsc, pal, film, ...)";
       return false;
     },
     kFramerateAliases},
    {"interactive", 'i', nullptr, nullptr,
     "step, pause, go to a frame, loop, zoom and read pixels with the\n"
     "keys (see the manual's controls); with --compare too",
     [](const char*, int, const OptionTarget& t, std::string*) {
       t.arguments->interactive = true;
       return true;
     }},
    {"stream-buffer", 0, "MIB", nullptr,
     "with -i on a stream (standard input, a FIFO): MiB of the frames\n"
     "read kept for stepping back, at least 2 frames; by default 512",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       std::int64_t mib = 0;
       // Parsed into a local and stored only when within 1 to kMaxStreamBufferMiB, so a refused
       // value does not reach the arguments.
       if (parseBytes(value, &mib) && mib > 0 && mib <= kMaxStreamBufferMiB) {
         t.arguments->streamBufferMiB = mib;
         t.arguments->streamBufferGiven = true;
         return true;
       }
       *problem = "yuv-viewer: --stream-buffer takes a number of MiB from 1 to " +
                  std::to_string(kMaxStreamBufferMiB) + ", not " + quoted(value);
       return false;
     }},
    {"compare", 0, "REF", nullptr,
     "compares FILE with REF (same size and layout): d shows FILE,\n"
     "|FILE-REF|, REF, FILE-REF, both side by side, a wipe; PSNR-Y (and\n"
     "SSIM-Y with m) is plotted under the strip",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       // --compare= arrives as an empty text. It is refused here rather than stored as an empty
       // path.
       if (*value == '\0') {
         *problem = "yuv-viewer: --compare needs a reference file";
         return false;
       }
       t.arguments->comparePath = value;
       return true;
     }},
    {"psnr", 0, "FILE", nullptr,
     "with --compare: no window; FFmpeg's psnr filter stats lines and\n"
     "its summary line, to FILE (- or none: standard output)",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       // psnrOnly and ssimOnly are separate flags with separate files, so both options can be
       // given together, each with its own output.
       t.arguments->psnrOnly = true;
       return statsFile("psnr", value, &t.arguments->psnrFile, problem);
     },
     nullptr, true},
    {"ssim", 0, "FILE", nullptr,
     "with --compare: no window; FFmpeg's ssim filter stats lines and\n"
     "its summary line, to FILE (- or none: standard output); with\n"
     "--psnr too, each frame is read once for both",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       t.arguments->ssimOnly = true;
       return statsFile("ssim", value, &t.arguments->ssimFile, problem);
     },
     nullptr, true},
    {"ref-offset", 0, "N", nullptr,
     "with --compare: FILE's frame i against REF's frame i + N\n"
     "(negative too); the figures count the frames both have",
     [](const char* value, int, const OptionTarget& t, std::string* problem) {
       if (common::parseWholeDecimal(value, kOffsetRules, &t.arguments->refOffset)) {
         // Lets an offset of 0 still count as given.
         t.arguments->refOffsetGiven = true;
         return true;
       }
       *problem = "yuv-viewer: the reference offset " + quoted(value) +
                  " is not a whole number of frames from -" + std::to_string(kMaxReferenceOffset) +
                  " to " + std::to_string(kMaxReferenceOffset);
       return false;
     }},
    {"list-formats", 0, nullptr, nullptr,
     "prints every pixel format -p takes, one a line, as ffmpeg -pix_fmts\n"
     "lists them (name, components, bits a pixel, depths)",
     [](const char*, int, const OptionTarget& t, std::string*) {
       *t.outcome = CommandLineOutcome::kListFormats;
       return true;
     }},
    {"version", 0, nullptr, nullptr, "prints the version",
     [](const char*, int, const OptionTarget& t, std::string*) {
       *t.outcome = CommandLineOutcome::kVersion;
       return true;
     }},
    {"help", 'h', nullptr, nullptr, "prints this help, wherever it is (before --)",
     [](const char*, int, const OptionTarget& t, std::string*) {
       *t.outcome = CommandLineOutcome::kHelp;
       return true;
     }},
};

// The separator goes before each word but the first, so there is none at the end; no words give an
// empty string.
std::string joinedWith(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : separator) + words[i];
  return out;
}

// "-p, --pixel-format, -pix_fmt, -pixel_format FMT", "--color".
std::string namesOf(const OptionRow& row) {
  // An optional value is shown as --psnr[=FILE], since it must be joined to the name, and a
  // required one after a space, as in --offset BYTES.
  std::string names = row.shortName != 0 ? std::string("-") + row.shortName + ", " : "";
  names += std::string("--") + row.longName;
  for (const char* const* alias = row.aliases; alias != nullptr && *alias != nullptr; ++alias) {
    names += std::string(", -") + *alias;
  }
  if (row.valueName != nullptr) {
    names += row.optionalValue ? std::string("[=") + row.valueName + "]"
                               : std::string(" ") + row.valueName;
  }
  return names;
}

// Splits at line ends and at the closing null, so the result has at least one line, and "" gives a
// single empty one. A text that ended in a line end would give an extra empty line, which is why
// the help texts in the tables have none at their end.
std::vector<std::string> linesOf(const char* text) {
  std::vector<std::string> lines;
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == '\0') {
      lines.emplace_back(start, static_cast<std::size_t>(p - start));
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return lines;
}

// Names in a column of kNamesWidth, help beside them; names too long for the
// column get a line of their own.
constexpr std::size_t kNamesWidth = 26;

void appendColumns(std::string* out, const std::string& names, const char* help) {
  const std::vector<std::string> lines = linesOf(help);
  std::string head = "  " + names;
  // The 1 keeps a space between names and help. With the indent of 2, names of up to 23 characters
  // share a line with the help: "--range limited|full" is 20 and fits, "--matrix
  // bt601|bt709|bt2020" is 27 and does not.
  if (head.size() + 1 > kNamesWidth) {
    *out += head + "\n";
    head.clear();
  }
  for (const std::string& line : lines) {
    // head is shorter than the column here, so resize only pads and cuts nothing. It is cleared
    // after each line, which leaves later help lines with 26 spaces in front.
    head.resize(kNamesWidth, ' ');
    *out += head + line + "\n";
    head.clear();
  }
}

constexpr char kSizeFromNameHelp[] =
    "Size from the name: with FILE alone, the size comes from its name (else from\n"
    "its folder's name): first WxH (x, X or *) between delimiters, a p and a rate\n"
    "may follow (3840x2160p50); then 1080p, 720p, 2160p, cif, qcif or 4cif as a\n"
    "word. Without -p, a pix_fmt name as a word (_nv12_) gives the format, else\n"
    "Nbit (_10bit: yuv420p10le; 9, 12, 14, 16 likewise; 8bit: the default). A size\n"
    "is taken when the file is a whole number of its frames, else when it holds\n"
    "at least one; the first such size in the name wins. Delimiters are all but\n"
    "letters and digits; letters touching a size (v1x2, HDR) match nothing.\n";

// The words a value completes to: the row's choices, the pixel formats for
// -p, FFmpeg's names of sizes for -s and of rates for -r; space-separated.
std::string valueWords(const OptionRow& row) {
  std::string words;
  const auto add = [&words](std::string_view word) {
    words += (words.empty() ? "" : " ") + std::string(word);
  };
  if (row.choices != nullptr) {
    for (const char* const* c = row.choices; *c != nullptr; ++c) add(*c);
  } else if (row.shortName == 'p') {
    for (const frames::PixelFormat& format : frames::pixelFormats()) add(format.name);
  } else if (row.shortName == 's') {
    for (const SizeName& size : kSizeNames) add(size.name);
  } else if (row.shortName == 'r') {
    for (const RateName& rate : kRateNames) add(rate.name);
  }
  return words;
}

}  // namespace

// Hands out a view of the static array, not a copy, so the pointers in it stay valid for the whole
// run.
OptionTable optionTable() { return {kOptions, sizeof kOptions / sizeof kOptions[0]}; }

std::vector<EnvironmentRow> environmentTable(const std::vector<std::string>& drivers) {
  // The rows hold bare pointers, so the joined driver names must outlive this call, and a static
  // string does that. The next call rewrites it, so finish with one call's rows before making
  // another, and do not call this from two threads at once.
  static std::string terminalValues;
  terminalValues = joinedWith(drivers, "|");
  return {
      {"YUV_VIEWER_TERMINAL", terminalValues.c_str(),
       "where to draw, instead of a window when DISPLAY or WAYLAND_DISPLAY\n"
       "is set, else the text terminal the viewer runs in (/dev/tty)"},
      {"YUV_VIEWER_TEXT_PROTOCOL", "kitty|sixel|blocks",
       "the text terminal's pictures: kitty graphics, sixel or half\n"
       "blocks (else asked of the terminal)"},
      {"YUV_VIEWER_LISTEN", "ADDR:PORT",
       "where the web page is served (default 127.0.0.1 and a free port)"},
      {"YUV_VIEWER_COMPRESSION", "deflate|none", "how the web page's frames are sent"},
      {"YUV_VIEWER_PAGE_TIMEOUT", "SECONDS",
       "how long the web page's connection may be silent, 1 to 3600\n"
       "(default 60; the page is pinged at half of it)"},
      {"YUV_THREADS", "N", "threads for a frame's work (default: the cores, at most 8)"},
  };
}

// The pieces are joined by the compiler, which needs YUV_VIEWER_VERSION to be defined as a quoted
// string.
const char* versionText() { return "yuv-viewer " YUV_VIEWER_VERSION "\n"; }

std::string usageHelp(const std::vector<std::string>& drivers) {
  std::string out =
      "Usage: yuv-viewer FILE HEIGHT WIDTH\n"
      "  or:  yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH]\n"
      "Plays the luma of a raw planar 4:2:0 video, in gray, in a window with a Play\n"
      "and a Quit button.\n"
      "\n"
      "  FILE    a raw, headerless planar 4:2:0 file (such as ffmpeg's yuv420p\n"
      "          rawvideo); each frame is 1.5 x HEIGHT x WIDTH bytes. With -p, any\n"
      "          raw format; a Y4M file (its header gives the size); - (standard\n"
      "          input), a FIFO or a device, read in order as a stream\n"
      "  HEIGHT  the picture's height in pixels, a positive whole number\n"
      "  WIDTH   the picture's width in pixels, a positive whole number\n"
      "\n"
      "Options, before or after FILE (-- ends them; a dash and no name, as -5, is an\n"
      "argument; --opt=VALUE or --opt VALUE; FFmpeg's names with one dash):\n";
  for (const OptionRow& row : optionTable()) appendColumns(&out, namesOf(row), row.help);
  out += "\n";
  out += kSizeFromNameHelp;
  out +=
      "\n"
      "Play shows every frame from the first, 25 a second at most; Quit, or closing\n"
      "the window, ends the viewer.\n"
      "\n"
      "Environment:\n";
  // name and value are joined here into NAME=VALUE, so the environment rows go through the same
  // column layout as the options.
  for (const EnvironmentRow& row : environmentTable(drivers)) {
    appendColumns(&out, std::string(row.name) + "=" + row.value, row.help);
  }
  out += "Neither a display nor a terminal: status 5.\n";
  return out;
}

std::string manualOptions(const std::vector<std::string>& drivers) {
  // Puts a backslash before characters that Markdown could read as markup: -pix_fmt becomes
  // -pix\_fmt. The backslash is in the set too, so that one already in the text is not taken for
  // an escape.
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '|' || c == '*' || c == '_' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  // The line breaks in the help suit the terminal's columns, so they become spaces and the
  // manual's text can flow again. Escaping comes last, once, over the joined text.
  const auto paragraph = [&](const char* help) {
    std::string out;
    for (const std::string& line : linesOf(help)) out += (out.empty() ? "" : " ") + line;
    return escaped(out);
  };
  std::string out = "# OPTIONS\n\n";
  for (const OptionRow& row : optionTable()) {
    // The ** markers are added outside escaped(), which would otherwise turn them into plain
    // asterisks.
    out += "**" + escaped(namesOf(row)) + "**\n";
    out += ":   " + paragraph(row.help) + "\n\n";
  }
  out += "# ENVIRONMENT\n\n";
  for (const EnvironmentRow& row : environmentTable(drivers)) {
    out += "**" + escaped(std::string(row.name) + "=" + row.value) + "**\n";
    out += ":   " + paragraph(row.help) + "\n\n";
  }
  return out;
}

// One pass over the table fills three strings: words holds every spelling of every option, valued
// the names whose next word is a value, and cases a branch for each option whose values can be
// listed. The script is then put together around them.
std::string bashCompletion() {
  std::string words;
  std::string valued;
  std::string cases;
  for (const OptionRow& row : optionTable()) {
    // Built as a bash case pattern, such as -s|--video-size|-video_size. The same string with
    // spaces for the bars gives the word list, which works because no option's name contains a
    // bar.
    std::string names = std::string("--") + row.longName;
    if (row.shortName != 0) names = std::string("-") + row.shortName + "|" + names;
    for (const char* const* alias = row.aliases; alias != nullptr && *alias != nullptr; ++alias) {
      names += std::string("|-") + *alias;
    }
    std::string spelled = names;
    std::replace(spelled.begin(), spelled.end(), '|', ' ');
    words += (words.empty() ? "" : " ") + spelled;
    // An optional value is joined to its name, so the next word is no value.
    if (row.valueName == nullptr || row.optionalValue) continue;
    // Every option that needs a value goes in here, also those that get a branch of their own
    // below. That does no harm, because bash runs the first branch that matches and the special
    // ones are written before this general one.
    valued += (valued.empty() ? "" : "|") + names;
    const std::string choices = valueWords(row);
    if (!choices.empty()) {
      cases += "    " + names + ")\n      COMPREPLY=($(compgen -W \"" + choices +
               "\" -- \"$cur\"))\n      return ;;\n";
    }
  }
  // The order of the script matters: the branches with word lists come first, then the general
  // branch that offers file names. Both return, so the test for a leading dash is reached only
  // when the previous word is not an option waiting for a value.
  return "# bash completion for yuv-viewer, made from its option table.\n"
         "_yuv_viewer() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case $prev in\n" +
         cases + "    " + valued +
         ")\n      COMPREPLY=($(compgen -f -- \"$cur\"))\n      return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         words +
         "\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _yuv_viewer yuv-viewer\n";
}

}  // namespace viewer
