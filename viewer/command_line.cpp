#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_stream.h"
#include "decimal_scan.h"
#include "message_text.h"
#include "options.h"
#include "size_from_name.h"
#include "video_file.h"
#include "video_source.h"
#include "y4m.h"

namespace viewer {
namespace {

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

// getopt's code for a row: its short name, else 256 and up by position.
int codeOf(const OptionRow& row) {
  if (row.shortName != 0) return static_cast<unsigned char>(row.shortName);
  return 256 + static_cast<int>(&row - optionTable().begin());
}

const OptionRow* rowOf(int code) {
  for (const OptionRow& row : optionTable()) {
    if (codeOf(row) == code) return &row;
  }
  return nullptr;
}

// getopt_long's arrays, made from the table.
struct GetoptArrays {
  std::string shortOptions;
  std::vector<struct option> longOptions;
};

GetoptArrays getoptArrays() {
  GetoptArrays arrays;
  // Options end at FILE; ':' reports a missing value.
  arrays.shortOptions = "+:";
  for (const OptionRow& row : optionTable()) {
    if (row.shortName != 0) {
      arrays.shortOptions += row.shortName;
      if (row.valueName != nullptr) arrays.shortOptions += row.optionalValue ? "::" : ":";
    }
    const int kind = row.valueName == nullptr ? no_argument
                     : row.optionalValue      ? optional_argument
                                              : required_argument;
    arrays.longOptions.push_back({row.longName, kind, nullptr, codeOf(row)});
  }
  arrays.longOptions.push_back({nullptr, 0, nullptr, 0});
  return arrays;
}

// Whether a word where an option could start is an argument: one that does
// not start with a dash, the dash alone, or a dash and no name (-5, - 5), so
// that a negative HEIGHT or WIDTH gets its own message. Every option's name
// starts with a letter.
bool isArgument(const char* word) {
  if (word[0] != '-' || word[1] == '\0') return true;
  return word[1] != '-' && !std::isalpha(static_cast<unsigned char>(word[1]));
}

// Makes glibc's getopt start afresh, forgetting where a previous parse
// stopped (optind 0 on a command line of the program's name alone); messages
// are ours, so it prints none. Leaves optind at 1.
void resetGetopt(const GetoptArrays& arrays) {
  char name[] = "yuv-viewer";
  char* alone[] = {name, nullptr};
  optind = 0;
  opterr = 0;
  getopt_long(1, alone, arrays.shortOptions.c_str(), arrays.longOptions.data(), nullptr);
}

// The row one of whose FFmpeg names the word is, with one dash (-pix_fmt, or
// -pix_fmt=nv12 with *inlineValue at the value); null for none.
const OptionRow* aliasRow(const char* word, const char** inlineValue) {
  if (word[0] != '-' || word[1] == '-') return nullptr;
  const std::string_view body = word + 1;
  const std::string_view name = body.substr(0, body.find('='));
  for (const OptionRow& row : optionTable()) {
    for (const char* const* alias = row.aliases; alias != nullptr && *alias != nullptr; ++alias) {
      if (name == *alias) {
        *inlineValue = name.size() < body.size() ? word + 2 + name.size() : nullptr;
        return &row;
      }
    }
  }
  return nullptr;
}

// The index of text among a row's choices, or -1 with *problem.
int choiceOf(const OptionRow& row, const char* text, std::string* problem) {
  std::string words;
  int count = 0;
  while (row.choices[count] != nullptr) ++count;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(text, row.choices[i]) == 0) return i;
    words += i == 0 ? "" : (i + 1 == count ? " or " : ", ");
    words += row.choices[i];
  }
  *problem =
      std::string("yuv-viewer: --") + row.longName + " takes " + words + ", not " + quoted(text);
  return -1;
}

// Why getopt_long refused the element at optind's side, as one line.
std::string optionProblem(int code, int argc, const char* const* argv, int optionStart) {
  const int index = std::min(std::max(optind - 1, optionStart), argc - 1);
  const std::string_view element = argv[index];
  const bool isLong = element.size() > 2 && element.compare(0, 2, "--") == 0;
  const std::string_view name = element.substr(0, element.find('='));
  if (code == ':') {
    if (isLong) return "yuv-viewer: the option " + printable(name) + " needs a value";
    return "yuv-viewer: the option -" + printable(std::string(1, static_cast<char>(optopt))) +
           " needs a value";
  }
  if (isLong && optopt != 0) {
    std::string full = printable(name);
    for (const OptionRow& row : optionTable()) {
      if (codeOf(row) == optopt) full = std::string("--") + row.longName;
    }
    return "yuv-viewer: the option " + full + " takes no value: " + quoted(element);
  }
  if (isLong) {
    std::string matches;
    int count = 0;
    for (const OptionRow& row : optionTable()) {
      if (std::string_view(row.longName).substr(0, name.size() - 2) == name.substr(2)) {
        matches += (count++ == 0 ? "--" : ", --") + std::string(row.longName);
      }
    }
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

// The one place where an option that cannot apply to the mode asked for is
// refused: --psnr and --ssim draw nothing and take no keys, only a
// comparison has a reference to offset, and only -i steps back over the
// frames a stream keeps.
std::string optionsOutsideTheirMode(const ViewerArguments& arguments) {
  if (arguments.streamBufferGiven && !arguments.interactive) {
    return "yuv-viewer: --stream-buffer needs -i, the only mode that steps back";
  }
  if (arguments.refOffsetGiven && arguments.comparePath.empty()) {
    return "yuv-viewer: --ref-offset needs --compare REF";
  }
  if (!arguments.headless()) return {};
  const std::string run = arguments.psnrOnly ? "--psnr" : "--ssim";
  if (arguments.comparePath.empty()) return "yuv-viewer: " + run + " needs --compare REF";
  if (arguments.psnrOnly && arguments.ssimOnly) {
    if (arguments.psnrFile.empty() && arguments.ssimFile.empty()) {
      return "yuv-viewer: --psnr and --ssim would both write to standard output; name a file "
             "for one (--ssim=FILE)";
    }
    if (arguments.psnrFile == arguments.ssimFile) {
      return "yuv-viewer: --psnr and --ssim name the same file " + quoted(arguments.psnrFile);
    }
  }
  struct Drawing {
    bool given;
    const char* option;
  };
  const Drawing drawing[] = {
      {arguments.interactive, "-i"},       {arguments.shown != Shown::kLuma, "--show (or --color)"},
      {arguments.matrixGiven, "--matrix"}, {arguments.rangeGiven, "--range"},
      {arguments.framerate > 0, "-r"},
  };
  for (const Drawing& d : drawing) {
    if (d.given) {
      return std::string("yuv-viewer: ") + d.option + " cannot apply to " + run +
             ", which opens no window";
    }
  }
  return {};
}

ParsedCommandLine accepted(ViewerArguments arguments) {
  ParsedCommandLine result;
  result.outcome = CommandLineOutcome::kRun;
  result.arguments = std::move(arguments);
  return result;
}

// FILE is a Y4M file, whose header says its size, format, rate and range:
// FILE alone is enough, and HEIGHT WIDTH, -s or -p must say the same.
ParsedCommandLine y4mCommandLine(ViewerArguments arguments, const VideoSizeOption& videoSize,
                                 int operands, const char* const* operand, const std::string& start,
                                 bool stream) {
  const frames::Y4mHeader header =
      frames::parseY4mHeader(reinterpret_cast<const unsigned char*>(start.data()), start.size());
  if (header.status != frames::Y4mStatus::kOk) {
    return refusal("yuv-viewer: " + quoted(operand[0]) + " is a Y4M file whose header " +
                   printable(header.reason));
  }
  const std::string headerSize = std::to_string(header.width) + "x" + std::to_string(header.height);
  if (operands != 1 && operands != 3)
    return refusal(argumentCount(static_cast<std::size_t>(operands)));
  if (!videoSize.text.empty() && operands != 1) {
    return refusal("yuv-viewer: with -s, expected 1 argument (FILE), got " +
                   std::to_string(operands));
  }
  if (!videoSize.text.empty() &&
      (videoSize.width != header.width || videoSize.height != header.height)) {
    return refusal("yuv-viewer: -s " + quoted(videoSize.text) + " differs from the Y4M header of " +
                   quoted(operand[0]) + ", which says " + headerSize);
  }
  if (operands == 3) {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::string problem;
    if (!checkDimension("height", operand[1], &height, &problem)) return refusal(problem);
    if (!checkDimension("width", operand[2], &width, &problem)) return refusal(problem);
    if (width != header.width || height != header.height) {
      return refusal("yuv-viewer: HEIGHT WIDTH " + std::to_string(height) + " " +
                     std::to_string(width) + " differ from the Y4M header of " +
                     quoted(operand[0]) + ", which says " + headerSize + " (width x height)");
    }
  }
  if (arguments.padded()) {
    return refusal("yuv-viewer: --offset, --frame-bytes and --stride cannot apply to " +
                   quoted(operand[0]) + ", a Y4M file, whose frames its header lays out");
  }
  if (arguments.format != nullptr && !frames::sameFormatLayout(*arguments.format, *header.format)) {
    return refusal("yuv-viewer: -p " + std::string(arguments.format->name) +
                   " differs from the Y4M header of " + quoted(operand[0]) + ", which says " +
                   std::string(header.format->name) + " (C" + std::string(header.colorSpace) + ")");
  }
  arguments.path = operand[0];
  arguments.width = header.width;
  arguments.height = header.height;
  arguments.lumaSize = std::int64_t{header.width} * header.height;
  if (!bitmapFits(arguments.lumaSize)) {
    return refusal("yuv-viewer: a picture of " + std::to_string(header.height) + " x " +
                   std::to_string(header.width) +
                   " pixels is too large: its bitmap (3 x height x width bytes) overflows");
  }
  arguments.sizeFrom = operands == 3            ? SizeFrom::kArguments
                       : videoSize.text.empty() ? SizeFrom::kY4mHeader
                                                : SizeFrom::kVideoSizeOption;
  if (arguments.format == nullptr) arguments.formatFrom = FormatFrom::kY4mHeader;
  arguments.format = header.format;
  arguments.frameBytes = header.frameBytes;
  arguments.y4m = true;
  switch (header.fieldOrder) {
    case frames::Y4mFieldOrder::kTopFirst:
      arguments.fieldOrder = "top field first";
      break;
    case frames::Y4mFieldOrder::kBottomFirst:
      arguments.fieldOrder = "bottom field first";
      break;
    case frames::Y4mFieldOrder::kMixed:
      arguments.fieldOrder = "mixed fields";
      break;
    case frames::Y4mFieldOrder::kProgressive:
    case frames::Y4mFieldOrder::kUnknown:
      break;
  }
  arguments.stream = stream;
  if (!arguments.framerateGiven && header.rate.known()) {
    arguments.framerate = static_cast<double>(header.rate.num) / header.rate.den;
  }
  if (!arguments.rangeGiven && header.range != frames::Y4mRange::kUnknown) {
    arguments.range =
        header.range == frames::Y4mRange::kFull ? ColorRange::kFull : ColorRange::kLimited;
  }
  if ((arguments.shown == Shown::kU || arguments.shown == Shown::kV) &&
      !frames::hasChroma(*arguments.format)) {
    return refusal(std::string("yuv-viewer: --show ") + (arguments.shown == Shown::kU ? "u" : "v") +
                   " needs chroma, and " + std::string(arguments.format->name) + " has none");
  }
  return accepted(std::move(arguments));
}

// What standard error may say of an accepted command line, without changing
// anything else: a HEIGHT WIDTH that is the name's size transposed; an
// odd-size file in the default layout that is a whole number of FFmpeg's
// yuv420p frames but not of the default's. Only of a file whose size can be
// had (no stream's): else the file's error comes first.
std::vector<std::string> hintsOf(const ViewerArguments& a, FileSizeProbe fileSize) {
  std::vector<std::string> hints;
  if (a.stream) return hints;
  const bool transposable = a.sizeFrom == SizeFrom::kArguments && a.width != a.height &&
                            guessFromFileName(a.path, -1, a.format).status != NameGuess::kNoSize;
  const bool odd = a.format == nullptr && (a.width % 2 != 0 || a.height % 2 != 0);
  if (!transposable && !odd) return hints;
  int error = 0;
  const std::int64_t bytes = fileSize(a.path, &error);
  if (bytes < 0) return hints;
  if (transposable) {
    const NameGuess guess = guessFromFileName(a.path, bytes, a.format);
    if ((guess.status == NameGuess::kFound || guess.status == NameGuess::kNoFit) &&
        guess.width == a.height && guess.height == a.width) {
      const std::string named = std::to_string(guess.width) + "x" + std::to_string(guess.height);
      const std::string given = std::to_string(a.height) + " " + std::to_string(a.width);
      hints.push_back("yuv-viewer: the name says " + named + " (width x height); HEIGHT WIDTH is " +
                      given + "; did you mean " + std::to_string(a.width) + " " +
                      std::to_string(a.height) + "?");
    }
  }
  std::int64_t ffmpegFrame = 0;
  if (odd && bytes > 0 &&
      frameBytesOf(frames::findPixelFormat("yuv420p"), a.width, a.height, &ffmpegFrame) &&
      bytes % ffmpegFrame == 0 &&
      frames::frameLumaOffset(frames::countFrames(bytes, a.lumaSize), a.lumaSize) != bytes) {
    hints.push_back("yuv-viewer: the file is " + std::to_string(bytes / ffmpegFrame) +
                    " whole frames of FFmpeg's yuv420p at " + std::to_string(a.width) + "x" +
                    std::to_string(a.height) +
                    " but no whole number of the default layout's; -p yuv420p reads it as "
                    "FFmpeg writes it");
  }
  return hints;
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

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, FileSizeProbe fileSize,
                                   FileStartProbe fileStart) {
  ViewerArguments arguments;
  CommandLineOutcome outcome = CommandLineOutcome::kRun;
  std::string problem;
  VideoSizeOption videoSize;
  const OptionTarget target{&arguments, &outcome, &videoSize};
  const GetoptArrays getopt = getoptArrays();
  std::vector<const char*> operand;

  resetGetopt(getopt);
  // getopt is handed one option at a time and never sees an argument, so it
  // permutes nothing; the arguments are gathered here, in order.
  char* const* mutableArgv = const_cast<char* const*>(argv);
  // The word getopt is inside of, in a cluster of short options (-ir 50);
  // 0 at a word's start.
  int insideWord = 0;
  // The first refusal; the scan goes on, since -h or --help anywhere before
  // -- prints the help whatever else the command line holds.
  std::string firstProblem;
  const auto refuse = [&firstProblem](std::string why) {
    if (firstProblem.empty()) firstProblem = std::move(why);
  };
  while (optind < argc) {
    const int before = optind;
    const OptionRow* row = nullptr;
    const char* value = nullptr;
    const char* inlineValue = nullptr;
    if (before != insideWord && std::strcmp(argv[before], "--") == 0) {
      operand.insert(operand.end(), argv + before + 1, argv + argc);
      break;
    }
    if (before != insideWord && isArgument(argv[before])) {
      operand.push_back(argv[before]);
      optind = before + 1;
      continue;
    }
    arguments.optionGiven = true;
    if (before != insideWord && (row = aliasRow(argv[before], &inlineValue)) != nullptr) {
      const std::string name(std::string_view(argv[before])
                                 .substr(0, inlineValue != nullptr ? inlineValue - argv[before] - 1
                                                                   : std::string_view::npos));
      optind = before + 1;
      if (row->valueName == nullptr && inlineValue != nullptr) {
        refuse("yuv-viewer: the option " + name + " takes no value: " + quoted(argv[before]));
        continue;
      }
      if (row->valueName != nullptr) {
        if (inlineValue == nullptr && optind >= argc) {
          refuse("yuv-viewer: the option " + name + " needs a value");
          continue;
        }
        value = inlineValue != nullptr ? inlineValue : argv[optind++];
      }
    } else {
      const int code = getopt_long(argc, mutableArgv, getopt.shortOptions.c_str(),
                                   getopt.longOptions.data(), nullptr);
      insideWord = optind == before ? before : 0;
      if (code == -1) break;
      row = rowOf(code);
      if (row == nullptr) {
        refuse(optionProblem(code, argc, argv, std::max(before, 1)));
        continue;
      }
      value = optarg;
    }
    int choice = -1;
    if ((row->choices != nullptr && (choice = choiceOf(*row, value, &problem)) < 0) ||
        !row->apply(value, choice, target, &problem)) {
      refuse(problem);
      continue;
    }
    // --help at once; --version and --list-formats unless a refusal came
    // first. The rest of the command line is then not looked at.
    if (outcome == CommandLineOutcome::kHelp ||
        (outcome != CommandLineOutcome::kRun && firstProblem.empty())) {
      ParsedCommandLine ended;
      ended.outcome = outcome;
      return ended;
    }
    outcome = CommandLineOutcome::kRun;
  }
  const int operands = static_cast<int>(operand.size());
  // A refusal of the plain FILE HEIGHT WIDTH command line keeps that path's
  // usage line; any other shows the options' form.
  const bool plainForm = !arguments.optionGiven && operands != 1;
  const auto refused = [plainForm](std::string why) {
    ParsedCommandLine result = refusal(std::move(why));
    if (plainForm) result.usageLine = kPlainUsageLine;
    return result;
  };
  if (!firstProblem.empty()) return refused(firstProblem);

  const std::string modeProblem = optionsOutsideTheirMode(arguments);
  if (!modeProblem.empty()) return refused(modeProblem);
  if (operands >= 1 && arguments.comparePath == frames::kStandardInput &&
      operand[0] == arguments.comparePath) {
    return refused("yuv-viewer: standard input (-) cannot be both FILE and the reference");
  }
  // How FILE starts; a stream FILE names that could not be opened cannot be
  // read, for the reason its open gave.
  FileStart start;
  if (operands >= 1 && fileStart != nullptr) start = fileStart(operand[0]);
  arguments.stream = start.stream;
  const int streamError = start.error;
  if (arguments.streamBufferGiven && !arguments.stream && streamError == 0 &&
      arguments.comparePath.empty()) {
    return refused("yuv-viewer: --stream-buffer applies to a stream, and " +
                   quoted(operands >= 1 ? operand[0] : "") + " is none");
  }
  if (frames::looksLikeY4m(reinterpret_cast<const unsigned char*>(start.bytes.data()),
                           start.bytes.size())) {
    ParsedCommandLine y4m = y4mCommandLine(std::move(arguments), videoSize, operands,
                                           operand.data(), start.bytes, start.stream);
    if (y4m.outcome == CommandLineOutcome::kUsageError && plainForm) {
      y4m.usageLine = kPlainUsageLine;
    }
    return y4m;
  }
  std::int32_t height = 0;
  std::int32_t width = 0;
  if (!videoSize.text.empty()) {
    if (operands == 3) {
      return refused("yuv-viewer: the size is given twice: -s " + quoted(videoSize.text) +
                     " and HEIGHT WIDTH " + quoted(operand[1]) + " " + quoted(operand[2]));
    }
    if (operands != 1) {
      return refused("yuv-viewer: with -s, expected 1 argument (FILE), got " +
                     std::to_string(operands));
    }
    width = videoSize.width;
    height = videoSize.height;
    arguments.sizeFrom = SizeFrom::kVideoSizeOption;
  } else if (operands == 3) {
    if (!checkDimension("height", operand[1], &height, &problem)) return refused(problem);
    if (!checkDimension("width", operand[2], &width, &problem)) return refused(problem);
  } else if (operands == 1) {
    const std::string path = operand[0];
    int error = streamError;
    // A stream's size is unknown: its name's first size is taken.
    const bool sized = !arguments.stream && streamError == 0;
    const std::int64_t bytes = sized ? fileSize(path, &error) : -1;
    NameGuess guess = guessFromFileName(path, bytes, arguments.format);
    if (arguments.stream && guess.status == NameGuess::kFileUnknown) {
      guess.status = NameGuess::kFound;
    }
    switch (guess.status) {
      case NameGuess::kNoSize:
        if (arguments.stream) {
          return refused("yuv-viewer: " + quoted(path) +
                         " is a stream without a Y4M header: give its size (HEIGHT WIDTH or -s "
                         "WxH)");
        }
        return refused(argumentCount(1));
      case NameGuess::kFileUnknown: {
        ParsedCommandLine fileError;
        fileError.outcome = CommandLineOutcome::kFileError;
        fileError.arguments.path = path;
        fileError.fileError = error;
        return fileError;
      }
      case NameGuess::kNoFit:
        return refused("yuv-viewer: the size " + std::to_string(guess.width) + "x" +
                       std::to_string(guess.height) + " from the name " + quoted(path) +
                       " fits no whole frame" +
                       (guess.format == nullptr ? "" : " of " + std::string(guess.format->name)) +
                       " in the file's " + std::to_string(bytes) + " bytes");
      case NameGuess::kFound:
        break;
    }
    width = guess.width;
    height = guess.height;
    arguments.sizeFrom = SizeFrom::kFileName;
    if (arguments.formatFrom == FormatFrom::kDefault && guess.format != nullptr) {
      arguments.format = guess.format;
      arguments.formatFrom = FormatFrom::kFileName;
    }
  } else {
    return refused(argumentCount(static_cast<std::size_t>(operands)));
  }

  // Both factors are below 2^31, so the luma size fits; the bitmap's three
  // bytes a pixel may not, and must also fit in a buffer's size.
  const std::int64_t lumaSize = std::int64_t{height} * width;
  if (!bitmapFits(lumaSize)) {
    return refused("yuv-viewer: a picture of " + std::to_string(height) + " x " +
                   std::to_string(width) +
                   " pixels is too large: its bitmap (3 x height x width bytes) overflows");
  }
  if (!frameBytesOf(arguments.format, width, height, &arguments.frameBytes)) {
    return refused("yuv-viewer: a " + std::to_string(width) + "x" + std::to_string(height) +
                   " frame of " + std::string(arguments.format->name) + " does not fit in 64 bits");
  }
  if (arguments.padded()) {
    // Padding is FFmpeg's layout's: the default's 1.5 x rounding has no planes
    // to pad at odd sizes.
    if (arguments.format == nullptr) arguments.format = frames::findPixelFormat("yuv420p");
    arguments.width = width;
    arguments.height = height;
    frames::FrameLayout layout;
    if (!frames::paddedLayout(sourceShapeOf(arguments), &layout, &arguments.frameBytes, &problem)) {
      return refused("yuv-viewer: " + problem);
    }
  }
  if (arguments.shown == Shown::kU || arguments.shown == Shown::kV) {
    // The default layout has both chroma planes.
    const frames::PixelFormat* format = arguments.format;
    if (format != nullptr && !frames::hasChroma(*format)) {
      return refused(std::string("yuv-viewer: --show ") +
                     (arguments.shown == Shown::kU ? "u" : "v") + " needs chroma, and " +
                     std::string(format->name) + " has none");
    }
  }
  arguments.path = operand[0];
  arguments.height = height;
  arguments.width = width;
  arguments.lumaSize = lumaSize;
  ParsedCommandLine result;
  result.outcome = CommandLineOutcome::kRun;
  result.hints = hintsOf(arguments, fileSize);
  result.arguments = std::move(arguments);
  return result;
}

const char* usageLineOf(const ViewerArguments& arguments) {
  const bool plain = !arguments.optionGiven && arguments.sizeFrom == SizeFrom::kArguments;
  return plain ? kPlainUsageLine : kUsageLine;
}

std::string fileErrorReason(int error) {
  return error != 0 ? std::strerror(error) : "not a regular file";
}

std::string openProblem(const frames::VideoSource::Opened& opened) {
  switch (opened.status) {
    case frames::VideoSource::OpenStatus::kCannotOpen:
      return fileErrorReason(opened.error);
    case frames::VideoSource::OpenStatus::kTooLarge:
      return "a frame of that size does not fit in 64 bits";
    case frames::VideoSource::OpenStatus::kBadHeader:
      return "a Y4M file: " + printable(opened.reason);
    case frames::VideoSource::OpenStatus::kNoMemory:
      return "the memory for its first frames cannot be had";
    case frames::VideoSource::OpenStatus::kOk:
      break;
  }
  return {};
}

void reportFileError(const std::string& path, const std::string& reason) {
  std::fputs("File error", stderr);
  if (!reason.empty()) {
    std::fprintf(stderr, "\nyuv-viewer: cannot read %s: %s\n", quoted(path).c_str(),
                 reason.c_str());
  }
}

}  // namespace viewer
