// The terminal's copy of a bitmap: every packing row against the reference,
// and the pooled copy, however the bitmap is cut into spans and however many
// threads take them, gray kept as gray and colour copied exactly.
#include "core/bitmap_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/pack_gray_row.h"
#include "guarded_bytes.h"
#include "worker_pool.h"

// Rows by name in test listings (found by argument-dependent lookup).
namespace aqt {
void PrintTo(const PackGrayRowKernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace aqt

namespace aqt {
namespace {

// Widths around the SIMD step (16) and its multiples, and large rows.
std::vector<int> testWidths() {
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  for (int w : {95, 96, 97, 127, 128, 129, 176, 1000, 1920, 3840, 4099, 65537}) widths.push_back(w);
  return widths;
}

// Three equal bytes a pixel, each pixel's gray drawn at random.
std::vector<unsigned char> randomGray(std::size_t pixels, std::mt19937& random) {
  std::vector<unsigned char> rgb(3 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto g = static_cast<unsigned char>(random());
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g;
  }
  return rgb;
}

// One test per row built in, skipped (and so recorded) where this CPU cannot
// run it.
class PackGrayRowTest : public ::testing::TestWithParam<PackGrayRowKernel> {};

// Gray input packs whole; a pixel with any component off stops the row
// exactly there, with every byte before it stored and none after. Source and
// destination end at a guard page, each start's alignment varying with the gap.
TEST_P(PackGrayRowTest, MatchesTheReference) {
  const PackGrayRowKernel& kernel = GetParam();
  if (!canRun(kernel, packCpuFeatures())) GTEST_SKIP() << "this CPU cannot run " << kernel.name;
  std::mt19937 random(9);
  for (const int width : testWidths()) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::vector<unsigned char> rgb = randomGray(w, random);
    // No colour, then colour in each component at the first, a middle and the last pixel.
    std::vector<std::size_t> colourAt = {3 * w};
    for (const std::size_t at : {std::size_t{0}, w / 2, w - 1}) {
      for (std::size_t c = 0; c < 3; ++c) colourAt.push_back(3 * at + c);
    }
    for (const std::size_t flip : colourAt) {
      std::vector<unsigned char> input = rgb;
      if (flip < 3 * w) input[flip] ^= 0x10;
      const std::size_t gray = flip / 3;
      for (const std::size_t gap : {0, 1, 5}) {
        SCOPED_TRACE("width " + std::to_string(width) + " byte " + std::to_string(flip) + " gap " +
                     std::to_string(gap));
        GuardedBytes source(3 * w + gap);
        GuardedBytes target(w + gap);
        ASSERT_NE(source.data(), nullptr);
        ASSERT_NE(target.data(), nullptr);
        std::memcpy(source.data(), input.data(), 3 * w);
        std::memset(target.pageStart(), 0xa5,
                    static_cast<std::size_t>(target.data() - target.pageStart()) + w + gap);
        ASSERT_EQ(kernel.row(source.data(), target.data(), width),
                  static_cast<std::ptrdiff_t>(gray));
        for (std::size_t i = 0; i < gray; ++i) ASSERT_EQ(target.data()[i], input[3 * i]);
        for (std::size_t i = gray; i < w + gap; ++i) ASSERT_EQ(target.data()[i], 0xa5);
        if (target.data() > target.pageStart()) {
          ASSERT_EQ(target.data()[-1], 0xa5);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PackGrayRowTest, ::testing::ValuesIn(kPackGrayRowKernels),
                         [](const ::testing::TestParamInfo<PackGrayRowKernel>& info) {
                           return std::string(info.param.name);
                         });

// For any CPU: a row that CPU can run, the reference when there are no
// features, and SIMD wherever a SIMD row could run.
TEST(PackGrayRow, SelectionRunsOnTheCpu) {
  for (const unsigned mask : {0u, unsigned{kPackCpuSsse3}, ~0u}) {
    SCOPED_TRACE("features " + std::to_string(mask));
    const PackGrayRowFn row = selectPackGrayRow(mask);
    const PackGrayRowKernel* chosen = nullptr;
    bool simdRuns = false;
    for (const PackGrayRowKernel& kernel : kPackGrayRowKernels) {
      if (kernel.row == row) chosen = &kernel;
      simdRuns |= kernel.needs != 0 && canRun(kernel, mask);
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(canRun(*chosen, mask));
    if (mask == 0) {
      EXPECT_EQ(row, packGrayRowReference);
    }
    if (simdRuns) {
      EXPECT_NE(row, packGrayRowReference);
    }
  }
}

// Every size from 1 x 1 to 4K (the largest past the streaming stores' size),
// on 1 to 8 threads, in the default spans and in spans as small as the
// alignment allows: a gray bitmap is stored as its gray, one byte a pixel; a
// first pixel that is not gray, wherever it is (the first, a tile's edge, the
// middle, the last), gives the RGB bitmap byte for byte. The outputs end at a
// guard page.
TEST(BitmapStore, EveryChunkingStoresGrayAsGrayAndColourExactly) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 5}, {33, 17}, {176, 144}, {1283, 1171}, {1920, 1080}, {3840, 2160}};
  std::vector<std::unique_ptr<common::WorkerPool>> pools;
  for (int threads = 1; threads <= common::kMaxPoolThreads; ++threads) {
    pools.push_back(std::make_unique<common::WorkerPool>(threads));
  }
  std::mt19937 random(13);
  for (const auto& size : sizes) {
    const std::size_t pixels = std::size_t{1} * size.width * size.height;
    const std::vector<unsigned char> rgb = randomGray(pixels, random);
    std::vector<unsigned char> luma(pixels);
    for (std::size_t i = 0; i < pixels; ++i) luma[i] = rgb[3 * i];
    std::vector<std::vector<unsigned char>> colours;
    for (const std::size_t at : {std::size_t{0}, std::size_t{4096}, pixels / 2, pixels - 1}) {
      if (at >= pixels) continue;
      colours.push_back(rgb);
      colours.back()[3 * at + colours.size() % 3] ^= 1;
    }
    GuardedBytes gray(pixels);
    GuardedBytes stored(3 * pixels);
    ASSERT_NE(gray.data(), nullptr);
    ASSERT_NE(stored.data(), nullptr);
    for (const auto& pool : pools) {
      for (const std::size_t minSpan : {std::size_t{0}, defaultCopyWork().minSpan}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                     std::to_string(pool->threads()) + " threads, min span " +
                     std::to_string(minSpan));
        const CopyWork work = {pool.get(), minSpan};
        int asked = 0;
        const auto rgbBuffer = [&] {
          ++asked;
          return stored.data();
        };
        ASSERT_EQ(storeBitmap(rgb.data(), pixels, gray.data(), rgbBuffer, work), 1);
        ASSERT_EQ(asked, 0);
        ASSERT_EQ(std::memcmp(gray.data(), luma.data(), pixels), 0);
        for (const std::vector<unsigned char>& colour : colours) {
          asked = 0;
          std::memset(stored.data(), 0xa5, 3 * pixels);
          ASSERT_EQ(storeBitmap(colour.data(), pixels, gray.data(), rgbBuffer, work), 3);
          ASSERT_EQ(asked, 1);
          ASSERT_EQ(std::memcmp(stored.data(), colour.data(), 3 * pixels), 0);
        }
      }
    }
  }
}

// A colour bitmap with no RGB buffer to be had is refused, the buffer asked
// for once; no pixels is a gray bitmap, with nothing touched.
TEST(BitmapStore, NoRgbBufferIsARefusalAndNoPixelsIsGray) {
  std::vector<unsigned char> colour = {1, 1, 1, 2, 3, 4};
  std::vector<unsigned char> gray(2, 0xa5);
  int asked = 0;
  const auto none = [&]() -> unsigned char* {
    ++asked;
    return nullptr;
  };
  EXPECT_EQ(storeBitmap(colour.data(), 2, gray.data(), none), 0);
  EXPECT_EQ(asked, 1);
  gray.assign(2, 0xa5);
  EXPECT_EQ(storeBitmap(colour.data(), 0, gray.data(), none), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(gray, std::vector<unsigned char>(2, 0xa5));
}

// The plain copy at sizes that leave a head and tail around whole cache
// lines, up past the streaming stores' size, on 1 and many threads, into a
// buffer that ends at a guard page.
TEST(BitmapStore, CopiesEveryByteOnAnyPool) {
  const std::size_t sizes[] = {1, 63, 64, 191, 3 * 176 * 144 + 5, std::size_t{3} * 3840 * 2160};
  common::WorkerPool one(1);
  common::WorkerPool many(common::kMaxPoolThreads);
  std::mt19937 random(17);
  for (const std::size_t bytes : sizes) {
    std::vector<unsigned char> from(bytes);
    for (unsigned char& b : from) b = static_cast<unsigned char>(random());
    GuardedBytes to(bytes);
    ASSERT_NE(to.data(), nullptr);
    for (common::WorkerPool* pool : {&one, &many}) {
      for (const std::size_t minSpan : {std::size_t{0}, defaultCopyWork().minSpan}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(pool->threads()) +
                     " threads, min span " + std::to_string(minSpan));
        std::memset(to.data(), 0xa5, bytes);
        copyBitmap(to.data(), from.data(), bytes, {pool, minSpan});
        ASSERT_EQ(std::memcmp(to.data(), from.data(), bytes), 0);
      }
    }
  }
}

}  // namespace
}  // namespace aqt
