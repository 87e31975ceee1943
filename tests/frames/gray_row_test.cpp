#include "rows/gray_row.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gray_plane.h"
#include "guarded_bytes.h"

// Rows by name in test listings (found by argument-dependent lookup).
namespace frames {
void PrintTo(const GrayRowKernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace frames

namespace {

// Widths around every SIMD step (16, 32) and its multiples, and large rows.
std::vector<int> testWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  for (int w : {95, 96, 97, 127, 128, 129, 176, 1000, 1920, 3840, 4099, 65537}) widths.push_back(w);
  return widths;
}

// One test per row built in, skipped (and so recorded) where this CPU cannot
// run it.
class GrayRowTest : public ::testing::TestWithParam<frames::GrayRowKernel> {};

TEST_P(GrayRowTest, MatchesTheReference) {
  const frames::GrayRowKernel& kernel = GetParam();
  if (!frames::canRun(kernel, frames::detectCpuFeatures()))
    GTEST_SKIP() << "this CPU cannot run " << kernel.name;
  std::mt19937 random(7);
  for (const int width : testWidths()) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<unsigned char> gray(w);
    for (unsigned char& g : gray) g = static_cast<unsigned char>(random());
    std::vector<unsigned char> expected(3 * w);
    frames::expandGrayRowReference(gray.data(), expected.data(), width);
    // Source and destination both end at a guard page; each end's distance
    // from it (and so each start's alignment) varies with the gap.
    for (const std::size_t gap : {0, 1, 5, 31}) {
      SCOPED_TRACE("width " + std::to_string(width) + " gap " + std::to_string(gap));
      GuardedBytes source(w + gap);
      GuardedBytes target(3 * w + gap);
      ASSERT_NE(source.data(), nullptr);
      ASSERT_NE(target.data(), nullptr);
      std::memcpy(source.data(), gray.data(), w);
      std::memset(target.pageStart(), 0xa5,
                  static_cast<std::size_t>(target.data() - target.pageStart()) + 3 * w + gap);
      kernel.row(source.data(), target.data(), width);
      ASSERT_EQ(std::memcmp(target.data(), expected.data(), 3 * w), 0);
      for (std::size_t k = 0; k < gap; ++k) ASSERT_EQ(target.data()[3 * w + k], 0xa5);
      if (target.data() > target.pageStart()) {
        ASSERT_EQ(target.data()[-1], 0xa5);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, GrayRowTest, ::testing::ValuesIn(frames::kGrayRowKernels),
                         [](const ::testing::TestParamInfo<frames::GrayRowKernel>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(GrayRow, ReferenceCopiesEachGrayIntoAllThreeComponents) {
  const unsigned char gray[] = {0, 255, 17, 128};
  unsigned char rgb[12];
  frames::expandGrayRowReference(gray, rgb, 4);
  const unsigned char expected[] = {0, 0, 0, 255, 255, 255, 17, 17, 17, 128, 128, 128};
  EXPECT_EQ(std::memcmp(rgb, expected, sizeof rgb), 0);
}

// What selection must guarantee for any CPU: a row that CPU can run, a
// streaming one only for outputs too large to stay cached, the reference when
// there are no features, and SIMD wherever a SIMD row could run.
TEST(GrayRow, SelectionRunsOnTheCpuAndStreamsOnlyLargeOutputs) {
  const unsigned masks[] = {0, frames::kCpuSsse3, frames::kCpuAvx2,
                            frames::kCpuSsse3 | frames::kCpuAvx2, ~0u};
  const std::int64_t sizes[] = {0, 3, frames::kStreamingBytes - 1, frames::kStreamingBytes,
                                std::int64_t{1} << 40};
  for (const unsigned mask : masks) {
    for (const std::int64_t bytes : sizes) {
      SCOPED_TRACE("features " + std::to_string(mask) + " bytes " + std::to_string(bytes));
      const frames::GrayRowFn row = frames::selectGrayRow(mask, bytes);
      const frames::GrayRowKernel* chosen = nullptr;
      bool simdRuns = false;
      for (const frames::GrayRowKernel& kernel : frames::kGrayRowKernels) {
        if (kernel.row == row) chosen = &kernel;
        simdRuns |= kernel.needs != 0 && !kernel.streams && frames::canRun(kernel, mask);
      }
      ASSERT_NE(chosen, nullptr);
      EXPECT_TRUE(frames::canRun(*chosen, mask));
      EXPECT_TRUE(!chosen->streams || bytes >= frames::kStreamingBytes);
      if (mask == 0) {
        EXPECT_EQ(row, frames::expandGrayRowReference);
      }
      if (simdRuns) {
        EXPECT_NE(row, frames::expandGrayRowReference);
      }
    }
  }
}

// A whole plane through every row this CPU runs, and through the public
// function, equals the reference; odd sizes put a tail at the plane's end,
// and the largest is large enough for a streaming row.
TEST(ExpandGrayToRGB, PlanesMatchTheReference) {
  const struct {
    int width;
    int height;
  } kSizes[] = {{1, 1}, {5, 3}, {6, 4}, {33, 7}, {176, 144}, {1920, 1080}, {3840, 2160}};
  const unsigned features = frames::detectCpuFeatures();
  std::mt19937 random(11);
  for (const auto& size : kSizes) {
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    std::vector<unsigned char> luma(pixels);
    for (unsigned char& g : luma) g = static_cast<unsigned char>(random());
    std::vector<unsigned char> expected(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i)
      expected[3 * i] = expected[3 * i + 1] = expected[3 * i + 2] = luma[i];
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<unsigned char> rgb(3 * pixels + 1, 0x5a);
    frames::expandGrayToRGB(luma.data(), size.width, size.height, rgb.data());
    EXPECT_EQ(std::vector<unsigned char>(rgb.begin(), rgb.end() - 1), expected);
    EXPECT_EQ(rgb.back(), 0x5a);
    for (const frames::GrayRowKernel& kernel : frames::kGrayRowKernels) {
      if (!frames::canRun(kernel, features)) continue;
      SCOPED_TRACE(kernel.name);
      std::vector<unsigned char> planeRgb(3 * pixels);
      frames::expandGrayPlane(luma.data(), size.width, size.height, planeRgb.data(), kernel.row);
      EXPECT_EQ(planeRgb, expected);
    }
  }
}

TEST(ExpandGrayToRGB, NoPixelsLeavesTheBitmapUntouched) {
  const struct {
    int width;
    int height;
  } kSizes[] = {
      {0, 4}, {4, 0}, {0, 0}, {-1, 4}, {4, -1}, {-4, -4}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}};
  const unsigned char luma[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<unsigned char> rgb(48, 0xc3);
    frames::expandGrayToRGB(luma, size.width, size.height, rgb.data());
    EXPECT_EQ(rgb, std::vector<unsigned char>(48, 0xc3));
  }
}

}  // namespace
