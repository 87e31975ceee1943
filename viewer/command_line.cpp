/*
 * Turns the viewer's argument list into a ParsedCommandLine: first the options, through
 * getopt_long, then the size from -s, from HEIGHT WIDTH or from the file's name, and last the
 * checks that the bitmap and the frame fit. A refusal is returned as one line of text and not
 * printed, so the caller decides on the output and the exit status. Knowledge of pixel formats
 * comes through the PixelFormatHooks and the file's size through the probe, both passed in.
 * Parsing uses getopt's global variables, so two parses must not run at the same time.
 */
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "decimal_scan.h"

#ifndef YUV_VIEWER_VERSION
#error "YUV_VIEWER_VERSION comes from the project's version in CMake"
#endif

namespace viewer {
namespace {

// The argument as one printable line for a message.
std::string printable(std::string_view text) {
  // Each unprintable byte becomes one '?', so a line end or an escape code in an argument cannot
  // break up the message. The cast is needed because isprint is undefined for negative char
  // values.
  std::string out;
  for (const char c : text) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return out;
}

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

// Parses one of HEIGHT and WIDTH and words the refusal; name is the word the message uses for it.
// *problem is written only when the result is false.
bool checkDimension(const char* name, const char* text, std::int32_t* value, std::string* problem) {
  switch (parseDimension(text, value)) {
    case kDimensionOk:
      return true;
    case kDimensionNotPositive:
      *problem = std::string("yuv-viewer: the ") + name + " " + quoted(text) +
                 " is not a positive number of pixels";
      return false;
    case kDimensionTooLarge:
      *problem =
          std::string("yuv-viewer: the ") + name + " " + quoted(text) + " does not fit in 32 bits";
      return false;
  }
  // Reached only for a status outside the enumeration, since each case above returns.
  return false;
}

// The bitmap of a picture is 3 bytes a pixel, and must fit in a buffer's size.
bool bitmapFits(std::int64_t lumaSize) {
  // The product is looked at only when the multiplication did not overflow. It must then fit both
  // size_t and ptrdiff_t, the second so that pointer differences within the buffer stay valid.
  // lumaSize is expected not to be negative.
  std::int64_t bitmapSize = 0;
  return !__builtin_mul_overflow(lumaSize, std::int64_t{3}, &bitmapSize) &&
         static_cast<std::uint64_t>(bitmapSize) <= std::numeric_limits<std::size_t>::max() &&
         bitmapSize <= std::numeric_limits<std::ptrdiff_t>::max();
}

// Everything but letters and digits separates words, so '_', '-', '.' and also '*' do.
bool isDelimiter(char c) { return !std::isalnum(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Digits at text[*at...] as a positive 32-bit value; *at moves past them. 0
// when there are none or the value is 0 or does not fit.
std::int32_t readPositive(std::string_view text, std::size_t* at) {
  // On overflow the value starts again from 0, which keeps a digit run of any length within 64
  // bits, while over remembers that the result is void. For 99999999999 the tenth digit sets over
  // and the eleventh leaves 9 in value, yet 0 is returned. All digits are consumed either way, so
  // the caller goes on at the right place.
  std::int64_t value = 0;
  bool over = false;
  for (; *at < text.size() && isDigit(text[*at]); ++*at) {
    value = value * 10 + (text[*at] - '0');
    if (value > INT32_MAX) {
      over = true;
      value = 0;
    }
  }
  return over ? 0 : static_cast<std::int32_t>(value);
}

// Width first, as in WxH; the HEIGHT WIDTH operands come in the opposite order.
struct Size {
  std::int32_t width;
  std::int32_t height;
};

// W x H with x, X or *, a delimiter (or the name's end) on each side; a
// progressive mark with a rate may follow (3840x2160p50), as broadcasters
// name their files.
void sizesWrittenOut(std::string_view name, std::vector<Size>* sizes) {
  // Tries each position as the start of a size and collects the matches in the order of the name,
  // which later decides between them. In clip_352x288_30.yuv the run at 352 gives 352x288, and the
  // run at 30 is dropped because no x follows it.
  for (std::size_t start = 0; start < name.size(); ++start) {
    // A digit counts as a start only at the beginning or after a delimiter, so neither digit of
    // v1x2 does. As '*' is a delimiter too, 10*20*30 yields both 10x20 and 20x30.
    if (!isDigit(name[start]) || (start > 0 && !isDelimiter(name[start - 1]))) continue;
    std::size_t at = start;
    const std::int32_t width = readPositive(name, &at);
    if (at >= name.size() || (name[at] != 'x' && name[at] != 'X' && name[at] != '*')) continue;
    ++at;
    if (at >= name.size() || !isDigit(name[at])) continue;
    const std::int32_t height = readPositive(name, &at);
    // The rate's digits may be missing, so 1920x1080p passes as well as 3840x2160p50. What follows
    // must still be a delimiter or the end: 1920x1080p50fps is rejected below.
    if (at < name.size() && name[at] == 'p') {
      ++at;
      while (at < name.size() && isDigit(name[at])) ++at;
    }
    if (at < name.size() && !isDelimiter(name[at])) continue;
    // readPositive gives 0 for a zero or a number that does not fit, so such sizes are dropped
    // here and the scan goes on.
    if (width > 0 && height > 0) sizes->push_back({width, height});
  }
}

// A size known by a word. The token must be in lower case, because sizesByName lowers the name's
// words before it compares them.
struct NamedSize {
  const char* token;
  bool rateMayFollow;  // 1080p50
  Size size;
};

constexpr NamedSize kNamedSizes[] = {
    {"1080p", true, {1920, 1080}}, {"720p", true, {1280, 720}}, {"2160p", true, {3840, 2160}},
    {"cif", false, {352, 288}},    {"qcif", false, {176, 144}}, {"4cif", false, {704, 576}},
};

// The name cut at its delimiters.
std::vector<std::string_view> tokensOf(std::string_view name) {
  // The views point into name itself and are valid only as long as it is. formatInName relies on
  // this when it looks at the character after a token.
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // Runs one step past the last character, so that the final token is closed like the others.
  // Delimiters in a row give no empty tokens.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isDelimiter(name[i])) {
      if (i > start) tokens.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return tokens;
}

bool allDigits(std::string_view text) {
  // Empty text is refused explicitly, because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

void sizesByName(std::string_view name, std::vector<Size>* sizes) {
  for (const std::string_view token : tokensOf(name)) {
    const std::string word = lowered(token);
    for (const NamedSize& named : kNamedSizes) {
      const std::string_view t = named.token;
      // The word must equal the token, or go on with digits alone where a rate is allowed: 1080p50
      // matches 1080p with 50 left over, while 1080psf does not. Since whole words are compared,
      // qcif does not also count as cif.
      if (word == t ||
          (named.rateMayFollow && word.size() > t.size() && word.compare(0, t.size(), t) == 0 &&
           allDigits(std::string_view(word).substr(t.size())))) {
        sizes->push_back(named.size);
      }
    }
  }
}

// The bit depths an Nbit token names, and the 4:2:0 format each stands for.
struct DepthFormat {
  // One row of the table that formatInName searches for a depth such as 10bit.
  int bits;
  const char* format;  // empty: the default layout
};
constexpr DepthFormat kDepthFormats[] = {
    {8, ""},
    {9, "yuv420p9le"},
    {10, "yuv420p10le"},
    {12, "yuv420p12le"},
    {14, "yuv420p14le"},
    {16, "yuv420p16le"},
};

// A pix_fmt name first; else an Nbit (or N-bit) token. *found is false when
// the name holds neither.
std::string formatInName(std::string_view name, const PixelFormatHooks& formats, bool* found) {
  // All tokens are tried as format names before a depth is considered, so in a_10bit_nv12 the word
  // nv12 decides if the hooks know it, although 10bit comes first.
  const std::vector<std::string_view> tokens = tokensOf(name);
  PixelFormatFacts facts;
  for (const std::string_view token : tokens) {
    const std::string word = lowered(token);
    if (formats.find(word, &facts)) {
      *found = true;
      return word;
    }
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string word = lowered(tokens[i]);
    std::string digits;
    // The word must be longer than bit itself, so that a bare bit does not count as a depth.
    if (word.size() > 3 && word.compare(word.size() - 3, 3, "bit") == 0) {
      // Splitting has already cut 10-bit into 10 and bit, so the else branch below looks back into
      // the name for the character between them. It must be '-': 10_bit is not taken for a depth.
      // The bounds test comes before that character is read.
      digits = word.substr(0, word.size() - 3);
    } else if (allDigits(word) && i + 1 < tokens.size() && lowered(tokens[i + 1]) == "bit" &&
               tokens[i].data() + tokens[i].size() < name.data() + name.size() &&
               tokens[i].data()[tokens[i].size()] == '-') {
      digits = word;
    }
    // Skips tokens that left digits empty, and those such as x10bit whose front part is not a
    // number.
    if (!allDigits(digits)) continue;
    for (const DepthFormat& depth : kDepthFormats) {
      if (digits != std::to_string(depth.bits)) continue;
      // A depth whose format the hooks do not know is passed over, as if the token were not there.
      if (*depth.format != '\0' && !formats.find(depth.format, &facts)) continue;
      *found = true;
      // For 8bit this is empty text with *found true, which means the default layout was named.
      // Callers must therefore test *found and not whether the result is empty.
      return depth.format;
    }
  }
  *found = false;
  return "";
}

// One frame's bytes: the default layout when format is empty, else the
// table's. False when it does not fit.
bool frameBytesOf(std::string_view format, std::int32_t width, std::int32_t height,
                  const PixelFormatHooks& formats, std::int64_t* bytes) {
  // Empty text stands for the default layout, which is worked out here without asking the hooks.
  if (format.empty()) {
    const std::int64_t lumaSize = std::int64_t{width} * height;
    // Besides the bitmap this guards the multiplication by 3 below. The division then rounds down:
    // a 3x3 picture has 9 luma bytes and a frame of 27 / 2 = 13.
    if (!bitmapFits(lumaSize)) return false;
    *bytes = lumaSize * 3 / 2;
    return true;
  }
  return formats.frameBytes(format, width, height, bytes);
}

// The last component of a path and the folder's name before it.
std::string_view lastComponent(std::string_view path, std::string_view* folder) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Slashes at the end have been removed above, so this one stands before the last component.
  // Without any slash there is no folder to search.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    *folder = std::string_view();
    return path;
  }
  // Repeated slashes are removed before the folder's name is cut out: /media/1080p//clip.yuv gives
  // the folder 1080p and returns clip.yuv. For /clip.yuv the folder is empty.
  std::string_view rest = path.substr(0, slash);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t before = rest.rfind('/');
  *folder = before == std::string_view::npos ? rest : rest.substr(before + 1);
  return path.substr(slash + 1);
}

// -- the options

enum OptionCode : int {
  // Starts above any character code, so that the options without a short letter cannot collide
  // with the letters, '?' or ':' that getopt_long also returns.
  kOptionShow = 256,
  kOptionColor,
  kOptionMatrix,
  kOptionRange,
  kOptionVersion,
  kOptionCompare,
  kOptionPsnr,
};

// Must agree with kLongOptions: p, s and r take a value in both, h and i in neither.
constexpr char kShortOptions[] = "+:hip:s:r:";  // options end at FILE; ':' reports a missing value
const struct option kLongOptions[] = {
    {"pixel-format", required_argument, nullptr, 'p'},
    {"video-size", required_argument, nullptr, 's'},
    {"show", required_argument, nullptr, kOptionShow},
    {"color", no_argument, nullptr, kOptionColor},
    {"matrix", required_argument, nullptr, kOptionMatrix},
    {"range", required_argument, nullptr, kOptionRange},
    {"framerate", required_argument, nullptr, 'r'},
    {"interactive", no_argument, nullptr, 'i'},
    {"version", no_argument, nullptr, kOptionVersion},
    {"compare", required_argument, nullptr, kOptionCompare},
    {"psnr", no_argument, nullptr, kOptionPsnr},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A word an option accepts and the value it stands for; choose searches arrays of these.
template <class Value>
struct Choice {
  const char* word;
  Value value;
};

constexpr Choice<Shown> kShownChoices[] = {
    {"y", Shown::kLuma}, {"u", Shown::kU}, {"v", Shown::kV}, {"color", Shown::kColor}};
constexpr Choice<ColorMatrix> kMatrixChoices[] = {{"bt601", ColorMatrix::kBt601},
                                                  {"bt709", ColorMatrix::kBt709},
                                                  {"bt2020", ColorMatrix::kBt2020}};
constexpr Choice<ColorRange> kRangeChoices[] = {{"limited", ColorRange::kLimited},
                                                {"full", ColorRange::kFull}};

template <class Value, std::size_t N>
bool choose(const char* option, const char* text, const Choice<Value> (&choices)[N], Value* value,
            std::string* problem) {
  // Collects the accepted words during the search, so the refusal lists whatever the table holds.
  // The match is exact, including upper and lower case.
  std::string words;
  for (std::size_t i = 0; i < N; ++i) {
    if (std::strcmp(text, choices[i].word) == 0) {
      *value = choices[i].value;
      return true;
    }
    // Puts "or" before the last word and commas before the others in between: bt601, bt709 or
    // bt2020.
    words += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
    words += choices[i].word;
  }
  *problem = std::string("yuv-viewer: ") + option + " takes " + words + ", not " + quoted(text);
  return false;
}

// The frame rates -r takes: a pause from 1000 s to 1 us a frame.
constexpr double kLowestFramerate = 0.001;
constexpr double kHighestFramerate = 1000000;

// FPS as a decimal number or a ratio (30000/1001, as FFmpeg writes it).
bool parseFramerate(const char* text, double* framerate, std::string* problem) {
  const char* end = text + std::strlen(text);
  double value = 0;
  // from_chars ignores the locale, so the decimal sign is a point everywhere, and it takes neither
  // leading spaces nor a '+'.
  auto [p, error] = std::from_chars(text, end, value);
  bool ok = error == std::errc() && p != text;
  if (ok && p < end && *p == '/') {
    double denominator = 0;
    const char* start = p + 1;
    auto [q, denominatorError] = std::from_chars(start, end, denominator);
    // The denominator is checked before the division, so 25/0 is refused, as is 25/ with nothing
    // after it. 30000/1001 gives about 29.97.
    ok = denominatorError == std::errc() && q != start && denominator != 0;
    value = ok ? value / denominator : 0;
    // Moves p to the end of the ratio, so that the test below refuses trailing text in both forms.
    p = q;
  }
  // from_chars also reads inf and nan, which isfinite keeps out. A negative number parses but
  // falls below the lowest rate.
  if (ok && p == end && std::isfinite(value) && value >= kLowestFramerate &&
      value <= kHighestFramerate) {
    *framerate = value;
    return true;
  }
  *problem = "yuv-viewer: the frame rate " + quoted(text) +
             " is not a number of frames a second from 0.001 to 1000000";
  return false;
}

// WIDTHxHEIGHT, digits only, each positive and within 32 bits.
bool parseVideoSize(const char* text, Size* size, std::string* problem) {
  const std::string_view t = text;
  std::size_t at = 0;
  bool over = false;
  // Reads one side from at onward and tells whether there was a digit. It shares at and over with
  // the code below, so the second call goes on where the first stopped.
  const auto readSide = [&](std::int32_t* side) {
    const std::size_t start = at;
    std::int64_t value = 0;
    for (; at < t.size() && isDigit(t[at]); ++at) {
      // Held at one above INT32_MAX, so a long run of digits cannot overflow 64 bits and, once too
      // large, stays too large.
      value = std::min<std::int64_t>(value * 10 + (t[at] - '0'), std::int64_t{INT32_MAX} + 1);
    }
    if (value > INT32_MAX) over = true;
    *side = static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
    return at > start;
  };
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The operands of && run from left to right, so the height is read only after a width and an x,
  // and ++at steps over that x. Nothing may follow the height: 352x288p50 is a size in a file's
  // name but not here.
  const bool shaped = readSide(&width) && at < t.size() && (t[at] == 'x' || t[at] == 'X') &&
                      (++at, readSide(&height)) && at == t.size();
  // Tested before the general refusal, so that a well-formed but huge size gets the message that
  // fits it.
  if (shaped && over) {
    *problem = "yuv-viewer: the video size " + quoted(text) + " does not fit in 32 bits";
    return false;
  }
  // A side of 0 is well formed, so it has to be refused by value: 0x288 ends here.
  if (!shaped || width <= 0 || height <= 0) {
    *problem = "yuv-viewer: the video size " + quoted(text) +
               " is not WIDTHxHEIGHT in positive whole pixels";
    return false;
  }
  *size = {width, height};
  return true;
}

// Why getopt_long refused the element at optind's side, as one line.
std::string optionProblem(int code, int argc, const char* const* argv, int optionStart) {
  // getopt has usually moved past the refused element, hence optind - 1. In a group such as -Zi it
  // stays on the element while letters are left, and optionStart then keeps the index from falling
  // back to the argument before.
  const int index = std::min(std::max(optind - 1, optionStart), argc - 1);
  const std::string_view element = argv[index];
  const bool isLong = element.size() > 2 && element.compare(0, 2, "--") == 0;
  // The option without its =VALUE part, if it has one.
  const std::string_view name = element.substr(0, element.find('='));
  // This code comes back for a missing value because kShortOptions has a ':' in front; otherwise
  // it would be '?' as for other errors.
  if (code == ':') {
    if (isLong) return "yuv-viewer: the option " + printable(name) + " needs a value";
    return "yuv-viewer: the option -" + printable(std::string(1, static_cast<char>(optopt))) +
           " needs a value";
  }
  // For a long option given a value it does not take, getopt_long puts the option's code in
  // optopt; for an unknown or ambiguous one it puts 0.
  if (isLong && optopt != 0) {
    std::string full = printable(name);
    // Finds the full name by that code, since long options may be shortened: --inter=1 is reported
    // as --interactive.
    for (const struct option* o = kLongOptions; o->name != nullptr; ++o) {
      if (o->val == optopt) full = std::string("--") + o->name;
    }
    return "yuv-viewer: the option " + full + " takes no value: " + quoted(element);
  }
  if (isLong) {
    std::string matches;
    int count = 0;
    for (const struct option* o = kLongOptions; o->name != nullptr; ++o) {
      // Compares what was typed after the dashes with the start of each long name. For --co this
      // collects --color, --compare.
      if (std::string_view(o->name).substr(0, name.size() - 2) == name.substr(2)) {
        matches += (count++ == 0 ? "--" : ", --") + std::string(o->name);
      }
    }
    // The length test is for an element like --=x, whose name is only the dashes. It would match
    // each option, and is reported as unknown instead.
    if (count > 1 && name.size() > 2)
      return "yuv-viewer: the option " + quoted(name) + " is ambiguous: " + matches;
    return "yuv-viewer: unknown option " + quoted(element);
  }
  const char shortName[] = {'-', static_cast<char>(optopt), '\0'};
  return "yuv-viewer: unknown option " + quoted(shortName);
}

ParsedCommandLine refusal(std::string problem) {
  ParsedCommandLine result;
  result.outcome = CommandLineOutcome::kUsageError;
  result.problem = std::move(problem);
  return result;
}

std::string argumentCount(std::size_t operands) {
  return "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got " + std::to_string(operands);
}

}  // namespace

// Parses one HEIGHT or WIDTH operand. *value is written only for kDimensionOk; 288p gives 288, and
// abc is reported as not positive.
DimensionStatus parseDimension(const char* text, std::int32_t* value) {
  // No digits read as 0, as with atoi; what follows the digits is ignored.
  common::TextSource in{text};
  std::int64_t converted = 0;
  const common::ScanStatus status = common::scanDecimal(in, common::kAtoiInt, &converted);
  // Tested first, so that a number out of range is reported as too large and converted is not
  // consulted for it.
  if (status == common::ScanStatus::kOutOfRange) return kDimensionTooLarge;
  if (status == common::ScanStatus::kNoDigits || converted <= 0) return kDimensionNotPositive;
  *value = static_cast<std::int32_t>(converted);
  return kDimensionOk;
}

// An explicit choice wins. Otherwise either side can tip it: 720x576 gives BT.601, while 1280x720
// by its width and 1024x768 by its height give BT.709.
ColorMatrix effectiveMatrix(ColorMatrix asked, std::int32_t width, std::int32_t height) {
  if (asked != ColorMatrix::kAuto) return asked;
  return width >= 1280 || height > 576 ? ColorMatrix::kBt709 : ColorMatrix::kBt601;
}

// The version is joined in at compile time, so the macro must be a string literal.
const char* versionText() { return "yuv-viewer " YUV_VIEWER_VERSION "\n"; }

// Repeats rules that live in the code: the size and depth tables, the choices, the limits of
// effectiveMatrix and the order of guessFromFileName. A change to one of them needs a change here.
const char* usageHelp() {
  return "Usage: yuv-viewer FILE HEIGHT WIDTH\n"
         "  or:  yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH]\n"
         "Plays the luma of a raw planar 4:2:0 video, in gray, in a window with a Play\n"
         "and a Quit button.\n"
         "\n"
         "  FILE    a raw, headerless planar 4:2:0 file (such as ffmpeg's yuv420p\n"
         "          rawvideo); each frame is 1.5 x HEIGHT x WIDTH bytes\n"
         "  HEIGHT  the picture's height in pixels, a positive whole number\n"
         "  WIDTH   the picture's width in pixels, a positive whole number\n"
         "\n"
         "Options, before FILE (-- ends them; --opt=VALUE or --opt VALUE):\n"
         "  -p, --pixel-format FMT  the layout, by ffmpeg's pix_fmt name (yuv420p, nv12,\n"
         "                          yuyv422, yuv420p10le, p010le, gray, rgb24, ...), odd\n"
         "                          sizes with chroma rounded up as ffmpeg writes them\n"
         "  -s, --video-size WxH    the size, width first, instead of HEIGHT WIDTH\n"
         "  --show y|u|v|color      the luma in gray (y), one chroma plane in gray, or\n"
         "                          the picture in colour\n"
         "  --color                 --show color\n"
         "  --matrix bt601|bt709|bt2020\n"
         "                          default bt709 from 1280 wide or above 576 high\n"
         "  --range limited|full    default limited\n"
         "  -r, --framerate FPS     frames a second (25, 29.97, 30000/1001)\n"
         "  -i, --interactive       step, pause, go to a frame, zoom and read pixels\n"
         "                          with the keys (see the README's controls)\n"
         "  --compare REF           compares FILE with REF (same size and format): d\n"
         "                          shows FILE, the difference, REF; PSNR-Y is plotted\n"
         "  --psnr                  with --compare: no window; prints FFmpeg psnr\n"
         "                          filter stats lines and its summary line\n"
         "  --version               prints the version\n"
         "\n"
         "Size from the name: with FILE alone, the size comes from its name (else from\n"
         "its folder's name): first WxH (x, X or *) between delimiters, a p and a rate\n"
         "may follow (3840x2160p50); then 1080p, 720p, 2160p, cif, qcif or 4cif as a\n"
         "word. Without -p, a pix_fmt name as a word (_nv12_) gives the format, else\n"
         "Nbit (_10bit: yuv420p10le; 9, 12, 14, 16 likewise; 8bit: the default). A size\n"
         "is taken when the file is a whole number of its frames, else when it holds\n"
         "at least one; the first such size in the name wins. Delimiters are all but\n"
         "letters and digits; letters touching a size (v1x2, HDR) match nothing.\n"
         "\n"
         "Play shows every frame from the first, 25 a second at most; Quit, or closing\n"
         "the window, ends the viewer. -h or --help alone prints this.\n"
         "\n"
         "Where it draws: in a window when DISPLAY or WAYLAND_DISPLAY is set, else in\n"
         "the text terminal it runs in (/dev/tty; over SSH too), clicked with the mouse.\n"
         "  YUV_VIEWER_TERMINAL=window|text       chooses instead\n"
         "  YUV_VIEWER_TEXT_PROTOCOL=kitty|sixel|blocks\n"
         "                                       the text terminal's pictures: kitty\n"
         "                                       graphics, sixel or half blocks (else\n"
         "                                       asked of the terminal)\n"
         "Neither a display nor a terminal: status 5.\n";
}

NameGuess guessFromFileName(std::string_view path, std::int64_t fileSize,
                            std::string_view givenFormat, const PixelFormatHooks& formats) {
  NameGuess guess;
  std::string_view folder;
  const std::string_view name = lastComponent(path, &folder);

  std::vector<Size> sizes;
  // The folder is searched only when the file's name gives no size, and in each place named sizes
  // count only when none is written out. 1080p/foreman_352x288.yuv is therefore taken as 352x288.
  for (const std::string_view place : {name, folder}) {
    sizesWrittenOut(place, &sizes);
    if (sizes.empty()) sizesByName(place, &sizes);
    if (!sizes.empty()) break;
  }
  if (sizes.empty()) return guess;

  guess.pixelFormat = std::string(givenFormat);
  if (givenFormat.empty()) {
    bool found = false;
    // The folder is asked only if the name settles nothing. An 8bit in the name does settle it,
    // although the format stays empty.
    guess.pixelFormat = formatInName(name, formats, &found);
    if (!found) guess.pixelFormat = formatInName(folder, formats, &found);
  }
  // The first size is filled in before any check, so that a kNoFit result still has a size for the
  // message to quote.
  guess.width = sizes.front().width;
  guess.height = sizes.front().height;
  if (fileSize < 0) {
    guess.status = NameGuess::kFileUnknown;
    return guess;
  }
  guess.status = NameGuess::kNoFit;
  // Looks first for a size that divides the file into whole frames, then for one of which at least
  // one frame fits. With 704x576 (608256 bytes) before 352x288 (152064 bytes) in the name, a file
  // of 760320 bytes is 5 whole frames of the second, which wins. At 800000 bytes neither divides
  // it, and the first is taken.
  for (const bool whole : {true, false}) {
    for (const Size& size : sizes) {
      std::int64_t bytes = 0;
      // The order matters: bytes is set only when frameBytesOf succeeds, and it must be positive
      // before the remainder is taken.
      if (!frameBytesOf(guess.pixelFormat, size.width, size.height, formats, &bytes) ||
          bytes <= 0 || bytes > fileSize || (whole && fileSize % bytes != 0)) {
        continue;
      }
      guess.status = NameGuess::kFound;
      guess.width = size.width;
      guess.height = size.height;
      guess.frameBytes = bytes;
      return guess;
    }
  }
  return guess;
}

// Reads the options, settles the size, then checks the result as a whole. The first problem met
// ends the parse, so later ones are not reported.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv,
                                   const PixelFormatHooks& formats, FileSizeProbe fileSize) {
  // Help needs the option to be the sole argument; elsewhere -h is handled in the loop below.
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    ParsedCommandLine help;
    help.outcome = CommandLineOutcome::kHelp;
    return help;
  }
  ViewerArguments arguments;
  std::string problem;
  std::string videoSizeText;
  Size videoSize{0, 0};
  int operandStart = argc;

  // 0 makes glibc's getopt start afresh, forgetting a previous parse's state;
  // messages are ours, so it prints none.
  optind = 0;
  opterr = 0;
  char* const* mutableArgv = const_cast<char* const*>(argv);  // '+': it permutes nothing
  for (;;) {
    // The element this call starts in. optind is still 0 before the first call, hence the lower
    // bound of 1.
    const int before = std::max(optind, 1);
    const int code = getopt_long(argc, mutableArgv, kShortOptions, kLongOptions, nullptr);
    // Comes at the first argument that is not an option or after --; optind is then the index of
    // the first operand.
    if (code == -1) {
      operandStart = optind;
      break;
    }
    switch (code) {
      // If getopt has finished the element, optind is one past it and must step back; in -hi it
      // still stands on it. So -h 288 352 gives three operands, the first being the file -h.
      case 'h':
        // Not alone, -h and --help are a file name like any other.
        operandStart = optind > before ? optind - 1 : optind;
        break;
      case kOptionVersion: {
        ParsedCommandLine version;
        version.outcome = CommandLineOutcome::kVersion;
        return version;
      }
      case 'p': {
        PixelFormatFacts facts;
        // Only whether the format is known matters here; the facts are looked up again later if
        // needed.
        if (!formats.find(optarg, &facts)) {
          return refusal("yuv-viewer: unknown pixel format " + quoted(optarg));
        }
        arguments.pixelFormat = optarg;
        arguments.formatFrom = FormatFrom::kOption;
        break;
      }
      case 's':
        if (!parseVideoSize(optarg, &videoSize, &problem)) return refusal(problem);
        // Also serves as the sign that -s was given. parseVideoSize refuses empty text, so it
        // cannot be empty after a valid -s.
        videoSizeText = optarg;
        break;
      case 'r':
        if (!parseFramerate(optarg, &arguments.framerate, &problem)) return refusal(problem);
        break;
      case 'i':
        arguments.interactive = true;
        break;
      case kOptionShow:
        if (!choose("--show", optarg, kShownChoices, &arguments.shown, &problem)) {
          return refusal(problem);
        }
        break;
      case kOptionColor:
        // Sets the same field as --show, so the later of the two on the command line decides.
        arguments.shown = Shown::kColor;
        break;
      case kOptionMatrix:
        if (!choose("--matrix", optarg, kMatrixChoices, &arguments.matrix, &problem)) {
          return refusal(problem);
        }
        break;
      case kOptionRange:
        if (!choose("--range", optarg, kRangeChoices, &arguments.range, &problem)) {
          return refusal(problem);
        }
        break;
      case kOptionCompare:
        // An empty path means that no comparison was asked for, so it must not come in as a value.
        if (*optarg == '\0') return refusal("yuv-viewer: --compare needs a reference file");
        arguments.comparePath = optarg;
        break;
      case kOptionPsnr:
        arguments.psnrOnly = true;
        break;
      default:
        return refusal(optionProblem(code, argc, argv, before));
    }
    // The break inside the switch leaves only the switch; this one ends the loop, so nothing after
    // -h is read as an option.
    if (code == 'h') break;
  }

  // Checked after the loop, so that --psnr may come before --compare.
  if (arguments.psnrOnly && arguments.comparePath.empty()) {
    return refusal("yuv-viewer: --psnr needs --compare REF");
  }
  const int operands = argc - std::min(operandStart, argc);
  const char* const* operand = argv + std::min(operandStart, argc);
  std::int32_t height = 0;
  std::int32_t width = 0;
  // Each way of giving the size fixes the number of operands: one with -s, otherwise three, or one
  // whose name holds the size.
  if (!videoSizeText.empty()) {
    if (operands == 3) {
      return refusal("yuv-viewer: the size is given twice: -s " + quoted(videoSizeText) +
                     " and HEIGHT WIDTH " + quoted(operand[1]) + " " + quoted(operand[2]));
    }
    if (operands != 1) {
      return refusal("yuv-viewer: with -s, expected 1 argument (FILE), got " +
                     std::to_string(operands));
    }
    width = videoSize.width;
    height = videoSize.height;
    arguments.sizeFrom = SizeFrom::kVideoSizeOption;
  } else if (operands == 3) {
    if (!checkDimension("height", operand[1], &height, &problem)) return refusal(problem);
    if (!checkDimension("width", operand[2], &width, &problem)) return refusal(problem);
  } else if (operands == 1) {
    const std::string path = operand[0];
    // The probe is called only on this path; with a size given, the parse does not look at the
    // file.
    const std::int64_t bytes = fileSize(path);
    const NameGuess guess = guessFromFileName(path, bytes, arguments.pixelFormat, formats);
    switch (guess.status) {
      case NameGuess::kNoSize:
        // A name without a size gets the same message as a wrong number of arguments, since HEIGHT
        // and WIDTH are what is lacking.
        return refusal(argumentCount(1));
      case NameGuess::kFileUnknown: {
        ParsedCommandLine fileError;
        fileError.outcome = CommandLineOutcome::kFileError;
        return fileError;
      }
      case NameGuess::kNoFit:
        return refusal("yuv-viewer: the size " + std::to_string(guess.width) + "x" +
                       std::to_string(guess.height) + " from the name " + quoted(path) +
                       " fits no whole frame" +
                       (guess.pixelFormat.empty() ? "" : " of " + guess.pixelFormat) +
                       " in the file's " + std::to_string(bytes) + " bytes");
      case NameGuess::kFound:
        break;
    }
    width = guess.width;
    height = guess.height;
    arguments.sizeFrom = SizeFrom::kFileName;
    // A format from -p keeps its place; the name's format fills in only when none was asked for.
    if (arguments.formatFrom == FormatFrom::kDefault && !guess.pixelFormat.empty()) {
      arguments.pixelFormat = guess.pixelFormat;
      arguments.formatFrom = FormatFrom::kFileName;
    }
  } else {
    return refusal(argumentCount(static_cast<std::size_t>(operands)));
  }

  // Both factors are below 2^31, so the luma size fits; the bitmap's three
  // bytes a pixel may not, and must also fit in a buffer's size.
  const std::int64_t lumaSize = std::int64_t{height} * width;
  if (!bitmapFits(lumaSize)) {
    return refusal("yuv-viewer: a picture of " + std::to_string(height) + " x " +
                   std::to_string(width) +
                   " pixels is too large: its bitmap (3 x height x width bytes) overflows");
  }
  // The default layout cannot fail here, because bitmapFits has just passed for the same size. The
  // message therefore has a format name to show.
  if (!frameBytesOf(arguments.pixelFormat, width, height, formats, &arguments.frameBytes)) {
    return refusal("yuv-viewer: a " + std::to_string(width) + "x" + std::to_string(height) +
                   " frame of " + arguments.pixelFormat + " does not fit in 64 bits");
  }
  if (arguments.shown == Shown::kU || arguments.shown == Shown::kV) {
    PixelFormatFacts facts;
    facts.hasChroma = true;  // the default layout has both chroma planes
    // The result of find is not needed: a format that is not empty was found once already, by -p
    // or in the name.
    if (!arguments.pixelFormat.empty()) formats.find(arguments.pixelFormat, &facts);
    if (!facts.hasChroma) {
      return refusal(std::string("yuv-viewer: --show ") +
                     (arguments.shown == Shown::kU ? "u" : "v") + " needs chroma, and " +
                     arguments.pixelFormat + " has none");
    }
  }
  arguments.path = operand[0];
  arguments.height = height;
  arguments.width = width;
  arguments.lumaSize = lumaSize;
  ParsedCommandLine result;
  result.outcome = CommandLineOutcome::kRun;
  result.arguments = std::move(arguments);
  return result;
}

}  // namespace viewer
