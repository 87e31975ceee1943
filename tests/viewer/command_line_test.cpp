// The command line: options, the size from HEIGHT WIDTH, -s or the file
// name, and every refusal's message, over the frame layer's format table.
#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "pixel_formats.h"
#include "size_from_name.h"

namespace viewer {
namespace {

// The format of a row's name; empty for the default layout.
const frames::PixelFormat* formatNamed(const std::string& name) {
  // An empty name has to become null before the lookup. Null is how the parsed arguments say
  // "default layout" and how guessFromFileName is told that no format was given.
  return name.empty() ? nullptr : frames::findPixelFormat(name);
}

// The reverse of formatNamed: null becomes "", so a table can write the default layout as an empty
// string and the comparison never dereferences null. The text is the format table's own spelling,
// which is why a row that passes "NV12" expects "nv12".
std::string nameOf(const frames::PixelFormat* format) {
  return format == nullptr ? std::string() : std::string(format->name);
}

// The files the rows' command lines name, by path; any other is missing.
const std::map<std::string, std::int64_t>& testFiles() {
  // Built on the first call and kept until the process ends. testFileSize takes its iterator and
  // the end marker from two separate calls, and comparing them is valid because both calls reach
  // this one map.
  static const std::map<std::string, std::int64_t> files = {
      {"foreman_352x288_30.yuv", 3 * 152064},
      {"clip_352x288_nv12.yuv", 2 * 152064},
      {"gray_352x288.yuv", 101376},
      {"short_352x288.yuv", 1000},
      // Ten frames of FFmpeg's yuv420p at 33 x 17: 561 + 2 x 17 x 9 bytes each.
      {"mandel_33x17.yuv", 10 * 867},
      {"odd.yuv", 10 * 867},
      // Whole in both layouts: 33 x 867 and 34 x 841.5.
      {"both.yuv", 28611},
      {"t_352x288.yuv", 2 * 152064},
      {"square_64x64.yuv", 6144},
  };
  return files;
}

// Answers the parser's question for a file's size from testFiles, so the tables depend on no file
// on disk. A listed path gives its bytes and leaves *error alone; another gives -1 and puts the
// reason in *error: EISDIR for "folder", ENOENT otherwise.
std::int64_t testFileSize(const std::string& path, int* error) {
  const auto found = testFiles().find(path);
  if (found != testFiles().end()) return found->second;
  *error = path == "folder" ? EISDIR : ENOENT;
  // Zero could not signal the failure, as it is a possible size of an existing file; the guess
  // table below likewise uses 0 for an empty file and -1 for an unknown size.
  return -1;
}

// Runs the parser on the words as main would receive them, with the program's name in front. The
// pointers in argv borrow from the words and from this function's vector, so they are good for the
// call alone; callers read the result after the words of a temporary list are gone.
ParsedCommandLine parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"yuv-viewer"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  // C promises that argv[argc] is null, and getopt-style parsers may rely on it, so the array must
  // end this way.
  argv.push_back(nullptr);
  // The closing null is not an argument, hence the minus one: for the words clip.raw, 144 and 176
  // the vector holds five entries and argc is 4.
  return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &testFileSize);
}

// Brackets keep the word boundaries visible in a failure's trace, which spaces would not:
// clip.raw, 144 and "- 5" come out as [clip.raw][144][- 5], and an empty word as []. No words at
// all give an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += "[" + word + "]";
  return out;
}

// One accepted command line and the arguments it must yield. The rows fill the fields by position,
// so a field added or moved here has to be added or moved in every row of kAccepted.
struct AcceptedCase {
  // The words after the program's name, which parse puts in front itself.
  std::vector<std::string> argv;
  std::string path;
  std::int32_t width;
  std::int32_t height;
  SizeFrom sizeFrom;
  // The name in the format table's spelling, or "" when the default layout applies; nameOf turns
  // the parsed format into the same form.
  std::string pixelFormat;
  FormatFrom formatFrom;
  // The size of one frame in the layout that was chosen. For 176 x 144 in the default layout that
  // is 25344 luma bytes and half as many again, 38016.
  std::int64_t frameBytes;
  Shown shown;
  ColorMatrix matrix;
  ColorRange range;
  // In frames a second; 0 means that the command line gave no rate.
  double framerate;
};

// The words put HEIGHT before WIDTH while the expected fields put width first, so "144", "176"
// expects 176, 144. clip.raw is not in testFiles: a size given on the command line is accepted
// without asking that the file exists, whereas the rows that take the size from the name need a
// file with a whole frame. At 175 x 143 the luma is 25025 bytes; the default layout gives 37537
// (37537.5 rounded down), and yuv420p gives 25025 + 2 x 88 x 72 = 37697.
const AcceptedCase kAccepted[] = {
    {{"clip.raw", "144", "176"},
     "clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    // The default arithmetic rounds 1.5 x 143 x 175 down; yuv420p rounds each chroma side up.
    {{"clip.raw", "143", "175"},
     "clip.raw",
     175,
     143,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     37537,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"-p", "yuv420p", "clip.raw", "143", "175"},
     "clip.raw",
     175,
     143,
     SizeFrom::kArguments,
     "yuv420p",
     FormatFrom::kOption,
     37697,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"--pixel-format=nv12", "--show", "v", "clip.raw", "144", "176"},
     "clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "nv12",
     FormatFrom::kOption,
     38016,
     Shown::kV,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"-s", "176x144", "clip.raw"},
     "clip.raw",
     176,
     144,
     SizeFrom::kVideoSizeOption,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    // Format names in any case, as FFmpeg's own lookups of them.
    {{"-p", "NV12", "-s", "2x2", "clip.raw"},
     "clip.raw",
     2,
     2,
     SizeFrom::kVideoSizeOption,
     "nv12",
     FormatFrom::kOption,
     6,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"--video-size=1920X1080", "-pgray", "clip.raw"},
     "clip.raw",
     1920,
     1080,
     SizeFrom::kVideoSizeOption,
     "gray",
     FormatFrom::kOption,
     2073600,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"--color", "--matrix", "bt2020", "--range=full", "-r", "30000/1001", "clip.raw", "144",
      "176"},
     "clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kColor,
     ColorMatrix::kBt2020,
     ColorRange::kFull,
     30000.0 / 1001},
    // Abbreviated long options, the last of a repeated one, a rate in decimals.
    {{"--sh=u", "--show", "color", "--mat=bt601", "--framer", "29.97", "clip.raw", "144", "176"},
     "clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kColor,
     ColorMatrix::kBt601,
     ColorRange::kLimited,
     29.97},
    // -- ends the options.
    {{"--", "-clip.raw", "144", "176"},
     "-clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"clip.raw", "+144", "176px"},
     "clip.raw",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    // After --, --help is a file name.
    {{"--", "--help", "144", "176"},
     "--help",
     176,
     144,
     SizeFrom::kArguments,
     "",
     FormatFrom::kDefault,
     38016,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"foreman_352x288_30.yuv"},
     "foreman_352x288_30.yuv",
     352,
     288,
     SizeFrom::kFileName,
     "",
     FormatFrom::kDefault,
     152064,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    {{"clip_352x288_nv12.yuv"},
     "clip_352x288_nv12.yuv",
     352,
     288,
     SizeFrom::kFileName,
     "nv12",
     FormatFrom::kFileName,
     152064,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
    // -p wins over the name's format, and the size is checked in its layout.
    {{"-p", "gray", "gray_352x288.yuv"},
     "gray_352x288.yuv",
     352,
     288,
     SizeFrom::kFileName,
     "gray",
     FormatFrom::kOption,
     101376,
     Shown::kLuma,
     ColorMatrix::kAuto,
     ColorRange::kLimited,
     0},
};

// Compares the parsed arguments field by field. The luma size is not in the table, as it follows
// from the width and height of the row.
TEST(CommandLine, AcceptedTable) {
  // Twice over, so that a parse after any other starts from a clean getopt.
  for (int round = 0; round < 2; ++round) {
    for (const AcceptedCase& row : kAccepted) {
      // The loop shares one set of checks among the rows, so without this trace a failure would
      // not tell which command line it belongs to.
      SCOPED_TRACE(joined(row.argv));
      const ParsedCommandLine result = parse(row.argv);
      // Stops the test here, because the arguments of a command line that was not accepted say
      // nothing useful; the parser's own message goes into the failure.
      ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
      const ViewerArguments& a = result.arguments;
      EXPECT_EQ(a.path, row.path);
      EXPECT_EQ(a.width, row.width);
      EXPECT_EQ(a.height, row.height);
      // The width is widened before the multiplication. Two 32-bit factors would be multiplied in
      // 32 bits and could overflow before the result reached the 64-bit comparison.
      EXPECT_EQ(a.lumaSize, std::int64_t{row.width} * row.height);
      EXPECT_EQ(a.sizeFrom, row.sizeFrom);
      EXPECT_EQ(nameOf(a.format), row.pixelFormat);
      EXPECT_EQ(a.formatFrom, row.formatFrom);
      EXPECT_EQ(a.frameBytes, row.frameBytes);
      EXPECT_EQ(a.shown, row.shown);
      EXPECT_EQ(a.matrix, row.matrix);
      EXPECT_EQ(a.range, row.range);
      // The rate is a quotient or a parsed decimal, such as 30000/1001 or 29.97, so the comparison
      // allows the last few bits to differ.
      EXPECT_DOUBLE_EQ(a.framerate, row.framerate);
    }
  }
}

// Interactive mode must be recognised in its short, long, abbreviated and clustered forms without
// disturbing the option beside it. In "-ir 50" the i takes no value and the r ends the cluster, so
// r takes the next word, 50, as its rate.
TEST(CommandLine, InteractiveTable) {
  // Both fields are checked in each row, so a cluster that set the mode but lost the rate, or the
  // reverse, would fail.
  const struct {
    std::vector<std::string> argv;
    bool interactive;
    double framerate;
  } rows[] = {
      {{"clip.raw", "144", "176"}, false, 0},
      {{"-i", "clip.raw", "144", "176"}, true, 0},
      {{"--interactive", "clip.raw", "144", "176"}, true, 0},
      {{"--inter", "-r", "50", "clip.raw", "144", "176"}, true, 50},
      {{"-ir", "50", "clip.raw", "144", "176"}, true, 50},
      // After -- it is an argument: FILE here.
      {{"-r", "50", "--", "-i", "144", "176"}, false, 50},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(joined(row.argv));
    const ParsedCommandLine result = parse(row.argv);
    ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
    EXPECT_EQ(result.arguments.interactive, row.interactive);
    EXPECT_DOUBLE_EQ(result.arguments.framerate, row.framerate);
  }
}

// FFmpeg's spellings: its option names with one dash, its names of sizes and
// rates, in any case (every size name against ffprobe: viewer_process_test).
TEST(CommandLine, FfmpegSpellingsTable) {
  // Names with one dash collide with short options: read as a cluster, "-pix_fmt" would be -p with
  // the value "ix_fmt". These rows hold the parser to trying the whole name first, and the last
  // row, "-pnv12", to falling back to the cluster when no such name exists. Rows with a named size
  // leave out HEIGHT and WIDTH; rows with a rate give them, so that the command line is complete.
  const struct {
    std::vector<std::string> argv;
    std::int32_t width;
    std::int32_t height;
    std::string pixelFormat;
    double framerate;
  } rows[] = {
      {{"-pix_fmt", "nv12", "-video_size", "352x288", "clip.raw"}, 352, 288, "nv12", 0},
      {{"-pixel_format", "YUV422P", "-s", "cif", "clip.raw"}, 352, 288, "yuv422p", 0},
      {{"-pix_fmt=gray", "-video_size=hd1080", "clip.raw"}, 1920, 1080, "gray", 0},
      {{"-s", "HD720", "clip.raw"}, 1280, 720, "", 0},
      {{"-s", "ntsc-film", "clip.raw"}, 352, 240, "", 0},
      {{"--video-size", "4kscope", "clip.raw"}, 4096, 1716, "", 0},
      {{"-s", "2kflat", "clip.raw"}, 1998, 1080, "", 0},
      {{"-framerate", "30000/1001", "clip.raw", "144", "176"}, 176, 144, "", 30000.0 / 1001},
      {{"-r", "ntsc", "clip.raw", "144", "176"}, 176, 144, "", 30000.0 / 1001},
      {{"-r", "PAL", "clip.raw", "144", "176"}, 176, 144, "", 25},
      {{"-r", "film", "clip.raw", "144", "176"}, 176, 144, "", 24},
      {{"-r", "ntsc-film", "clip.raw", "144", "176"}, 176, 144, "", 24000.0 / 1001},
      {{"-r", "qntsc", "clip.raw", "144", "176"}, 176, 144, "", 30000.0 / 1001},
      {{"-r", "qpal", "clip.raw", "144", "176"}, 176, 144, "", 25},
      {{"-r", "sntsc", "clip.raw", "144", "176"}, 176, 144, "", 30000.0 / 1001},
      {{"--framerate=spal", "clip.raw", "144", "176"}, 176, 144, "", 25},
      // A cluster of short options is no FFmpeg name: -p and its value.
      {{"-pnv12", "clip.raw", "144", "176"}, 176, 144, "nv12", 0},
  };
  // The second round parses the first row again right after the last one, so a scan position or a
  // rewritten name left over from an earlier parse would show as a failure.
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : rows) {
      SCOPED_TRACE(joined(row.argv));
      const ParsedCommandLine result = parse(row.argv);
      ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
      EXPECT_EQ(result.arguments.width, row.width);
      EXPECT_EQ(result.arguments.height, row.height);
      // Also checks that letter case is dropped: the row that asks for "YUV422P" must end up with
      // the table's "yuv422p".
      EXPECT_EQ(nameOf(result.arguments.format), row.pixelFormat);
      EXPECT_DOUBLE_EQ(result.arguments.framerate, row.framerate);
    }
  }
}

// Options anywhere, as GNU programs take them: before, between and after
// the arguments, which keep their order; -- ends them.
TEST(CommandLine, OptionsAnywhereTable) {
  // Beside the options, the rows check what counts as an argument. A "--" between arguments
  // disappears and is not counted, so "clip.raw 144 -- 176" still has three; a lone "-" is
  // counted, as FILE.
  const struct {
    std::vector<std::string> argv;
    std::string path;
    std::int32_t width;
    std::int32_t height;
    std::string pixelFormat;
    bool interactive;
  } rows[] = {
      {{"clip.raw", "144", "176", "-p", "nv12"}, "clip.raw", 176, 144, "nv12", false},
      {{"clip.raw", "-i", "144", "176"}, "clip.raw", 176, 144, "", true},
      {{"clip.raw", "144", "-pix_fmt", "gray", "176", "-i"}, "clip.raw", 176, 144, "gray", true},
      {{"foreman_352x288_30.yuv", "--pixel-format=nv12"},
       "foreman_352x288_30.yuv",
       352,
       288,
       "nv12",
       false},
      {{"clip.raw", "-s", "cif"}, "clip.raw", 352, 288, "", false},
      // A value may start with a dash: it is the option's.
      {{"clip.raw", "--compare", "-ref.yuv", "144", "176"}, "clip.raw", 176, 144, "", false},
      // The dash alone is an argument, as a file name.
      {{"-", "144", "176", "-i"}, "-", 176, 144, "", true},
      {{"-i", "--", "-x", "144", "176"}, "-x", 176, 144, "", true},
      {{"clip.raw", "144", "--", "176"}, "clip.raw", 176, 144, "", false},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : rows) {
      SCOPED_TRACE(joined(row.argv));
      const ParsedCommandLine result = parse(row.argv);
      ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
      // Path, height and width together prove that the arguments kept their order. Had moving the
      // options swapped 144 and 176, the width and height would come out exchanged although the
      // command line was still accepted.
      EXPECT_EQ(result.arguments.path, row.path);
      EXPECT_EQ(result.arguments.width, row.width);
      EXPECT_EQ(result.arguments.height, row.height);
      EXPECT_EQ(nameOf(result.arguments.format), row.pixelFormat);
      EXPECT_EQ(result.arguments.interactive, row.interactive);
    }
  }
}

// A command line of which just the outcome is compared, for the cases that end before there are
// arguments to run with.
struct OutcomeCase {
  std::vector<std::string> argv;
  CommandLineOutcome outcome;
};

// The order of the words decides between the outcomes. "--version -x" prints the version because
// it comes before the unknown option, while kRefused holds the reverse order, "-x --version", as a
// refusal. Help is different: it wins even after earlier refusals, and inside a cluster as in
// "-ih".
TEST(CommandLine, HelpVersionAndFileErrorTable) {
  const OutcomeCase rows[] = {
      {{"-h"}, CommandLineOutcome::kHelp},
      {{"--help"}, CommandLineOutcome::kHelp},
      // Anywhere, -h and --help print the help.
      {{"clip.raw", "144", "176", "-h"}, CommandLineOutcome::kHelp},
      {{"--help", "144", "176"}, CommandLineOutcome::kHelp},
      {{"-p", "nv12", "t_352x288.yuv", "--he"}, CommandLineOutcome::kHelp},
      {{"-ih", "clip.raw"}, CommandLineOutcome::kHelp},
      {{"-hx", "clip.raw", "144", "176"}, CommandLineOutcome::kHelp},
      // Over a refusal before it, too; --version only when none came first.
      {{"-x", "--pix_fmt", "-p", "nv13", "--help", "-s"}, CommandLineOutcome::kHelp},
      {{"--version", "-x"}, CommandLineOutcome::kVersion},
      {{"clip.raw", "--list-formats"}, CommandLineOutcome::kListFormats},
      {{"--version"}, CommandLineOutcome::kVersion},
      {{"-p", "nv12", "--version", "clip.raw"}, CommandLineOutcome::kVersion},
      {{"--vers"}, CommandLineOutcome::kVersion},
      // A size in the name, but no file to check it against.
      {{"missing_352x288.yuv"}, CommandLineOutcome::kFileError},
  };
  for (const OutcomeCase& row : rows) {
    SCOPED_TRACE(joined(row.argv));
    // An EXPECT, so that one wrong outcome does not hide the rows after it.
    EXPECT_EQ(parse(row.argv).outcome, row.outcome);
  }
  // The file's error names the file and why.
  const ParsedCommandLine missing = parse({"-p", "nv12", "missing_352x288.yuv"});
  // The path has to be filled in although nothing will run, since the message for the user needs
  // the file's name.
  EXPECT_EQ(missing.arguments.path, "missing_352x288.yuv");
  // The code that testFileSize stored through its error pointer must arrive unchanged. This path
  // is not in testFiles and is not "folder", so it is ENOENT.
  EXPECT_EQ(missing.fileError, ENOENT);
  // The version macro has to expand to a string literal, because the expected text is made by the
  // compiler joining adjacent literals. The closing newline is part of what versionText returns.
  EXPECT_STREQ(versionText(), "yuv-viewer " YUV_VIEWER_VERSION "\n");
}

// The hints: standard error's lines beside an accepted command line, which
// they leave as it would be without them.
TEST(CommandLine, HintsTable) {
  // With HEIGHT 352 and WIDTH 288 the picture is 288 wide and 352 high, the name's 352x288 turned
  // on its side. The proposal "288 352" is again in HEIGHT WIDTH order, so it can be typed as it
  // stands.
  const std::string transposed =
      "yuv-viewer: the name says 352x288 (width x height); HEIGHT WIDTH is 352 288; did you mean "
      "288 352?";
  // At 33 x 17 a yuv420p frame has 561 luma bytes and two chroma planes of 17 x 9, 867 in all, so
  // the file's 8670 bytes are ten frames. The default layout has 1.5 x 561 = 841.5 bytes, and ten
  // of those leave 255 over. Turned to 17 x 33 the chroma planes are 9 x 17, again 867, which is
  // why the last row of the table names ten frames too.
  const std::string ffmpegLayout =
      "yuv-viewer: the file is 10 whole frames of FFmpeg's yuv420p at 33x17 but no whole number "
      "of the default layout's; -p yuv420p reads it as FFmpeg writes it";
  // The hints are listed in the order they must be printed, the transposed size before the layout.
  // An empty list means silence, for instance for the square picture, where swapping height and
  // width changes nothing.
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> hints;
  } rows[] = {
      {{"t_352x288.yuv", "352", "288"}, {transposed}},
      {{"t_352x288.yuv", "-i", "352", "288"}, {transposed}},
      {{"t_352x288.yuv", "288", "352"}, {}},
      {{"t_352x288.yuv"}, {}},
      {{"square_64x64.yuv", "64", "64"}, {}},
      // No file to hold the name against: the file's error comes first.
      {{"gone_352x288.yuv", "352", "288"}, {}},
      {{"-i", "mandel_33x17.yuv"}, {ffmpegLayout}},
      {{"odd.yuv", "17", "33"}, {ffmpegLayout}},
      {{"-s", "33x17", "--color", "odd.yuv"}, {ffmpegLayout}},
      {{"-p", "yuv420p", "odd.yuv", "17", "33"}, {}},
      {{"both.yuv", "17", "33"}, {}},
      {{"gone.yuv", "17", "33"}, {}},
      // The name transposed and an odd size: both.
      {{"mandel_33x17.yuv", "33", "17"},
       {"yuv-viewer: the name says 33x17 (width x height); HEIGHT WIDTH is 33 17; did you mean 17 "
        "33?",
        "yuv-viewer: the file is 10 whole frames of FFmpeg's yuv420p at 17x33 but no whole number "
        "of the default layout's; -p yuv420p reads it as FFmpeg writes it"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(joined(row.argv));
    const ParsedCommandLine result = parse(row.argv);
    ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
    // Compares the whole list, so an extra hint, a missing one or a different order fails as well
    // as a wrong text.
    EXPECT_EQ(result.hints, row.hints);
    // A hint may recommend -p yuv420p but must not apply it: the format stays null unless the row
    // itself has the word "-p". The search looks for that exact word, so a row added with
    // "--pixel-format" or "-pnv12" would need another test here.
    EXPECT_EQ(result.arguments.format == nullptr,
              std::find(row.argv.begin(), row.argv.end(), "-p") == row.argv.end());
  }
}

// The plain FILE HEIGHT WIDTH command line keeps its usage line; with an
// option or FILE alone, the options' form follows a refusal.
TEST(CommandLine, UsageLineTable) {
  // Which usage line follows depends on the form of the command line and not on what was wrong
  // with it: the height "0" is refused both with and without -i, yet the two rows expect different
  // lines. A "--" does not count as an option, so the fourth row keeps the plain line.
  const struct {
    std::vector<std::string> argv;
    const char* usageLine;
  } rows[] = {
      {{}, kPlainUsageLine},
      {{"clip.raw", "144"}, kPlainUsageLine},
      {{"clip.raw", "0", "176"}, kPlainUsageLine},
      {{"--", "clip.raw", "0", "176"}, kPlainUsageLine},
      {{"clip.raw"}, kUsageLine},
      {{"-i", "clip.raw", "0", "176"}, kUsageLine},
      {{"clip.raw", "144", "176", "-x"}, kUsageLine},
      {{"-s", "cif", "clip.raw", "144"}, kUsageLine},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(joined(row.argv));
    const ParsedCommandLine result = parse(row.argv);
    ASSERT_EQ(result.outcome, CommandLineOutcome::kUsageError);
    // Compares the characters; plain equality on two C strings would compare their addresses.
    EXPECT_STREQ(result.usageLine, row.usageLine);
  }
  // usageLineOf is also tested directly, without the parser. Default-constructed arguments
  // represent the plain FILE HEIGHT WIDTH form, and the two copies below change one field apiece,
  // so either change alone must be enough for the options' form.
  ViewerArguments plain;
  EXPECT_STREQ(usageLineOf(plain), kPlainUsageLine);
  ViewerArguments named = plain;
  named.sizeFrom = SizeFrom::kFileName;
  EXPECT_STREQ(usageLineOf(named), kUsageLine);
  ViewerArguments option = plain;
  option.optionGiven = true;
  EXPECT_STREQ(usageLineOf(option), kUsageLine);
}

// A refused command line and the complete message for it, with the program's name in front and no
// newline at the end.
struct RefusedCase {
  std::vector<std::string> argv;
  std::string problem;
};

// The limits are tried just past the edge. 2147483648 is one more than a signed 32-bit number
// holds. Of 2147483647 x 1000000000 pixels, the bitmap at 3 bytes a pixel needs about 6.4e18 bytes
// and fits in 64 bits, but yuv444p16le at 6 bytes needs about 1.3e19 and does not, so the message
// is about the frame and not the bitmap. Quoted words are echoed as typed except for a control
// character: the tab in "bad\ttext" is shown as a question mark.
const RefusedCase kRefused[] = {
    {{}, "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 0"},
    {{"-p", "nv12"}, "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 0"},
    {{"clip.raw", "144"}, "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 2"},
    {{"clip.raw", "144", "176", "x", "-p", "nv12"},
     "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 4"},
    // After --, -h is an argument, here FILE alone.
    {{"--", "-h"}, "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 1"},
    // FILE alone whose name holds no size: the count, as with no options.
    {{"clip.raw"}, "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got 1"},
    {{"clip.raw", "-144", "176"},
     "yuv-viewer: the height \"-144\" is not a positive number of pixels"},
    {{"clip.raw", "144", "- 5"},
     "yuv-viewer: the width \"- 5\" is not a positive number of pixels"},
    // A dash and no option's name is an argument, wherever the options are.
    {{"clip.raw", "-5", "-i", "176"},
     "yuv-viewer: the height \"-5\" is not a positive number of pixels"},
    {{"-p", "nv12", "clip.raw", "144", "-176", "--color"},
     "yuv-viewer: the width \"-176\" is not a positive number of pixels"},
    {{"clip.raw", "-.5", "176"},
     "yuv-viewer: the height \"-.5\" is not a positive number of pixels"},
    {{"clip.raw", "144", "176", "-x"}, "yuv-viewer: unknown option \"-x\""},
    // The first refusal is the one named.
    {{"-x", "--version", "-p", "nv13"}, "yuv-viewer: unknown option \"-x\""},
    {{"-p", "yuv42Op", "clip.raw", "144", "176"},
     "yuv-viewer: unknown pixel format \"yuv42Op\"; the nearest known: yuv420p, yuv422p, yuv444p "
     "(--list-formats lists them all)"},
    {{"--show", "uv", "clip.raw", "144", "176"},
     "yuv-viewer: --show takes y, u, v or color, not \"uv\""},
    {{"--matrix=bt470", "clip.raw", "144", "176"},
     "yuv-viewer: --matrix takes bt601, bt709 or bt2020, not \"bt470\""},
    {{"--range", "tv", "clip.raw", "144", "176"},
     "yuv-viewer: --range takes limited or full, not \"tv\""},
    {{"-p", "gray", "--show", "u", "clip.raw", "144", "176"},
     "yuv-viewer: --show u needs chroma, and gray has none"},
    {{"--show=v", "-p", "gray10le", "clip.raw", "144", "176"},
     "yuv-viewer: --show v needs chroma, and gray10le has none"},
    // The name's format counts too.
    {{"--show", "u", "gray_352x288.yuv"}, "yuv-viewer: --show u needs chroma, and gray has none"},
    {{"-s", "176x144", "clip.raw", "144", "176"},
     "yuv-viewer: the size is given twice: -s \"176x144\" and HEIGHT WIDTH \"144\" \"176\""},
    {{"-s", "176x144", "clip.raw", "144"},
     "yuv-viewer: with -s, expected 1 argument (FILE), got 2"},
    {{"-s", "176x144"}, "yuv-viewer: with -s, expected 1 argument (FILE), got 0"},
    {{"-s", "176", "clip.raw"},
     "yuv-viewer: the video size \"176\" is neither WIDTHxHEIGHT in positive whole pixels nor a "
     "size's "
     "name (cif, hd1080, 4k, ...)"},
    {{"-s", "0x144", "clip.raw"},
     "yuv-viewer: the video size \"0x144\" is neither WIDTHxHEIGHT in positive whole pixels nor a "
     "size's "
     "name (cif, hd1080, 4k, ...)"},
    {{"-s", "176x144 ", "clip.raw"},
     "yuv-viewer: the video size \"176x144 \" is neither WIDTHxHEIGHT in positive whole pixels nor "
     "a size's "
     "name (cif, hd1080, 4k, ...)"},
    {{"-s", "-176x144", "clip.raw"},
     "yuv-viewer: the video size \"-176x144\" is neither WIDTHxHEIGHT in positive whole pixels nor "
     "a size's "
     "name (cif, hd1080, 4k, ...)"},
    {{"-s", "2147483648x1", "clip.raw"},
     "yuv-viewer: the video size \"2147483648x1\" does not fit in 32 bits"},
    {{"-s", "2147483647x2147483647", "clip.raw"},
     "yuv-viewer: a picture of 2147483647 x 2147483647 pixels is too large: its bitmap (3 x "
     "height x width bytes) overflows"},
    // The bitmap fits, 6 bytes a pixel do not.
    {{"-p", "yuv444p16le", "-s", "2147483647x1000000000", "clip.raw"},
     "yuv-viewer: a 2147483647x1000000000 frame of yuv444p16le does not fit in 64 bits"},
    {{"-r", "0", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"0\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "-25", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"-25\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"--framerate=fast", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"fast\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "inf", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"inf\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "nan", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"nan\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "25/0", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"25/0\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "1e-9", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"1e-9\" is not a number of frames a second from 0.001 to 1000000 "
     "nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-r", "25fps", "clip.raw", "144", "176"},
     "yuv-viewer: the frame rate \"25fps\" is not a number of frames a second from 0.001 to "
     "1000000 nor a "
     "rate's name (ntsc, pal, film, ...)"},
    {{"-x", "clip.raw", "144", "176"}, "yuv-viewer: unknown option \"-x\""},
    {{"--colour", "clip.raw", "144", "176"}, "yuv-viewer: unknown option \"--colour\""},
    {{"--size=1x1", "clip.raw"}, "yuv-viewer: unknown option \"--size=1x1\""},
    {{"--v", "clip.raw", "144", "176"},
     "yuv-viewer: the option \"--v\" is ambiguous: --video-size, --version"},
    {{"--col=yes", "clip.raw", "144", "176"},
     "yuv-viewer: the option --color takes no value: \"--col=yes\""},
    {{"--interactive=yes", "clip.raw", "144", "176"},
     "yuv-viewer: the option --interactive takes no value: \"--interactive=yes\""},
    {{"-ix", "clip.raw", "144", "176"}, "yuv-viewer: unknown option \"-x\""},
    {{"clip.raw", "144", "176", "--show"}, "yuv-viewer: the option --show needs a value"},
    {{"--show"}, "yuv-viewer: the option --show needs a value"},
    {{"-p"}, "yuv-viewer: the option -p needs a value"},
    {{"-pix_fmt"}, "yuv-viewer: the option -pix_fmt needs a value"},
    {{"-video_size", "sif", "clip.raw"},
     "yuv-viewer: the video size \"sif\" is neither WIDTHxHEIGHT in positive whole pixels nor a "
     "size's name (cif, hd1080, 4k, ...)"},
    {{"-pix_fmt=nv13", "clip.raw", "144", "176"},
     "yuv-viewer: unknown pixel format \"nv13\"; the nearest known: nv12, nv16 "
     "(--list-formats lists them all)"},
    {{"-p", "bad\ttext", "clip.raw", "1", "1"},
     "yuv-viewer: unknown pixel format \"bad?text\"; --list-formats lists the known ones"},
    {{"short_352x288.yuv"},
     "yuv-viewer: the size 352x288 from the name \"short_352x288.yuv\" fits no whole frame in the "
     "file's 1000 bytes"},
    {{"-p", "nv12", "short_352x288.yuv"},
     "yuv-viewer: the size 352x288 from the name \"short_352x288.yuv\" fits no whole frame of "
     "nv12 in the file's 1000 bytes"},
    {{"--psnr", "clip.raw", "144", "176"}, "yuv-viewer: --psnr needs --compare REF"},
    {{"--compare=", "clip.raw", "144", "176"}, "yuv-viewer: --compare needs a reference file"},
    {{"--compare"}, "yuv-viewer: the option --compare needs a value"},
    {{"--co", "ref.raw", "clip.raw", "144", "176"},
     "yuv-viewer: the option \"--co\" is ambiguous: --color, --compare"},
    {{"--psnr=", "--compare", "ref.raw", "clip.raw", "144", "176"},
     "yuv-viewer: --psnr= needs a file name (or - for standard output)"},
    {{"--ssim", "clip.raw", "144", "176"}, "yuv-viewer: --ssim needs --compare REF"},
    {{"--compare", "ref.raw", "--psnr", "--ssim", "clip.raw", "144", "176"},
     "yuv-viewer: --psnr and --ssim would both write to standard output; name a file for one "
     "(--ssim=FILE)"},
    {{"--compare", "ref.raw", "--psnr=-", "--ssim", "clip.raw", "144", "176"},
     "yuv-viewer: --psnr and --ssim would both write to standard output; name a file for one "
     "(--ssim=FILE)"},
    {{"--compare", "ref.raw", "--psnr=s.txt", "--ssim=s.txt", "clip.raw", "144", "176"},
     "yuv-viewer: --psnr and --ssim name the same file \"s.txt\""},
    {{"--compare", "ref.raw", "--ssim", "-i", "clip.raw", "144", "176"},
     "yuv-viewer: -i cannot apply to --ssim, which opens no window"},
    {{"--compare", "ref.raw", "--ssim=s.txt", "--psnr", "-r", "5", "clip.raw", "144", "176"},
     "yuv-viewer: -r cannot apply to --psnr, which opens no window"},
    {{"--ref-offset", "1", "clip.raw", "144", "176"},
     "yuv-viewer: --ref-offset needs --compare REF"},
    {{"--compare", "ref.raw", "--ref-offset", "1.5", "clip.raw", "144", "176"},
     "yuv-viewer: the reference offset \"1.5\" is not a whole number of frames from "
     "-999999999999 to 999999999999"},
    {{"--compare", "ref.raw", "--ref-offset= 1", "clip.raw", "144", "176"},
     "yuv-viewer: the reference offset \" 1\" is not a whole number of frames from "
     "-999999999999 to 999999999999"},
    {{"--compare", "ref.raw", "--ref-offset", "-1000000000000", "clip.raw", "144", "176"},
     "yuv-viewer: the reference offset \"-1000000000000\" is not a whole number of frames from "
     "-999999999999 to 999999999999"},
    {{"--compare", "ref.raw", "--ref-offset"}, "yuv-viewer: the option --ref-offset needs a value"},
    {{"--ssim=", "--compare", "ref.raw", "clip.raw", "144", "176"},
     "yuv-viewer: --ssim= needs a file name (or - for standard output)"},
};

// --compare, --psnr, --ssim and --ref-offset, with every way of giving the
// size; without them the comparison is off. A stats file "" is standard
// output; an optional value is only ever joined to its option.
TEST(CommandLine, CompareTable) {
  // The comparison's part of the arguments. Of the picture's size only the width is kept, enough
  // to show that the size was found in whichever way the row gives it.
  struct CompareCase {
    std::vector<std::string> argv;
    std::string comparePath;
    // Set whenever --psnr is given, also together with --ssim; the rows with both expect both
    // flags.
    bool psnrOnly;
    // Both "--psnr" and "--psnr=-" give "" here, so the code that uses it has one value to test
    // for standard output. An empty value typed by the user, "--psnr=", is refused instead and
    // cannot be mistaken for it.
    std::string psnrFile;
    bool ssimOnly;
    std::string ssimFile;
    // Needs 64 bits, as the accepted range ends at 999999999999. A sign is allowed either way, and
    // "-3" in a word of its own is the option's value, not another option.
    std::int64_t refOffset;
    std::int32_t width;
  };
  // ref.raw is not in testFiles and these rows still run, so a missing reference is not something
  // the parser reports.
  const CompareCase kCases[] = {
      {{"clip.raw", "144", "176"}, "", false, "", false, "", 0, 176},
      {{"--compare", "ref.raw", "clip.raw", "144", "176"}, "ref.raw", false, "", false, "", 0, 176},
      {{"--compare=ref.raw", "--psnr", "-s", "352x288", "clip.raw"},
       "ref.raw",
       true,
       "",
       false,
       "",
       0,
       352},
      {{"--psnr", "--comp", "ref.raw", "foreman_352x288_30.yuv"},
       "ref.raw",
       true,
       "",
       false,
       "",
       0,
       352},
      {{"--compare", "ref.raw", "--ssim", "--psnr=p.txt", "clip.raw", "144", "176"},
       "ref.raw",
       true,
       "p.txt",
       true,
       "",
       0,
       176},
      {{"--compare", "ref.raw", "--ssim=s.txt", "--psnr=-", "clip.raw", "144", "176"},
       "ref.raw",
       true,
       "",
       true,
       "s.txt",
       0,
       176},
      {{"--compare", "ref.raw", "--ref-offset", "-3", "clip.raw", "144", "176"},
       "ref.raw",
       false,
       "",
       false,
       "",
       -3,
       176},
      {{"--compare", "ref.raw", "--ref-offset=+999999999999", "--ssim", "clip.raw", "144", "176"},
       "ref.raw",
       false,
       "",
       true,
       "",
       999999999999,
       176},
      // "--ssim s.txt" gives no value: s.txt is FILE, and the size follows.
      {{"--compare", "ref.raw", "--ssim", "s.txt", "144", "176"},
       "ref.raw",
       false,
       "",
       true,
       "",
       0,
       176},
  };
  for (const CompareCase& row : kCases) {
    SCOPED_TRACE(joined(row.argv));
    const ParsedCommandLine result = parse(row.argv);
    ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
    EXPECT_EQ(result.arguments.comparePath, row.comparePath);
    EXPECT_EQ(result.arguments.psnrOnly, row.psnrOnly);
    EXPECT_EQ(result.arguments.psnrFile, row.psnrFile);
    EXPECT_EQ(result.arguments.ssimOnly, row.ssimOnly);
    EXPECT_EQ(result.arguments.ssimFile, row.ssimFile);
    EXPECT_EQ(result.arguments.refOffset, row.refOffset);
    EXPECT_EQ(result.arguments.width, row.width);
  }
}

// Both checks are EXPECTs, so one run reports all the messages that changed. A refusal can come in
// the middle of the words, or of a cluster such as "-ix"; the second round shows that whatever it
// leaves behind does not reach the next parse.
TEST(CommandLine, RefusedTable) {
  for (int round = 0; round < 2; ++round) {
    for (const RefusedCase& row : kRefused) {
      SCOPED_TRACE(joined(row.argv));
      const ParsedCommandLine result = parse(row.argv);
      EXPECT_EQ(result.outcome, CommandLineOutcome::kUsageError);
      EXPECT_EQ(result.problem, row.problem);
    }
  }
}

// A name and a file size with the guess they must lead to. The later fields count only for some
// statuses: the test skips the format for kNoSize, and the frame size for everything but kFound.
struct GuessCase {
  std::string path;
  // The size in bytes, or -1 when it is unknown. An unknown size matters only if the name holds a
  // picture size: "q_352x288.yuv" gives kFileUnknown, "nosize.yuv" gives kNoSize.
  std::int64_t fileSize;
  // The format the command line gave, or "" for none. It overrides one in the name.
  std::string givenFormat;
  NameGuess::Status status;
  // Width and height are reported also when the file does not fit them, so that a message can name
  // them; they are 0 when the name holds no size.
  std::int32_t width;
  std::int32_t height;
  std::string pixelFormat;
  std::int64_t frameBytes;
};

constexpr std::int64_t k1080 = 3110400;  // 1920 x 1080 in the default layout
// 352 x 288 in the default layout: 101376 luma bytes and half as many again.
constexpr std::int64_t kCif = 152064;
// 176 x 144 in the default layout, exactly a quarter of kCif. A file that holds one larger frame
// therefore also holds four of these, which is what makes the order of two sizes in a name matter.
constexpr std::int64_t kQcif = 38016;

// With two sizes in a name the file's length decides. For 100x100 and 352x288 with 152064 bytes,
// 15000-byte frames leave 2064 over while the second size fills the file, so the second wins. In
// "c_" the 114048 bytes are less than one 352x288 frame but three of 176x144. In "d_" both sizes
// leave 7 bytes over, so none fills the file and the first with a whole frame is taken. A 10-bit
// sample takes two bytes, which doubles the frame sizes in those rows.
const GuessCase kGuesses[] = {
    {"foreman_352x288_30.yuv", 10 * kCif, "", NameGuess::kFound, 352, 288, "", kCif},
    {"clip_1920x1080_nv12.yuv", 2 * k1080, "", NameGuess::kFound, 1920, 1080, "nv12", k1080},
    {"a_1080p.yuv", k1080, "", NameGuess::kFound, 1920, 1080, "", k1080},
    {"x_cif.yuv", 3 * kCif, "", NameGuess::kFound, 352, 288, "", kCif},
    {"Y_1920*1080_10bit.yuv", 2 * 2 * k1080, "", NameGuess::kFound, 1920, 1080, "yuv420p10le",
     2 * k1080},
    {"n_352x288_10-bit.yuv", 2 * kCif, "", NameGuess::kFound, 352, 288, "yuv420p10le", 2 * kCif},
    {"m_352x288_8bit.yuv", kCif, "", NameGuess::kFound, 352, 288, "", kCif},
    // A format name is more precise than a depth.
    {"o_352x288_nv12_10bit.yuv", kCif, "", NameGuess::kFound, 352, 288, "nv12", kCif},
    {"clip_640x480_NV12.yuv", 460800, "", NameGuess::kFound, 640, 480, "nv12", 460800},
    {"r_352x288.gray", 101376, "", NameGuess::kFound, 352, 288, "gray", 101376},
    // The format given on the command line is the one checked.
    {"h_352x288_nv12.yuv", 2 * 101376, "gray", NameGuess::kFound, 352, 288, "gray", 101376},
    {"3840x2160p50.yuv", 4 * k1080, "", NameGuess::kFound, 3840, 2160, "", 4 * k1080},
    {"park_720p60.yuv", 1382400, "", NameGuess::kFound, 1280, 720, "", 1382400},
    {"akiyo_QCIF.yuv", kQcif, "", NameGuess::kFound, 176, 144, "", kQcif},
    {"city_4cif.yuv", 608256, "", NameGuess::kFound, 704, 576, "", 608256},
    {"t_1080p_640x360.yuv", 345600, "", NameGuess::kFound, 640, 360, "", 345600},
    // The first size whose frames fill the file wins; else the first with one frame.
    {"e_100x100_352x288.yuv", kCif, "", NameGuess::kFound, 352, 288, "", kCif},
    {"b_176x144.yuv", 2 * kQcif + 100, "", NameGuess::kFound, 176, 144, "", kQcif},
    {"c_352x288_176x144.yuv", 3 * kQcif, "", NameGuess::kFound, 176, 144, "", kQcif},
    {"d_352x288_176x144.yuv", kCif + 7, "", NameGuess::kFound, 352, 288, "", kCif},
    // At an odd size FFmpeg's yuv420p fills the file; the default layout's
    // smaller frame fits once, with bytes over.
    {"k_175x143_yuv420p.yuv", 37697, "", NameGuess::kFound, 175, 143, "yuv420p", 37697},
    {"k_175x143.yuv", 37697, "", NameGuess::kFound, 175, 143, "", 37537},
    // The folder's name when the file's has no size; the file's first.
    {"/data/foreman_352x288/frame0.yuv", kCif, "", NameGuess::kFound, 352, 288, "", kCif},
    {"/data/1920x1080_nv12/a_176x144.yuv", kQcif, "", NameGuess::kFound, 176, 144, "nv12", kQcif},
    {"clips/qcif/", kQcif, "", NameGuess::kFound, 176, 144, "", kQcif},
    // Names that hold no size.
    {"HDR_clip.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"UHD_HD.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"v1x2.yuv", 3, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"clip1920x1080.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"1920x1080x3.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"s1080p.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"1080i.yuv", k1080, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"cifs.yuv", kCif, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"u_0x10.yuv", 100, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"p_99999999999x2.yuv", 100, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"x_352x.yuv", kCif, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"", 0, "", NameGuess::kNoSize, 0, 0, "", 0},
    {"nosize.yuv", -1, "", NameGuess::kNoSize, 0, 0, "", 0},
    // A size, but the file holds no frame of it.
    {"f_352x288.yuv", 1000, "", NameGuess::kNoFit, 352, 288, "", 0},
    {"g_352x288.yuv", 0, "", NameGuess::kNoFit, 352, 288, "", 0},
    {"w_2147483647x2147483647.yuv", INT64_MAX, "", NameGuess::kNoFit, 2147483647, 2147483647, "",
     0},
    {"q_352x288.yuv", -1, "", NameGuess::kFileUnknown, 352, 288, "", 0},
};

// The probe a stream answers with: the bytes it starts with, never its size.
// "file.y4m" is a regular Y4M file; "tty..." a stream whose open fails.
FileStart streamStart(const std::string& path) {
  // The fields not set below keep their defaults, which for an ordinary path means a regular file
  // without a Y4M header and without an error.
  FileStart start;
  // rfind with position 0 can match only at the start, so it is a test for a prefix. "file.y4m"
  // does not begin with "y4m" and stays a regular file, and neither does a "tty" path count as a
  // stream.
  start.stream = path == "-" || path.rfind("fifo", 0) == 0 || path.rfind("y4m", 0) == 0;
  if (path.rfind("y4m", 0) == 0 || path == "file.y4m") {
    // The header carries the picture size, 64 x 48, so a path with these bytes needs no size on
    // the command line, and one that contradicts it is refused.
    start.bytes = "YUV4MPEG2 W64 H48 F30000:1001 C420jpeg\nFRAME\n";
  }
  // Bytes that do not begin with the Y4M signature: "-" is a raw stream, and its size has to come
  // from the command line.
  if (path == "-") start.bytes = "raw frame bytes";
  // The code that the tests further down expect to find again in the parser's fileError.
  if (path.rfind("tty", 0) == 0) start.error = ENXIO;
  return start;
}

// As parse, but with the probe passed as a fourth argument, so that paths can be streams. Sizes of
// regular files still come from testFileSize, and foreman_352x288_30.yuv means the same file in
// both.
ParsedCommandLine parseStream(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"yuv-viewer"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &testFileSize,
                          &streamStart);
}

TEST(CommandLine, StreamTable) {
  // The default values let a refused row stop after its message and an accepted one leave out what
  // does not apply.
  struct Case {
    std::vector<std::string> argv;
    std::string problem;  // empty: accepted
    bool stream = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool y4m = false;
    std::int64_t keptBytes = 0;  // the source's bound
  };
  // With -i a stream keeps 512 MiB unless --stream-buffer says otherwise, and its value is in MiB:
  // 3 becomes 3 << 20 = 3145728 bytes. Without -i the bound is 0. The option is also accepted when
  // just the reference is a stream, as in the row with "--compare fifo", where FILE itself is a
  // regular file. 1048577 is one above the largest value allowed.
  const Case cases[] = {
      {{"-", "48", "64"}, "", true, 64, 48, false, 0},
      {{"-s", "64x48", "-"}, "", true, 64, 48, false, 0},
      {{"fifo_176x144.yuv"}, "", true, 176, 144, false, 0},
      {{"y4m.pipe"}, "", true, 64, 48, true, 0},
      {{"-i", "-", "48", "64"}, "", true, 64, 48, false, std::int64_t{512} << 20},
      {{"-i", "--stream-buffer", "3", "-", "48", "64"}, "", true, 64, 48, false, 3 << 20},
      {{"-i", "--stream-buffer", "3", "--compare", "fifo", "foreman_352x288_30.yuv"},
       "",
       false,
       352,
       288,
       false,
       3 << 20},
      {{"foreman_352x288_30.yuv"}, "", false, 352, 288, false, 0},
      // Options after the stream, FFmpeg's names among them.
      {{"-", "-i", "-video_size", "64x48"}, "", true, 64, 48, false, std::int64_t{512} << 20},
      {{"-", "48", "64", "--stream-buffer", "2", "-i"}, "", true, 64, 48, false, 2 << 20},
      {{"y4m.pipe", "-pix_fmt", "yuv420p"}, "", true, 64, 48, true, 0},
      // The stream's open is tried again, and its failure said, by the player.
      {{"tty", "48", "64"}, "", false, 64, 48, false, 0},
      {{"-"},
       "yuv-viewer: \"-\" is a stream without a Y4M header: give its size (HEIGHT WIDTH or -s "
       "WxH)"},
      {{"y4m.pipe", "48", "60"},
       "yuv-viewer: HEIGHT WIDTH 48 60 differ from the Y4M header of \"y4m.pipe\", which says "
       "64x48 (width x height)"},
      {{"--compare", "-", "-", "48", "64"},
       "yuv-viewer: standard input (-) cannot be both FILE and the reference"},
      {{"-i", "--stream-buffer", "8", "foreman_352x288_30.yuv"},
       "yuv-viewer: --stream-buffer applies to a stream, and \"foreman_352x288_30.yuv\" is none"},
      {{"--stream-buffer", "8", "-", "48", "64"},
       "yuv-viewer: --stream-buffer needs -i, the only mode that steps back"},
      {{"-i", "--stream-buffer", "1048577", "-", "48", "64"},
       "yuv-viewer: --stream-buffer takes a number of MiB from 1 to 1048576, not \"1048577\""},
      {{"-i", "--stream-buffer", "8", "file.y4m"},
       "yuv-viewer: --stream-buffer applies to a stream, and \"file.y4m\" is none"},
      {{"-", "48", "64", "--compare=-"},
       "yuv-viewer: standard input (-) cannot be both FILE and the reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.argv));
    const ParsedCommandLine result = parseStream(c.argv);
    // A row with a message expects a refusal; its remaining fields hold their defaults and must
    // not be compared, hence the continue below.
    if (!c.problem.empty()) {
      EXPECT_EQ(result.outcome, CommandLineOutcome::kUsageError);
      EXPECT_EQ(result.problem, c.problem);
      continue;
    }
    ASSERT_EQ(result.outcome, CommandLineOutcome::kRun) << result.problem;
    const ViewerArguments& a = result.arguments;
    EXPECT_EQ(a.stream, c.stream);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.y4m, c.y4m);
    // A stream goes to the player whatever the options, as a Y4M file does.
    EXPECT_EQ(a.extended(), c.stream || c.y4m || a.interactive || !a.comparePath.empty());
    // The bound is read from the source's shape and not from the arguments, so the conversion from
    // MiB and the default for -i are covered too.
    EXPECT_EQ(sourceShapeOf(a).keptBytes, c.keptBytes);
  }
}

// A stream that cannot be opened, its size from its name: File error, for
// the reason its open gave, whatever else the command line asks.
TEST(CommandLine, StreamThatCannotBeOpenedIsAFileError) {
  // In the second line, --stream-buffer would be refused for a path that is no stream, and the
  // probe does not mark this one as a stream. The failed open has to be reported before that rule
  // is applied. With the size on the command line, as "tty 48 64" in StreamTable, the same failure
  // does not stop the parse.
  const std::vector<std::string> commandLines[] = {
      {"tty_176x144.yuv"},
      {"-i", "--stream-buffer", "8", "tty_176x144.yuv"},
      {"tty_176x144.yuv", "-pix_fmt", "yuv420p"},
  };
  for (const std::vector<std::string>& words : commandLines) {
    SCOPED_TRACE(joined(words));
    const ParsedCommandLine result = parseStream(words);
    EXPECT_EQ(result.outcome, CommandLineOutcome::kFileError);
    EXPECT_EQ(result.fileError, ENXIO);
    EXPECT_EQ(result.arguments.path, "tty_176x144.yuv");
    // The expected text is the C library's English message for ENXIO, as glibc words it.
    EXPECT_EQ(fileErrorReason(result.fileError), "No such device or address");
  }
}

// Calls the guess directly, without a command line around it, so the sizes of the files can be
// chosen row by row.
TEST(GuessFromFileName, Table) {
  for (const GuessCase& row : kGuesses) {
    // The file size belongs in the trace because the same kind of name leads to different results
    // depending on it.
    SCOPED_TRACE(row.path + " of " + std::to_string(row.fileSize) + " bytes");
    const NameGuess guess = guessFromFileName(row.path, row.fileSize, formatNamed(row.givenFormat));
    // The status decides which of the other fields have a meaning, so a wrong one ends the test
    // before they are compared.
    ASSERT_EQ(guess.status, row.status);
    EXPECT_EQ(guess.width, row.width);
    EXPECT_EQ(guess.height, row.height);
    // Without a size the guess is of no use, and the test leaves open what the format is then.
    // With kNoFit and kFileUnknown it is still checked.
    if (row.status != NameGuess::kNoSize) {
      EXPECT_EQ(nameOf(guess.format), row.pixelFormat);
    }
    // A frame size is compared for a found size alone; the zeros in the other rows are fillers.
    if (row.status == NameGuess::kFound) {
      EXPECT_EQ(guess.frameBytes, row.frameBytes);
    }
  }
}

// The automatic choice is tried on both sides of its limit in height: 720 x 576 gives BT.601, and
// one line more, 720 x 577, gives BT.709. 1279 x 576 is still BT.601. A matrix that was asked for
// is returned whatever the size, so BT.601 stays at 3840 x 2160.
TEST(EffectiveMatrix, ByPictureSize) {
  struct Row {
    ColorMatrix asked;
    std::int32_t width;
    std::int32_t height;
    ColorMatrix used;
  };
  const Row rows[] = {
      {ColorMatrix::kAuto, 1280, 720, ColorMatrix::kBt709},
      {ColorMatrix::kAuto, 1279, 576, ColorMatrix::kBt601},
      {ColorMatrix::kAuto, 720, 577, ColorMatrix::kBt709},
      {ColorMatrix::kAuto, 720, 576, ColorMatrix::kBt601},
      {ColorMatrix::kBt2020, 176, 144, ColorMatrix::kBt2020},
      {ColorMatrix::kBt601, 3840, 2160, ColorMatrix::kBt601},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    EXPECT_EQ(effectiveMatrix(row.asked, row.width, row.height), row.used);
  }
}

// The frame sizes the command line takes from the table, against those of
// one 175x143 frame that FFmpeg writes with -pix_fmt FMT -f rawvideo (nv16,
// which FFmpeg does not write, by its layout: a Y plane and one interleaved
// plane of 88 x 143 pairs).
TEST(CommandLineFormats, FrameSizesAsFfmpegWritesThem) {
  // The odd size makes rounding visible. Luma is 175 x 143 = 25025 bytes; halved chroma sides
  // round up to 88 and 72, quartered ones to 44 and 36. So yuv411p is 25025 + 2 x 44 x 143 = 37609
  // and yuv410p is 25025 + 2 x 44 x 36 = 28193. The packed 4:2:2 formats round the row up to 176
  // pixels of 2 bytes, 352 x 143 = 50336, which is more than the 50193 of planar yuv422p. Formats
  // with more than 8 bits a sample double the number.
  struct Row {
    const char* name;
    bool hasChroma;
    std::int64_t bytes;
  };
  const Row rows[] = {
      {"yuv420p", true, 37697},      {"yuv422p", true, 50193},   {"yuv444p", true, 75075},
      {"yuv440p", true, 50225},      {"yuv411p", true, 37609},   {"yuv410p", true, 28193},
      {"gray", false, 25025},        {"nv12", true, 37697},      {"nv21", true, 37697},
      {"nv16", true, 50193},         {"nv24", true, 75075},      {"yuyv422", true, 50336},
      {"uyvy422", true, 50336},      {"yvyu422", true, 50336},   {"yuv420p10le", true, 75394},
      {"yuv444p16be", true, 150150}, {"gray10le", false, 50050}, {"p010le", true, 75394},
      {"p016le", true, 75394},       {"rgb24", false, 75075},    {"bgr24", false, 75075},
      {"yuv440p12le", true, 100450},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const frames::PixelFormat* format = frames::findPixelFormat(row.name);
    // The format is dereferenced in the next check, so an unknown name has to end the test here.
    ASSERT_NE(format, nullptr);
    // False for the RGB formats as well as for gray: the question is whether there are U and V
    // samples to show.
    EXPECT_EQ(frames::hasChroma(*format), row.hasChroma);
    // Declared inside the loop, so a call that reported success without writing a size would leave
    // 0 and fail, not pass on the previous row's number.
    std::int64_t bytes = 0;
    ASSERT_TRUE(frameBytesOf(format, 175, 143, &bytes));
    EXPECT_EQ(bytes, row.bytes);
  }
  std::int64_t bytes = 0;
  // 6 bytes for each of 2147483647 x 2147483647 pixels is about 2.8e19, above the 64-bit limit of
  // about 9.2e18. The function has to answer false rather than return a wrapped number.
  EXPECT_FALSE(frameBytesOf(frames::findPixelFormat("yuv444p16le"), INT32_MAX, INT32_MAX, &bytes));
  // The default layout is refused at this size too, although 1.5 bytes a pixel come to about
  // 6.9e18, which is below the limit; three times the pixels, about 1.4e19, is above it. The row
  // of kGuesses with this size and a file of INT64_MAX bytes expects kNoFit in agreement with
  // this.
  EXPECT_FALSE(frameBytesOf(nullptr, INT32_MAX, INT32_MAX, &bytes));
}

}  // namespace
}  // namespace viewer
