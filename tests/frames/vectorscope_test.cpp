// The vectorscope's counts of whole frames against cells made pixel by
// pixel from the samples the sample reader reads (and, for RGB, the
// textbook matrix), on one thread and on a pool that cuts the frame into
// many chunks; the colour bars' targets against the published 8-bit
// figures; the density picture's orientation.
#include "vectorscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bit_mix.h"
#include "color.h"
#include "frame_work.h"
#include "pixel_formats.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace {

// Cell counts made one chroma sample (or RGB pixel) at a time.
std::vector<std::uint32_t> referenceCounts(const frames::PixelFormat& format,
                                           const frames::FrameLayout& layout,
                                           const unsigned char* frame,
                                           const frames::ColorMatrix& matrix,
                                           frames::ColorRange range) {
  // The table starts as 256 x 256 zeros, which is what the RGB branch fills. The branch for
  // sampled chroma resizes it to the format's own number of cells before it counts.
  std::vector<std::uint32_t> counts(256 * 256);
  if ((format.flags & frames::kRgb) != 0) {
    // The three weights sum to 1, so a grey pixel's luma equals its R, G and B, both colour
    // differences are zero and the pixel lands in cell (128, 128).
    const double kg = 1 - matrix.kr - matrix.kb;
    // Limited-range chroma spans 224 codes and full-range 255. Pure blue has luma kb, so its Cb is
    // 128 + 224 / 2 = 240 in limited range.
    const double span = range == frames::ColorRange::kLimited ? 224 : 255;
    for (std::int64_t y = 0; y < layout.height[0]; ++y) {
      for (std::int64_t x = 0; x < layout.width[0]; ++x) {
        double rgb[3];
        for (int c = 0; c < 3; ++c) {
          // Dividing by the component's own largest code puts 8-bit and 10-bit samples on the same
          // 0 to 1 scale: 255 and 1023 both become 1.
          rgb[c] = frames::readSample(format, layout, frame, c, x, y) /
                   static_cast<double>((1 << format.component[c].depth) - 1);
        }
        const double luma = matrix.kr * rgb[0] + kg * rgb[1] + matrix.kb * rgb[2];
        const double cb = 128 + span * (rgb[2] - luma) / (2 * (1 - matrix.kb));
        const double cr = 128 + span * (rgb[0] - luma) / (2 * (1 - matrix.kr));
        // The clamp is needed in full range, where pure blue gives 128 + 127.5 = 255.5, which
        // rounds to 256. As a Cb that would index past the table, and as a Cr it would count in
        // the next row's first cell.
        const long b = std::min(255L, std::max(0L, std::lround(cb)));
        const long r = std::min(255L, std::max(0L, std::lround(cr)));
        // Cb picks the row and Cr the column. The order has to match the scope's, since the test
        // compares the two tables element by element.
        ++counts[static_cast<std::size_t>(b * 256 + r)];
      }
    }
    return counts;
  }
  const int depth = format.component[1].depth;
  // Up to 8 bits there is one cell per code; deeper formats share 256 cells a side. At 10 bits the
  // fold is 2, so codes 512 to 515 all count in cell 128.
  const int bins = 1 << std::min(depth, 8);
  const int fold = std::max(0, depth - 8);
  // This can only keep the size or shrink it, and nothing has been counted yet, so no count is
  // lost.
  counts.resize(static_cast<std::size_t>(bins * bins));
  // The loops run over the chroma plane's own size, not the picture's. For a 37 x 23 yuv420p
  // frame, with halves rounded up, that is 19 x 12 samples.
  for (std::int64_t y = 0; y < frames::componentHeight(format, 1, layout.height[0]); ++y) {
    for (std::int64_t x = 0; x < frames::componentWidth(format, 1, layout.width[0]); ++x) {
      const std::uint32_t cb = frames::readSample(format, layout, frame, 1, x, y) >> fold;
      const std::uint32_t cr = frames::readSample(format, layout, frame, 2, x, y) >> fold;
      ++counts[cb * static_cast<std::uint32_t>(bins) + cr];
    }
  }
  return counts;
}

struct FrameCase {
  const char* format;
  int width;
  int height;
};

// For each format and size, the same pseudo-random frame is counted by referenceCounts and by
// frameVectorscope, and the tables must be equal cell by cell. Odd sizes bring in chroma samples
// at the right and bottom edges that stand for less than a full block of pixels.
TEST(Vectorscope, CountsEveryChromaSampleInItsCell) {
  constexpr FrameCase kCases[] = {
      {"yuv420p", 37, 23},  {"nv12", 38, 22},        {"nv21", 30, 17},        {"yuv422p", 33, 19},
      {"yuv444p", 16, 9},   {"yuv420p10le", 37, 23}, {"yuv422p12be", 21, 13}, {"p010le", 22, 14},
      {"yuyv422", 34, 11},  {"rgb24", 29, 17},       {"gbrp10le", 13, 11},    {"bgra", 15, 7},
      {"yuvj420p", 20, 12}, {"yuv420p", 1920, 1080},
  };
  common::WorkerPool pool(3);
  // Both entries use the same pool and differ in the smallest span of work, so a count that
  // depended on where the frame is cut would differ from the reference.
  const frames::FrameWork works[] = {{&pool, 0}, {&pool, std::size_t{64} << 10}};
  for (const FrameCase& c : kCases) {
    const std::string name =
        std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(name);
    const frames::PixelFormat* format = frames::findPixelFormat(c.format);
    ASSERT_NE(format, nullptr);
    const frames::LayoutResult laid = frames::frameLayout(*format, c.width, c.height);
    ASSERT_TRUE(laid);
    std::vector<unsigned char> frame(static_cast<std::size_t>(laid.layout.frameBytes));
    // The bytes depend on nothing but their index, so a failing case fails the same way on the
    // next run.
    for (std::size_t i = 0; i < frame.size(); ++i) {
      frame[i] = static_cast<unsigned char>(mixBits(static_cast<std::uint32_t>(i) + 7) >> 24);
    }
    // The range changes the expected cells for the RGB formats alone, because the reference reads
    // chroma samples as they are stored.
    for (const frames::ColorRange range :
         {frames::ColorRange::kLimited, frames::ColorRange::kFull}) {
      SCOPED_TRACE(range == frames::ColorRange::kLimited ? "limited" : "full");
      const std::vector<std::uint32_t> expected =
          referenceCounts(*format, laid.layout, frame.data(), frames::kBt709, range);
      for (const frames::FrameWork& work : works) {
        frames::Vectorscope scope;
        ASSERT_TRUE(frames::frameVectorscope(*format, laid.layout, frame.data(), frames::kBt709,
                                             range, &scope, work));
        EXPECT_EQ(scope.counts, expected);
        // The sum of the cells is the number of samples visited, so this catches a sample total
        // that drifts from the counts even when the cells agree.
        std::uint64_t total = 0;
        for (const std::uint32_t n : expected) total += n;
        EXPECT_EQ(scope.samples, total);
      }
    }
  }
}

TEST(Vectorscope, RefusesWhatHasNoChromaOrDoesNotFit) {
  const frames::PixelFormat* gray = frames::findPixelFormat("gray");
  const frames::PixelFormat* yuv = frames::findPixelFormat("yuv420p");
  ASSERT_NE(gray, nullptr);
  ASSERT_NE(yuv, nullptr);
  EXPECT_FALSE(frames::hasVectorscope(*gray));
  std::vector<unsigned char> frame(64 * 64 * 2);
  frames::Vectorscope scope;
  // A value no real scope would have, checked after the three refused calls to show that a refusal
  // leaves the caller's bins as they were.
  scope.bins = 7;
  EXPECT_FALSE(frames::frameVectorscope(*gray, frames::frameLayout(*gray, 8, 8).layout,
                                        frame.data(), frames::kBt601, frames::ColorRange::kLimited,
                                        &scope));
  // A layout of another size than the frame's own.
  frames::FrameLayout wrong = frames::frameLayout(*yuv, 8, 8).layout;
  // Plane 1 of an 8 x 8 yuv420p frame has lines of 4 bytes; 5 no longer agrees with the format and
  // size.
  wrong.lineBytes[1] += 1;
  EXPECT_FALSE(frames::frameVectorscope(*yuv, wrong, frame.data(), frames::kBt601,
                                        frames::ColorRange::kLimited, &scope));
  EXPECT_FALSE(frames::frameVectorscope(*yuv, frames::frameLayout(*yuv, 8, 8).layout, nullptr,
                                        frames::kBt601, frames::ColorRange::kLimited, &scope));
  EXPECT_EQ(scope.bins, 7);
}

// The targets are fractions, so they are rounded before they are compared. Blue at 75 % has Cb 128
// + 224 x 0.75 / 2 = 212 and Cr 128 - 168 x 0.114 / 1.402 = 114.3, listed as 114. The rows must
// stand in the order barTargets fills, as they are matched by index.
TEST(Vectorscope, BarTargetsAreThePublishedOnes) {
  // 75 % bars in 8-bit BT.601 limited range, as test-signal generators
  // list them (rounded): R (100, 212), Mg (184, 198), B (212, 114),
  // Cy (156, 44), G (72, 58), Yl (44, 142).
  struct Expected {
    const char* letters;
    int cb, cr;
  };
  constexpr Expected kBars[] = {{"R", 100, 212}, {"Mg", 184, 198}, {"B", 212, 114},
                                {"Cy", 156, 44}, {"G", 72, 58},    {"Yl", 44, 142}};
  frames::BarTarget targets[frames::kBarTargets];
  frames::barTargets(frames::kBt601, frames::ColorRange::kLimited, 8, targets);
  frames::BarTarget deep[frames::kBarTargets];
  frames::barTargets(frames::kBt601, frames::ColorRange::kLimited, 10, deep);
  for (int i = 0; i < frames::kBarTargets; ++i) {
    SCOPED_TRACE(kBars[i].letters);
    EXPECT_STREQ(targets[i].letters, kBars[i].letters);
    EXPECT_EQ(std::lround(targets[i].at.cb), kBars[i].cb);
    EXPECT_EQ(std::lround(targets[i].at.cr), kBars[i].cr);
    // Two more bits multiply both the centre and the span by four, 128 to 512 and 224 to 896, so
    // the unrounded target scales exactly: blue's Cb goes from 212 to 848.
    EXPECT_DOUBLE_EQ(deep[i].at.cb, 4 * targets[i].at.cb);
  }
}

TEST(Vectorscope, PictureHasCbAcrossAndCrUp) {
  frames::Vectorscope scope;
  scope.depth = 8;
  scope.bins = 256;
  scope.counts.assign(256 * 256, 0);
  scope.counts[10 * 256 + 200] = 5;  // Cb 10 (left), Cr 200 (high)
  // Filled with 9 so that a pixel the renderer fails to write counts as lit below.
  std::vector<unsigned char> image(256 * 256, 9);
  ASSERT_TRUE(frames::renderVectorscope(scope, frames::DensityScale::kLog, image.data(), 256));
  // Row 0 is the top of the picture, so Cr 200 belongs in row 255 - 200 = 55. The one filled cell
  // is also the densest and gets the full level 255.
  EXPECT_EQ(image[(255 - 200) * 256 + 10], 255);
  int lit = 0;
  for (const unsigned char level : image) lit += level != 0;
  EXPECT_EQ(lit, 1);
}

TEST(Vectorscope, PooledCellsAddUpTheCellsTheyCover) {
  frames::Vectorscope scope;
  scope.depth = 10;
  scope.bins = 256;
  scope.fold = 2;
  scope.counts.assign(256 * 256, 0);
  scope.counts[0] = 1;                // a corner
  scope.counts[3 * 256 + 3] = 2;      // the same 4 x 4 cell as the corner
  scope.counts[4 * 256 + 255] = 7;    // Cb's next shown cell, Cr's last
  scope.counts[255 * 256 + 128] = 9;  // Cb's last, Cr's middle
  // The factor is a power of two: 2 joins 4 x 4 cells, so 256 bins become 64 and the fold grows
  // from 2 to 4. The count at (4, 255) moves to (4 >> 2, 255 >> 2) = (1, 63).
  const frames::Vectorscope shown = frames::pooledVectorscope(scope, 2);
  EXPECT_EQ(shown.bins, 64);
  EXPECT_EQ(shown.fold, 4);  // a 10-bit value v is in shown cell v >> 4
  EXPECT_EQ(shown.at(0, 0), 3u);
  EXPECT_EQ(shown.at(1, 63), 7u);
  EXPECT_EQ(shown.at(63, 32), 9u);
  std::uint64_t total = 0;
  for (const std::uint32_t n : shown.counts) total += n;
  EXPECT_EQ(total, 19u);
  // A factor past one cell stops at one cell; none leaves the scope as it is.
  EXPECT_EQ(frames::pooledVectorscope(scope, 12).bins, 1);
  // 256 bins can be halved eight times, so a factor of 12 stops there and the single cell holds 1
  // + 2 + 7 + 9 = 19.
  EXPECT_EQ(frames::pooledVectorscope(scope, 12).at(0, 0), 19u);
  EXPECT_EQ(frames::pooledVectorscope(scope, 0).counts, scope.counts);
}

}  // namespace
