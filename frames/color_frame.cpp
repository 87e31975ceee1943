#include "color_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rows/gray_row.h"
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
  kPlanar16
};

// The layouts whose rows read V before U, through swapChroma's coefficients.
bool readsVFirst(FastLayout fast) {
  return fast == FastLayout::kSemiPlanar8Swapped || fast == FastLayout::kLumaFirst422Swapped ||
         fast == FastLayout::kChromaFirst422Swapped;
}

bool isYuv(const PixelFormat& format) { return (format.flags & kRgb) == 0; }

bool isChroma(const PixelFormat& format, int component) {
  return isYuv(format) && (component == 1 || component == 2);
}

// Which fast row, if any, reads this format's lines: found from the
// descriptor, so any format of the same layout takes it.
FastLayout fastLayoutOf(const PixelFormat& format) {
  if (!isYuv(format) || format.components != 3 || format.log2ChromaWidth != 1) {
    return FastLayout::kNone;
  }
  const ComponentDescriptor& y = format.component[0];
  const ComponentDescriptor& u = format.component[1];
  const ComponentDescriptor& v = format.component[2];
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
  if (y.depth > 8 && y.depth <= 14 && (format.flags & kBigEndian) == 0 && planes && alone &&
      y.step == 2 && u.step == 2 && v.step == 2) {
    return FastLayout::kPlanar16;
  }
  return FastLayout::kNone;
}

std::int64_t ceilShift(std::int64_t x, int shift) {
  return (x + (std::int64_t{1} << shift) - 1) >> shift;
}

// What the plane functions read: the frame, its format and layout.
struct FrameView {
  const PixelFormat& format;
  const FrameLayout& layout;
  const unsigned char* frame;

  std::int64_t width() const { return layout.width[0]; }
  std::int64_t height() const { return layout.height[0]; }

  // The samples of one component across a line: the picture's width, or the
  // chroma width for a chroma component.
  std::int64_t samples(int component) const {
    return isChroma(format, component) ? ceilShift(width(), format.log2ChromaWidth) : width();
  }

  // The first byte of component's line of plane samples that picture line `line` shows.
  const unsigned char* line(int component, std::int64_t line) const {
    const ComponentDescriptor& c = format.component[component];
    const std::int64_t planeLine =
        isChroma(format, component) ? line >> format.log2ChromaHeight : line;
    return frame + layout.offset[c.plane] + planeLine * layout.lineBytes[c.plane] + c.offset;
  }

  // The values of component on picture line `line`, read as the descriptor
  // says: store(x, value) for each of its samples(component) samples.
  template <typename Store>
  void unpack(int component, std::int64_t line, Store&& store) const {
    const ComponentDescriptor& c = format.component[component];
    const unsigned char* in = this->line(component, line);
    const std::int64_t count = samples(component);
    const unsigned mask = (1u << c.depth) - 1;
    if (c.depth + c.shift <= 8) {
      for (std::int64_t x = 0; x < count; ++x, in += c.step) store(x, (in[0] >> c.shift) & mask);
    } else if ((format.flags & kBigEndian) != 0) {
      for (std::int64_t x = 0; x < count; ++x, in += c.step) {
        store(x, ((unsigned{in[0]} << 8 | in[1]) >> c.shift) & mask);
      }
    } else {
      for (std::int64_t x = 0; x < count; ++x, in += c.step) {
        store(x, ((in[0] | unsigned{in[1]} << 8) >> c.shift) & mask);
      }
    }
  }

  void unpack(int component, std::int64_t line, std::uint16_t* out) const {
    unpack(component, line,
           [out](std::int64_t x, unsigned v) { out[x] = static_cast<std::uint16_t>(v); });
  }

  // The same values as little-endian 16-bit words, each repeated `repeat`
  // times, for the planar16 rows.
  void unpackWords(int component, std::int64_t line, int repeat, unsigned char* out) const {
    if (repeat == 1) {
      unpack(component, line, [out](std::int64_t x, unsigned v) {
        out[2 * x] = static_cast<unsigned char>(v);
        out[2 * x + 1] = static_cast<unsigned char>(v >> 8);
      });
      return;
    }
    unpack(component, line, [out, repeat](std::int64_t x, unsigned v) {
      for (int k = 0; k < repeat; ++k) {
        out[2 * (x * repeat + k)] = static_cast<unsigned char>(v);
        out[2 * (x * repeat + k) + 1] = static_cast<unsigned char>(v >> 8);
      }
    });
  }
};

// The layout is the one frameLayout gives for the format at its size, so
// every line the functions read lies inside the frame.
bool layoutFits(const PixelFormat& format, const FrameLayout& layout) {
  const LayoutResult expected = frameLayout(format, layout.width[0], layout.height[0]);
  if (!expected) return false;
  const FrameLayout& e = expected.layout;
  return e.planes == layout.planes && e.width == layout.width && e.height == layout.height &&
         e.lineBytes == layout.lineBytes && e.offset == layout.offset &&
         e.frameBytes == layout.frameBytes;
}

// Runs task(firstLine, endLine) over the picture's lines on the pool, spans
// of at least work.minSpan pixels.
template <typename Task>
void forEachLineSpan(const FrameWork& work, std::int64_t width, std::int64_t height, Task&& task) {
  const std::size_t minLines =
      std::max<std::size_t>(1, work.minSpan / static_cast<std::size_t>(width));
  common::forEachSpan(*work.pool, static_cast<std::size_t>(height), 1, minLines,
                      [&](std::size_t begin, std::size_t end) {
                        task(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
                      });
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
      case FastLayout::kNone:
        break;
    }
  }
}

// Any other YUV or gray layout: each line unpacked into little-endian words,
// then a planar16 row, with the chroma widened to one sample per two pixels
// where it is narrower. Rows that cannot take the depth leave it to the
// reference.
void unpackedLines(const FrameView& view, const YuvToRgb& m, const ColorRowKernel& fastRows,
                   std::int64_t begin, std::int64_t end, unsigned char* rgb) {
  const ColorRowKernel& rows = m.depth <= fastRows.maxDepth ? fastRows : referenceColorRows();
  const std::size_t width = static_cast<std::size_t>(view.width());
  const bool chroma = view.format.components >= 3;
  const int log2Width = chroma ? view.format.log2ChromaWidth : 0;
  const int repeat = log2Width >= 2 ? 1 << (log2Width - 1) : 1;
  std::vector<unsigned char> y(2 * width);
  std::vector<unsigned char> u(2 * width + 2 * static_cast<std::size_t>(repeat));
  if (!chroma) {
    // Gray has no chroma: a neutral sample, whose terms the bias cancels.
    const unsigned neutral = 128u << (m.depth - 8);
    for (std::size_t i = 0; i < width; ++i) {
      u[2 * i] = static_cast<unsigned char>(neutral);
      u[2 * i + 1] = static_cast<unsigned char>(neutral >> 8);
    }
  }
  std::vector<unsigned char> v(u);
  const Planar16RowFn row = log2Width == 0 ? rows.planar16Full : rows.planar16;
  for (std::int64_t line = begin; line < end; ++line) {
    view.unpackWords(0, line, 1, y.data());
    if (chroma) {
      view.unpackWords(1, line, repeat, u.data());
      view.unpackWords(2, line, repeat, v.data());
    }
    row(y.data(), u.data(), v.data(), rgb + 3 * line * view.width(), m,
        static_cast<std::ptrdiff_t>(width));
  }
}

// The table of round(v x 255 / (2^depth - 1)) for every depth-bit value.
std::vector<unsigned char> toEightBits(int depth) {
  const std::uint32_t max = (std::uint32_t{1} << depth) - 1;
  std::vector<unsigned char> table(max + 1);
  for (std::uint32_t v = 0; v <= max; ++v) {
    table[v] = static_cast<unsigned char>((2 * 255 * v + max) / (2 * max));
  }
  return table;
}

void rgbLines(const FrameView& view, std::int64_t begin, std::int64_t end, unsigned char* rgb) {
  const std::size_t width = static_cast<std::size_t>(view.width());
  const int depth = view.format.component[0].depth;
  const std::vector<unsigned char> eight =
      depth > 8 ? toEightBits(depth) : std::vector<unsigned char>();
  std::vector<std::uint16_t> samples(width);
  for (std::int64_t line = begin; line < end; ++line) {
    unsigned char* out = rgb + 3 * line * view.width();
    for (int channel = 0; channel < 3; ++channel) {
      view.unpack(channel, line, samples.data());
      for (std::size_t x = 0; x < width; ++x) {
        out[3 * x + channel] =
            depth > 8 ? eight[samples[x]] : static_cast<unsigned char>(samples[x]);
      }
    }
  }
}

bool isRgb24(const PixelFormat& format) {
  return (format.flags & kRgb) != 0 && format.components == 3 && format.component[0].depth == 8 &&
         format.component[0].step == 3 && format.component[0].offset == 0 &&
         format.component[1].offset == 1 && format.component[2].offset == 2;
}

bool isGray8(const PixelFormat& format) {
  return format.components == 1 && format.component[0].depth == 8 &&
         format.component[0].step == 1 && format.component[0].shift == 0;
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

  if (isRgb24(format)) {
    forEachLineSpan(work, width, height, [&](std::int64_t begin, std::int64_t end) {
      std::memcpy(rgb + 3 * begin * width, frame + 3 * begin * width,
                  static_cast<std::size_t>(3 * (end - begin) * width));
    });
    return true;
  }
  if ((format.flags & kRgb) != 0) {
    forEachLineSpan(work, width, height,
                    [&](std::int64_t begin, std::int64_t end) { rgbLines(view, begin, end, rgb); });
    return true;
  }
  if (isGray8(format)) {
    const GrayRowFn row = selectGrayRow(detectCpuFeatures(), bytes);
    forEachLineSpan(work, width, height, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t line = begin; line < end; ++line) {
        row(view.line(0, line), rgb + 3 * line * width, static_cast<std::ptrdiff_t>(width));
      }
    });
    return true;
  }

  const FastLayout fast = fastLayoutOf(format);
  YuvToRgb m = yuvToRgb(matrix, range, format.component[0].depth);
  if (readsVFirst(fast)) m = swapChroma(m);
  forEachLineSpan(work, width, height, [&](std::int64_t begin, std::int64_t end) {
    if (fast == FastLayout::kNone) {
      unpackedLines(view, m, rows, begin, end, rgb);
    } else {
      fastLines(view, fast, m, rows, begin, end, rgb);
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
  const int depth = format.component[component].depth;
  const int log2Width = isChroma(format, component) ? format.log2ChromaWidth : 0;
  const std::vector<unsigned char> eight =
      depth > 8 ? toEightBits(depth) : std::vector<unsigned char>();
  forEachLineSpan(work, width, view.height(), [&](std::int64_t begin, std::int64_t end) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(view.samples(component)));
    for (std::int64_t line = begin; line < end; ++line) {
      view.unpack(component, line, samples.data());
      unsigned char* out = gray + line * width;
      for (std::int64_t x = 0; x < width; ++x) {
        const std::uint16_t v = samples[static_cast<std::size_t>(x >> log2Width)];
        out[x] = depth > 8 ? eight[v] : static_cast<unsigned char>(v);
      }
    }
  });
  return true;
}

}  // namespace frames
