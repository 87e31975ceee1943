// The one reader of a sample: component c of a line of pixels, read as the
// format's descriptor lays it out (plane, step, offset, shift, depth, byte
// order, v210's blocks), in the manner of FFmpeg's av_read_image_line2.
// Every path that needs a sample's value goes through it or is tested
// against it: the conversions' generic lines, PSNR's interleaved
// components, the readout. The rows stay the fast paths.
#ifndef FRAMES_SAMPLE_READER_H_
#define FRAMES_SAMPLE_READER_H_

#include <cstdint>

#include "pixel_formats.h"

namespace frames {

// x / 2^shift rounded up, for x >= 0 (FFmpeg's AV_CEIL_RSHIFT, -((-x) >>
// shift), without shifting a negative number): the samples of a chroma line
// or column.
constexpr std::int64_t ceilShift(std::int64_t x, int shift) {
  return (x >> shift) + ((x & ((std::int64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}

// U and V of a YUV format, whose planes the chroma shifts make smaller.
constexpr bool isChromaComponent(const PixelFormat& format, int c) {
  return (format.flags & (kRgb | kXyz)) == 0 && (c == 1 || c == 2);
}

// Samples across and down of component c of a width x height frame: the
// chroma size (rounded up) for U and V, else the picture's.
std::int64_t componentWidth(const PixelFormat& format, int c, std::int64_t width);
std::int64_t componentHeight(const PixelFormat& format, int c, std::int64_t height);

// Reads samples x0 .. x0 + count - 1 of component c from `line`, the first
// byte of the component's line in its plane (the plane's start plus the line
// times its bytes; the component's offset is added here). Each value is the
// sample shifted down and masked to its depth; floats come as their 32-bit
// pattern. The caller keeps x0 + count within componentWidth.
void readComponentSamples(const PixelFormat& format, int c, const unsigned char* line,
                          std::int64_t x0, std::int64_t count, std::uint32_t* out);
// The same into 16-bit values, for components of 16 bits or fewer.
void readComponentSamples(const PixelFormat& format, int c, const unsigned char* line,
                          std::int64_t x0, std::int64_t count, std::uint16_t* out);

// Bytes from the start of a component's line to its first sample's first
// byte: the descriptor's offset, one on for a field within one byte of a
// big-endian word (rgb565be's red). For readers of their own that take a
// sample as one or two bytes (not v210, not floats).
constexpr int firstSampleByte(const PixelFormat& format, int c) {
  const ComponentDescriptor& d = format.component[c];
  return d.offset + (d.shift + d.depth <= 8 && (format.flags & kBigEndian) != 0 ? 1 : 0);
}

// The first byte of line y (0 .. componentHeight - 1) of component c's plane
// in a frame laid out as `layout`.
const unsigned char* componentLine(const PixelFormat& format, const FrameLayout& layout,
                                   const unsigned char* frame, int c, std::int64_t y);

// Samples x0 .. x0 + count - 1 of line y of component c, in the component's
// own coordinates (a chroma line of 4:2:0 is half the picture's), from a
// frame of `format` laid out as `layout`.
void readComponentLine(const PixelFormat& format, const FrameLayout& layout,
                       const unsigned char* frame, int c, std::int64_t y, std::int64_t x0,
                       std::int64_t count, std::uint32_t* out);
void readComponentLine(const PixelFormat& format, const FrameLayout& layout,
                       const unsigned char* frame, int c, std::int64_t y, std::int64_t x0,
                       std::int64_t count, std::uint16_t* out);

// One sample at (x, y) in the component's own coordinates.
std::uint32_t readSample(const PixelFormat& format, const FrameLayout& layout,
                         const unsigned char* frame, int c, std::int64_t x, std::int64_t y);

// The sample of component c that picture pixel (x, y) shows: its chroma
// block's for U and V.
std::uint32_t readPictureSample(const PixelFormat& format, const FrameLayout& layout,
                                const unsigned char* frame, int c, std::int64_t x, std::int64_t y);

}  // namespace frames

#endif  // FRAMES_SAMPLE_READER_H_
