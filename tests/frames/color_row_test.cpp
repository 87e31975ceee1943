#include "rows/color_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "color.h"
#include "guarded_bytes.h"
#include "rows/gray_row.h"

namespace frames {
// Row sets by name in test listings.
void PrintTo(const ColorRowKernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace frames

namespace {

using frames::ColorMatrix;
using frames::ColorRange;
using frames::ColorRowKernel;
using frames::YuvToRgb;

const ColorMatrix* const kMatrices[] = {&frames::kBt601, &frames::kBt709, &frames::kBt2020};
const ColorRange kRanges[] = {ColorRange::kLimited, ColorRange::kFull};

// Widths around every SIMD step (16, 32) and its multiples, and whole lines.
std::vector<int> testWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  for (int w : {95, 96, 97, 127, 128, 129, 1919, 1920, 3840}) widths.push_back(w);
  return widths;
}

std::vector<unsigned char> randomBytes(std::mt19937& random, std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

// Bytes copied so that they end at a guard page and start `gap` bytes after
// a page's start: every start alignment, and any read past the end faults.
class GuardedCopy {
 public:
  GuardedCopy(const std::vector<unsigned char>& bytes, std::size_t gap)
      : guarded_(bytes.size() + gap), at_(guarded_.data() + gap) {
    if (guarded_.data() != nullptr) std::memcpy(at_, bytes.data(), bytes.size());
  }
  bool ok() const { return guarded_.data() != nullptr; }
  const unsigned char* at() const { return at_; }

 private:
  GuardedBytes guarded_;
  unsigned char* at_;
};

enum class Kind {
  kPlanar8,
  kPlanar8Pair,
  kSemiPlanar8,
  kLumaFirst422,
  kChromaFirst422,
  kPlanar16,
  kPlanar16Full,
  kSemiPlanar16
};

// A fast layout at a depth: the planes a line needs and the call of a row
// set's row on them. The pair writes two lines, one after the other.
struct Layout {
  const char* name;
  Kind kind;
  int depth;
};

const Layout kLayouts[] = {
    {"planar8", Kind::kPlanar8, 8},
    {"planar8Pair", Kind::kPlanar8Pair, 8},
    {"semiPlanar8", Kind::kSemiPlanar8, 8},
    {"lumaFirst422", Kind::kLumaFirst422, 8},
    {"chromaFirst422", Kind::kChromaFirst422, 8},
    {"planar16 9 bits", Kind::kPlanar16, 9},
    {"planar16 10 bits", Kind::kPlanar16, 10},
    {"planar16 12 bits", Kind::kPlanar16, 12},
    {"planar16 14 bits", Kind::kPlanar16, 14},
    {"planar16 16 bits", Kind::kPlanar16, 16},
    {"planar16Full 8 bits", Kind::kPlanar16Full, 8},
    {"planar16Full 10 bits", Kind::kPlanar16Full, 10},
    {"planar16Full 14 bits", Kind::kPlanar16Full, 14},
    {"planar16Full 16 bits", Kind::kPlanar16Full, 16},
    {"semiPlanar16 10 bits", Kind::kSemiPlanar16, 10},
    {"semiPlanar16 12 bits", Kind::kSemiPlanar16, 12},
    {"semiPlanar16 16 bits", Kind::kSemiPlanar16, 16},
};

std::vector<std::size_t> planeBytes(Kind kind, std::size_t width) {
  const std::size_t chroma = (width + 1) / 2;
  switch (kind) {
    case Kind::kPlanar8:
      return {width, chroma, chroma};
    case Kind::kPlanar8Pair:
      return {width, width, chroma, chroma};
    case Kind::kSemiPlanar8:
      return {width, 2 * chroma};
    case Kind::kLumaFirst422:
    case Kind::kChromaFirst422:
      return {4 * chroma};
    case Kind::kPlanar16:
      return {2 * width, 2 * chroma, 2 * chroma};
    case Kind::kSemiPlanar16:
      return {2 * width, 4 * chroma};
    case Kind::kPlanar16Full:
      break;
  }
  return {2 * width, 2 * width, 2 * width};
}

void callRow(const ColorRowKernel& rows, Kind kind, const unsigned char* const* planes,
             unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width) {
  switch (kind) {
    case Kind::kPlanar8:
      rows.planar8(planes[0], planes[1], planes[2], rgb, m, width);
      return;
    case Kind::kPlanar8Pair:
      rows.planar8Pair(planes[0], planes[1], planes[2], planes[3], rgb, rgb + 3 * width, m, width);
      return;
    case Kind::kSemiPlanar8:
      rows.semiPlanar8(planes[0], planes[1], rgb, m, width);
      return;
    case Kind::kLumaFirst422:
      rows.lumaFirst422(planes[0], rgb, m, width);
      return;
    case Kind::kChromaFirst422:
      rows.chromaFirst422(planes[0], rgb, m, width);
      return;
    case Kind::kPlanar16:
      rows.planar16(planes[0], planes[1], planes[2], rgb, m, width);
      return;
    case Kind::kPlanar16Full:
      rows.planar16Full(planes[0], planes[1], planes[2], rgb, m, width);
      return;
    case Kind::kSemiPlanar16:
      rows.semiPlanar16(planes[0], planes[1], rgb, m, width);
      return;
  }
}

std::size_t outputBytes(Kind kind, std::size_t width) {
  return (kind == Kind::kPlanar8Pair ? 6 : 3) * width;
}

const ColorRowKernel& referenceRows() { return frames::referenceColorRows(); }

// Samples as the little-endian words the planar16 rows read.
std::vector<unsigned char> words(const std::vector<std::uint16_t>& samples) {
  std::vector<unsigned char> bytes;
  for (const std::uint16_t s : samples) {
    bytes.push_back(static_cast<unsigned char>(s));
    bytes.push_back(static_cast<unsigned char>(s >> 8));
  }
  return bytes;
}

class ColorRowTest : public ::testing::TestWithParam<ColorRowKernel> {};

// Every row of the set equals the reference byte for byte, with its planes and its output each
// ending at a guard page, at every start alignment; the 16-bit words carry noise beside their
// depth (above it, or below it in the top-bits words), which every row must ignore.
TEST_P(ColorRowTest, MatchesTheReference) {
  const ColorRowKernel& rows = GetParam();
  if ((rows.needs & ~frames::detectCpuFeatures()) != 0) {
    GTEST_SKIP() << "this CPU cannot run " << rows.name;
  }
  std::mt19937 random(5);
  // The smallest and the largest coefficients, and full range's offsets.
  const struct {
    const ColorMatrix* matrix;
    ColorRange range;
  } kCoefficients[] = {{&frames::kBt601, ColorRange::kLimited},
                       {&frames::kBt2020, ColorRange::kLimited},
                       {&frames::kBt709, ColorRange::kFull}};
  for (const Layout& layout : kLayouts) {
    // Deeper planar16 words are not the set's to take (the frames give them to the reference).
    const bool planar16 = layout.kind == Kind::kPlanar16 || layout.kind == Kind::kPlanar16Full;
    if (planar16 && layout.depth > rows.maxDepth) continue;
    for (const auto& [matrix, range] : kCoefficients) {
      const YuvToRgb m = frames::yuvToRgb(*matrix, range, layout.depth);
      for (const int width : testWidths()) {
        const std::size_t w = static_cast<std::size_t>(width);
        std::vector<std::vector<unsigned char>> planes;
        for (const std::size_t bytes : planeBytes(layout.kind, w)) {
          planes.push_back(randomBytes(random, bytes));
        }
        const unsigned char* plain[4] = {};
        for (std::size_t p = 0; p < planes.size(); ++p) plain[p] = planes[p].data();
        const std::size_t out = outputBytes(layout.kind, w);
        std::vector<unsigned char> expected(out);
        callRow(referenceRows(), layout.kind, plain, expected.data(), m, width);
        for (const std::size_t gap : {0, 1, 7, 30}) {
          SCOPED_TRACE(std::string(layout.name) + " " + std::string(matrix->name) +
                       (range == ColorRange::kFull ? " full" : " limited") + " width " +
                       std::to_string(width) + " gap " + std::to_string(gap));
          std::vector<std::unique_ptr<GuardedCopy>> copies;
          const unsigned char* guarded[4] = {};
          for (std::size_t p = 0; p < planes.size(); ++p) {
            copies.push_back(std::make_unique<GuardedCopy>(planes[p], (gap + 3 * p) % 32));
            ASSERT_TRUE(copies.back()->ok());
            guarded[p] = copies.back()->at();
          }
          GuardedBytes target(out + gap);
          ASSERT_NE(target.data(), nullptr);
          std::memset(target.data(), 0xa5, out + gap);
          unsigned char* rgb = target.data() + gap;
          callRow(rows, layout.kind, guarded, rgb, m, width);
          ASSERT_EQ(std::memcmp(rgb, expected.data(), out), 0);
          for (std::size_t k = 0; k < gap; ++k) ASSERT_EQ(target.data()[k], 0xa5);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ColorRowTest, ::testing::ValuesIn(frames::kColorRowKernels),
                         [](const ::testing::TestParamInfo<ColorRowKernel>& info) {
                           return std::string(info.param.name);
                         });

// The exact formula, in doubles, with FFmpeg's scales: channel x 255 rounded
// to nearest and clamped.
void exactPixel(const ColorMatrix& matrix, ColorRange range, int depth, double y, double u,
                double v, int out[3]) {
  const double scale = std::ldexp(1.0, depth - 8);
  const bool limited = range == ColorRange::kLimited;
  const double luma = (y - (limited ? 16 * scale : 0)) / ((limited ? 219 : 255) * scale);
  const double cb = (u - 128 * scale) / ((limited ? 224 : 255) * scale);
  const double cr = (v - 128 * scale) / ((limited ? 224 : 255) * scale);
  const double kr = matrix.kr;
  const double kb = matrix.kb;
  const double kg = 1 - kr - kb;
  const double rgb[3] = {luma + 2 * (1 - kr) * cr,
                         luma - (2 * (1 - kb) * kb * cb + 2 * (1 - kr) * kr * cr) / kg,
                         luma + 2 * (1 - kb) * cb};
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<int>(std::clamp(std::floor(rgb[c] * 255 + 0.5), 0.0, 255.0));
  }
}

// The fixed point is the exact formula: no channel off by more than 1, and
// hardly any off at all, at every depth from 8 to 16 bits, over the whole
// range of the samples, its corners included (the sanitizer build checks
// that no sum overflows there).
TEST(ColorReference, EqualsTheExactFormula) {
  std::mt19937 random(3);
  constexpr int kPixels = 20000;
  for (const int depth : {8, 9, 10, 12, 14, 16}) {
    std::vector<std::uint16_t> y(kPixels), u(kPixels), v(kPixels);
    for (int i = 0; i < kPixels; ++i) {
      y[i] = static_cast<std::uint16_t>(random() >> (32 - depth));
      u[i] = static_cast<std::uint16_t>(random() >> (32 - depth));
      v[i] = static_cast<std::uint16_t>(random() >> (32 - depth));
    }
    // First the corners of the sample cube, where the sums are largest.
    const auto max = static_cast<std::uint16_t>((1u << depth) - 1);
    for (int corner = 0; corner < 8; ++corner) {
      y[corner] = corner & 1 ? max : 0;
      u[corner] = corner & 2 ? max : 0;
      v[corner] = corner & 4 ? max : 0;
    }
    for (const ColorMatrix* matrix : kMatrices) {
      for (const ColorRange range : kRanges) {
        SCOPED_TRACE(std::string(matrix->name) +
                     (range == ColorRange::kFull ? " full" : " limited") + " depth " +
                     std::to_string(depth));
        const YuvToRgb m = frames::yuvToRgb(*matrix, range, depth);
        std::vector<unsigned char> rgb(3 * kPixels);
        frames::planar16FullRowReference(words(y).data(), words(u).data(), words(v).data(),
                                         rgb.data(), m, kPixels);
        int off = 0;
        for (int i = 0; i < kPixels; ++i) {
          int exact[3];
          exactPixel(*matrix, range, depth, y[i], u[i], v[i], exact);
          for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(rgb[3 * i + c] - exact[c]);
            ASSERT_LE(diff, 1) << "pixel " << i << " channel " << c;
            off += diff;
          }
        }
        EXPECT_LT(off, 3 * kPixels / 100);
      }
    }
  }
}

// Each chroma pair is U then V for the plain coefficients; swapChroma gives
// the colour of V-first pairs (nv21) from the same row.
TEST(ColorReference, SwappedChromaReadsVFirst) {
  const YuvToRgb m = frames::yuvToRgb(frames::kBt709, ColorRange::kLimited, 8);
  const unsigned char y[] = {90, 200};
  const unsigned char uvPairs[] = {60, 220};
  const unsigned char vuPairs[] = {220, 60};
  unsigned char plain[6];
  unsigned char swapped[6];
  frames::semiPlanar8RowReference(y, uvPairs, plain, m, 2);
  frames::semiPlanar8RowReference(y, vuPairs, swapped, frames::swapChroma(m), 2);
  EXPECT_EQ(std::memcmp(plain, swapped, sizeof plain), 0);
  int exact[3];
  exactPixel(frames::kBt709, ColorRange::kLimited, 8, 90, 60, 220, exact);
  EXPECT_EQ(plain[0], exact[0]);
  EXPECT_EQ(plain[1], exact[1]);
  EXPECT_EQ(plain[2], exact[2]);
}

// Limited range puts 16 at black and 235 at white, full range 0 and 255,
// with neutral chroma, for every matrix and depth.
TEST(ColorReference, RangeEndsAreBlackAndWhite) {
  for (const int depth : {8, 10, 16}) {
    for (const ColorMatrix* matrix : kMatrices) {
      for (const ColorRange range : kRanges) {
        SCOPED_TRACE(std::string(matrix->name) + " depth " + std::to_string(depth));
        const YuvToRgb m = frames::yuvToRgb(*matrix, range, depth);
        const int s = depth - 8;
        const bool limited = range == ColorRange::kLimited;
        const std::vector<unsigned char> y =
            words({static_cast<std::uint16_t>((limited ? 16 : 0) << s),
                   static_cast<std::uint16_t>((limited ? 235 : 255) << s)});
        const std::vector<unsigned char> c =
            words({static_cast<std::uint16_t>(128 << s), static_cast<std::uint16_t>(128 << s)});
        unsigned char rgb[6];
        frames::planar16FullRowReference(y.data(), c.data(), c.data(), rgb, m, 2);
        const unsigned char expected[] = {0, 0, 0, 255, 255, 255};
        EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);
      }
    }
  }
}

TEST(ColorMatrices, FoundByNameAndByPictureSize) {
  EXPECT_EQ(frames::findColorMatrix("bt601"), &frames::kBt601);
  EXPECT_EQ(frames::findColorMatrix("bt709"), &frames::kBt709);
  EXPECT_EQ(frames::findColorMatrix("bt2020"), &frames::kBt2020);
  for (const char* name : {"", "BT709", "bt.709", "709", "bt709 ", "smpte170m"}) {
    EXPECT_EQ(frames::findColorMatrix(name), nullptr) << name;
  }
  ColorRange range = ColorRange::kFull;
  EXPECT_TRUE(frames::findColorRange("limited", &range));
  EXPECT_EQ(range, ColorRange::kLimited);
  EXPECT_TRUE(frames::findColorRange("full", &range));
  EXPECT_EQ(range, ColorRange::kFull);
  for (const char* name : {"", "tv", "pc", "Full", "limited "}) {
    EXPECT_FALSE(frames::findColorRange(name, &range)) << name;
  }
  const struct {
    std::int64_t width, height;
    const ColorMatrix* matrix;
  } kSizes[] = {
      {176, 144, &frames::kBt601},   {720, 576, &frames::kBt601},   {1279, 576, &frames::kBt601},
      {1280, 576, &frames::kBt709},  {720, 577, &frames::kBt709},   {1280, 720, &frames::kBt709},
      {1920, 1080, &frames::kBt709}, {3840, 2160, &frames::kBt709}, {1, 1, &frames::kBt601}};
  for (const auto& size : kSizes) {
    EXPECT_EQ(&frames::defaultColorMatrix(size.width, size.height), size.matrix)
        << size.width << "x" << size.height;
  }
}

// Selection gives a set the CPU can run, the reference when it has nothing,
// and SIMD wherever a SIMD set could run.
TEST(ColorRows, SelectionRunsOnTheCpu) {
  for (const unsigned mask : {0u, unsigned{frames::kCpuSsse3}, unsigned{frames::kCpuAvx2},
                              unsigned{frames::kCpuSsse3 | frames::kCpuAvx2}, ~0u}) {
    const ColorRowKernel& chosen = frames::selectColorRows(mask);
    EXPECT_EQ(chosen.needs & ~mask, 0u) << mask;
    bool simdRuns = false;
    for (const ColorRowKernel& rows : frames::kColorRowKernels) {
      simdRuns |= rows.needs != 0 && (rows.needs & ~mask) == 0;
    }
    EXPECT_EQ(simdRuns, chosen.needs != 0) << mask;
  }
}

}  // namespace
