#include "histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "psnr.h"
#include "rows/gray_row.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace frames {
namespace {

bool isChroma(const PixelFormat& format, int c) {
  return (format.flags & kRgb) == 0 && (c == 1 || c == 2);
}

// Samples a lane counter may take between two flushes into 64 bits.
constexpr std::int64_t kFlushSamples = std::numeric_limits<std::uint32_t>::max();
// The longest piece of a line given to a row at once, so that one call
// never passes a flush.
constexpr std::int64_t kMaxRowSamples = std::int64_t{1} << 30;

// The lane tables of one component over one chunk, added into `total`
// whenever a counter could otherwise overflow.
class LaneCounts {
 public:
  explicit LaneCounts(int bins) : bins_(bins) { clear(); }

  void add(HistogramRowFn row, const unsigned char* line, std::int64_t samples,
           const SampleLayout& layout, std::uint64_t* total) {
    for (std::int64_t done = 0; done < samples;) {
      const std::int64_t piece = std::min(samples - done, kMaxRowSamples);
      if (pending_ + piece > kFlushSamples) flush(total);
      row(line + done * layout.step, static_cast<std::ptrdiff_t>(piece), layout, lanes_);
      pending_ += piece;
      done += piece;
    }
  }

  void flush(std::uint64_t* total) {
    for (int l = 0; l < kHistogramLanes; ++l) {
      const std::uint32_t* lane = lanes_ + l * kHistogramLaneStride;
      for (int b = 0; b < bins_; ++b) total[b] += lane[b];
    }
    clear();
  }

 private:
  void clear() {
    for (int l = 0; l < kHistogramLanes; ++l) {
      std::memset(lanes_ + l * kHistogramLaneStride, 0, sizeof(std::uint32_t) * bins_);
    }
    pending_ = 0;
  }

  int bins_;
  std::int64_t pending_ = 0;
  std::uint32_t lanes_[kHistogramCounters];
};

// A waveform band's 16-bit table: the first-level cache of a core.
constexpr std::int64_t kWaveformBandBytes = std::int64_t{32} << 10;

// How far ahead of its line a waveform band asks for the lines it reads.
constexpr std::int64_t kPrefetchLines = 8;

// Chunks of a frame's histogram: four a thread, as the pool likes them, but
// none under the work's shortest span.
std::size_t histogramChunks(const FrameLayout& layout, const FrameWork& work) {
  const std::size_t wanted = static_cast<std::size_t>(std::max(1, work.pool->threads())) * 4;
  const std::size_t frameBytes = static_cast<std::size_t>(layout.frameBytes);
  const std::size_t most = work.minSpan == 0 ? wanted : frameBytes / work.minSpan;
  return std::max<std::size_t>(1, std::min(wanted, most));
}

int log2Exact(int n) {
  int k = 0;
  while ((1 << k) < n) ++k;
  return (1 << k) == n ? k : -1;
}

}  // namespace

int histogramBins(int depth) { return 1 << std::min(depth, 10); }

int histogramFold(int depth) { return std::max(0, depth - 10); }

LegalRange legalRange(int depth, bool chroma) {
  const int high = chroma ? 240 : 235;
  if (depth >= 8) return {16 << (depth - 8), high << (depth - 8)};
  return {16 >> (8 - depth), high >> (8 - depth)};
}

bool frameHistogram(const PixelFormat& format, const FrameLayout& layout,
                    const unsigned char* frame, FrameHistogram* histogram) {
  return frameHistogram(format, layout, frame, histogram, defaultFrameWork(), detectCpuFeatures());
}

bool frameHistogram(const PixelFormat& format, const FrameLayout& layout,
                    const unsigned char* frame, FrameHistogram* histogram, const FrameWork& work,
                    unsigned cpuFeatures) {
  if (frame == nullptr || histogram == nullptr || work.pool == nullptr ||
      !isFormatsOwnLayout(format, layout)) {
    return false;
  }
  const std::int64_t width = layout.width[0];
  const std::int64_t height = layout.height[0];
  FrameHistogram result;
  result.components = format.components;
  // Each chunk's counts, components one after another, bins of each.
  std::array<std::size_t, kMaxComponents> base{};
  std::size_t stride = 0;
  std::array<SampleLayout, kMaxComponents> samples{};
  std::array<HistogramRowFn, kMaxComponents> rows{};
  for (int c = 0; c < format.components; ++c) {
    ComponentHistogram& h = result.component[c];
    h.depth = format.component[c].depth;
    h.bins = histogramBins(h.depth);
    h.fold = histogramFold(h.depth);
    h.legal = c == 3 ? LegalRange{0, (1 << h.depth) - 1} : legalRange(h.depth, isChroma(format, c));
    samples[c] = sampleLayout(format, c, h.fold);
    rows[c] = selectHistogramRow(samples[c], cpuFeatures);
    base[c] = stride;
    stride += static_cast<std::size_t>(h.bins);
  }

  // Chunk i of n counts the same share of every component, lines
  // [i x lines / n, (i + 1) x lines / n) of each, so that the chunks are
  // alike in work however the planes differ in size and the threads end
  // together; each component's lines are counted in turn, so that only one
  // component's lanes take room in the first-level cache.
  const std::size_t n = histogramChunks(layout, work);
  std::vector<std::uint64_t> partial(n * stride);
  work.pool->forEachChunk(n, [&](std::size_t i) {
    for (int c = 0; c < format.components; ++c) {
      const ComponentDescriptor& component = format.component[c];
      const std::int64_t across = componentWidth(format, c, width);
      const std::int64_t lines = componentHeight(format, c, height);
      const std::int64_t first =
          lines * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(n);
      const std::int64_t end =
          lines * static_cast<std::int64_t>(i + 1) / static_cast<std::int64_t>(n);
      std::uint64_t* total = partial.data() + i * stride + base[c];
      LaneCounts counts(result.component[c].bins);
      const unsigned char* plane =
          frame + layout.offset[component.plane] + firstSampleByte(format, c);
      for (std::int64_t line = first; line < end; ++line) {
        counts.add(rows[c], plane + line * layout.lineBytes[component.plane], across, samples[c],
                   total);
      }
      counts.flush(total);
    }
  });

  for (int c = 0; c < format.components; ++c) {
    ComponentHistogram& h = result.component[c];
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t* part = partial.data() + i * stride + base[c];
      for (int b = 0; b < h.bins; ++b) h.counts[b] += part[b];
    }
    for (int b = 0; b < h.bins; ++b) h.samples += h.counts[b];
  }
  *histogram = result;
  return true;
}

bool frameWaveform(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                   int component, std::int64_t columns, int bins, Waveform* waveform) {
  return frameWaveform(format, layout, frame, component, columns, bins, waveform,
                       defaultFrameWork(), detectCpuFeatures());
}

bool frameWaveform(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                   int component, std::int64_t columns, int bins, Waveform* waveform,
                   const FrameWork& work, unsigned cpuFeatures) {
  (void)cpuFeatures;
  if (frame == nullptr || waveform == nullptr || work.pool == nullptr ||
      !isFormatsOwnLayout(format, layout) || component < 0 || component >= format.components) {
    return false;
  }
  const ComponentDescriptor& descriptor = format.component[component];
  const int log2Bins = log2Exact(bins);
  if (log2Bins < 0 || log2Bins > std::min(descriptor.depth, 10)) return false;
  const std::int64_t across = componentWidth(format, component, layout.width[0]);
  const std::int64_t down = componentHeight(format, component, layout.height[0]);
  if (columns < 1 || columns > across) return false;
  // The widest column holds ceil(across / columns) samples of every line.
  const std::int64_t widest = (across + columns - 1) / columns;
  if (widest > std::numeric_limits<std::uint32_t>::max() / down) return false;
  std::size_t cells = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(columns), static_cast<std::size_t>(bins),
                             &cells)) {
    return false;
  }

  const SampleLayout samples = sampleLayout(format, component, descriptor.depth - log2Bins);
  // Where each column starts, as floor(x columns / across) == c is
  // c across <= x columns < (c + 1) across: the first x is ceil(c across / columns).
  std::vector<std::int64_t> columnStart(static_cast<std::size_t>(columns) + 1);
  for (std::int64_t c = 0; c <= columns; ++c) {
    const __int128 product = static_cast<__int128>(c) * across;
    columnStart[static_cast<std::size_t>(c)] =
        static_cast<std::int64_t>((product + columns - 1) / columns);
  }
  const bool oneToOne = columns == across;
  const WaveformRowFn row = selectWaveformRow(samples, oneToOne, cpuFeatures);

  Waveform result;
  result.component = component;
  result.columns = columns;
  result.bins = bins;
  result.fold = samples.fold;
  std::swap(result.counts, waveform->counts);  // reuse the caller's storage
  result.counts.resize(cells);

  // Bands of whole columns, each counted over every line into a table of
  // its own that stays in the core's first-level cache, in batches of
  // lines that keep every 16-bit counter below 65536.
  const std::int64_t bandColumns = std::max<std::int64_t>(
      16, kWaveformBandBytes / (static_cast<std::int64_t>(sizeof(std::uint16_t)) * bins) / 16 * 16);
  const std::size_t bands = static_cast<std::size_t>((columns + bandColumns - 1) / bandColumns);
  const std::int64_t batchLines = std::max<std::int64_t>(1, 65535 / widest);
  const unsigned char* planeStart =
      frame + layout.offset[descriptor.plane] + firstSampleByte(format, component);
  const std::int64_t lineBytes = layout.lineBytes[descriptor.plane];
  work.pool->forEachChunk(bands, [&](std::size_t band) {
    const std::int64_t first = static_cast<std::int64_t>(band) * bandColumns;
    const std::int64_t n = std::min(columns - first, bandColumns);
    const std::size_t bandCells = static_cast<std::size_t>(n * bins);
    std::vector<std::uint16_t> counts(bandCells);
    std::uint32_t* out = result.counts.data() + static_cast<std::size_t>(first * bins);
    std::fill(out, out + bandCells, 0u);
    const std::int64_t* starts = columnStart.data() + first;
    const std::int64_t firstByte = starts[0] * samples.step;
    const std::int64_t endByte = starts[n] * samples.step;
    for (std::int64_t line = 0; line < down; line += batchLines) {
      const std::int64_t end = std::min(down, line + batchLines);
      for (std::int64_t y = line; y < end; ++y) {
        // A band's piece of a line is a cache line or two, a whole line
        // apart from the next: too little for the hardware to see a stream.
        if (y + kPrefetchLines < down) {
          const unsigned char* ahead = planeStart + (y + kPrefetchLines) * lineBytes;
          for (std::int64_t at = firstByte; at < endByte; at += 64) __builtin_prefetch(ahead + at);
        }
        row(planeStart + y * lineBytes, starts, static_cast<std::ptrdiff_t>(n), samples, bins,
            counts.data());
      }
      for (std::size_t i = 0; i < bandCells; ++i) out[i] += counts[i];
      if (end < down) std::fill(counts.begin(), counts.end(), std::uint16_t{0});
    }
  });
  *waveform = std::move(result);
  return true;
}

int densityLevel(std::uint32_t count, std::uint32_t largest, DensityScale scale) {
  if (count == 0 || largest == 0) return 0;
  const double share =
      scale == DensityScale::kLog
          ? std::log1p(static_cast<double>(count)) / std::log1p(static_cast<double>(largest))
          : std::sqrt(static_cast<double>(count) / largest);
  return std::max(1, static_cast<int>(std::lround(255.0 * share)));
}

bool renderWaveform(const Waveform& waveform, DensityScale scale, unsigned char* image,
                    std::ptrdiff_t stride) {
  return renderWaveform(waveform, scale, image, stride, defaultFrameWork());
}

bool renderWaveform(const Waveform& waveform, DensityScale scale, unsigned char* image,
                    std::ptrdiff_t stride, const FrameWork& work) {
  if (image == nullptr || work.pool == nullptr || waveform.columns < 1 || waveform.bins < 1 ||
      stride < waveform.columns ||
      waveform.counts.size() != static_cast<std::size_t>(waveform.columns * waveform.bins)) {
    return false;
  }
  const std::uint32_t largest = *std::max_element(waveform.counts.begin(), waveform.counts.end());
  // The levels of the counts up to kTable, looked up; above it, the first
  // count of each level, searched: the level only grows with the count, so
  // both give densityLevel exactly.
  constexpr std::uint32_t kTable = 4096;
  std::vector<unsigned char> table(std::min(largest, kTable) + 1);
  for (std::uint32_t n = 0; n < table.size(); ++n) table[n] = densityLevel(n, largest, scale);
  std::array<std::uint32_t, 256> firstOfLevel{};
  if (largest > kTable) {
    std::uint32_t low = kTable;
    for (int level = 0; level < 256; ++level) {
      // The first count from low on whose level is at least `level`.
      std::uint32_t lo = low;
      std::uint32_t hi = largest + 1;
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (densityLevel(mid, largest, scale) >= level) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      firstOfLevel[level] = lo;
      low = lo;
    }
  }
  const auto level = [&](std::uint32_t n) -> unsigned char {
    if (n < table.size()) return table[n];
    return static_cast<unsigned char>(
        std::upper_bound(firstOfLevel.begin(), firstOfLevel.end(), n) - firstOfLevel.begin() - 1);
  };
  const int bins = waveform.bins;
  const std::size_t minColumns = std::max<std::size_t>(1, work.minSpan / bins);
  common::forEachSpan(
      *work.pool, static_cast<std::size_t>(waveform.columns), 64, minColumns,
      [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c) {
          const std::uint32_t* column = waveform.counts.data() + c * static_cast<std::size_t>(bins);
          for (int b = 0; b < bins; ++b) {
            image[(bins - 1 - b) * stride + static_cast<std::ptrdiff_t>(c)] = level(column[b]);
          }
        }
      });
  return true;
}

}  // namespace frames
