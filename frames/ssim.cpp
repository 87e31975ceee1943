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

// Bytes of a frame a chunk takes at least: enough that the block row each
// chunk measures twice (the one above its first window row) is a small share
// of its work.
constexpr std::int64_t kMinChunkBytes = std::int64_t{64} << 10;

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

// One pool chunk: lines [firstLine, endLine) of one plane of one pair of
// the job (frame `pair`), cut at multiples of 4 but for the plane's end. The
// chunk measures the window rows y whose lower block row starts in it (line
// 4y), reading the block row above them again where it lies in the chunk
// before; and, for the squared errors, exactly its own lines.
struct Band {
  std::size_t pair;
  int plane;
  std::int64_t firstLine;
  std::int64_t endLine;
};

// Whether component c has a window.
bool hasWindows(const SsimScale& scale, int c) {
  return (scale.width[c] >> 2) >= 2 && (scale.height[c] >> 2) >= 2;
}

// The bands of one pair: every plane with a window (every plane, for the
// squared errors) in runs of lines of about a frame / (4 x threads), at
// least kMinChunkBytes of a frame.
std::vector<Band> bandsOf(const PixelFormat& format, const FrameLayout& layout,
                          const SsimScale& scale, int threads, bool errors) {
  const std::int64_t wanted = std::max(1, threads) * std::int64_t{4};
  const std::int64_t chunkBytes = std::max(kMinChunkBytes, layout.frameBytes / wanted);
  std::vector<Band> bands;
  for (int p = 0; p < layout.planes; ++p) {
    bool windows = false;
    for (int c = 0; c < scale.components; ++c) {
      windows = windows || (format.component[c].plane == p && hasWindows(scale, c));
    }
    if (!windows && !errors) continue;
    const std::int64_t lineBytes = std::max<std::int64_t>(1, layout.lineBytes[p]);
    const std::int64_t lines = std::max<std::int64_t>(4, chunkBytes / lineBytes / 4 * 4);
    for (std::int64_t line = 0; line < layout.height[p]; line += lines) {
      bands.push_back({0, p, line, std::min(layout.height[p], line + lines)});
    }
  }
  return bands;
}

// Everything a band reads but its frames, the same for every pair of a job.
struct JobShape {
  const PixelFormat* format;
  const FrameLayout* layout;
  const SsimScale* scale;
  const SsimRows* rows;
  std::int64_t width;  // the frames' pixels, for the squared errors
  std::int64_t height;
  std::array<ComponentReader, kMaxComponents> readers;
};

// A thread's buffers for the block sums of two rows, kept from chunk to
// chunk.
template <typename T>
std::vector<T>& sumsStore() {
  thread_local std::vector<T> store;
  return store;
}

std::vector<unsigned char>& scratchStore() {
  thread_local std::vector<unsigned char> store;
  return store;
}

// One component's window rows in a band: the sums of the block row above
// and of the current one, and where its lines are unpacked.
template <typename T>
struct BandComponent {
  int c;
  std::int64_t firstRow;  // window rows [firstRow, endRow)
  std::int64_t endRow;
  SsimBlockSums<T> above;
  SsimBlockSums<T> below;
  unsigned char* scratchA;
  unsigned char* scratchB;
};

// Band `band` of frames a and b: each window row's sum into rowSums[c][y]
// and, with errors not null, its lines' squared errors into *errors. Each
// block row is measured and its lines' errors summed while they are in the
// L1 cache.
template <typename T>
void measureBand(const JobShape& shape, const Band& band, const unsigned char* a,
                 const unsigned char* b, double* const* rowSums, FrameErrors* errors) {
  const SsimScale& scale = *shape.scale;
  const int bytes = sizeof(T) == 4 ? 1 : 2;
  std::array<BandComponent<T>, kMaxComponents> parts{};
  int count = 0;
  std::size_t sumsNeeded = 0;
  std::size_t scratchNeeded = 0;
  for (int c = 0; c < scale.components; ++c) {
    if (shape.format->component[c].plane != band.plane || !hasWindows(scale, c)) continue;
    const std::int64_t firstRow = std::max<std::int64_t>(1, band.firstLine / 4);
    const std::int64_t endRow = std::min(scale.height[c] >> 2, (band.endLine + 3) / 4);
    if (firstRow >= endRow) continue;
    parts[count++] = {c, firstRow, endRow, {}, {}, nullptr, nullptr};
    sumsNeeded += static_cast<std::size_t>(8 * (scale.width[c] >> 2));
    if (!shape.readers[c].direct) {
      scratchNeeded += static_cast<std::size_t>(2 * 4 * shape.readers[c].samplesAcross * bytes);
    }
  }
  std::vector<T>& sums = sumsStore<T>();
  if (sums.size() < sumsNeeded) sums.resize(sumsNeeded);
  std::vector<unsigned char>& scratch = scratchStore();
  if (scratch.size() < scratchNeeded) scratch.resize(scratchNeeded);
  T* nextSums = sums.data();
  unsigned char* nextScratch = scratch.data();
  const auto blockRow = [&](const BandComponent<T>& part, std::int64_t z,
                            const SsimBlockSums<T>& out) {
    const ComponentReader& reader = shape.readers[part.c];
    const std::int64_t blocks = reader.samplesAcross / 4;
    std::ptrdiff_t stride = 0;
    const unsigned char* pa = blockRowLines(reader, a, z, part.scratchA, &stride);
    const unsigned char* pb = blockRowLines(reader, b, z, part.scratchB, &stride);
    if constexpr (sizeof(T) == 4) {
      shape.rows->blocks8(pa, pb, stride, blocks, out);
    } else {
      shape.rows->blocks16(pa, pb, stride, blocks, reader.mask, out);
    }
  };
  for (int i = 0; i < count; ++i) {
    BandComponent<T>& part = parts[i];
    const std::int64_t blocks = scale.width[part.c] >> 2;
    T* s = nextSums;
    nextSums += 8 * blocks;
    part.above = {s, s + blocks, s + 2 * blocks, s + 3 * blocks};
    part.below = {s + 4 * blocks, s + 5 * blocks, s + 6 * blocks, s + 7 * blocks};
    if (!shape.readers[part.c].direct) {
      const std::int64_t lineSet = 4 * shape.readers[part.c].samplesAcross * bytes;
      part.scratchA = nextScratch;
      part.scratchB = nextScratch + lineSet;
      nextScratch += 2 * lineSet;
    }
    blockRow(part, part.firstRow - 1, part.above);
  }
  for (std::int64_t z = band.firstLine / 4; 4 * z < band.endLine; ++z) {
    for (int i = 0; i < count; ++i) {
      BandComponent<T>& part = parts[i];
      if (z < part.firstRow || z >= part.endRow) continue;
      blockRow(part, z, part.below);
      const std::int64_t windows = (scale.width[part.c] >> 2) - 1;
      if constexpr (sizeof(T) == 4) {
        rowSums[part.c][z] = shape.rows->windows8(part.above, part.below, windows);
      } else {
        rowSums[part.c][z] = shape.rows->windows16(part.above, part.below, windows, scale.max);
      }
      std::swap(part.above, part.below);
    }
    if (errors != nullptr) {
      const LineChunk lines{band.plane, 4 * z, std::min(4 * z + 4, band.endLine)};
      addChunkSquaredErrors(*shape.format, *shape.layout, shape.width, shape.height, a, b, lines,
                            errors);
    }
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
  FrameSsim frame;
  framesSsimWithRows(rows, format, scale, layout, scale.width[0], scale.height[0], &a, &b, 1, work,
                     &frame, nullptr);
  return frame;
}

void framesSsim(const PixelFormat& format, const SsimScale& scale, const FrameLayout& layout,
                std::int64_t width, std::int64_t height, const unsigned char* const* a,
                const unsigned char* const* b, std::size_t count, const FrameWork& work,
                FrameSsim* ssim, FrameErrors* errors) {
  framesSsimWithRows(selectSsimRows(detectCpuFeatures()), format, scale, layout, width, height, a,
                     b, count, work, ssim, errors);
}

void framesSsimWithRows(const SsimRows& rows, const PixelFormat& format, const SsimScale& scale,
                        const FrameLayout& layout, std::int64_t width, std::int64_t height,
                        const unsigned char* const* a, const unsigned char* const* b,
                        std::size_t count, const FrameWork& work, FrameSsim* ssim,
                        FrameErrors* errors) {
  if (count == 0) return;
  JobShape shape{&format, &layout, &scale, &rows, width, height, {}};
  // Each pair's window rows' sums, component by component, in one array.
  std::array<std::size_t, kMaxComponents + 1> rowsAt{};
  for (int c = 0; c < scale.components; ++c) {
    shape.readers[c] = readerOf(format, layout, scale, c);
    rowsAt[c + 1] =
        rowsAt[c] + static_cast<std::size_t>(std::max<std::int64_t>(0, scale.height[c] >> 2));
  }
  const std::size_t pairRows = rowsAt[scale.components];
  std::vector<double> rowSums(count * pairRows, 0.0);
  const std::vector<Band> pairBands =
      bandsOf(format, layout, scale, work.pool->threads(), errors != nullptr);
  std::vector<Band> bands;
  bands.reserve(count * pairBands.size());
  for (std::size_t pair = 0; pair < count; ++pair) {
    for (Band band : pairBands) {
      band.pair = pair;
      bands.push_back(band);
    }
  }
  std::vector<FrameErrors> bandErrors(errors != nullptr ? bands.size() : 0);
  work.pool->forEachChunk(bands.size(), [&](std::size_t i) {
    const Band& band = bands[i];
    std::array<double*, kMaxComponents> sums{};
    for (int c = 0; c < scale.components; ++c) {
      sums[c] = rowSums.data() + band.pair * pairRows + rowsAt[c];
    }
    FrameErrors* out = errors != nullptr ? &bandErrors[i] : nullptr;
    if (scale.depth == 8) {
      measureBand<std::int32_t>(shape, band, a[band.pair], b[band.pair], sums.data(), out);
    } else {
      measureBand<std::int64_t>(shape, band, a[band.pair], b[band.pair], sums.data(), out);
    }
  });

  for (std::size_t pair = 0; pair < count; ++pair) {
    FrameSsim& frame = ssim[pair];
    frame = FrameSsim();
    frame.components = scale.components;
    for (int c = 0; c < scale.components; ++c) {
      // The rows in order, as one of the filter's slices adds them.
      const double* sums = rowSums.data() + pair * pairRows + rowsAt[c];
      const std::size_t blockRows = rowsAt[c + 1] - rowsAt[c];
      double sum = 0;
      for (std::size_t y = 1; y < blockRows; ++y) sum += sums[y];
      const std::int64_t windows = ((scale.width[c] >> 2) - 1) * ((scale.height[c] >> 2) - 1);
      frame.ssim[c] = windows == 0 ? -std::numeric_limits<double>::quiet_NaN()
                                   : sum / static_cast<double>(windows);
    }
    for (int i = 0; i < scale.components; ++i) {
      const int c = scale.planeOrder[i];
      frame.all += scale.weight[c] * frame.ssim[c];
    }
  }
  if (errors != nullptr) {
    for (std::size_t pair = 0; pair < count; ++pair) errors[pair] = FrameErrors();
    for (std::size_t i = 0; i < bands.size(); ++i) {
      FrameErrors& total = errors[bands[i].pair];
      for (int c = 0; c < kMaxComponents; ++c) total.sum[c] += bandErrors[i].sum[c];
    }
  }
}

std::size_t pairsPerSsimJob(const FrameLayout& layout) {
  constexpr std::int64_t kJobBytes = std::int64_t{96} << 20;
  constexpr std::int64_t kMostPairs = 16;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(
      kJobBytes / std::max<std::int64_t>(1, 2 * layout.frameBytes), 1, kMostPairs));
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
