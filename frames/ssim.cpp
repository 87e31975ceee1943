#include "ssim.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "append_format.h"
#include "psnr.h"
#include "rows/gray_row.h"
#include "rows/ssim_row.h"
#include "worker_pool.h"

namespace frames {
namespace {

// The deeper depths the filter takes; 8 is the other.
constexpr int kDeepDepths[] = {9, 10, 12, 14, 16};

// Samples of both frames a chunk takes at least: enough that the block row
// each chunk measures twice (the one above its first window row) is a small
// share of its work.
constexpr std::int64_t kMinChunkSamples = std::int64_t{64} << 10;

int measuredDepth(const ComponentDescriptor& component) {
  return component.depth + component.shift;
}

int wordBytes(const ComponentDescriptor& component) { return measuredDepth(component) > 8 ? 2 : 1; }

inline unsigned readWord(const unsigned char* p, int bytes, bool bigEndian) {
  if (bytes == 1) return p[0];
  return bigEndian ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

bool subsamplingTaken(const PixelFormat& format, int depth) {
  const int w = format.log2ChromaWidth;
  const int h = format.log2ChromaHeight;
  if (format.components == 1) return true;
  if ((w == 0 && h == 0) || (w == 1 && h == 0) || (w == 1 && h == 1)) return true;
  // 4:4:0, 4:1:1 and 4:1:0 only at 8 bits.
  return depth == 8 && ((w == 0 && h == 1) || (w == 2 && h == 0) || (w == 2 && h == 2));
}

// One pool chunk: window rows [firstRow, endRow) of component c (row y
// joins block rows y - 1 and y).
struct WindowChunk {
  int component;
  std::int64_t firstRow;
  std::int64_t endRow;
};

std::vector<WindowChunk> windowChunks(const SsimScale& scale, int threads) {
  std::int64_t samples = 0;
  for (int c = 0; c < scale.components; ++c) samples += scale.width[c] * scale.height[c];
  const std::int64_t wanted = std::max(1, threads) * std::int64_t{4};
  const std::int64_t chunkSamples = std::max(kMinChunkSamples, samples / wanted);
  std::vector<WindowChunk> chunks;
  for (int c = 0; c < scale.components; ++c) {
    const std::int64_t blocksAcross = scale.width[c] >> 2;
    const std::int64_t blockRows = scale.height[c] >> 2;
    if (blocksAcross < 2 || blockRows < 2) continue;
    const std::int64_t rowSamples = 4 * scale.width[c];
    const std::int64_t rowsPerChunk = std::max<std::int64_t>(1, chunkSamples / rowSamples);
    for (std::int64_t row = 1; row < blockRows; row += rowsPerChunk) {
      chunks.push_back({c, row, std::min(blockRows, row + rowsPerChunk)});
    }
  }
  return chunks;
}

// How component c's block rows are read: straight from the frame where its
// samples are the words the rows take, else unpacked 4 lines at a time.
struct ComponentReader {
  const PixelFormat* format;
  const FrameLayout* layout;
  int component;
  std::int64_t samplesAcross;  // 4 x the blocks across
  bool direct;
  unsigned mask;  // of the row's words: the component's bits
};

ComponentReader readerOf(const PixelFormat& format, const FrameLayout& layout,
                         const SsimScale& scale, int c) {
  const ComponentDescriptor& d = format.component[c];
  const int bytes = wordBytes(d);
  const bool bigEndian = (format.flags & kBigEndian) != 0;
  ComponentReader reader{&format, &layout, c, 4 * (scale.width[c] >> 2), false, 0xffffu};
  reader.direct = d.step == bytes && d.offset == 0 && d.shift == 0 && (bytes == 1 || !bigEndian);
  if (reader.direct && bytes == 2) reader.mask = (1u << d.depth) - 1;
  return reader;
}

// The 4 lines of block row z of one frame, as the rows take them: where they
// are in the frame, or unpacked into `scratch` (4 lines of the row's words).
const unsigned char* blockRowLines(const ComponentReader& reader, const unsigned char* frame,
                                   std::int64_t z, unsigned char* scratch, std::ptrdiff_t* stride) {
  const ComponentDescriptor& d = reader.format->component[reader.component];
  const std::int64_t lineBytes = reader.layout->lineBytes[d.plane];
  const unsigned char* first = frame + reader.layout->offset[d.plane] + 4 * z * lineBytes;
  if (reader.direct) {
    *stride = static_cast<std::ptrdiff_t>(lineBytes);
    return first;
  }
  const int bytes = wordBytes(d);
  const bool bigEndian = (reader.format->flags & kBigEndian) != 0;
  const unsigned bits = ((1u << d.depth) - 1) << d.shift;
  const std::int64_t n = reader.samplesAcross;
  for (int line = 0; line < 4; ++line) {
    const unsigned char* in = first + line * lineBytes + d.offset;
    unsigned char* out = scratch + line * n * bytes;
    for (std::int64_t x = 0; x < n; ++x) {
      const unsigned v = readWord(in + x * d.step, bytes, bigEndian) & bits;
      if (bytes == 1) {
        out[x] = static_cast<unsigned char>(v);
      } else {
        out[2 * x] = static_cast<unsigned char>(v);
        out[2 * x + 1] = static_cast<unsigned char>(v >> 8);
      }
    }
  }
  *stride = static_cast<std::ptrdiff_t>(n * bytes);
  return scratch;
}

// The window rows of one chunk, each row's sum into rowSums[y].
template <typename T>
void chunkRows(const ComponentReader& reader, const SsimScale& scale, const SsimRows& rows,
               const unsigned char* a, const unsigned char* b, const WindowChunk& chunk,
               double* rowSums) {
  const std::int64_t blocks = reader.samplesAcross / 4;
  const int bytes = sizeof(T) == 4 ? 1 : 2;
  std::vector<T> sums(static_cast<std::size_t>(8 * blocks));
  SsimBlockSums<T> above{sums.data(), sums.data() + blocks, sums.data() + 2 * blocks,
                         sums.data() + 3 * blocks};
  SsimBlockSums<T> below{sums.data() + 4 * blocks, sums.data() + 5 * blocks,
                         sums.data() + 6 * blocks, sums.data() + 7 * blocks};
  std::vector<unsigned char> scratch(
      reader.direct ? 0 : static_cast<std::size_t>(2 * 4 * reader.samplesAcross * bytes));
  unsigned char* scratchA = scratch.data();
  unsigned char* scratchB =
      reader.direct ? nullptr : scratch.data() + 4 * reader.samplesAcross * bytes;
  const auto blockRow = [&](std::int64_t z, const SsimBlockSums<T>& out) {
    std::ptrdiff_t stride = 0;
    const unsigned char* pa = blockRowLines(reader, a, z, scratchA, &stride);
    const unsigned char* pb = blockRowLines(reader, b, z, scratchB, &stride);
    if constexpr (sizeof(T) == 4) {
      rows.blocks8(pa, pb, stride, blocks, out);
    } else {
      rows.blocks16(pa, pb, stride, blocks, reader.mask, out);
    }
  };
  blockRow(chunk.firstRow - 1, above);
  for (std::int64_t y = chunk.firstRow; y < chunk.endRow; ++y) {
    blockRow(y, below);
    if constexpr (sizeof(T) == 4) {
      rowSums[y] = rows.windows8(above, below, blocks - 1);
    } else {
      rowSums[y] = rows.windows16(above, below, blocks - 1, scale.max);
    }
    std::swap(above, below);
  }
}

// "%f", with NaN spelt as FFmpeg prints its 0 / 0 on x86-64.
void appendFixed(std::string* out, double value) {
  if (std::isnan(value)) {
    *out += "-nan";
  } else {
    common::appendFormat(out, "%f", value);
  }
}

}  // namespace

SsimScale ssimScale(const PixelFormat& format, std::int64_t width, std::int64_t height) {
  SsimScale scale;
  if (width <= 0 || height <= 0) return scale;
  scale.status = SsimStatus::kUnsupportedFormat;
  if (format.components != 1 && format.components != 3) {
    scale.problem = "FFmpeg's ssim filter measures gray and three-component formats";
    return scale;
  }
  const int depth = measuredDepth(format.component[0]);
  for (int c = 1; c < format.components; ++c) {
    if (measuredDepth(format.component[c]) != depth) {
      scale.problem = "its components differ in depth";
      return scale;
    }
  }
  if (depth != 8 &&
      std::find(std::begin(kDeepDepths), std::end(kDeepDepths), depth) == std::end(kDeepDepths)) {
    scale.problem = "FFmpeg's ssim filter takes 8, 9, 10, 12, 14 and 16-bit samples";
    return scale;
  }
  if (!subsamplingTaken(format, depth)) {
    scale.problem =
        "FFmpeg resamples its chroma before its ssim filter (4:4:0, 4:1:1 and 4:1:0 "
        "are taken at 8 bits only)";
    return scale;
  }
  const bool rgb = (format.flags & kRgb) != 0;
  if ((format.flags & kBigEndian) != 0 && !rgb && depth > 8 && depth < 16) {
    scale.problem =
        "FFmpeg rescales big-endian YUV and gray words below 16 bits to 16 bits "
        "before its ssim filter";
    return scale;
  }
  scale.status = SsimStatus::kOk;
  scale.problem = "";
  scale.components = format.components;
  scale.depth = depth;
  scale.max = (1 << depth) - 1;
  std::int64_t all = 0;
  for (int c = 0; c < format.components; ++c) {
    scale.letter[c] = (rgb ? "RGB" : "YUV")[c];
    scale.width[c] = componentWidth(format, c, width);
    scale.height[c] = componentHeight(format, c, height);
    all += scale.width[c] * scale.height[c];
  }
  for (int c = 0; c < format.components; ++c) {
    scale.weight[c] =
        static_cast<double>(scale.height[c]) * static_cast<double>(scale.width[c]) / all;
    // Planar RGB keeps G, B and R in planes 0, 1 and 2; the components here
    // are R, G, B.
    scale.planeOrder[c] = rgb ? (c + 1) % 3 : c;
  }
  return scale;
}

std::string ssimProblem(const PixelFormat& format, const SsimScale& scale) {
  switch (scale.status) {
    case SsimStatus::kOk:
      return "";
    case SsimStatus::kBadSize:
      return "the frame's width and height must be positive";
    case SsimStatus::kUnsupportedFormat:
      break;
  }
  return "SSIM is not supported for " + std::string(format.name) + ": " + scale.problem;
}

FrameSsim frameSsim(const PixelFormat& format, const SsimScale& scale, const FrameLayout& layout,
                    const unsigned char* a, const unsigned char* b, const FrameWork& work) {
  return frameSsimWithRows(selectSsimRows(detectCpuFeatures()), format, scale, layout, a, b, work);
}

FrameSsim frameSsimWithRows(const SsimRows& rows, const PixelFormat& format, const SsimScale& scale,
                            const FrameLayout& layout, const unsigned char* a,
                            const unsigned char* b, const FrameWork& work) {
  std::array<ComponentReader, kMaxComponents> readers{};
  std::array<std::vector<double>, kMaxComponents> rowSums;
  for (int c = 0; c < scale.components; ++c) {
    readers[c] = readerOf(format, layout, scale, c);
    rowSums[c].assign(static_cast<std::size_t>(std::max<std::int64_t>(0, scale.height[c] >> 2)),
                      0.0);
  }
  const std::vector<WindowChunk> chunks = windowChunks(scale, work.pool->threads());
  work.pool->forEachChunk(chunks.size(), [&](std::size_t i) {
    const WindowChunk& chunk = chunks[i];
    const int c = chunk.component;
    if (scale.depth == 8) {
      chunkRows<std::int32_t>(readers[c], scale, rows, a, b, chunk, rowSums[c].data());
    } else {
      chunkRows<std::int64_t>(readers[c], scale, rows, a, b, chunk, rowSums[c].data());
    }
  });

  FrameSsim frame;
  frame.components = scale.components;
  for (int c = 0; c < scale.components; ++c) {
    // The rows in order, as one of the filter's slices adds them.
    double sum = 0;
    for (std::size_t y = 1; y < rowSums[c].size(); ++y) sum += rowSums[c][y];
    const std::int64_t windows = ((scale.width[c] >> 2) - 1) * ((scale.height[c] >> 2) - 1);
    frame.ssim[c] = windows == 0 ? -std::numeric_limits<double>::quiet_NaN()
                                 : sum / static_cast<double>(windows);
  }
  for (int i = 0; i < scale.components; ++i) {
    const int c = scale.planeOrder[i];
    frame.all += scale.weight[c] * frame.ssim[c];
  }
  return frame;
}

double ssimDb(double ssim, double weight) {
  return std::fabs(weight - ssim) > 1e-9 ? 10.0 * std::log10(weight / (weight - ssim))
                                         : std::numeric_limits<double>::infinity();
}

void SsimTotals::add(const FrameSsim& frame) {
  for (int c = 0; c < frame.components; ++c) ssim_[c] += frame.ssim[c];
  all_ += frame.all;
  ++frames_;
}

std::string ssimStatsLine(std::uint64_t n, const SsimScale& scale, const FrameSsim& frame) {
  std::string line;
  common::appendFormat(&line, "n:%llu ", static_cast<unsigned long long>(n));
  for (int c = 0; c < scale.components; ++c) {
    line += scale.letter[c];
    line += ':';
    appendFixed(&line, frame.ssim[c]);
    line += ' ';
  }
  line += "All:";
  appendFixed(&line, frame.all);
  line += " (";
  appendFixed(&line, ssimDb(frame.all, 1.0));
  line += ")\n";
  return line;
}

std::string ssimSummaryLine(const SsimScale& scale, const SsimTotals& totals) {
  if (totals.frames() == 0) return "";
  const double frames = static_cast<double>(totals.frames());
  std::string line = "SSIM";
  const auto figure = [&](char letter, const char* name, double sum) {
    line += ' ';
    if (letter != 0) line += letter;
    line += name;
    line += ':';
    appendFixed(&line, sum / frames);
    line += " (";
    appendFixed(&line, ssimDb(sum, frames));
    line += ')';
  };
  for (int c = 0; c < scale.components; ++c) figure(scale.letter[c], "", totals.componentSum(c));
  figure(0, "All", totals.allSum());
  line += '\n';
  return line;
}

}  // namespace frames
