// The viewer's command line, yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH], checked
// before any terminal is opened against the option table (options.h).
// Parsing returns a result and never ends the process; main turns a refusal
// into its message and status.
#ifndef VIEWER_COMMAND_LINE_H_
#define VIEWER_COMMAND_LINE_H_

#include <cstdint>
#include <string>

#include "pixel_formats.h"

namespace viewer {

// Result of converting a height or width text.
enum DimensionStatus {
  kDimensionOk = 0,
  kDimensionNotPositive,  // converts to 0 or less (also: no digits at all)
  kDimensionTooLarge,     // the converted value does not fit in 32 bits
};

// Converts text with atoi's rules (leading white space, optional sign, digits;
// the first other character ends the number; no digits give 0), but reports a
// value beyond 32 bits instead of overflowing. *value is set only when kDimensionOk.
DimensionStatus parseDimension(const char* text, std::int32_t* value);

// The file's size in bytes for the size from its name; -1 when it cannot be
// had (missing, not a regular file).
using FileSizeProbe = std::int64_t (*)(const std::string& path);

enum class Shown { kLuma, kU, kV, kColor };                 // --show y|u|v|color
enum class ColorMatrix { kAuto, kBt601, kBt709, kBt2020 };  // --matrix; kAuto: by size
enum class ColorRange { kLimited, kFull };                  // --range
enum class SizeFrom { kArguments, kVideoSizeOption, kFileName };
enum class FormatFrom { kDefault, kOption, kFileName };

// The matrix to use: the one asked for, or for kAuto BT.709 when the width is
// at least 1280 or the height above 576, else BT.601.
ColorMatrix effectiveMatrix(ColorMatrix asked, std::int32_t width, std::int32_t height);

// What the command line asks for. With no option: the size from HEIGHT WIDTH,
// the default 4:2:0 arithmetic, the luma in gray, the fixed pause.
struct ViewerArguments {
  std::string path;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int64_t lumaSize = 0;  // height x width
  SizeFrom sizeFrom = SizeFrom::kArguments;
  // The layout; null for the default one, whose frame is 1.5 x lumaSize
  // bytes rounded down at any size.
  const frames::PixelFormat* format = nullptr;
  FormatFrom formatFrom = FormatFrom::kDefault;
  std::int64_t frameBytes = 0;  // one frame in the file, in either layout
  Shown shown = Shown::kLuma;
  ColorMatrix matrix = ColorMatrix::kAuto;
  bool matrixGiven = false;
  ColorRange range = ColorRange::kLimited;
  bool rangeGiven = false;
  double framerate = 0;      // frames a second from -r; 0 without it: the fixed pause
  bool interactive = false;  // -i: stepping, pausing, zoom and the pixel readout
  // --compare REF: the reference FILE is compared with (same size and
  // layout); empty without it. --psnr: the figures alone, no window.
  std::string comparePath;
  bool psnrOnly = false;

  // Whether anything but the size was asked for: without, the viewer runs
  // the plain FILE HEIGHT WIDTH path.
  bool extended() const {
    return format != nullptr || shown != Shown::kLuma || matrixGiven || rangeGiven ||
           framerate > 0 || interactive || !comparePath.empty();
  }
};

enum class CommandLineOutcome {
  kRun,         // arguments complete
  kHelp,        // -h or --help alone: usageHelp() on standard output, status 0
  kVersion,     // --version: versionText() on standard output, status 0
  kUsageError,  // problem, then kUsageLine on standard error, status 4
  kFileError,   // the size had to come from the file name, and the file's size could not be had
};

struct ParsedCommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::kUsageError;
  ViewerArguments arguments;  // complete when kRun
  std::string problem;        // kUsageError: one line naming what is wrong, no line end
};

// The line that follows every usage error, line end included.
inline constexpr char kUsageLine[] = "Usage: yuv-viewer FILE HEIGHT WIDTH\n";

// Parses the whole command line with getopt_long over the option table
// (options before FILE; -- ends them). Resets getopt's state first, so it may
// run any number of times, but not from two threads at once. fileSize is
// asked only when the size comes from the file name.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, FileSizeProbe fileSize);

}  // namespace viewer

#endif  // VIEWER_COMMAND_LINE_H_
