/*
 * Measures how far two frames of the same format and size differ, as sums of squared sample
 * differences per component, and turns those into mean squared errors and PSNR in decibels. A
 * frame is cut into chunks of lines that the worker pool handles, optionally reading them from
 * files first, and the chunk sums are added up per frame pair. psnrScale must be made for the same
 * format and size as the sums; framePsnr divides by it, and PsnrTotals gathers the results of many
 * frames. Errors stay integers until framePsnr, so splitting the work loses no precision.
 */
#include "psnr.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "frame_work.h"
#include "rows/gray_row.h"
#include "video_file.h"
#include "worker_pool.h"

namespace frames {
namespace {

int wordBytes(const ComponentDescriptor& component) {
  // Counts the bits up to the value's top, shift included: rgb565's red (3 + 5) fits one byte, its
  // green (5 + 6) needs two, and so does p010's 6 + 10.
  return component.depth + component.shift > 8 ? 2 : 1;
}

// Lines of a plane a chunk takes at least: a few tens of KiB of both frames.
constexpr std::size_t kMinChunkBytes = std::size_t{32} << 10;

// The sums of every component stored in chunk's lines.
void chunkErrors(const PixelFormat& format, const FrameLayout& layout, std::int64_t width,
                 std::int64_t height, const unsigned char* a, const unsigned char* b,
                 const LineChunk& chunk, const std::array<SquaredErrorRowFn, 3>& rows,
                 FrameErrors* errors) {
  const bool bigEndian = (format.flags & kBigEndian) != 0;
  const bool v210 = (format.flags & kV210) != 0;
  for (int c = 0; c < format.components; ++c) {
    const ComponentDescriptor& component = format.component[c];
    // A chunk lies in one plane. Packed formats have all their components there, so the same lines
    // are gone through once for each of them.
    if (component.plane != chunk.plane) continue;
    const std::int64_t pixels = componentWidth(format, c, width);
    // Stops at the component's own height even when the chunk reaches further.
    const std::int64_t lines = std::min(chunk.endLine, componentHeight(format, c, height));
    const int bytes = wordBytes(component);
    // Contiguous whole words: a SIMD row over the lines.
    const bool contiguous = !v210 && component.step == bytes && component.offset == 0 &&
                            component.shift == 0 && component.depth <= 16 &&
                            pixels <= PTRDIFF_MAX / 2;
    // The index follows the order in chosenRows: bytes, then little-endian, then big-endian words.
    // The choice is used only when the samples are contiguous; float samples are not, as their
    // step of 4 differs from the 2 that wordBytes gives.
    const SquaredErrorRowFn row = bytes == 1 ? rows[0] : (bigEndian ? rows[2] : rows[1]);
    const unsigned mask = (1u << component.depth) - 1;
    std::uint64_t sum = 0;
    for (std::int64_t line = chunk.firstLine; line < lines; ++line) {
      // An offset from the start of the frame, not of the chunk, so a and b must point at whole
      // frames with this same layout.
      const std::int64_t at = layout.offset[chunk.plane] + line * layout.lineBytes[chunk.plane];
      if (contiguous) {
        sum += row(a + at, b + at, static_cast<std::ptrdiff_t>(pixels), mask);
      } else {
        sum += squaredErrorComponentLine(format, c, a + at, b + at, pixels);
      }
    }
    // Adds to what is there, so the caller has to start from zeroed sums.
    errors->sum[c] += sum;
  }
}

std::array<SquaredErrorRowFn, 3> chosenRows() {
  // The CPU is probed once per call and the three rows are picked from that one answer. Their
  // order is what chunkErrors indexes by.
  const unsigned features = detectCpuFeatures();
  return {selectSquaredErrorRow(SampleWord::k8, features),
          selectSquaredErrorRow(SampleWord::k16le, features),
          selectSquaredErrorRow(SampleWord::k16be, features)};
}

// Runs `perChunk(pair, chunk, errors)` over every chunk of `pairs` frame
// pairs in one job of the pool and adds up each pair's chunks in chunk
// order into totals[pair], so the result does not depend on the threads.
template <typename PerChunk>
void overChunks(const FrameLayout& layout, const FrameWork& work, std::size_t pairs,
                PerChunk&& perChunk, FrameErrors* totals) {
  const std::vector<LineChunk> chunks = lineChunks(layout, work.pool->threads(), kMinChunkBytes);
  const std::size_t n = chunks.size();
  // One slot per pair and chunk, so concurrent chunks write to separate elements and need no lock.
  std::vector<FrameErrors> partial(pairs * n);
  // Task i is chunk i % n of pair i / n: with 4 chunks a frame, task 6 is chunk 2 of pair 1.
  // perChunk runs on several threads at once, and the sums below count on all chunks being done
  // when this returns.
  work.pool->forEachChunk(partial.size(),
                          [&](std::size_t i) { perChunk(i / n, chunks[i % n], &partial[i]); });
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    FrameErrors total;
    for (std::size_t k = 0; k < n; ++k) {
      for (int c = 0; c < kMaxComponents; ++c) total.sum[c] += partial[pair * n + k].sum[c];
    }
    // Replaces the caller's value, unlike chunkErrors, so totals need no clearing beforehand.
    totals[pair] = total;
  }
}

}  // namespace

void addChunkSquaredErrors(const PixelFormat& format, const FrameLayout& layout, std::int64_t width,
                           std::int64_t height, const unsigned char* a, const unsigned char* b,
                           const LineChunk& chunk, FrameErrors* errors) {
  // Chosen at the first call and kept, since this is called once per chunk; the language makes
  // that first initialisation thread-safe.
  static const std::array<SquaredErrorRowFn, 3> rows = chosenRows();
  chunkErrors(format, layout, width, height, a, b, chunk, rows, errors);
}

std::uint64_t squaredErrorComponentLine(const PixelFormat& format, int c, const unsigned char* a,
                                        const unsigned char* b, std::int64_t pixels) {
  // Samples in runs that stay in the L1 cache beside the lines.
  constexpr std::int64_t kRun = 256;
  std::uint32_t x[kRun];
  std::uint32_t y[kRun];
  std::uint64_t sum = 0;
  for (std::int64_t at = 0; at < pixels; at += kRun) {
    // The last run may be shorter: 600 pixels go as 256, 256 and 88.
    const std::int64_t count = std::min(kRun, pixels - at);
    readComponentSamples(format, c, a, at, count, x);
    readComponentSamples(format, c, b, at, count, y);
    for (std::int64_t i = 0; i < count; ++i) {
      // The samples are unsigned, so the smaller is taken from the larger to keep the difference
      // from wrapping. It is widened before squaring because the bit patterns of float samples can
      // differ by more than 65535, and such a square does not fit 32 bits.
      const std::uint64_t d = x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
      sum += d * d;
    }
  }
  return sum;
}

FrameErrors frameSquaredErrors(const PixelFormat& format, const FrameLayout& layout,
                               std::int64_t width, std::int64_t height, const unsigned char* a,
                               const unsigned char* b, const FrameWork& work) {
  FrameErrors errors;
  // A batch of one: the addresses of the two local pointers serve as arrays of length 1.
  framesSquaredErrors(format, layout, width, height, &a, &b, 1, work, &errors);
  return errors;
}

void framesSquaredErrors(const PixelFormat& format, const FrameLayout& layout, std::int64_t width,
                         std::int64_t height, const unsigned char* const* a,
                         const unsigned char* const* b, std::size_t count, const FrameWork& work,
                         FrameErrors* errors) {
  // Picked once before the job and shared read-only by the chunks of every pair.
  const std::array<SquaredErrorRowFn, 3> rows = chosenRows();
  overChunks(
      layout, work, count,
      [&](std::size_t pair, const LineChunk& chunk, FrameErrors* sums) {
        chunkErrors(format, layout, width, height, a[pair], b[pair], chunk, rows, sums);
      },
      errors);
}

bool readFrameSquaredErrors(int fdA, int fdB, std::int64_t frameIndex, const PixelFormat& format,
                            const FrameLayout& layout, std::int64_t width, std::int64_t height,
                            unsigned char* a, unsigned char* b, const FrameWork& work,
                            FrameErrors* errors) {
  // A negative index or an overflowing offset comes back as -1, which the function called next
  // refuses before reading.
  const std::int64_t frameAt = frameOffset(frameIndex, layout.frameBytes);
  return readFrameSquaredErrorsAt(fdA, frameAt, fdB, frameAt, format, layout, width, height, a, b,
                                  work, errors);
}

bool readFrameSquaredErrorsAt(int fdA, std::int64_t frameAtA, int fdB, std::int64_t frameAtB,
                              const PixelFormat& format, const FrameLayout& layout,
                              std::int64_t width, std::int64_t height, unsigned char* a,
                              unsigned char* b, const FrameWork& work, FrameErrors* errors) {
  constexpr std::int64_t kMaxOffset = std::numeric_limits<off_t>::max();
  // Subtracting the frame size from the limit avoids an addition that could overflow, and
  // guarantees that each chunk's file position below fits off_t. On this refusal errors is left as
  // it was.
  if (frameAtA < 0 || frameAtA > kMaxOffset - layout.frameBytes || frameAtB < 0 ||
      frameAtB > kMaxOffset - layout.frameBytes) {
    return false;
  }
  const std::array<SquaredErrorRowFn, 3> rows = chosenRows();
  // Set by whichever chunk fails, on any thread. Relaxed order is enough, as the flag guards no
  // other data.
  std::atomic<bool> whole{true};
  overChunks(
      layout, work, 1,
      [&](std::size_t, const LineChunk& chunk, FrameErrors* chunkSums) {
        const std::int64_t lineBytes = layout.lineBytes[chunk.plane];
        const std::int64_t at = layout.offset[chunk.plane] + chunk.firstLine * lineBytes;
        const std::size_t bytes =
            static_cast<std::size_t>((chunk.endLine - chunk.firstLine) * lineBytes);
        // Each chunk is read to its own place in a and b, so both buffers must hold a whole frame.
        // If the first file fails, the second is not read.
        if (!preadAll(fdA, a + at, bytes, static_cast<off_t>(frameAtA + at)) ||
            !preadAll(fdB, b + at, bytes, static_cast<off_t>(frameAtB + at))) {
          whole.store(false, std::memory_order_relaxed);
          // The chunk's sums stay zero and the other chunks carry on, so errors is still written
          // but means something only when true is returned.
          return;
        }
        chunkErrors(format, layout, width, height, a, b, chunk, rows, chunkSums);
      },
      errors);
  return whole.load(std::memory_order_relaxed);
}

PsnrScale psnrScale(const PixelFormat& format, std::int64_t width, std::int64_t height) {
  PsnrScale scale;
  scale.components = format.components;
  double all = 0;
  for (int c = 0; c < format.components; ++c) {
    scale.samples[c] = static_cast<double>(componentWidth(format, c, width)) *
                       static_cast<double>(componentHeight(format, c, height));
    // Float formats have no integer peak: their bit patterns are compared,
    // against the largest an int holds.
    const int depth = format.component[c].depth;
    // The largest value of the depth, 255 for 8 bits and 1023 for 10. Shifting an int by 31 or
    // more is avoided by the first branch.
    scale.peak[c] = depth >= 31 ? std::numeric_limits<int>::max() : (1 << depth) - 1;
    all += scale.samples[c];
  }
  double averagePeak = 0;
  for (int c = 0; c < format.components; ++c) {
    // Needs the finished total, hence a second loop. For yuv420p with even sides the weights are
    // 2/3, 1/6 and 1/6.
    scale.weight[c] = scale.samples[c] / all;
    averagePeak += scale.peak[c] * scale.weight[c];
  }
  // Rounded to the nearest integer: rgb565 has peaks 31, 63 and 31 at equal weights, 41.67 on
  // average, so 42.
  scale.averagePeak = static_cast<int>(std::lrint(averagePeak));
  return scale;
}

double psnrOf(double mse, std::uint64_t frames, int peak) {
  const double p = static_cast<double>(peak);
  // mse is a sum over `frames` frames and is averaged here. With peak 255, a mean of 6.5025 gives
  // 65025 / 6.5025 = 10000, so 40 dB. Identical frames have an error of 0 and give infinity; zero
  // error over zero frames gives NaN.
  return 10.0 * std::log10(p * p / (mse / static_cast<double>(frames)));
}

FramePsnr framePsnr(const PsnrScale& scale, const FrameErrors& errors) {
  FramePsnr frame;
  frame.components = scale.components;
  for (int c = 0; c < scale.components; ++c) {
    frame.mse[c] = static_cast<double>(errors.sum[c]) / scale.samples[c];
    // Weighting by sample share makes this the total error over all samples of the frame. The
    // decibel figure is taken from that mean, not averaged from the components' decibels.
    frame.mseAverage += frame.mse[c] * scale.weight[c];
    frame.psnr[c] = psnrOf(frame.mse[c], 1, scale.peak[c]);
  }
  frame.psnrAverage = psnrOf(frame.mseAverage, 1, scale.averagePeak);
  return frame;
}

void PsnrTotals::add(const FramePsnr& frame) {
  // The first frame sets both extremes, whatever they held before. That depends on frames_ still
  // being 0 here, so it is counted last.
  minMse_ = frames_ == 0 ? frame.mseAverage : std::min(minMse_, frame.mseAverage);
  maxMse_ = frames_ == 0 ? frame.mseAverage : std::max(maxMse_, frame.mseAverage);
  mseAverage_ += frame.mseAverage;
  for (int c = 0; c < frame.components; ++c) mse_[c] += frame.mse[c];
  ++frames_;
}

double PsnrTotals::componentPsnr(const PsnrScale& scale, int c) const {
  // The mean error over the frames is converted once, so a single identical frame with infinite
  // PSNR does not make the result infinite.
  return psnrOf(mse_[c], frames_, scale.peak[c]);
}
double PsnrTotals::averagePsnr(const PsnrScale& scale) const {
  return psnrOf(mseAverage_, frames_, scale.averagePeak);
}
double PsnrTotals::minPsnr(const PsnrScale& scale) const {
  // PSNR falls as the error grows, so the lowest comes from the largest error. It belongs to one
  // frame, hence the count of 1.
  return psnrOf(maxMse_, 1, scale.averagePeak);
}
double PsnrTotals::maxPsnr(const PsnrScale& scale) const {
  return psnrOf(minMse_, 1, scale.averagePeak);
}

}  // namespace frames
