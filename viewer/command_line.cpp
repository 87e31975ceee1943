#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "byte_stream.h"
#include "decimal_scan.h"
#include "options.h"
#include "size_from_name.h"
#include "video_source.h"
#include "y4m.h"

namespace viewer {
namespace {

// The argument as one printable line for a message.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return out;
}

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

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
      if (row.valueName != nullptr) arrays.shortOptions += ':';
    }
    arrays.longOptions.push_back({row.longName,
                                  row.valueName != nullptr ? required_argument : no_argument,
                                  nullptr, codeOf(row)});
  }
  arrays.longOptions.push_back({nullptr, 0, nullptr, 0});
  return arrays;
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
// refused: --psnr draws nothing and takes no keys.
std::string optionsOutsideTheirMode(const ViewerArguments& arguments) {
  if (arguments.streamBufferGiven && !arguments.interactive) {
    return "yuv-viewer: --stream-buffer needs -i, the only mode that steps back";
  }
  if (!arguments.psnrOnly) return {};
  if (arguments.comparePath.empty()) return "yuv-viewer: --psnr needs --compare REF";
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
      return std::string("yuv-viewer: ") + d.option +
             " cannot apply to --psnr, which opens no window";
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

}  // namespace

DimensionStatus parseDimension(const char* text, std::int32_t* value) {
  // No digits read as 0, as with atoi; what follows the digits is ignored.
  common::TextSource in{text};
  std::int64_t converted = 0;
  const common::ScanStatus status = common::scanDecimal(in, common::kAtoiInt, &converted);
  if (status == common::ScanStatus::kOutOfRange) return kDimensionTooLarge;
  if (status == common::ScanStatus::kNoDigits || converted <= 0) return kDimensionNotPositive;
  *value = static_cast<std::int32_t>(converted);
  return kDimensionOk;
}

ColorMatrix effectiveMatrix(ColorMatrix asked, std::int32_t width, std::int32_t height) {
  if (asked != ColorMatrix::kAuto) return asked;
  return width >= 1280 || height > 576 ? ColorMatrix::kBt709 : ColorMatrix::kBt601;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, FileSizeProbe fileSize,
                                   FileStartProbe fileStart) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    ParsedCommandLine help;
    help.outcome = CommandLineOutcome::kHelp;
    return help;
  }
  ViewerArguments arguments;
  CommandLineOutcome outcome = CommandLineOutcome::kRun;
  std::string problem;
  VideoSizeOption videoSize;
  const OptionTarget target{&arguments, &outcome, &videoSize};
  const GetoptArrays getopt = getoptArrays();
  int operandStart = argc;

  // 0 makes glibc's getopt start afresh, forgetting a previous parse's state;
  // messages are ours, so it prints none.
  optind = 0;
  opterr = 0;
  char* const* mutableArgv = const_cast<char* const*>(argv);  // '+': it permutes nothing
  for (;;) {
    const int before = std::max(optind, 1);
    const int code = getopt_long(argc, mutableArgv, getopt.shortOptions.c_str(),
                                 getopt.longOptions.data(), nullptr);
    if (code == -1) {
      operandStart = optind;
      break;
    }
    const OptionRow* row = rowOf(code);
    if (row == nullptr) return refusal(optionProblem(code, argc, argv, before));
    int choice = -1;
    if (row->choices != nullptr && (choice = choiceOf(*row, optarg, &problem)) < 0) {
      return refusal(problem);
    }
    if (!row->apply(optarg, choice, target, &problem)) return refusal(problem);
    if (outcome == CommandLineOutcome::kHelp) {
      // Not alone, -h and --help are a file name like any other.
      operandStart = optind > before ? optind - 1 : optind;
      outcome = CommandLineOutcome::kRun;
      break;
    }
    if (outcome == CommandLineOutcome::kVersion || outcome == CommandLineOutcome::kListFormats) {
      ParsedCommandLine version;
      version.outcome = outcome;
      return version;
    }
  }

  const std::string modeProblem = optionsOutsideTheirMode(arguments);
  if (!modeProblem.empty()) return refusal(modeProblem);
  const int operands = argc - std::min(operandStart, argc);
  const char* const* operand = argv + std::min(operandStart, argc);
  if (operands >= 1 && !arguments.comparePath.empty() &&
      arguments.comparePath == frames::kStandardInput && operand[0] == arguments.comparePath) {
    return refusal("yuv-viewer: standard input (-) cannot be both FILE and the reference");
  }
  if (operands >= 1 && fileStart != nullptr) {
    const FileStart start = fileStart(operand[0]);
    arguments.stream = start.stream;
    if (frames::looksLikeY4m(reinterpret_cast<const unsigned char*>(start.bytes.data()),
                             start.bytes.size())) {
      return y4mCommandLine(std::move(arguments), videoSize, operands, operand, start.bytes,
                            start.stream);
    }
  }
  if (arguments.streamBufferGiven && !arguments.stream && arguments.comparePath.empty()) {
    return refusal("yuv-viewer: --stream-buffer applies to a stream, and " +
                   quoted(operands >= 1 ? operand[0] : "") + " is none");
  }
  std::int32_t height = 0;
  std::int32_t width = 0;
  if (!videoSize.text.empty()) {
    if (operands == 3) {
      return refusal("yuv-viewer: the size is given twice: -s " + quoted(videoSize.text) +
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
    // A stream's size is unknown: its name's first size is taken.
    const std::int64_t bytes = arguments.stream ? -1 : fileSize(path);
    NameGuess guess = guessFromFileName(path, bytes, arguments.format);
    if (arguments.stream && guess.status == NameGuess::kFileUnknown) {
      guess.status = NameGuess::kFound;
    }
    switch (guess.status) {
      case NameGuess::kNoSize:
        if (arguments.stream) {
          return refusal("yuv-viewer: " + quoted(path) +
                         " is a stream without a Y4M header: give its size (HEIGHT WIDTH or -s "
                         "WxH)");
        }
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
  if (!frameBytesOf(arguments.format, width, height, &arguments.frameBytes)) {
    return refusal("yuv-viewer: a " + std::to_string(width) + "x" + std::to_string(height) +
                   " frame of " + std::string(arguments.format->name) + " does not fit in 64 bits");
  }
  if (arguments.padded()) {
    // Padding is FFmpeg's layout's: the default's 1.5 x rounding has no planes
    // to pad at odd sizes.
    if (arguments.format == nullptr) arguments.format = frames::findPixelFormat("yuv420p");
    arguments.width = width;
    arguments.height = height;
    frames::FrameLayout layout;
    if (!frames::paddedLayout(sourceSpecOf(arguments), &layout, &arguments.frameBytes, &problem)) {
      return refusal("yuv-viewer: " + problem);
    }
  }
  if (arguments.shown == Shown::kU || arguments.shown == Shown::kV) {
    // The default layout has both chroma planes.
    const frames::PixelFormat* format = arguments.format;
    if (format != nullptr && !frames::hasChroma(*format)) {
      return refusal(std::string("yuv-viewer: --show ") +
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
  result.arguments = std::move(arguments);
  return result;
}

}  // namespace viewer
