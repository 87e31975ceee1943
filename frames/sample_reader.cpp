/*
 * Turns the stored bytes of a frame into plain integer samples of one component, a run along one
 * line at a time. Calls that take a frame first find the line through componentLine; both output
 * widths then share the readSamples template, which hands v210 to its own reader and otherwise
 * picks a load by how many bits the field spans. Coordinates count the component's own samples,
 * except in readPictureSample, which takes picture positions. Nothing here checks bounds, so the
 * caller keeps component, line and run inside the frame.
 */
#include "sample_reader.h"

#include <cstdint>

namespace frames {
namespace {

inline std::uint32_t load16(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 8 | p[1]) : (p[0] | std::uint32_t{p[1]} << 8);
}

// Each byte is widened before its shift: a byte of 0x80 or more moved up 24 bits would not fit a
// signed int.
inline std::uint32_t load32(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                      std::uint32_t{p[2]} << 8 | p[3])
                   : (p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                      std::uint32_t{p[3]} << 24);
}

// Where sample k of a v210 block of six pixels lies: the 32-bit word of the
// block's four and the bit its 10 bits start at. Luma has six a block, each
// chroma three.
struct V210Spot {
  int word, bit;
};
constexpr V210Spot kV210Luma[6] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
constexpr V210Spot kV210Cb[3] = {{0, 0}, {1, 10}, {2, 20}};
constexpr V210Spot kV210Cr[3] = {{0, 20}, {2, 0}, {3, 10}};

template <typename T>
void readV210(int c, const unsigned char* line, std::int64_t x0, std::int64_t count, T* out) {
  const V210Spot* spots = c == 0 ? kV210Luma : (c == 1 ? kV210Cb : kV210Cr);
  // For chroma, x counts chroma samples, so a 16-byte block advances it by three, not six.
  const int perBlock = c == 0 ? 6 : 3;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t x = x0 + i;
    const V210Spot spot = spots[x % perBlock];
    // Luma sample 8 is spot 2 of block 1: the word at byte 16 + 4 = 20, shifted right by 20.
    const unsigned char* block = line + 16 * (x / perBlock);
    // The words are read as little-endian whatever the format's flags say.
    out[i] = static_cast<T>((load32(block + 4 * spot.word, false) >> spot.bit) & 0x3ff);
  }
}

template <typename T>
void readSamples(const PixelFormat& format, int c, const unsigned char* line, std::int64_t x0,
                 std::int64_t count, T* out) {
  // Must come before the descriptor is used: v210 samples lie at no constant byte step.
  if ((format.flags & kV210) != 0) {
    readV210(c, line, x0, count, out);
    return;
  }
  const ComponentDescriptor& d = format.component[c];
  const bool bigEndian = (format.flags & kBigEndian) != 0;
  // The field's top bit sets the load width, not its depth alone: 10 bits shifted by 6 end at bit
  // 16 and need two bytes.
  const int bits = d.shift + d.depth;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case; a depth of 10 gives
  // 0x3ff.
  const std::uint32_t mask = d.depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << d.depth) - 1;
  // A field within one byte is read from that byte; FFmpeg's big-endian
  // descriptors name the byte before the word's high one, so that the same
  // offsets serve the 16-bit reads.
  std::int64_t at = x0 * d.step + firstSampleByte(format, c);
  if (bits <= 8) {
    for (std::int64_t i = 0; i < count; ++i, at += d.step) {
      out[i] = static_cast<T>((std::uint32_t{line[at]} >> d.shift) & mask);
    }
  } else if (bits <= 16) {
    for (std::int64_t i = 0; i < count; ++i, at += d.step) {
      out[i] = static_cast<T>((load16(line + at, bigEndian) >> d.shift) & mask);
    }
  } else {
    for (std::int64_t i = 0; i < count; ++i, at += d.step) {
      out[i] = static_cast<T>((load32(line + at, bigEndian) >> d.shift) & mask);
    }
  }
}

}  // namespace

std::int64_t componentWidth(const PixelFormat& format, int c, std::int64_t width) {
  return isChromaComponent(format, c) ? ceilShift(width, format.log2ChromaWidth) : width;
}

std::int64_t componentHeight(const PixelFormat& format, int c, std::int64_t height) {
  return isChromaComponent(format, c) ? ceilShift(height, format.log2ChromaHeight) : height;
}

void readComponentSamples(const PixelFormat& format, int c, const unsigned char* line,
                          std::int64_t x0, std::int64_t count, std::uint32_t* out) {
  readSamples(format, c, line, x0, count, out);
}

// The cast to 16 bits drops higher bits, so deeper components need the 32-bit overload.
void readComponentSamples(const PixelFormat& format, int c, const unsigned char* line,
                          std::int64_t x0, std::int64_t count, std::uint16_t* out) {
  readSamples(format, c, line, x0, count, out);
}

const unsigned char* componentLine(const PixelFormat& format, const FrameLayout& layout,
                                   const unsigned char* frame, int c, std::int64_t y) {
  const int plane = format.component[c].plane;
  // Components sharing a plane get the same pointer; readSamples adds each one's own first byte.
  return frame + layout.offset[plane] + y * layout.lineBytes[plane];
}

void readComponentLine(const PixelFormat& format, const FrameLayout& layout,
                       const unsigned char* frame, int c, std::int64_t y, std::int64_t x0,
                       std::int64_t count, std::uint32_t* out) {
  readSamples(format, c, componentLine(format, layout, frame, c, y), x0, count, out);
}

void readComponentLine(const PixelFormat& format, const FrameLayout& layout,
                       const unsigned char* frame, int c, std::int64_t y, std::int64_t x0,
                       std::int64_t count, std::uint16_t* out) {
  readSamples(format, c, componentLine(format, layout, frame, c, y), x0, count, out);
}

std::uint32_t readSample(const PixelFormat& format, const FrameLayout& layout,
                         const unsigned char* frame, int c, std::int64_t x, std::int64_t y) {
  std::uint32_t value = 0;
  readComponentLine(format, layout, frame, c, y, x, 1, &value);
  return value;
}

std::uint32_t readPictureSample(const PixelFormat& format, const FrameLayout& layout,
                                const unsigned char* frame, int c, std::int64_t x, std::int64_t y) {
  if (isChromaComponent(format, c)) {
    // Rounds down, so neighbouring pixels share a chroma sample: with a shift of 1, columns 4 and
    // 5 both read sample 2.
    x >>= format.log2ChromaWidth;
    y >>= format.log2ChromaHeight;
  }
  return readSample(format, layout, frame, c, x, y);
}

}  // namespace frames
