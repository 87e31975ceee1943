#include "color_frame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rows/gray_row.h"
#include "rows/rgb_row.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace frames {
namespace {

enum class FastLayout {
  kNone,
  kPlanar8,
  kSemiPlanar8,
  kSemiPlanar8Swapped,
  kLumaFirst422,
  kLumaFirst422Swapped,
  kChromaFirst422,
  kChromaFirst422Swapped,
  kPlanar16,
  kSemiPlanar16
};

// The layouts whose rows read V before U, through swapChroma's coefficients.
bool readsVFirst(FastLayout fast) {
  return fast == FastLayout::kSemiPlanar8Swapped || fast == FastLayout::kLumaFirst422Swapped ||
         fast == FastLayout::kChromaFirst422Swapped;
}

// Y, U and V as numbers through a matrix: not RGB, XYZ nor floats.
bool isYuv(const PixelFormat& format) {
  return (format.flags & (kRgb | kXyz | kFloat)) == 0 && format.components >= 3;
}

// Which fast row, if any, reads this format's lines: found from the
// descriptor, so any format of the same layout takes it.
FastLayout fastLayoutOf(const PixelFormat& format) {
  if (!isYuv(format) || (format.flags & kV210) != 0 || format.log2ChromaWidth != 1) {
    return FastLayout::kNone;
  }
  const ComponentDescriptor& y = format.component[0];
  const ComponentDescriptor& u = format.component[1];
  const ComponentDescriptor& v = format.component[2];
  const bool littleEndian = (format.flags & kBigEndian) == 0;
  // 16-bit words with the value in their top bits (p010le, p216le).
  if (littleEndian && y.depth > 8 && y.shift + y.depth == 16 && y.plane == 0 && u.plane == 1 &&
      v.plane == 1 && y.step == 2 && u.step == 4 && v.step == 4 && y.offset == 0 && u.offset == 0 &&
      v.offset == 2 && u.shift == y.shift && v.shift == y.shift && u.depth == y.depth &&
      v.depth == y.depth) {
    return FastLayout::kSemiPlanar16;
  }
  for (const ComponentDescriptor* c : {&y, &u, &v}) {
    if (c->shift != 0 || c->depth != y.depth) return FastLayout::kNone;
  }
  const bool planes = y.plane == 0 && u.plane == 1 && v.plane == 2;
  const bool alone = y.offset == 0 && u.offset == 0 && v.offset == 0;
  if (y.depth == 8 && planes && alone && y.step == 1 && u.step == 1 && v.step == 1) {
    return FastLayout::kPlanar8;
  }
  if (y.depth == 8 && y.plane == 0 && u.plane == 1 && v.plane == 1 && y.step == 1 && u.step == 2 &&
      v.step == 2 && y.offset == 0) {
    if (u.offset == 0 && v.offset == 1) return FastLayout::kSemiPlanar8;
    if (u.offset == 1 && v.offset == 0) return FastLayout::kSemiPlanar8Swapped;
  }
  // 4-byte pixel pairs in one plane: Y at 0 and 2 with chroma at 1 and 3, or
  // the other way round.
  if (y.depth == 8 && y.plane == 0 && u.plane == 0 && v.plane == 0 && y.step == 2 && u.step == 4 &&
      v.step == 4 && (y.offset == 0 || y.offset == 1) &&
      std::min(u.offset, v.offset) == 1 - y.offset &&
      std::max(u.offset, v.offset) == 3 - y.offset) {
    const bool vFirst = v.offset < u.offset;
    if (y.offset == 0) return vFirst ? FastLayout::kLumaFirst422Swapped : FastLayout::kLumaFirst422;
    return vFirst ? FastLayout::kChromaFirst422Swapped : FastLayout::kChromaFirst422;
  }
  if (y.depth > 8 && y.depth <= 16 && littleEndian && planes && alone && y.step == 2 &&
      u.step == 2 && v.step == 2) {
    return FastLayout::kPlanar16;
  }
  return FastLayout::kNone;
}

// What the plane functions read: the frame, its format and layout.
struct FrameView {
  // Held by reference: the format, the layout and the frame's bytes must outlive the view and
  // every job that uses it.
  const PixelFormat& format;
  const FrameLayout& layout;
  const unsigned char* frame;

  std::int64_t width() const { return layout.width[0]; }
  std::int64_t height() const { return layout.height[0]; }

  // The first byte of component's line of plane samples that picture line `line` shows.
  const unsigned char* line(int component, std::int64_t line) const {
    const std::int64_t planeLine =
        isChromaComponent(format, component) ? line >> format.log2ChromaHeight : line;
    return componentLine(format, layout, frame, component, planeLine) +
           format.component[component].offset;
  }

  // The values of component on picture line `line`, through the sample reader.
  template <typename T>
  void read(int component, std::int64_t line, T* out) const {
    const std::int64_t planeLine =
        isChromaComponent(format, component) ? line >> format.log2ChromaHeight : line;
    readComponentLine(format, layout, frame, component, planeLine, 0,
                      componentWidth(format, component, width()), out);
  }
};

// The layout is the one frameLayout gives for the format at its size, or
// that with padded lines, so every line the functions read lies inside the
// frame.
bool layoutFits(const PixelFormat& format, const FrameLayout& layout) {
  const LayoutResult expected = frameLayout(format, layout.width[0], layout.height[0]);
  if (!expected) return false;
  const FrameLayout& e = expected.layout;
  if (e.planes != layout.planes || e.width != layout.width || e.height != layout.height) {
    return false;
  }
  // Lines may be padded (a stride beyond the line's bytes), each plane
  // wholly inside the frame.
  for (int p = 0; p < e.planes; ++p) {
    std::int64_t end = 0;
    if (layout.lineBytes[p] < e.lineBytes[p] || layout.offset[p] < 0 ||
        __builtin_mul_overflow(layout.lineBytes[p], layout.height[p], &end) ||
        __builtin_add_overflow(end, layout.offset[p], &end) || end > layout.frameBytes) {
      return false;
    }
  }
  return true;
}

void fastLines(const FrameView& view, FastLayout fast, const YuvToRgb& m,
               const ColorRowKernel& rows, std::int64_t begin, std::int64_t end,
               unsigned char* rgb) {
  const std::ptrdiff_t width = static_cast<std::ptrdiff_t>(view.width());
  const int log2Height = view.format.log2ChromaHeight;
  for (std::int64_t line = begin; line < end; ++line) {
    unsigned char* out = rgb + 3 * line * view.width();
    const unsigned char* y = view.line(0, line);
    switch (fast) {
      case FastLayout::kPlanar8:
        // Two lines of one chroma line at once, where the span holds both.
        if (log2Height > 0 && line + 1 < end &&
            (line >> log2Height) == ((line + 1) >> log2Height)) {
          rows.planar8Pair(y, view.line(0, line + 1), view.line(1, line), view.line(2, line), out,
                           out + 3 * view.width(), m, width);
          ++line;
        } else {
          rows.planar8(y, view.line(1, line), view.line(2, line), out, m, width);
        }
        break;
      case FastLayout::kSemiPlanar8:
      case FastLayout::kSemiPlanar8Swapped:
        // The pair starts at the lower of the two offsets.
        rows.semiPlanar8(y, std::min(view.line(1, line), view.line(2, line)), out, m, width);
        break;
      case FastLayout::kLumaFirst422:
      case FastLayout::kLumaFirst422Swapped:
        rows.lumaFirst422(y, out, m, width);
        break;
      case FastLayout::kChromaFirst422:
      case FastLayout::kChromaFirst422Swapped:
        // The pixel pairs start at the first chroma byte, before Y.
        rows.chromaFirst422(std::min(view.line(1, line), view.line(2, line)), out, m, width);
        break;
      case FastLayout::kPlanar16:
        rows.planar16(y, view.line(1, line), view.line(2, line), out, m, width);
        break;
      case FastLayout::kSemiPlanar16:
        rows.semiPlanar16(y, view.line(1, line), out, m, width);
        break;
      case FastLayout::kNone:
        break;
    }
  }
}

// 16-bit values as the little-endian words the planar16 rows read.
const unsigned char* asWords(std::vector<std::uint16_t>& values) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::uint16_t& v : values) v = static_cast<std::uint16_t>(v >> 8 | v << 8);
#endif
  return reinterpret_cast<const unsigned char*>(values.data());
}

float floatOf(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A float gray sample as FFmpeg's scaler takes it: 0 to 1 as 16 bits,
// rounded, clamped (NaN as 0).
std::uint16_t floatToSixteen(std::uint32_t bits) {
  const float value = floatOf(bits);
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 65535;
  return static_cast<std::uint16_t>(std::lrint(value * 65535.0f));
}

// Any other YUV or gray layout: each line read by the sample reader into
// words, then a planar16 row, with the chroma widened to one sample per two
// pixels where it is narrower. Rows that cannot take the depth leave it to
// the reference. Gray (and gray with alpha) takes a neutral chroma, whose
// terms the bias cancels.
void unpackedLines(const FrameView& view, const YuvToRgb& m, const ColorRowKernel& fastRows,
                   std::int64_t begin, std::int64_t end, unsigned char* rgb) {
  const ColorRowKernel& rows = m.depth <= fastRows.maxDepth ? fastRows : referenceColorRows();
  const std::size_t width = static_cast<std::size_t>(view.width());
  const bool chroma = view.format.components >= 3;
  const int log2Width = chroma ? view.format.log2ChromaWidth : 0;
  const int repeat = log2Width >= 2 ? 1 << (log2Width - 1) : 1;
  const std::size_t chromaWidth =
      static_cast<std::size_t>(componentWidth(view.format, 1, view.width()));
  std::vector<std::uint16_t> y(width);
  std::vector<std::uint16_t> samples(chromaWidth);
  std::vector<std::uint16_t> u(width + static_cast<std::size_t>(repeat),
                               static_cast<std::uint16_t>(128u << (m.depth - 8)));
  std::vector<std::uint16_t> v(u);
  const Planar16RowFn row = log2Width == 0 ? rows.planar16Full : rows.planar16;
  const bool floats = (view.format.flags & kFloat) != 0;
  std::vector<std::uint32_t> bits(floats ? width : 0);
  for (std::int64_t line = begin; line < end; ++line) {
    if (floats) {
      view.read(0, line, bits.data());
      for (std::size_t x = 0; x < width; ++x) y[x] = floatToSixteen(bits[x]);
    } else {
      view.read(0, line, y.data());
    }
    if (chroma) {
      for (int c = 1; c <= 2; ++c) {
        std::vector<std::uint16_t>& out = c == 1 ? u : v;
        if (repeat == 1) {
          view.read(c, line, out.data());
          continue;
        }
        view.read(c, line, samples.data());
        for (std::size_t x = 0; x < chromaWidth; ++x) {
          for (int k = 0; k < repeat; ++k) out[x * repeat + k] = samples[x];
        }
      }
    }
    const unsigned char* yWords = asWords(y);
    const unsigned char* uWords = chroma ? asWords(u) : reinterpret_cast<unsigned char*>(u.data());
    const unsigned char* vWords = chroma ? asWords(v) : reinterpret_cast<unsigned char*>(v.data());
    row(yWords, uWords, vWords, rgb + 3 * line * view.width(), m,
        static_cast<std::ptrdiff_t>(width));
  }
}

// The 8-bit value of each depth-bit integer sample: round(v x 255 /
// (2^depth - 1)) for any depth but 8, the identity at 8.
std::vector<unsigned char> toEightBits(int depth) {
  const std::uint32_t max = (std::uint32_t{1} << depth) - 1;
  std::vector<unsigned char> table(max + 1);
  for (std::uint32_t v = 0; v <= max; ++v) {
    // Adding max, half of the divisor, rounds to nearest: at depth 10, v = 512 gives (261120 +
    // 1023) / 2046 = 128, for an exact 127.6. The largest v gives 255.
    table[v] = static_cast<unsigned char>((2 * 255 * v + max) / (2 * max));
  }
  return table;
}

// A float sample's 8 bits: 0 to 1 as 0 to 255, rounded to nearest, outside
// clamped (NaN as 0).
unsigned char floatToEight(std::uint32_t bits) {
  const float value = floatOf(bits);
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<unsigned char>(std::lrint(value * 255.0f));
}

// How a component's samples become bytes: a table for integers, the float
// rule for floats.
class EightBits {
 public:
  explicit EightBits(const PixelFormat& format, int component)
      : float_((format.flags & kFloat) != 0) {
    const int depth = format.component[component].depth;
    if (!float_ && depth != 8) table_ = toEightBits(depth);
  }
  unsigned char operator()(std::uint32_t v) const {
    if (float_) return floatToEight(v);
    return table_.empty() ? static_cast<unsigned char>(v) : table_[v];
  }

 private:
  bool float_;
  std::vector<unsigned char> table_;
};

// Which fast row, if any, reads an RGB format's lines.
enum class RgbFast { kNone, kCopy, kPacked24, kPacked32, kPlanar8 };

RgbFast rgbFastOf(const PixelFormat& format) {
  const ComponentDescriptor* c = format.component.data();
  for (int k = 0; k < 3; ++k) {
    if (c[k].depth != 8 || c[k].shift != 0 || c[k].step != c[0].step) return RgbFast::kNone;
  }
  if ((format.flags & kPlanar) != 0) return c[0].step == 1 ? RgbFast::kPlanar8 : RgbFast::kNone;
  if (c[0].step == 3) {
    const bool inOrder = c[0].offset == 0 && c[1].offset == 1 && c[2].offset == 2;
    return inOrder ? RgbFast::kCopy : RgbFast::kPacked24;
  }
  return c[0].step == 4 ? RgbFast::kPacked32 : RgbFast::kNone;
}

void rgbLines(const FrameView& view, std::int64_t begin, std::int64_t end, unsigned char* rgb) {
  const std::size_t width = static_cast<std::size_t>(view.width());
  const EightBits eight[3] = {EightBits(view.format, 0), EightBits(view.format, 1),
                              EightBits(view.format, 2)};
  std::vector<std::uint32_t> samples(width);
  for (std::int64_t line = begin; line < end; ++line) {
    unsigned char* out = rgb + 3 * line * view.width();
    for (int channel = 0; channel < 3; ++channel) {
      view.read(channel, line, samples.data());
      for (std::size_t x = 0; x < width; ++x) out[3 * x + channel] = eight[channel](samples[x]);
    }
  }
}

void rgbFastLines(const FrameView& view, RgbFast fast, const RgbRowKernel& rows, std::int64_t begin,
                  std::int64_t end, unsigned char* rgb) {
  const std::int64_t width = view.width();
  const ComponentDescriptor* c = view.format.component.data();
  const RgbOrder order{c[0].offset, c[1].offset, c[2].offset};
  for (std::int64_t line = begin; line < end; ++line) {
    unsigned char* out = rgb + 3 * line * width;
    const unsigned char* in = componentLine(view.format, view.layout, view.frame, 0, line);
    switch (fast) {
      case RgbFast::kCopy:
        std::memcpy(out, in, static_cast<std::size_t>(3 * width));
        break;
      case RgbFast::kPacked24:
        rows.rgb24(in, out, order, static_cast<std::ptrdiff_t>(width));
        break;
      case RgbFast::kPacked32:
        rows.rgb32(in, out, order, static_cast<std::ptrdiff_t>(width));
        break;
      case RgbFast::kPlanar8:
        rows.planar(view.line(0, line), view.line(1, line), view.line(2, line), out,
                    static_cast<std::ptrdiff_t>(width));
        break;
      case RgbFast::kNone:
        break;
    }
  }
}

// CIE XYZ (DCI: 12 bits, gamma 2.6) to sRGB's primaries and gamma 2.2, in
// 12-bit steps as FFmpeg's scaler converts it: linear XYZ by a table, the
// matrix in 1/4096ths, clamped, then the RGB gamma by a table, whose 12 bits
// are cut to 8 (FFmpeg's 16-bit intermediate keeps the top byte).
class XyzToRgb {
 public:
  XyzToRgb() : linear_(4096), gamma_(4096) {
    for (int i = 0; i < 4096; ++i) {
      linear_[i] = static_cast<std::int32_t>(std::lrint(std::pow(i / 4095.0, 2.6) * 4095.0));
      const double encoded = std::pow(i / 4095.0, 1.0 / 2.2) * 4095.0;
      gamma_[i] = static_cast<unsigned char>(std::lrint(encoded) >> 4);
    }
  }
  // sRGB's XYZ to linear RGB matrix (IEC 61966-2-1) in 1/4096ths, each
  // rounded as FFmpeg's scaler has it, so that the two agree within 1.
  static constexpr std::int32_t kMatrix[3][3] = {
      {13270, -6295, -2041}, {-3969, 7682, 170}, {228, -835, 4329}};

  void pixel(std::uint32_t x, std::uint32_t y, std::uint32_t z, unsigned char* rgb) const {
    const std::int32_t in[3] = {linear_[x], linear_[y], linear_[z]};
    for (int k = 0; k < 3; ++k) {
      const std::int32_t sum =
          (kMatrix[k][0] * in[0] + kMatrix[k][1] * in[1] + kMatrix[k][2] * in[2]) >> 12;
      rgb[k] = gamma_[static_cast<std::size_t>(std::clamp(sum, 0, 4095))];
    }
  }

 private:
  std::vector<std::int32_t> linear_;
  std::vector<unsigned char> gamma_;
};

void xyzLines(const FrameView& view, std::int64_t begin, std::int64_t end, unsigned char* rgb) {
  static const XyzToRgb convert;
  const std::size_t width = static_cast<std::size_t>(view.width());
  std::vector<std::uint16_t> xyz[3] = {std::vector<std::uint16_t>(width),
                                       std::vector<std::uint16_t>(width),
                                       std::vector<std::uint16_t>(width)};
  for (std::int64_t line = begin; line < end; ++line) {
    for (int c = 0; c < 3; ++c) view.read(c, line, xyz[c].data());
    unsigned char* out = rgb + 3 * line * view.width();
    for (std::size_t x = 0; x < width; ++x)
      convert.pixel(xyz[0][x], xyz[1][x], xyz[2][x], out + 3 * x);
  }
}

bool isGray(const PixelFormat& format) {
  return (format.flags & (kRgb | kXyz)) == 0 && format.components < 3;
}

}  // namespace

bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb) {
  return frameToRgb(format, layout, frame, matrix, range, rgb, defaultFrameWork(),
                    selectColorRows(detectCpuFeatures()));
}

bool frameToRgb(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                const ColorMatrix& matrix, ColorRange range, unsigned char* rgb,
                const FrameWork& work, const ColorRowKernel& rows) {
  if (frame == nullptr || rgb == nullptr || !layoutFits(format, layout)) return false;
  const FrameView view{format, layout, frame};
  const std::int64_t width = view.width();
  const std::int64_t height = view.height();
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(3 * width, height, &bytes)) return false;
  if (width > PTRDIFF_MAX / 3) return false;
  const auto overLines = [&](auto&& lines) {
    forEachLineSpan(work, width, height,
                    [&](std::int64_t begin, std::int64_t end) { lines(begin, end); });
  };

  if ((format.flags & kRgb) != 0) {
    const RgbFast fast = rgbFastOf(format);
    // The reference colour rows go with the reference RGB rows, so that the
    // fallback is what a reference-only build runs.
    const RgbRowKernel& rgbRows =
        &rows == &referenceColorRows() ? referenceRgbRows() : selectRgbRows(detectCpuFeatures());
    overLines([&](std::int64_t begin, std::int64_t end) {
      if (fast == RgbFast::kNone) {
        rgbLines(view, begin, end, rgb);
      } else {
        rgbFastLines(view, fast, rgbRows, begin, end, rgb);
      }
    });
    return true;
  }
  if ((format.flags & kXyz) != 0) {
    overLines([&](std::int64_t begin, std::int64_t end) { xyzLines(view, begin, end, rgb); });
    return true;
  }
  if (isGray(format) && format.component[0].step == 1 && format.component[0].depth == 8) {
    const GrayRowFn row = selectGrayRow(detectCpuFeatures(), bytes);
    overLines([&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t line = begin; line < end; ++line) {
        row(view.line(0, line), rgb + 3 * line * width, static_cast<std::ptrdiff_t>(width));
      }
    });
    return true;
  }

  const FastLayout fast = fastLayoutOf(format);
  const ColorRange effective = (format.flags & kFullRange) != 0 ? ColorRange::kFull : range;
  // Float gray goes through 16 bits, as FFmpeg takes it.
  const int depth = (format.flags & kFloat) != 0 ? 16 : format.component[0].depth;
  YuvToRgb m = yuvToRgb(matrix, effective, depth);
  if (readsVFirst(fast)) m = swapChroma(m);
  overLines([&](std::int64_t begin, std::int64_t end) {
    if (fast == FastLayout::kNone) {
      unpackedLines(view, m, rows, begin, end, rgb);
    } else {
      // Planar16 words deeper than the set takes go to the reference, read in place.
      const bool tooDeep = fast == FastLayout::kPlanar16 && m.depth > rows.maxDepth;
      fastLines(view, fast, m, tooDeep ? referenceColorRows() : rows, begin, end, rgb);
    }
  });
  return true;
}

bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray) {
  return planeToGray(format, layout, frame, component, gray, defaultFrameWork());
}

bool planeToGray(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                 int component, unsigned char* gray, const FrameWork& work) {
  if (frame == nullptr || gray == nullptr || component < 0 || component >= format.components ||
      !layoutFits(format, layout)) {
    return false;
  }
  const FrameView view{format, layout, frame};
  const std::int64_t width = view.width();
  const int log2Width = isChromaComponent(format, component) ? format.log2ChromaWidth : 0;
  const EightBits eight(format, component);
  forEachLineSpan(work, width, view.height(), [&](std::int64_t begin, std::int64_t end) {
    std::vector<std::uint32_t> samples(
        static_cast<std::size_t>(componentWidth(format, component, width)));
    for (std::int64_t line = begin; line < end; ++line) {
      view.read(component, line, samples.data());
      unsigned char* out = gray + line * width;
      for (std::int64_t x = 0; x < width; ++x) {
        out[x] = eight(samples[static_cast<std::size_t>(x >> log2Width)]);
      }
    }
  });
  return true;
}

}  // namespace frames
