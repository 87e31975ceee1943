#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>

#include "decimal_scan.h"

namespace viewer {
namespace {

// The argument as one printable line for a message.
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p)
    out += std::isprint(static_cast<unsigned char>(*p)) ? *p : '?';
  return out;
}

bool checkDimension(const char* name, const char* text, std::int32_t* value, std::string* problem) {
  switch (parseDimension(text, value)) {
    case kDimensionOk:
      return true;
    case kDimensionNotPositive:
      *problem = std::string("yuv-viewer: the ") + name + " \"" + printable(text) +
                 "\" is not a positive number of pixels";
      return false;
    case kDimensionTooLarge:
      *problem = std::string("yuv-viewer: the ") + name + " \"" + printable(text) +
                 "\" does not fit in 32 bits";
      return false;
  }
  return false;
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

bool wantsHelp(int argc, const char* const* argv) {
  return argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
}

const char* usageHelp() {
  return "Usage: yuv-viewer FILE HEIGHT WIDTH\n"
         "Plays the luma of a raw planar 4:2:0 video, in gray, in a window with a Play\n"
         "and a Quit button.\n"
         "\n"
         "  FILE    a raw, headerless planar 4:2:0 file (such as ffmpeg's yuv420p\n"
         "          rawvideo); each frame is 1.5 x HEIGHT x WIDTH bytes\n"
         "  HEIGHT  the picture's height in pixels, a positive whole number\n"
         "  WIDTH   the picture's width in pixels, a positive whole number\n"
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

bool parseCommandLine(int argc, const char* const* argv, ViewerArguments* arguments,
                      std::string* problem) {
  if (argc != 4) {
    *problem = "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got " +
               std::to_string(argc > 0 ? argc - 1 : 0);
    return false;
  }
  std::int32_t height = 0;
  std::int32_t width = 0;
  if (!checkDimension("height", argv[2], &height, problem)) return false;
  if (!checkDimension("width", argv[3], &width, problem)) return false;
  // Both factors are below 2^31, so the luma size fits; the bitmap's three
  // bytes a pixel may not, and must also fit in a buffer's size.
  const std::int64_t lumaSize = std::int64_t{height} * width;
  std::int64_t bitmapSize = 0;
  if (__builtin_mul_overflow(lumaSize, std::int64_t{3}, &bitmapSize) ||
      static_cast<std::uint64_t>(bitmapSize) > std::numeric_limits<std::size_t>::max() ||
      bitmapSize > std::numeric_limits<std::ptrdiff_t>::max()) {
    *problem = "yuv-viewer: a picture of " + std::to_string(height) + " x " +
               std::to_string(width) +
               " pixels is too large: its bitmap (3 x height x width bytes) overflows";
    return false;
  }
  arguments->path = argv[1];
  arguments->height = height;
  arguments->width = width;
  arguments->lumaSize = lumaSize;
  return true;
}

}  // namespace viewer
