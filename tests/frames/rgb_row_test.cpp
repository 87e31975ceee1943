#include "rows/rgb_row.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "rows/gray_row.h"

namespace {

using frames::RgbOrder;
using frames::RgbRowKernel;

// Widths around every SIMD step (16, 32) and whole lines.
std::vector<int> testWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  for (int w : {95, 96, 97, 127, 128, 129, 1919, 1920}) widths.push_back(w);
  return widths;
}

// Bytes that end at a guard page, `gap` bytes after a page's start.
struct Guarded {
  Guarded(const std::vector<unsigned char>& bytes, std::size_t gap)
      : memory(bytes.size() + gap), at(memory.data() + gap) {
    std::memcpy(at, bytes.data(), bytes.size());
  }
  GuardedBytes memory;
  unsigned char* at;
};

// Every order of a 4-byte pixel the table has (rgba, bgra, argb, abgr, rgb0,
// 0bgr, ...) and bgr24's and rgb24's of a 3-byte one.
const RgbOrder kOrders32[] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}, {3, 2, 1}};
const RgbOrder kOrders24[] = {{0, 1, 2}, {2, 1, 0}};

// Each row set against the reference, byte for byte, with its input and its
// output ending at a guard page: a read or write past the line faults.
TEST(RgbRows, EqualTheReferenceAtEveryWidthAndAlignment) {
  std::mt19937 random(7);
  for (const RgbRowKernel& kernel : frames::kRgbRowKernels) {
    if ((kernel.needs & ~frames::detectCpuFeatures()) != 0) continue;
    SCOPED_TRACE(kernel.name);
    for (const int width : testWidths()) {
      SCOPED_TRACE("width " + std::to_string(width));
      const std::size_t gap = static_cast<std::size_t>(width) % 7;
      std::vector<unsigned char> in(4 * static_cast<std::size_t>(width));
      for (unsigned char& b : in) b = static_cast<unsigned char>(random());
      const std::size_t outBytes = 3 * static_cast<std::size_t>(width);
      std::vector<unsigned char> expected(outBytes);
      for (const RgbOrder order : kOrders32) {
        Guarded input(in, gap);
        GuardedBytes out(outBytes);
        kernel.rgb32(input.at, out.data(), order, width);
        frames::rgb32RowReference(in.data(), expected.data(), order, width);
        EXPECT_EQ(std::vector<unsigned char>(out.data(), out.data() + outBytes), expected);
      }
      const std::vector<unsigned char> in24(in.begin(), in.begin() + outBytes);
      for (const RgbOrder order : kOrders24) {
        Guarded input(in24, gap);
        GuardedBytes out(outBytes);
        kernel.rgb24(input.at, out.data(), order, width);
        frames::rgb24RowReference(in24.data(), expected.data(), order, width);
        EXPECT_EQ(std::vector<unsigned char>(out.data(), out.data() + outBytes), expected);
      }
      const std::vector<unsigned char> plane(in.begin(), in.begin() + width);
      Guarded r(plane, gap), g(plane, 0), b(plane, 3);
      for (std::size_t i = 0; i < plane.size(); ++i)
        g.at[i] = static_cast<unsigned char>(~plane[i]);
      GuardedBytes out(outBytes);
      kernel.planar(r.at, g.at, b.at, out.data(), width);
      frames::rgbPlanarRowReference(r.at, g.at, b.at, expected.data(), width);
      EXPECT_EQ(std::vector<unsigned char>(out.data(), out.data() + outBytes), expected);
    }
  }
}

TEST(RgbRows, ReferencePutsEachChannelInPlace) {
  const unsigned char bgra[] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char out[6];
  frames::rgb32RowReference(bgra, out, {2, 1, 0}, 2);
  const unsigned char expected[] = {3, 2, 1, 7, 6, 5};
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
            std::vector<unsigned char>(expected, expected + 6));
}

}  // namespace
