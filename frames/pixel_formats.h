// Raw pixel formats as data: one descriptor per format, named and laid out as
// FFmpeg's pix_fmt descriptors are, and the layout of a frame worked out from
// the descriptor alone, so that a file FFmpeg writes with -f rawvideo is read
// frame for frame. Code reads the descriptor; no switch per format.
#ifndef FRAMES_PIXEL_FORMATS_H_
#define FRAMES_PIXEL_FORMATS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  kAlpha = 1u << 3,  // the last component is alpha (a plane of its own to look at, never blended)
  kFloat = 1u << 4,  // 32-bit IEEE floats, 0 to 1, instead of integers
  kFullRange = 1u << 5,  // YUV always in full range, whatever is asked (FFmpeg's yuvj formats)
  kXyz = 1u << 6,        // CIE X, Y, Z, gamma 2.6 (DCI), not Y, U, V
  // v210: lines of 128-byte blocks of 48 pixels, each 16 bytes three
  // little-endian 32-bit words of 10-bit samples, six pixels of 4:2:2; the
  // descriptor's step and offset say nothing, the sample reader knows the
  // order.
  kV210 = 1u << 7,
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

// The format of FFmpeg name `name` in any case (NV12 is nv12), or null.
const PixelFormat* findPixelFormat(std::string_view name);

// Whether the format has chroma planes to show: not gray, RGB nor XYZ.
inline bool hasChroma(const PixelFormat& format) {
  return (format.flags & (kRgb | kXyz)) == 0 && format.components >= 3;
}

// Every name, one a line, as `ffmpeg -pix_fmts` lists them: name,
// components, bits per pixel and each component's depth, in table order.
std::string pixelFormatListing();

// FFmpeg's av_get_bits_per_pixel of the descriptor: the bits of a pixel's
// components, chroma shared by its block (v210's padding not counted).
int bitsPerPixel(const PixelFormat& format);

// The known names nearest to `name` by edit distance (any case), at most
// `count`, closest first and then in table order; none when even the
// nearest differs in more than a third of its letters. For the refusal of an
// unknown name.
std::vector<std::string_view> nearestPixelFormats(std::string_view name, std::size_t count = 3);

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
// packed 4:2:2 line holds whole pixel pairs); a v210 line is 128 bytes for
// each 48 pixels begun, as FFmpeg's v210 encoder writes it. Every product and
// sum is checked in 64 bits.
LayoutResult frameLayout(const PixelFormat& format, std::int64_t width, std::int64_t height);

// Whether `layout` is frameLayout's own for the format at its picture size:
// no padding, no stride of its own, planes where FFmpeg puts them.
bool isFormatsOwnLayout(const PixelFormat& format, const FrameLayout& layout);

// Byte offset of frame frameIndex in a raw file of frames of frameBytes bytes;
// -1 when either is negative or the offset does not fit in 64 bits.
std::int64_t frameOffset(std::int64_t frameIndex, std::int64_t frameBytes);

}  // namespace frames

#endif  // FRAMES_PIXEL_FORMATS_H_
