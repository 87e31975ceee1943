/*
 * Checks squared-error sums and the PSNR figures made from them, from single rows up to whole
 * frames. Each row kernel is compared with a plain reference row, and that reference is itself
 * checked against a closed formula. The frame functions are compared with a separate per-sample
 * count, first on buffers in memory and then on the same frames read back through file
 * descriptors. Random inputs come from generators with fixed seeds, so a failing case repeats from
 * run to run. The last test needs no pixels: it feeds hand-made sums through the scale, the
 * per-frame figures and the running totals.
 */
#include "psnr.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "frame_work.h"
#include "guarded_bytes.h"
#include "rows/gray_row.h"
#include "worker_pool.h"

namespace frames {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of the
// kernel type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SquaredErrorRowKernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace frames

namespace {

using frames::SampleWord;
using frames::SquaredErrorRowKernel;

// Widths around each SIMD step (16 and 32 bytes: 8, 16 and 32 samples) and
// beyond the 8-bit rows' widening interval (4096 steps of 32 bytes).
std::vector<int> testWidths() {
  std::vector<int> widths;
  for (int w = 0; w <= 70; ++w) widths.push_back(w);
  // 131073 is one sample past 4096 x 32 bytes and 262145 one past twice that, so an 8-bit row has
  // to go through its widening once and twice and still handle a tail.
  for (int w : {95, 96, 97, 127, 128, 129, 1920, 4099, 131073, 262145}) widths.push_back(w);
  return widths;
}

class SquaredErrorRowTest : public ::testing::TestWithParam<SquaredErrorRowKernel> {};

// The worst case for overflow (every difference at its largest) and random
// samples, with high bits the mask must drop.
TEST_P(SquaredErrorRowTest, MatchesTheReference) {
  const SquaredErrorRowKernel& kernel = GetParam();
  // A kernel is skipped when any feature bit it needs is absent from the detected ones, since
  // running it could stop the whole test program with an illegal instruction.
  if ((kernel.needs & ~frames::detectCpuFeatures()) != 0) GTEST_SKIP() << "this CPU cannot run it";
  const frames::SquaredErrorRowFn reference =
      kernel.word == SampleWord::k8
          ? frames::squaredErrorRow8Reference
          : (kernel.word == SampleWord::k16le ? frames::squaredErrorRow16leReference
                                              : frames::squaredErrorRow16beReference);
  const std::size_t bytesPerSample = kernel.word == SampleWord::k8 ? 1 : 2;
  std::mt19937 random(11);
  for (const unsigned mask : {0xffffu, 0x3ffu}) {
    // One pass is enough for 8-bit rows; the narrower mask is for 16-bit words, where it drops the
    // top six bits.
    if (kernel.word == SampleWord::k8 && mask != 0xffffu) continue;
    for (const bool extreme : {true, false}) {
      for (const int width : testWidths()) {
        const std::size_t bytes = static_cast<std::size_t>(width) * bytesPerSample;
        std::vector<unsigned char> x(bytes);
        std::vector<unsigned char> y(bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
          // All ones against all zeros reads the same in either byte order, so one fill serves
          // both 16-bit kinds. Under mask 0x3ff each difference is 1023 and adds 1046529.
          x[i] = extreme ? 0xff : static_cast<unsigned char>(random());
          y[i] = extreme ? 0x00 : static_cast<unsigned char>(random());
        }
        const std::uint64_t expected = reference(x.data(), y.data(), width, mask);
        if (extreme && width > 0) {
          const double largest = kernel.word == SampleWord::k8 ? 255.0 : mask;
          // Guards the reference itself, which the kernels are judged by. The comparison in double
          // is exact: the largest sum, 65535 squared x 262145, is about 1.1e15, below 2^53.
          ASSERT_EQ(static_cast<double>(expected), largest * largest * width);
        }
        // Both inputs end at a guard page, each start at another alignment.
        for (const std::size_t gap : {0, 1, 3}) {
          SCOPED_TRACE("width " + std::to_string(width) + " gap " + std::to_string(gap) + " mask " +
                       std::to_string(mask));
          // The row is copied to the start of the buffer, so the gap is left between its end and
          // the guard page and shifts its start by as much. An odd gap puts 16-bit samples at odd
          // addresses. The other input has no gap, so reading past its end faults in every round.
          GuardedBytes a(bytes + gap);
          GuardedBytes b(bytes);
          ASSERT_NE(a.data(), nullptr);
          ASSERT_NE(b.data(), nullptr);
          // At width 0 the vectors may return null from data(), which memcpy must not be given
          // even for zero bytes.
          if (bytes > 0) {
            std::memcpy(a.data(), x.data(), bytes);
            std::memcpy(b.data(), y.data(), bytes);
          }
          ASSERT_EQ(kernel.row(a.data(), b.data(), width, mask), expected);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SquaredErrorRowTest,
                         ::testing::ValuesIn(frames::kSquaredErrorRowKernels),
                         [](const ::testing::TestParamInfo<SquaredErrorRowKernel>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so dashes have to go.
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// Component c's sample at (x, y) as the descriptor says, computed apart
// from the rows: the oracle for the frame functions.
unsigned sampleAt(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                  const unsigned char* frame, int c, std::int64_t x, std::int64_t y) {
  // Here x and y count the component's own samples, not pixels, so callers must stay within
  // componentWidth and componentHeight.
  const frames::ComponentDescriptor& d = format.component[c];
  const unsigned char* p =
      frame + layout.offset[d.plane] + y * layout.lineBytes[d.plane] + d.offset + x * d.step;
  unsigned word = p[0];
  if (d.depth + d.shift > 8) {
    word = (format.flags & frames::kBigEndian) != 0 ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  // The shift drops padding below the sample and the mask whatever lies above it: with depth 10
  // and shift 6, bits 6 to 15 of the word remain.
  return (word >> d.shift) & ((1u << d.depth) - 1);
}

// Every layout family (planar 8 and 16-bit of both byte orders, semi-planar,
// packed, high-bit words, RGB) at odd sizes, on pools of 1 and 4 threads with
// the smallest chunks: the sums equal a sample-by-sample count.
TEST(FrameSquaredErrors, EqualTheSampleBySampleSum) {
  const char* const kFormats[] = {"yuv420p", "yuv444p10le", "yuv422p12be", "gray16be",
                                  "nv12",    "nv21",        "yuyv422",     "uyvy422",
                                  "p010le",  "rgb24",       "yuv410p"};
  std::mt19937 random(5);
  for (const char* name : kFormats) {
    for (const auto& size : {std::pair<int, int>{17, 9}, std::pair<int, int>{64, 33}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.first) + "x" +
                   std::to_string(size.second));
      const frames::PixelFormat& format = *frames::findPixelFormat(name);
      const frames::FrameLayout layout =
          frames::frameLayout(format, size.first, size.second).layout;
      std::vector<unsigned char> a(static_cast<std::size_t>(layout.frameBytes));
      std::vector<unsigned char> b(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<unsigned char>(random());
        b[i] = static_cast<unsigned char>(random());
      }
      frames::FrameErrors expected;
      for (int c = 0; c < format.components; ++c) {
        // Subsampled sizes round up: at 17 x 9 a yuv420p chroma plane has 9 x 5 samples, and the
        // last column and row count too.
        for (std::int64_t y = 0; y < frames::componentHeight(format, c, size.second); ++y) {
          for (std::int64_t x = 0; x < frames::componentWidth(format, c, size.first); ++x) {
            // Widening to a signed type before subtracting keeps a negative difference from
            // wrapping as unsigned: 3 - 5 gives -2, which adds 4.
            const std::int64_t d = std::int64_t{sampleAt(format, layout, a.data(), c, x, y)} -
                                   sampleAt(format, layout, b.data(), c, x, y);
            expected.sum[c] += static_cast<std::uint64_t>(d * d);
          }
        }
      }
      for (const int threads : {1, 4}) {
        common::WorkerPool pool(threads);
        const frames::FrameWork work{&pool, 0};
        const frames::FrameErrors got = frames::frameSquaredErrors(
            format, layout, size.first, size.second, a.data(), b.data(), work);
        EXPECT_EQ(got.sum, expected.sum) << threads << " threads";
        // A run of pairs in one job: each pair's own sums.
        const std::vector<unsigned char> same(a.size(), 0x55);
        // Three different pairs show that results stay in their own slots: identical frames give
        // zero, and swapping a and b leaves the squares unchanged.
        const unsigned char* firsts[] = {same.data(), a.data(), b.data()};
        const unsigned char* seconds[] = {same.data(), b.data(), a.data()};
        frames::FrameErrors run[3];
        frames::framesSquaredErrors(format, layout, size.first, size.second, firsts, seconds, 3,
                                    work, run);
        EXPECT_EQ(run[0].sum, frames::FrameErrors().sum);
        EXPECT_EQ(run[1].sum, expected.sum);
        EXPECT_EQ(run[2].sum, expected.sum);

        // The same through the files, read chunk by chunk.
        std::FILE* fa = std::tmpfile();
        std::FILE* fb = std::tmpfile();
        ASSERT_TRUE(fa != nullptr && fb != nullptr);
        std::vector<unsigned char> pad(a.size(), 0x55);  // frame 1 is the pair
        std::fwrite(pad.data(), 1, pad.size(), fa);
        std::fwrite(a.data(), 1, a.size(), fa);
        std::fwrite(pad.data(), 1, pad.size(), fb);
        std::fwrite(b.data(), 1, b.size(), fb);
        // The function under test reads through the descriptors, which do not see bytes still held
        // in the stdio buffers.
        std::fflush(fa);
        std::fflush(fb);
        std::vector<unsigned char> ra(a.size());
        std::vector<unsigned char> rb(a.size());
        frames::FrameErrors read;
        ASSERT_TRUE(frames::readFrameSquaredErrors(fileno(fa), fileno(fb), 1, format, layout,
                                                   size.first, size.second, ra.data(), rb.data(),
                                                   work, &read));
        EXPECT_EQ(read.sum, expected.sum);
        EXPECT_EQ(ra, a);
        // Each file holds two frames, so index 2 starts at the end of the file and the read has to
        // report failure.
        EXPECT_FALSE(frames::readFrameSquaredErrors(fileno(fa), fileno(fb), 2, format, layout,
                                                    size.first, size.second, ra.data(), rb.data(),
                                                    work, &read));
        std::fclose(fa);
        std::fclose(fb);
      }
    }
  }
}

// FFmpeg's figures: the weighted average, the rounded average peak, inf for
// no error, and the summary's min and max from the average MSEs.
TEST(FramePsnr, FollowsTheFilterArithmetic) {
  const frames::PixelFormat& format = *frames::findPixelFormat("yuv420p");
  const frames::PsnrScale scale = frames::psnrScale(format, 4, 4);
  EXPECT_EQ(scale.averagePeak, 255);
  EXPECT_DOUBLE_EQ(scale.weight[0], 16.0 / 24.0);
  frames::FrameErrors errors;
  // A 4 x 4 yuv420p frame has 16 luma and 4 + 4 chroma samples, 24 in all. The sums 64, 40 and 0
  // therefore give MSEs of 4, 10 and 0, and a weighted average of 104 / 24.
  errors.sum = {16 * 4, 4 * 10, 0, 0};
  const frames::FramePsnr frame = frames::framePsnr(scale, errors);
  EXPECT_DOUBLE_EQ(frame.mse[0], 4.0);
  EXPECT_DOUBLE_EQ(frame.mse[1], 10.0);
  EXPECT_TRUE(std::isinf(frame.psnr[2]) && frame.psnr[2] > 0);
  EXPECT_DOUBLE_EQ(frame.mseAverage, 4.0 * 16 / 24 + 10.0 * 4 / 24);
  EXPECT_NEAR(frame.psnr[0], 10 * std::log10(255.0 * 255 / 4), 1e-12);

  frames::PsnrTotals totals;
  totals.add(frame);
  // The second frame has no error, so it sets the maximum to infinity while the first still sets
  // the minimum.
  totals.add(frames::framePsnr(scale, frames::FrameErrors{}));
  EXPECT_TRUE(std::isinf(totals.maxPsnr(scale)));
  EXPECT_NEAR(totals.minPsnr(scale), frame.psnrAverage, 1e-12);
  // The mean is taken over the MSEs, (4 + 0) / 2 = 2, and then turned into decibels; averaging the
  // two PSNR values would give infinity.
  EXPECT_NEAR(totals.componentPsnr(scale, 0), 10 * std::log10(255.0 * 255 / 2), 1e-12);

  // Mixed depths would round the weighted peaks; one depth keeps its own.
  EXPECT_EQ(frames::psnrScale(*frames::findPixelFormat("yuv420p10le"), 5, 3).averagePeak, 1023);
  EXPECT_EQ(frames::psnrScale(*frames::findPixelFormat("gray"), 5, 3).components, 1);
}

}  // namespace
