// Raw pixel formats as data: one descriptor per format, named and laid out as
// FFmpeg's pix_fmt descriptors are, and the layout of a frame worked out from
// the descriptor alone, so that a file FFmpeg writes with -f rawvideo is read
// frame for frame. Code reads the descriptor; no switch per format.
#ifndef FRAMES_PIXEL_FORMATS_H_
#define FRAMES_PIXEL_FORMATS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace frames {

constexpr int kMaxPlanes = 4;
constexpr int kMaxComponents = 4;

// Where one component (Y, U, V; or R, G, B) of a pixel is stored.
struct ComponentDescriptor {
  int plane;   // the plane that holds it
  int step;    // bytes from one pixel's sample to the next one's in a line
  int offset;  // bytes before the first pixel's sample in a line
  int shift;   // bits the value sits above the sample word's lowest bit
  int depth;   // significant bits of the value
};

enum PixelFormatFlag : unsigned {
  kBigEndian = 1u << 0,  // samples wider than a byte are stored most significant byte first
  kPlanar = 1u << 1,     // some component is outside plane 0
  kRgb = 1u << 2,        // the components are R, G, B (in that order here), not Y, U, V
};

struct PixelFormat {
  std::string_view name;  // FFmpeg's pix_fmt name
  int components;         // how many entries of component are used
  // Chroma planes are this many halvings narrower and shorter than the
  // picture, the sizes rounded up.
  int log2ChromaWidth;
  int log2ChromaHeight;
  unsigned flags;  // PixelFormatFlag bits
  std::array<ComponentDescriptor, kMaxComponents> component;
};

// Every format the frame layer knows, each name once; a range for `for`.
struct PixelFormatTable {
  const PixelFormat* first;
  std::size_t count;
  const PixelFormat* begin() const { return first; }
  const PixelFormat* end() const { return first + count; }
  std::size_t size() const { return count; }
};
PixelFormatTable pixelFormats();

// The format of FFmpeg name `name` (exact, lower case), or null.
const PixelFormat* findPixelFormat(std::string_view name);

// Whether the format has chroma planes to show: not gray, not RGB.
inline bool hasChroma(const PixelFormat& format) {
  return (format.flags & kRgb) == 0 && format.components >= 3;
}

// How many planes a frame of `format` has: one more than the highest plane a
// component names.
int planeCount(const PixelFormat& format);

// A frame's planes: plane p holds height[p] lines of lineBytes[p] bytes, no
// padding between lines, starting offset[p] bytes into the frame; width[p] is
// the pixels across a line (the chroma width for planes 1 and 2 of YUV
// formats, else the picture's width). The planes follow each other, so
// frameBytes is the size of one frame in a raw file.
struct FrameLayout {
  int planes = 0;
  std::array<std::int64_t, kMaxPlanes> width{};
  std::array<std::int64_t, kMaxPlanes> height{};
  std::array<std::int64_t, kMaxPlanes> lineBytes{};
  std::array<std::int64_t, kMaxPlanes> offset{};
  std::int64_t frameBytes = 0;
};

enum class LayoutStatus {
  kOk,
  kBadSize,   // the width or height is not positive
  kTooLarge,  // some size of the frame does not fit in a signed 64-bit count of bytes
};

struct LayoutResult {
  LayoutStatus status = LayoutStatus::kBadSize;
  FrameLayout layout;  // all zero unless status is kOk
  explicit operator bool() const { return status == LayoutStatus::kOk; }
};

// The layout of one width x height frame of `format`, as FFmpeg lays out a raw
// frame (av_image_fill_linesizes with an alignment of 1): a chroma plane is
// -((-width) >> log2ChromaWidth) pixels by -((-height) >> log2ChromaHeight)
// lines; a line is its plane's largest step times its width, where the width
// is the chroma width when that step belongs to a chroma component (so a
// packed 4:2:2 line holds whole pixel pairs). Every product and sum is checked
// in 64 bits.
LayoutResult frameLayout(const PixelFormat& format, std::int64_t width, std::int64_t height);

// Byte offset of frame frameIndex in a raw file of frames of frameBytes bytes;
// -1 when either is negative or the offset does not fit in 64 bits.
std::int64_t frameOffset(std::int64_t frameIndex, std::int64_t frameBytes);

}  // namespace frames

#endif  // FRAMES_PIXEL_FORMATS_H_
