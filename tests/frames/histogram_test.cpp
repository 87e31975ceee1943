// The frame analysis counts: every histogram and waveform row against the
// reference at odd widths, ending on a guard page; the histogram and the
// waveform of whole frames against counts made from the values the test
// wrote into them; the density picture against its formula.
#include "histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bit_mix.h"
#include "frame_work.h"
#include "guarded_bytes.h"
#include "pixel_formats.h"
#include "rows/gray_row.h"
#include "rows/histogram_row.h"
#include "worker_pool.h"

namespace {

// Byte i is the top eight bits of mixBits(seed + i), so the same seed and size give the same bytes
// on each run and a failure can be repeated. Seeds that differ by one give the same noise moved
// along by one byte.
void fillNoise(unsigned char* bytes, std::size_t size, std::uint32_t seed) {
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>(mixBits(seed + static_cast<std::uint32_t>(i)) >> 24);
  }
}

// --- rows ---------------------------------------------------------------

struct RowLayoutCase {
  const char* name;
  frames::SampleLayout layout;
};

// Each layout lists the step between samples, the bytes of a sample, big-endian or not, the shift
// down, the mask and the fold. A sample's bin is its masked value shifted right by the fold, so
// 0xfff with fold 2 has (0xfff >> 2) + 1 = 1024 bins, and a byte with fold 4 has 16.
const RowLayoutCase kRowLayouts[] = {
    {"bytes", {1, 1, false, 0, 0xff, 0}},
    {"bytes, 16 bins", {1, 1, false, 0, 0xff, 4}},
    {"interleaved bytes (nv12 chroma)", {2, 1, false, 0, 0xff, 0}},
    {"rgb24 component", {3, 1, false, 0, 0xff, 0}},
    {"10-bit le, junk above", {2, 2, false, 0, 0x3ff, 0}},
    {"12-bit be folded", {2, 2, true, 0, 0xfff, 2}},
    {"p010: 10 bits at the top", {2, 2, false, 6, 0x3ff, 0}},
    {"16-bit le folded", {2, 2, false, 0, 0xffff, 6}},
    {"16-bit be folded to 256", {2, 2, true, 0, 0xffff, 8}},
    {"yuyv chroma", {4, 1, false, 0, 0xff, 0}},
};

// Widths around 8, 16 and 32 make a row that takes samples in groups finish with leftovers of
// different lengths; width 1 is nothing but a leftover.
constexpr std::ptrdiff_t kRowWidths[] = {1, 7, 8, 15, 16, 17, 31, 33, 64, 100, 257};
// The histogram test takes these as bytes in front of the line, the waveform test as the index of
// the first sample counted.
constexpr std::ptrdiff_t kRowOffsets[] = {0, 1, 3};

// The bytes of `samples` samples of `layout` from the first, ending at a
// page end.
std::size_t lineBytes(const frames::SampleLayout& layout, std::ptrdiff_t samples) {
  // The last sample takes its own bytes and not a whole step: 7 samples of one byte at step 4 need
  // 6 * 4 + 1 = 25 bytes, not 28. A row that loads the whole last step thus reads past the buffer.
  // There must be at least one sample, or the size goes negative before the cast.
  return static_cast<std::size_t>((samples - 1) * layout.step + layout.bytes);
}

// Runs each kernel this CPU can run over each layout it accepts and compares its counts, bin by
// bin, with those of histogramRowReference on the same bytes.
TEST(HistogramRows, EveryRowCountsAsTheReference) {
  const unsigned features = frames::detectCpuFeatures();
  for (const frames::HistogramRowKernel& kernel : frames::kHistogramRowKernels) {
    // What is left of needs after masking out the CPU's features is what the CPU lacks; calling
    // such a kernel would run instructions it doesn't have.
    if ((kernel.needs & ~features) != 0) continue;
    for (const RowLayoutCase& row : kRowLayouts) {
      // A kernel of shape kAny has to take every layout in the table; the others are only given
      // the layouts of their own shape.
      if (kernel.shape != frames::HistogramRowShape::kAny &&
          kernel.shape != frames::histogramRowShape(row.layout)) {
        continue;
      }
      for (std::ptrdiff_t width : kRowWidths) {
        for (std::ptrdiff_t offset : kRowOffsets) {
          SCOPED_TRACE(std::string(kernel.name) + ", " + row.name + ", width " +
                       std::to_string(width) + ", offset " + std::to_string(offset));
          const std::size_t bytes = lineBytes(row.layout, width);
          // The offset bytes go in front of the line, so the last sample still ends on the
          // buffer's last byte for each offset.
          GuardedBytes buffer(bytes + static_cast<std::size_t>(offset));
          ASSERT_NE(buffer.data(), nullptr);
          // The offsets are all below 31, so each pair of width and offset gets a seed of its own.
          fillNoise(buffer.data(), buffer.size(), static_cast<std::uint32_t>(width * 31 + offset));
          const unsigned char* line = buffer.data() + offset;
          // Both vectors start at zero, which matters because the rows add to the counters they
          // are given. The size covers the tables of all lanes, not just one table of bins.
          std::vector<std::uint32_t> expected(frames::kHistogramCounters);
          std::vector<std::uint32_t> got(expected.size());
          frames::histogramRowReference(line, width, row.layout, expected.data());
          // Twice, so that a row that clears instead of adding shows.
          kernel.row(line, width, row.layout, got.data());
          kernel.row(line, width, row.layout, got.data());
          std::uint64_t total = 0;
          for (int b = 0; b < frames::kMaxHistogramBins; ++b) {
            std::uint32_t sum = 0;
            // A kernel may spread its counts over several tables, kHistogramLaneStride counters
            // apart. Which lane got a sample is its own affair; only the sum over the lanes has to
            // match, so the lanes are added up before comparing.
            for (int l = 0; l < frames::kHistogramLanes; ++l) {
              sum += got[l * frames::kHistogramLaneStride + b];
            }
            // The reference is read from the first table alone. It ran once and the kernel twice,
            // hence the factor of two.
            ASSERT_EQ(sum, 2 * expected[b]) << "bin " << b;
            total += expected[b];
          }
          // Checks the reference itself: each sample must land in exactly one bin of the first
          // table.
          EXPECT_EQ(total, static_cast<std::uint64_t>(width));
          // And nothing else: no count strayed between the lanes' tables.
          std::uint64_t everything = 0;
          // This sums the whole array, including counters that belong to no bin, which the loop
          // over the bins never looks at.
          for (const std::uint32_t n : got) everything += n;
          EXPECT_EQ(everything, 2 * static_cast<std::uint64_t>(width));
        }
      }
    }
  }
}

// Compares the waveform kernels with waveformRowReference cell by cell. Unlike the histogram rows
// they have no lanes to add up, so the two count arrays must be equal as they stand.
TEST(WaveformRows, EveryRowCountsAsTheReference) {
  const unsigned features = frames::detectCpuFeatures();
  for (const frames::WaveformRowKernel& kernel : frames::kWaveformRowKernels) {
    // The reference is itself in the kernel table; comparing it with itself would show nothing, so
    // it is passed over.
    if ((kernel.needs & ~features) != 0 || kernel.row == frames::waveformRowReference) continue;
    for (const RowLayoutCase& row : kRowLayouts) {
      if (kernel.shape != frames::histogramRowShape(row.layout)) continue;
      // The mask shifted by the fold is the highest bin, so the count is one more: 0xffff with
      // fold 6 gives 1023 + 1 = 1024 bins.
      const int bins = static_cast<int>(row.layout.mask >> row.layout.fold) + 1;
      for (std::ptrdiff_t width : kRowWidths) {
        for (std::ptrdiff_t first : kRowOffsets) {
          SCOPED_TRACE(std::string(kernel.name) + ", " + row.name + ", width " +
                       std::to_string(width) + ", first sample " + std::to_string(first));
          // Columns [0, width) over samples [first, first + width).
          GuardedBytes buffer(lineBytes(row.layout, first + width));
          ASSERT_NE(buffer.data(), nullptr);
          fillNoise(buffer.data(), buffer.size(), static_cast<std::uint32_t>(width * 7 + first));
          // There is one start more than there are columns, because column c ends where column c +
          // 1 starts and the last column needs an end too. With first 3 and width 7 the starts run
          // from 3 to 10, one sample to a column.
          std::vector<std::int64_t> starts(static_cast<std::size_t>(width) + 1);
          for (std::ptrdiff_t c = 0; c <= width; ++c) starts[c] = first + c;
          std::vector<std::uint16_t> expected(static_cast<std::size_t>(width * bins));
          std::vector<std::uint16_t> got(expected.size());
          frames::waveformRowReference(buffer.data(), starts.data(), width, row.layout, bins,
                                       expected.data());
          kernel.row(buffer.data(), starts.data(), width, row.layout, bins, got.data());
          ASSERT_EQ(got, expected);
        }
      }
    }
  }
}

// --- frames -------------------------------------------------------------

// The value the tests put at component c, sample (x, y): any value of the
// depth, the same for every call.
unsigned valueAt(int c, std::int64_t x, std::int64_t y, int depth, std::uint32_t seed) {
  // The factors keep the inputs apart: at the sizes used here x stays below 7919, and the
  // component and x together stay below 104729, so no two samples of a frame hash the same number.
  const std::uint32_t h =
      mixBits(seed ^ mixBits(static_cast<std::uint32_t>(c * 7919 + y * 104729 + x)));
  // Runs of equal values too, as flat pictures have them.
  const std::uint32_t v = (h & 3) == 0 ? 16u << (depth > 8 ? depth - 8 : 0) : h >> 8;
  // About one sample in four gets the fixed value, 16 at 8 bits and 64 at 10 bits; the others take
  // the hash from bit 8 up. The mask cuts both to the depth, so the value always fits the
  // component's field and can be used as an index after folding.
  return v & ((1u << depth) - 1);
}

// Chroma widths round up: shifting the negated width rounds towards minus infinity, and negating
// again turns that into a ceiling. Width 33 with a shift of 1 gives -33 >> 1 = -17, so 17 samples,
// and width 1 still has one. Components 1 and 2 of an RGB format are G and B and keep the full
// width.
std::int64_t across(const frames::PixelFormat& format, int c, std::int64_t width) {
  const bool chroma = (format.flags & frames::kRgb) == 0 && (c == 1 || c == 2);
  return chroma ? -((-width) >> format.log2ChromaWidth) : width;
}
// The same rounding up for lines: 17 lines halved are 9, and a format with a vertical shift of 0
// keeps all 17.
std::int64_t down(const frames::PixelFormat& format, int c, std::int64_t height) {
  const bool chroma = (format.flags & frames::kRgb) == 0 && (c == 1 || c == 2);
  return chroma ? -((-height) >> format.log2ChromaHeight) : height;
}

// A frame of noise with valueAt written into every component's bits through
// the descriptor, the bits around them left as noise.
std::vector<unsigned char> makeFrame(const frames::PixelFormat& format,
                                     const frames::FrameLayout& layout, std::uint32_t seed) {
  std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
  fillNoise(frame.data(), frame.size(), seed);
  const bool big = (format.flags & frames::kBigEndian) != 0;
  for (int c = 0; c < format.components; ++c) {
    const frames::ComponentDescriptor& d = format.component[c];
    // The shift counts as well as the depth: 10 bits moved up by 6 reach bit 15, so such a sample
    // lies in two bytes, read and written in the format's byte order.
    const bool wide = d.depth + d.shift > 8;
    // The bits that belong to the value, 0xffc0 for 10 bits shifted by 6. All other bits of the
    // word keep their noise, so a reader that forgets the shift or the mask gets wrong counts.
    const unsigned field = ((1u << d.depth) - 1) << d.shift;
    for (std::int64_t y = 0; y < down(format, c, layout.height[0]); ++y) {
      for (std::int64_t x = 0; x < across(format, c, layout.width[0]); ++x) {
        // The plane's start, then the line, then the component's place within a pixel group, then
        // the sample. This one formula serves planar and packed formats, since components that
        // share a plane differ only in their offset.
        unsigned char* p = frame.data() + layout.offset[d.plane] + y * layout.lineBytes[d.plane] +
                           d.offset + x * d.step;
        unsigned word = wide ? (big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8)) : p[0];
        word = (word & ~field) | (valueAt(c, x, y, d.depth, seed) << d.shift);
        // A narrow sample must store one byte only, as the next byte may belong to another
        // component, such as the V beside a U in nv12.
        if (!wide) {
          p[0] = static_cast<unsigned char>(word);
        } else if (big) {
          p[0] = static_cast<unsigned char>(word >> 8);
          p[1] = static_cast<unsigned char>(word);
        } else {
          p[0] = static_cast<unsigned char>(word);
          p[1] = static_cast<unsigned char>(word >> 8);
        }
      }
    }
  }
  return frame;
}

// Planar, shared-chroma and packed formats, 8 to 16 bits, in both byte orders. nv21 and bgr24 hold
// their components in the opposite order to nv12 and rgb24, which shows up offsets that are mixed
// up. Each name must be known to findPixelFormat, as its result is dereferenced at once.
const char* const kFormats[] = {"yuv420p", "yuv410p",  "yuv422p10be", "yuv444p12le",
                                "nv12",    "nv21",     "yuyv422",     "uyvy422",
                                "p010le",  "p016le",   "rgb24",       "bgr24",
                                "gray",    "gray16be", "gray10le",    "yuv420p16le"};

struct Size {
  int width;
  int height;
};
// 1x1 and 33x17 make subsampled chroma round up; the other two divide evenly by two.
constexpr Size kSizes[] = {{1, 1}, {2, 2}, {33, 17}, {176, 144}};

// The pools the frame functions are checked on: the caller alone, and four
// threads cutting the frame into the most chunks they can.
struct PoolCase {
  const char* name;
  int threads;
  bool everyChunking;
};
constexpr PoolCase kPools[] = {{"one thread", 1, false}, {"four threads, every chunk", 4, true}};

// The expected counts come from valueAt, not from reading the frame back, so an error in how the
// frame is read can't hide in both sides of the comparison.
TEST(FrameHistogram, EachBinCountsTheValuesWritten) {
  for (const PoolCase& poolCase : kPools) {
    // The work below keeps a pointer to this pool, so the pool is made first and outlives every
    // call that uses it.
    common::WorkerPool pool(poolCase.threads);
    const frames::FrameWork work{&pool, poolCase.everyChunking ? 0 : std::size_t{64} << 10};
    // With 0 only rows that need no CPU feature may be chosen, so the portable path is tested on
    // every machine as well as the detected one.
    for (const unsigned features : {0u, frames::detectCpuFeatures()}) {
      for (const char* name : kFormats) {
        const frames::PixelFormat& format = *frames::findPixelFormat(name);
        for (const Size& size : kSizes) {
          SCOPED_TRACE(std::string(poolCase.name) + ", " + name + " " + std::to_string(size.width) +
                       "x" + std::to_string(size.height) + ", features " +
                       std::to_string(features));
          const frames::FrameLayout layout =
              frames::frameLayout(format, size.width, size.height).layout;
          // The seed 5 has to be the one given to valueAt below, or the expected counts describe
          // another frame.
          const std::vector<unsigned char> frame = makeFrame(format, layout, 5);
          frames::FrameHistogram histogram;
          ASSERT_TRUE(
              frames::frameHistogram(format, layout, frame.data(), &histogram, work, features));
          ASSERT_EQ(histogram.components, format.components);
          for (int c = 0; c < format.components; ++c) {
            const int depth = format.component[c].depth;
            const frames::ComponentHistogram& h = histogram.component[c];
            // Up to 10 bits each value has its own bin; deeper samples lose their low bits until
            // 1024 bins are left. At 16 bits the fold is 6, and 1 << (16 - 6) is 1024.
            const int fold = depth > 10 ? depth - 10 : 0;
            std::vector<std::uint64_t> expected(std::size_t{1} << (depth - fold));
            for (std::int64_t y = 0; y < down(format, c, size.height); ++y) {
              for (std::int64_t x = 0; x < across(format, c, size.width); ++x) {
                ++expected[valueAt(c, x, y, depth, 5) >> fold];
              }
            }
            ASSERT_EQ(h.bins, static_cast<int>(expected.size())) << "component " << c;
            EXPECT_EQ(h.fold, fold);
            EXPECT_EQ(h.depth, depth);
            EXPECT_EQ(h.samples, static_cast<std::uint64_t>(down(format, c, size.height) *
                                                            across(format, c, size.width)));
            // Goes on past the component's own bins: the counts behind them must be zero, so an
            // 8-bit component has nothing from bin 256 up. The condition also keeps expected from
            // being read beyond its end.
            for (int b = 0; b < frames::kMaxHistogramBins; ++b) {
              ASSERT_EQ(h.counts[b], b < h.bins ? expected[b] : 0)
                  << "component " << c << " bin " << b;
            }
          }
        }
      }
    }
  }
}

TEST(FrameHistogram, BinsFoldAndLegalRangeFollowTheDepth) {
  struct Row {
    int depth;
    int bins;
    int fold;
    frames::LegalRange luma;
    frames::LegalRange chroma;
  };
  // The limits are the 8-bit ones times 2^(depth - 8): at 10 bits 235 * 4 = 940 and 240 * 4 = 960,
  // at 16 bits 240 * 256 = 61440. They are in sample values, not in bins, so the fold doesn't
  // touch them.
  const Row rows[] = {
      {8, 256, 0, {16, 235}, {16, 240}},           {9, 512, 0, {32, 470}, {32, 480}},
      {10, 1024, 0, {64, 940}, {64, 960}},         {12, 1024, 2, {256, 3760}, {256, 3840}},
      {14, 1024, 4, {1024, 15040}, {1024, 15360}}, {16, 1024, 6, {4096, 60160}, {4096, 61440}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("depth " + std::to_string(row.depth));
    EXPECT_EQ(frames::histogramBins(row.depth), row.bins);
    EXPECT_EQ(frames::histogramFold(row.depth), row.fold);
    const frames::LegalRange luma = frames::legalRange(row.depth, false);
    const frames::LegalRange chroma = frames::legalRange(row.depth, true);
    EXPECT_EQ(luma.low, row.luma.low);
    EXPECT_EQ(luma.high, row.luma.high);
    EXPECT_EQ(chroma.low, row.chroma.low);
    EXPECT_EQ(chroma.high, row.chroma.high);
  }
  // Each component gets its own: chroma for U and V, the luma's for Y and
  // for R, G and B.
  const frames::PixelFormat& yuv = *frames::findPixelFormat("yuv420p10le");
  const frames::PixelFormat& rgb = *frames::findPixelFormat("rgb24");
  const frames::FrameLayout yuvLayout = frames::frameLayout(yuv, 4, 2).layout;
  const frames::FrameLayout rgbLayout = frames::frameLayout(rgb, 4, 2).layout;
  // The samples are all zero, as the legal range depends on the format alone and not on what is in
  // the frame.
  const std::vector<unsigned char> yuvFrame(static_cast<std::size_t>(yuvLayout.frameBytes));
  const std::vector<unsigned char> rgbFrame(static_cast<std::size_t>(rgbLayout.frameBytes));
  frames::FrameHistogram h;
  ASSERT_TRUE(frames::frameHistogram(yuv, yuvLayout, yuvFrame.data(), &h));
  EXPECT_EQ(h.component[0].legal.high, 940);
  EXPECT_EQ(h.component[1].legal.high, 960);
  EXPECT_EQ(h.component[2].legal.high, 960);
  ASSERT_TRUE(frames::frameHistogram(rgb, rgbLayout, rgbFrame.data(), &h));
  // G and B have the indexes that U and V have in a YUV format; a range picked by index alone
  // would give 240 here.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(h.component[c].legal.high, 235) << c;
}

TEST(FrameHistogram, RefusesWhatIsNotAFrameOfTheFormat) {
  const frames::PixelFormat& format = *frames::findPixelFormat("yuv420p");
  const frames::FrameLayout layout = frames::frameLayout(format, 8, 4).layout;
  frames::FrameLayout wrong = layout;
  // One byte more in a chroma line, so that the layout no longer matches what the format gives at
  // this size.
  wrong.lineBytes[1] += 1;
  const std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
  frames::FrameHistogram h;
  // A marker: a refused call must leave the caller's histogram as it was, which the last line
  // checks.
  h.components = 99;
  EXPECT_FALSE(frames::frameHistogram(format, wrong, frame.data(), &h));
  EXPECT_FALSE(frames::frameHistogram(format, layout, nullptr, &h));
  EXPECT_FALSE(frames::frameHistogram(format, layout, frame.data(), nullptr));
  // An nv12 frame of 8x4 has as many samples as a yuv420p one, 32 + 16, so the amount of data
  // can't tell them apart; the arrangement of the planes has to.
  EXPECT_FALSE(frames::frameHistogram(*frames::findPixelFormat("nv12"), layout, frame.data(), &h));
  EXPECT_EQ(h.components, 99);
}

struct WaveformCase {
  const char* format;
  int component;
  int bins;
};
// The bins are powers of two, no more than the depth has values. One bin is the extreme case: 8
// bits are folded by 8 and each sample falls into bin 0.
const WaveformCase kWaveformCases[] = {
    {"yuv420p", 0, 256},     {"yuv420p", 0, 16},       {"yuv420p", 1, 256}, {"yuv420p", 2, 1},
    {"yuv420p10le", 0, 256}, {"yuv420p10le", 0, 1024}, {"p010le", 0, 256},  {"p010le", 2, 64},
    {"yuyv422", 0, 256},     {"yuyv422", 1, 128},      {"nv12", 1, 256},    {"gray16be", 0, 256},
    {"rgb24", 1, 256},       {"yuv444p12le", 0, 1024},
};

TEST(FrameWaveform, EachColumnCountsTheValuesWritten) {
  for (const PoolCase& poolCase : kPools) {
    common::WorkerPool pool(poolCase.threads);
    const frames::FrameWork work{&pool, poolCase.everyChunking ? 0 : std::size_t{64} << 10};
    for (const unsigned features : {0u, frames::detectCpuFeatures()}) {
      for (const WaveformCase& row : kWaveformCases) {
        const frames::PixelFormat& format = *frames::findPixelFormat(row.format);
        const int depth = format.component[row.component].depth;
        int log2Bins = 0;
        while ((1 << log2Bins) < row.bins) ++log2Bins;
        // The fold drops the bits the bins can't tell apart: 10-bit samples in 256 bins have
        // log2Bins 8 and fold 2.
        const int fold = depth - log2Bins;
        for (const Size& size : kSizes) {
          const std::int64_t n = across(format, row.component, size.width);
          const std::int64_t lines = down(format, row.component, size.height);
          // One sample to a column, about three, the whole line in one column, and at most 7
          // columns, which don't divide 33 evenly and so get different numbers of samples.
          for (const std::int64_t columns :
               {n, (n + 2) / 3, std::int64_t{1}, std::min<std::int64_t>(n, 7)}) {
            SCOPED_TRACE(std::string(poolCase.name) + ", " + row.format + " component " +
                         std::to_string(row.component) + ", " + std::to_string(row.bins) +
                         " bins, " + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + ", " + std::to_string(columns) +
                         " columns, features " + std::to_string(features));
            const frames::FrameLayout layout =
                frames::frameLayout(format, size.width, size.height).layout;
            const std::vector<unsigned char> frame = makeFrame(format, layout, 9);
            frames::Waveform waveform;
            ASSERT_TRUE(frames::frameWaveform(format, layout, frame.data(), row.component, columns,
                                              row.bins, &waveform, work, features));
            std::vector<std::uint32_t> expected(static_cast<std::size_t>(columns * row.bins));
            for (std::int64_t y = 0; y < lines; ++y) {
              for (std::int64_t x = 0; x < n; ++x) {
                // Sample x falls into column floor(x * columns / n). With 33 samples in 7 columns,
                // x = 4 gives 28 / 33 = 0 and x = 5 gives 35 / 33 = 1, so column 0 has five
                // samples; x = 32 gives 224 / 33 = 6, the last column.
                const std::int64_t column = x * columns / n;
                ++expected[column * row.bins + (valueAt(row.component, x, y, depth, 9) >> fold)];
              }
            }
            EXPECT_EQ(waveform.columns, columns);
            EXPECT_EQ(waveform.bins, row.bins);
            EXPECT_EQ(waveform.fold, fold);
            ASSERT_EQ(waveform.counts, expected);
          }
        }
      }
    }
  }
}

TEST(FrameWaveform, ColumnsTallerThanA16BitCountAreCountedWhole) {
  // 70000 lines of one value: every batch of lines is added up.
  const frames::PixelFormat& format = *frames::findPixelFormat("gray");
  const frames::FrameLayout layout = frames::frameLayout(format, 3, 70000).layout;
  std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes), 200);
  frames::Waveform waveform;
  // All 3 * 70000 = 210000 samples go into one column and one bin. A total kept in 16 bits would
  // wrap to 13392.
  ASSERT_TRUE(frames::frameWaveform(format, layout, frame.data(), 0, 1, 256, &waveform));
  EXPECT_EQ(waveform.at(0, 200), 210000u);
  EXPECT_EQ(waveform.at(0, 199), 0u);
}

TEST(FrameWaveform, RefusesWhatItCannotCount) {
  const frames::PixelFormat& format = *frames::findPixelFormat("yuv420p");
  const frames::FrameLayout layout = frames::frameLayout(format, 8, 4).layout;
  const std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
  struct Row {
    const char* name;
    int component;
    std::int64_t columns;
    int bins;
  };
  // The frame is 8x4, so luma has 8 samples a line and chroma 4, and an 8-bit sample has 256
  // values. Each row breaks one of these limits or names a component that doesn't exist.
  const Row rows[] = {
      {"no columns", 0, 0, 256},
      {"more columns than samples", 0, 9, 256},
      {"more than the chroma's", 1, 5, 256},
      {"bins not a power of two", 0, 8, 100},
      {"more bins than values", 0, 8, 512},
      {"no bins", 0, 8, 0},
      {"no such component", 3, 8, 256},
      {"negative component", -1, 8, 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    frames::Waveform waveform;
    // Set anew for each row, so an output changed by a refused call shows up against the row that
    // caused it.
    waveform.bins = 77;
    EXPECT_FALSE(frames::frameWaveform(format, layout, frame.data(), row.component, row.columns,
                                       row.bins, &waveform));
    EXPECT_EQ(waveform.bins, 77);
  }
  frames::Waveform waveform;
  EXPECT_FALSE(frames::frameWaveform(format, layout, nullptr, 0, 8, 256, &waveform));
  // The same call with a frame succeeds, so the refusal just above was due to the null pointer and
  // nothing else.
  EXPECT_TRUE(frames::frameWaveform(format, layout, frame.data(), 0, 8, 256, &waveform));
}

// The level is 255 times the square root, or the logarithm, of the count relative to the largest.
// Zero stays 0, even when the largest is zero too. Any other count gives at least 1: the last case
// works out to 255 / 2880, about 0.09, which plain rounding would lose.
TEST(WaveformPicture, DensityLevelIsItsFormula) {
  using frames::DensityScale;
  EXPECT_EQ(frames::densityLevel(0, 100, DensityScale::kLog), 0);
  EXPECT_EQ(frames::densityLevel(0, 0, DensityScale::kSqrt), 0);
  EXPECT_EQ(frames::densityLevel(100, 100, DensityScale::kLog), 255);
  EXPECT_EQ(frames::densityLevel(100, 100, DensityScale::kSqrt), 255);
  EXPECT_EQ(frames::densityLevel(25, 100, DensityScale::kSqrt), 128);  // 255 / 2, rounded
  EXPECT_EQ(frames::densityLevel(1, 100, DensityScale::kLog), 38);     // 255 log 2 / log 101
  // One sample among millions still shows.
  EXPECT_EQ(frames::densityLevel(1, 8294400, DensityScale::kSqrt), 1);
}

TEST(WaveformPicture, EachPixelIsTheLevelOfItsCountTopBinFirst) {
  struct Row {
    const char* name;
    std::int64_t columns;
    int bins;
    std::uint32_t largest;   // counts go up to this
    std::ptrdiff_t padding;  // stride beyond the columns
  };
  const Row rows[] = {
      {"small counts", 5, 8, 40, 0},
      {"counts past the table", 70, 16, 300000, 3},
      {"one column", 1, 256, 5000, 1},
  };
  for (const Row& row : rows) {
    for (const frames::DensityScale scale :
         {frames::DensityScale::kLog, frames::DensityScale::kSqrt}) {
      SCOPED_TRACE(std::string(row.name) +
                   (scale == frames::DensityScale::kLog ? ", log" : ", sqrt"));
      frames::Waveform waveform;
      waveform.columns = row.columns;
      waveform.bins = row.bins;
      waveform.counts.resize(static_cast<std::size_t>(row.columns * row.bins));
      for (std::size_t i = 0; i < waveform.counts.size(); ++i) {
        const std::uint32_t h = mixBits(static_cast<std::uint32_t>(i) + 11);
        // About a quarter of the cells are empty and the others run from 0 to the largest count,
        // both ends included.
        waveform.counts[i] = (h & 3) == 0 ? 0 : h % (row.largest + 1);
      }
      // Makes sure the largest count really occurs. renderWaveform isn't told the maximum and has
      // to find it in the counts, while the check below scales by row.largest; without this line
      // the two could differ.
      waveform.counts[0] = row.largest;
      const std::ptrdiff_t stride = row.columns + row.padding;
      std::vector<unsigned char> image(static_cast<std::size_t>(stride * row.bins), 0xee);
      common::WorkerPool pool(3);
      ASSERT_TRUE(frames::renderWaveform(waveform, scale, image.data(), stride, {&pool, 0}));
      for (int line = 0; line < row.bins; ++line) {
        for (std::int64_t c = 0; c < row.columns; ++c) {
          const int bin = row.bins - 1 - line;
          ASSERT_EQ(image[line * stride + c],
                    frames::densityLevel(waveform.at(c, bin), row.largest, scale))
              << "line " << line << " column " << c;
        }
        // The bytes between the last column and the next line belong to the caller and must still
        // hold the filler.
        for (std::ptrdiff_t p = row.columns; p < stride; ++p)
          ASSERT_EQ(image[line * stride + p], 0xee);
      }
    }
  }
}

TEST(WaveformPicture, RefusesAStrideBelowTheColumns) {
  frames::Waveform waveform;
  waveform.columns = 4;
  waveform.bins = 2;
  // Each count equals the largest, so the accepted call at the end has to paint every pixel 255,
  // while the refused ones must leave the filler.
  waveform.counts.assign(8, 1);
  std::vector<unsigned char> image(8, 0xee);
  EXPECT_FALSE(frames::renderWaveform(waveform, frames::DensityScale::kLog, image.data(), 3));
  EXPECT_FALSE(frames::renderWaveform(waveform, frames::DensityScale::kLog, nullptr, 4));
  EXPECT_EQ(image, std::vector<unsigned char>(8, 0xee));
  EXPECT_TRUE(frames::renderWaveform(waveform, frames::DensityScale::kLog, image.data(), 4));
  EXPECT_EQ(image, std::vector<unsigned char>(8, 255));
}

}  // namespace
