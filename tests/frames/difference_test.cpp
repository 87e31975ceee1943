// The difference picture: each SIMD row against the reference row at odd
// widths, its output ending at a guard page; the plane function against the
// one-sample-at-a-time oracle over formats of every kind of first component
// (bytes, 16-bit words of either order, packed and interleaved samples), and
// both against a hand-worked case.
#include "difference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "rows/difference_row.h"
#include "rows/gray_row.h"

namespace frames {
namespace {

// Checks the difference code at two levels, rows and whole pictures, for magnitude and signed
// output. The row tests walk a table of these entries: needs holds the CPU feature bits a row
// requires, and kind picks the reference it is held to, so a wrong kind would compare a row with
// the wrong formula. The picture tests go through a format and its layout instead, and random
// inputs come from fixed seeds so a failure repeats.
struct RowCase {
  const char* name;
  DifferenceKind kind;
  Difference8RowFn row;
  unsigned needs;
};

// The reference entries need no CPU features, so the table is never empty, even where the x86 rows
// are not built.
const RowCase kRows[] = {
#if defined(YUV_X86_ROWS)
    {"magnitude-avx2", DifferenceKind::kMagnitude, magnitudeDifference8RowAVX2, kCpuAvx2},
    {"signed-avx2", DifferenceKind::kSigned, signedDifference8RowAVX2, kCpuAvx2},
#endif
    {"magnitude-reference", DifferenceKind::kMagnitude, magnitudeDifference8RowReference, 0},
    {"signed-reference", DifferenceKind::kSigned, signedDifference8RowReference, 0},
};

TEST(DifferenceRow, EveryRowEqualsTheReferenceAtOddWidths) {
  std::mt19937 random(7);
  for (const RowCase& c : kRows) {
    // Skips a row if even one feature bit it needs is absent from this CPU.
    if ((c.needs & ~detectCpuFeatures()) != 0) continue;
    const Difference8RowFn reference = c.kind == DifferenceKind::kMagnitude
                                           ? magnitudeDifference8RowReference
                                           : signedDifference8RowReference;
    for (const int width : {1, 15, 31, 32, 33, 63, 64, 65, 100, 257}) {
      // Factors 1 to 128; at 128 a difference of 2 already passes 255, so clamping is exercised as
      // well as scaling.
      for (int log2Factor = 0; log2Factor <= 7; ++log2Factor) {
        SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + " x" +
                     std::to_string(1 << log2Factor));
        // Inputs are guarded too, so a row that loads a full vector past the last sample faults
        // instead of passing.
        GuardedBytes a(width), b(width), out(width);
        std::vector<unsigned char> expected(width);
        // The cast wraps modulo 256: a sample of 2 with an offset of -4 becomes 254, so a few of
        // the near samples differ widely.
        for (int x = 0; x < width; ++x) {
          a.data()[x] = static_cast<unsigned char>(random());
          // Near a for most samples, so that small differences are amplified.
          b.data()[x] =
              static_cast<unsigned char>(x % 3 == 0 ? random() : a.data()[x] + random() % 9 - 4);
        }
        reference(a.data(), b.data(), expected.data(), log2Factor, width);
        c.row(a.data(), b.data(), out.data(), log2Factor, width);
        EXPECT_EQ(std::vector<unsigned char>(out.data(), out.data() + width), expected);
      }
    }
  }
}

// The factor is 8. For 10 against 12 the magnitude is 2 * 8 = 16 and the signed result 128 - 16 =
// 112; 200 against 100 gives 800, clamped to 255 in both.
TEST(DifferenceRow, HandWorked) {
  const unsigned char a[] = {10, 200, 0, 255, 100};
  const unsigned char b[] = {12, 100, 255, 0, 100};
  unsigned char out[5];
  magnitudeDifference8RowReference(a, b, out, 3, 5);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5),
            (std::vector<unsigned char>{16, 255, 255, 255, 0}));
  signedDifference8RowReference(a, b, out, 3, 5);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5),
            (std::vector<unsigned char>{112, 255, 0, 255, 128}));
}

TEST(DifferencePicture, EqualsTheOracleForEveryKindOfFirstComponent) {
  std::mt19937 random(3);
  for (const char* name : {"yuv420p", "gray", "yuv420p10le", "gray16be", "yuyv422", "uyvy422",
                           "nv12", "p010le", "rgb24", "bgr24"}) {
    const PixelFormat* format = findPixelFormat(name);
    // Must stop the test here, since format is dereferenced below.
    ASSERT_NE(format, nullptr) << name;
    for (const auto& size : {std::pair<int, int>{33, 17}, std::pair<int, int>{176, 144}}) {
      const FrameLayout layout = frameLayout(*format, size.first, size.second).layout;
      std::vector<unsigned char> a(layout.frameBytes), b(layout.frameBytes);
      for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<unsigned char>(random());
        // The XOR changes only the low two bits of a byte, but in a 16-bit sample's high byte that
        // is a step of 256 or more. Random bytes also give 10-bit formats words above 1023, where
        // both functions must still agree.
        b[i] = static_cast<unsigned char>(i % 5 == 0 ? random() : a[i] ^ (random() & 3));
      }
      for (const DifferenceKind kind : {DifferenceKind::kMagnitude, DifferenceKind::kSigned}) {
        for (const int log2Factor : {0, 3, 5}) {
          SCOPED_TRACE(std::string(name) + " " + std::to_string(size.first) + "x" +
                       std::to_string(size.second) + " x" + std::to_string(1 << log2Factor) +
                       (kind == DifferenceKind::kSigned ? " signed" : ""));
          // Widened before multiplying; the picture has one byte per pixel whatever the format.
          const std::size_t pixels = static_cast<std::size_t>(size.first) * size.second;
          std::vector<unsigned char> expected(pixels), got(pixels);
          differencePictureReference(*format, layout, a.data(), b.data(), kind, log2Factor,
                                     expected.data());
          differencePicture(*format, layout, a.data(), b.data(), kind, log2Factor, got.data());
          EXPECT_EQ(got, expected);
        }
      }
    }
  }
}

TEST(DifferencePicture, DeepSamplesAreScaledToEightBitsAfterTheFactor) {
  // gray10le: 1023 against 1000 is 23; x8 is 184, >> 2 is 46.
  const PixelFormat& format = *findPixelFormat("gray10le");
  const FrameLayout layout = frameLayout(format, 1, 1).layout;
  // Little-endian words: 0x03ff is 1023 and 0x03e8 is 1000. Shifting before the factor would give
  // 5 * 8 = 40, not 46.
  const unsigned char a[] = {0xff, 0x03};
  const unsigned char b[] = {0xe8, 0x03};
  unsigned char out = 0;
  differencePicture(format, layout, a, b, DifferenceKind::kMagnitude, 3, &out);
  EXPECT_EQ(out, 46);
  // Swapped inputs make the difference -23, so the result falls below the 128 midpoint, to 82.
  differencePicture(format, layout, b, a, DifferenceKind::kSigned, 3, &out);
  EXPECT_EQ(out, 128 - 46);
}

}  // namespace
}  // namespace frames
