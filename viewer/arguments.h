// What the command line asks of the viewer, as the option table fills it in
// and every mode reads it.
#ifndef VIEWER_ARGUMENTS_H_
#define VIEWER_ARGUMENTS_H_

#include <array>
#include <cstdint>
#include <string>

#include "pixel_formats.h"
#include "video_source.h"

namespace viewer {

enum class Shown { kLuma, kU, kV, kColor };                 // --show y|u|v|color
enum class ColorMatrix { kAuto, kBt601, kBt709, kBt2020 };  // --matrix; kAuto: by size
enum class ColorRange { kLimited, kFull };                  // --range
enum class SizeFrom { kArguments, kVideoSizeOption, kFileName, kY4mHeader };
enum class FormatFrom { kDefault, kOption, kFileName, kY4mHeader };

// What -i keeps of a stream without --stream-buffer, in MiB: about 170
// frames of 1080p 4:2:0, 40 of 2160p.
inline constexpr std::int64_t kDefaultStreamBufferMiB = 512;
// --stream-buffer's largest value: 1 TiB, far beyond any machine's memory
// and far inside 64 bits of bytes.
inline constexpr std::int64_t kMaxStreamBufferMiB = std::int64_t{1} << 20;

// The matrix to use: the one asked for, or for kAuto BT.709 when the width is
// at least 1280 or the height above 576, else BT.601.
ColorMatrix effectiveMatrix(ColorMatrix asked, std::int32_t width, std::int32_t height);

// The largest reference offset (either sign) --ref-offset takes: far beyond
// any file's frames, so that every sum of a frame and an offset stays within
// 64 bits.
inline constexpr std::int64_t kMaxReferenceOffset = 999999999999;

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
  // --offset, --frame-bytes and --stride: a header before the first frame,
  // padding after each frame and each line (0: none).
  std::int64_t offset = 0;
  std::int64_t paddedFrameBytes = 0;
  std::array<std::int64_t, frames::kMaxPlanes> lineStrides{};
  bool padded() const { return offset != 0 || paddedFrameBytes != 0 || lineStrides[0] != 0; }
  // FILE is a Y4M file: its header gave the size, the format and maybe the
  // rate and range (and -s, -p or HEIGHT WIDTH agree with it).
  bool y4m = false;
  // An interlaced Y4M file's field order ("top field first", ...), shown as
  // whole frames and named in the readout; empty for progressive frames.
  std::string fieldOrder;
  // FILE is a stream (standard input, a FIFO, a character device), read in
  // order once; with -i its last frames are kept up to streamBufferMiB.
  bool stream = false;
  std::int64_t streamBufferMiB = kDefaultStreamBufferMiB;
  bool streamBufferGiven = false;
  bool interactive = false;  // -i: stepping, pausing, zoom and the pixel readout
  // --compare REF: the reference FILE is compared with (same size and
  // layout); empty without it. --psnr and --ssim: the figures alone, no
  // window, each to its stats file, or to standard output where none is
  // named ("-" names it too).
  std::string comparePath;
  bool psnrOnly = false;
  // Whether the command line named any option: without one, and with HEIGHT
  // WIDTH, it is the plain path's.
  bool optionGiven = false;
  std::string psnrFile;
  bool ssimOnly = false;
  std::string ssimFile;
  // --ref-offset N: FILE's frame i is compared with REF's frame i + N.
  std::int64_t refOffset = 0;
  bool refOffsetGiven = false;

  // --psnr or --ssim: the headless run.
  bool headless() const { return psnrOnly || ssimOnly; }

  // Whether anything but the size was asked for: without, the viewer runs
  // the plain FILE HEIGHT WIDTH path.
  bool extended() const {
    return format != nullptr || shown != Shown::kLuma || matrixGiven || rangeGiven ||
           framerate > 0 || interactive || !comparePath.empty() || y4m || stream || padded();
  }
};

enum class CommandLineOutcome {
  kRun,          // arguments complete
  kHelp,         // -h or --help anywhere: usageHelp() on standard output, status 0
  kVersion,      // --version: versionText() on standard output, status 0
  kListFormats,  // --list-formats: the pixel formats on standard output, status 0
  kUsageError,   // problem, then kUsageLine on standard error, status 4
  kFileError,    // the size had to come from the file name, and the file's size could not be had
};

// How FILE's frames are laid out, for opening it as a video source.
inline frames::SourceShape sourceShapeOf(const ViewerArguments& arguments) {
  frames::SourceShape shape;
  shape.format = arguments.format;
  shape.width = arguments.width;
  shape.height = arguments.height;
  shape.offset = arguments.offset;
  shape.frameBytes = arguments.paddedFrameBytes;
  shape.lineStrides = arguments.lineStrides;
  // Only stepping goes back to frames shown before.
  if (arguments.interactive) shape.keptBytes = arguments.streamBufferMiB << 20;
  return shape;
}

}  // namespace viewer

#endif  // VIEWER_ARGUMENTS_H_
