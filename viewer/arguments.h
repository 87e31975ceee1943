// What the command line asks of the viewer, as the option table fills it in
// and every mode reads it.
#ifndef VIEWER_ARGUMENTS_H_
#define VIEWER_ARGUMENTS_H_

#include <cstdint>
#include <string>

#include "pixel_formats.h"

namespace viewer {

enum class Shown { kLuma, kU, kV, kColor };                 // --show y|u|v|color
enum class ColorMatrix { kAuto, kBt601, kBt709, kBt2020 };  // --matrix; kAuto: by size
enum class ColorRange { kLimited, kFull };                  // --range
enum class SizeFrom { kArguments, kVideoSizeOption, kFileName, kY4mHeader };
enum class FormatFrom { kDefault, kOption, kFileName, kY4mHeader };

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
  double framerate = 0;         // frames a second from -r or a Y4M header; 0: the fixed pause
  bool framerateGiven = false;  // -r
  // FILE is a Y4M file: its header gave the size, the format and maybe the
  // rate and range (and -s, -p or HEIGHT WIDTH agree with it).
  bool y4m = false;
  bool interactive = false;  // -i: stepping, pausing, zoom and the pixel readout
  // --compare REF: the reference FILE is compared with (same size and
  // layout); empty without it. --psnr: the figures alone, no window.
  std::string comparePath;
  bool psnrOnly = false;

  // Whether anything but the size was asked for: without, the viewer runs
  // the plain FILE HEIGHT WIDTH path.
  bool extended() const {
    return format != nullptr || shown != Shown::kLuma || matrixGiven || rangeGiven ||
           framerate > 0 || interactive || !comparePath.empty() || y4m;
  }
};

enum class CommandLineOutcome {
  kRun,          // arguments complete
  kHelp,         // -h or --help alone: usageHelp() on standard output, status 0
  kVersion,      // --version: versionText() on standard output, status 0
  kListFormats,  // --list-formats: the pixel formats on standard output, status 0
  kUsageError,   // problem, then kUsageLine on standard error, status 4
  kFileError,    // the size had to come from the file name, and the file's size could not be had
};

}  // namespace viewer

#endif  // VIEWER_ARGUMENTS_H_
