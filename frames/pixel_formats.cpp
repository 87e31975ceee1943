/*
 * Turns a raw pixel format's name into a descriptor, and a descriptor with a picture size into the
 * position and size of each plane in a frame. Small constexpr builders fill the constant table
 * from the numbers that vary, and findPixelFormat hands out pointers into that table, which stay
 * valid for the whole run. frameLayout reads only the descriptor: it finds each plane's largest
 * step, sizes the lines from it and places the planes one after another. frameOffset then scales
 * the resulting frame size to a place in a file. Nothing here changes after compilation, so calls
 * need no order or locking.
 */
#include "pixel_formats.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace frames {
namespace {

// The families below differ only in these columns; each row still names its
// format, its subsampling and its depth, as FFmpeg's table does.
constexpr ComponentDescriptor comp(int plane, int step, int offset, int shift, int depth) {
  return {plane, step, offset, shift, depth};
}

// Three planes, Y then U then V, one sample a pixel, a byte or two a sample.
constexpr PixelFormat yuvPlanar(std::string_view name, int log2W, int log2H, int depth,
                                unsigned endian = 0) {
  // Depths above 8 take a two-byte word with the value in its low bits, so yuv420p10le gets step 2
  // and shift 0.
  const int step = depth > 8 ? 2 : 1;
  return {name,
          3,
          log2W,
          log2H,
          kPlanar | endian,
          {comp(0, step, 0, 0, depth), comp(1, step, 0, 0, depth), comp(2, step, 0, 0, depth)}};
}

// The one plane leaves kPlanar unset, and the unused component entries stay zero, so loops must
// stop at components.
constexpr PixelFormat gray(std::string_view name, int depth, unsigned endian = 0) {
  return {name, 1, 0, 0, endian, {comp(0, depth > 8 ? 2 : 1, 0, 0, depth)}};
}

// Y in plane 0, U and V interleaved in plane 1 at the given byte offsets.
constexpr PixelFormat semiPlanar(std::string_view name, int log2W, int log2H, int uOffset,
                                 int vOffset) {
  // Both chroma samples step by 2 in the same plane; only their offsets tell nv12 (0, 1) from nv21
  // (1, 0). Components stay in Y, U, V order either way.
  return {name,    3,
          log2W,   log2H,
          kPlanar, {comp(0, 1, 0, 0, 8), comp(1, 2, uOffset, 0, 8), comp(1, 2, vOffset, 0, 8)}};
}

// One plane of 4-byte pixel pairs, Y at yOffset and yOffset + 2.
constexpr PixelFormat packed422(std::string_view name, int yOffset, int uOffset, int vOffset) {
  // For yuyv422 the offsets 0, 1, 3 describe the bytes Y U Y V. The chroma step of 4 is the
  // plane's largest, which makes frameLayout count whole pairs.
  return {name, 3,
          1,    0,
          0,    {comp(0, 2, yOffset, 0, 8), comp(0, 4, uOffset, 0, 8), comp(0, 4, vOffset, 0, 8)}};
}

// Lookups return addresses inside this array and stop at the first match, so a second row with the
// same name would never be found.
constexpr PixelFormat kFormats[] = {
    yuvPlanar("yuv420p", 1, 1, 8),
    yuvPlanar("yuv422p", 1, 0, 8),
    yuvPlanar("yuv444p", 0, 0, 8),
    yuvPlanar("yuv440p", 0, 1, 8),
    yuvPlanar("yuv411p", 2, 0, 8),
    yuvPlanar("yuv410p", 2, 2, 8),

    yuvPlanar("yuv420p9le", 1, 1, 9),
    yuvPlanar("yuv420p9be", 1, 1, 9, kBigEndian),
    yuvPlanar("yuv420p10le", 1, 1, 10),
    yuvPlanar("yuv420p10be", 1, 1, 10, kBigEndian),
    yuvPlanar("yuv420p12le", 1, 1, 12),
    yuvPlanar("yuv420p12be", 1, 1, 12, kBigEndian),
    yuvPlanar("yuv420p14le", 1, 1, 14),
    yuvPlanar("yuv420p14be", 1, 1, 14, kBigEndian),
    yuvPlanar("yuv420p16le", 1, 1, 16),
    yuvPlanar("yuv420p16be", 1, 1, 16, kBigEndian),

    yuvPlanar("yuv422p9le", 1, 0, 9),
    yuvPlanar("yuv422p9be", 1, 0, 9, kBigEndian),
    yuvPlanar("yuv422p10le", 1, 0, 10),
    yuvPlanar("yuv422p10be", 1, 0, 10, kBigEndian),
    yuvPlanar("yuv422p12le", 1, 0, 12),
    yuvPlanar("yuv422p12be", 1, 0, 12, kBigEndian),
    yuvPlanar("yuv422p14le", 1, 0, 14),
    yuvPlanar("yuv422p14be", 1, 0, 14, kBigEndian),
    yuvPlanar("yuv422p16le", 1, 0, 16),
    yuvPlanar("yuv422p16be", 1, 0, 16, kBigEndian),

    yuvPlanar("yuv444p9le", 0, 0, 9),
    yuvPlanar("yuv444p9be", 0, 0, 9, kBigEndian),
    yuvPlanar("yuv444p10le", 0, 0, 10),
    yuvPlanar("yuv444p10be", 0, 0, 10, kBigEndian),
    yuvPlanar("yuv444p12le", 0, 0, 12),
    yuvPlanar("yuv444p12be", 0, 0, 12, kBigEndian),
    yuvPlanar("yuv444p14le", 0, 0, 14),
    yuvPlanar("yuv444p14be", 0, 0, 14, kBigEndian),
    yuvPlanar("yuv444p16le", 0, 0, 16),
    yuvPlanar("yuv444p16be", 0, 0, 16, kBigEndian),

    // FFmpeg has 4:4:0 at 10 and 12 bits only.
    yuvPlanar("yuv440p10le", 0, 1, 10),
    yuvPlanar("yuv440p10be", 0, 1, 10, kBigEndian),
    yuvPlanar("yuv440p12le", 0, 1, 12),
    yuvPlanar("yuv440p12be", 0, 1, 12, kBigEndian),

    gray("gray", 8),
    gray("gray9le", 9),
    gray("gray9be", 9, kBigEndian),
    gray("gray10le", 10),
    gray("gray10be", 10, kBigEndian),
    gray("gray12le", 12),
    gray("gray12be", 12, kBigEndian),
    gray("gray14le", 14),
    gray("gray14be", 14, kBigEndian),
    gray("gray16le", 16),
    gray("gray16be", 16, kBigEndian),

    semiPlanar("nv12", 1, 1, 0, 1),
    semiPlanar("nv21", 1, 1, 1, 0),
    semiPlanar("nv16", 1, 0, 0, 1),
    semiPlanar("nv24", 0, 0, 0, 1),

    packed422("yuyv422", 0, 1, 3),
    packed422("uyvy422", 1, 0, 2),
    packed422("yvyu422", 0, 3, 1),

    // 16-bit words, the 10 significant bits at the top; U and V interleaved.
    {"p010le",
     3,
     1,
     1,
     kPlanar,
     {comp(0, 2, 0, 6, 10), comp(1, 4, 0, 6, 10), comp(1, 4, 2, 6, 10)}},
    {"p016le",
     3,
     1,
     1,
     kPlanar,
     {comp(0, 2, 0, 0, 16), comp(1, 4, 0, 0, 16), comp(1, 4, 2, 0, 16)}},

    {"rgb24", 3, 0, 0, kRgb, {comp(0, 3, 0, 0, 8), comp(0, 3, 1, 0, 8), comp(0, 3, 2, 0, 8)}},
    {"bgr24", 3, 0, 0, kRgb, {comp(0, 3, 2, 0, 8), comp(0, 3, 1, 0, 8), comp(0, 3, 0, 0, 8)}},
};

// x / 2^shift rounded up, for x >= 0; the -((-x) >> shift) of FFmpeg's
// AV_CEIL_RSHIFT without shifting a negative number.
std::int64_t ceilShift(std::int64_t x, int shift) {
  // The mask holds the bits that the shift drops, and any of them set adds one: 5 with shift 1
  // gives 2 + 1 = 3. Shift 0 gives an empty mask and returns x. Adding after the shift keeps
  // values near the 64-bit limit from overflowing.
  const std::int64_t mask = (std::int64_t{1} << shift) - 1;
  return (x >> shift) + ((x & mask) != 0 ? 1 : 0);
}

}  // namespace

PixelFormatTable pixelFormats() { return {kFormats, std::size(kFormats)}; }

const PixelFormat* findPixelFormat(std::string_view name) {
  const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                  [&](const PixelFormat& format) { return format.name == name; });
  return found == std::end(kFormats) ? nullptr : found;
}

// Takes the highest plane index rather than counting components: nv12 names planes 0, 1, 1 and so
// has 2.
int planeCount(const PixelFormat& format) {
  int planes = 0;
  for (int c = 0; c < format.components; ++c) {
    planes = std::max(planes, format.component[c].plane + 1);
  }
  return planes;
}

LayoutResult frameLayout(const PixelFormat& format, std::int64_t width, std::int64_t height) {
  // A new result already says kBadSize, so the size check can return it as it is.
  LayoutResult result;
  if (width <= 0 || height <= 0) return result;
  // Set ahead of the loop so that each overflow exit reports it. The work goes into a local layout
  // that is copied to the result only at the end, which keeps a failed result's layout zero.
  result.status = LayoutStatus::kTooLarge;
  FrameLayout layout;
  layout.planes = planeCount(format);
  const bool yuv = (format.flags & kRgb) == 0;
  std::int64_t at = 0;
  for (int p = 0; p < layout.planes; ++p) {
    // The plane's largest step, and the first component that has it (as
    // av_image_fill_max_pixsteps picks it).
    int maxStep = 0;
    int maxStepComponent = 0;
    for (int c = 0; c < format.components; ++c) {
      // The strict comparison keeps the first component on a tie. In yuyv422 the steps 2, 4, 4
      // pick component 1, a chroma one.
      if (format.component[c].plane == p && format.component[c].step > maxStep) {
        maxStep = format.component[c].step;
        maxStepComponent = c;
      }
    }
    // One test asks about the plane's index, the other about the component with the largest step.
    // They differ for packed 4:2:2, where plane 0 is not a chroma plane but its widest step
    // belongs to U.
    const bool chromaPlane = yuv && (p == 1 || p == 2);
    const bool chromaStep = maxStepComponent == 1 || maxStepComponent == 2;
    layout.width[p] = chromaPlane ? ceilShift(width, format.log2ChromaWidth) : width;
    layout.height[p] = (p == 1 || p == 2) ? ceilShift(height, format.log2ChromaHeight) : height;
    const std::int64_t lineWidth = chromaStep ? ceilShift(width, format.log2ChromaWidth) : width;
    std::int64_t planeBytes = 0;
    if (__builtin_mul_overflow(lineWidth, std::int64_t{maxStep}, &layout.lineBytes[p]) ||
        __builtin_mul_overflow(layout.lineBytes[p], layout.height[p], &planeBytes)) {
      return result;
    }
    // The offset is taken before this plane's size is added. A 4 x 2 yuv420p frame has planes of
    // 8, 2 and 2 bytes, so offsets 0, 8, 10 and 12 bytes in total.
    layout.offset[p] = at;
    if (__builtin_add_overflow(at, planeBytes, &at)) return result;
  }
  layout.frameBytes = at;
  result.status = LayoutStatus::kOk;
  result.layout = layout;
  return result;
}

std::int64_t frameOffset(std::int64_t frameIndex, std::int64_t frameBytes) {
  std::int64_t offset = 0;
  // Tested before multiplying, because two negative factors would give a plausible positive
  // offset.
  if (frameIndex < 0 || frameBytes < 0) return -1;
  if (__builtin_mul_overflow(frameIndex, frameBytes, &offset)) return -1;
  return offset;
}

}  // namespace frames
