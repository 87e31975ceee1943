#include "sample_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixel_formats.h"

namespace {

using frames::PixelFormat;

const PixelFormat& format(const char* name) {
  const PixelFormat* found = frames::findPixelFormat(name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

// One line of bytes as FFmpeg lays it out and the values of each component
// along it, worked out by hand from the format's documentation.
struct ReadCase {
  const char* format;
  int width;
  std::vector<unsigned char> bytes;      // the whole frame: one line
  std::vector<std::uint32_t> values[4];  // per component, its samples
};

const ReadCase kCases[] = {
    // R 0x1f, G 0x01, B 0x00: 11111 000001 00000, a little-endian word.
    {"rgb565le", 1, {0x20, 0xf8}, {{31}, {1}, {0}}},
    {"rgb565be", 1, {0xf8, 0x20}, {{31}, {1}, {0}}},
    {"bgr565le", 1, {0x20, 0xf8}, {{0}, {1}, {31}}},
    {"rgb555be", 2, {0x7c, 0x00, 0x03, 0xe0}, {{31, 0}, {0, 31}, {0, 0}}},
    {"rgb444le", 1, {0x21, 0x03}, {{3}, {2}, {1}}},
    // 2-10-10-10: R 0x3ff, G 0x001, B 0x200 in 0x3ff00600.
    {"x2rgb10le", 1, {0x00, 0x06, 0xf0, 0x3f}, {{1023}, {1}, {512}}},
    {"x2bgr10le", 1, {0x00, 0x06, 0xf0, 0x3f}, {{512}, {1}, {1023}}},
    // bbgggrrr and rrrgggbb, b-gg-r and r-gg-b in the low nibble.
    {"bgr8", 2, {0xc7, 0x38}, {{7, 0}, {0, 7}, {3, 0}}},
    {"rgb8", 2, {0xe3, 0x1c}, {{7, 0}, {0, 7}, {3, 0}}},
    {"bgr4_byte", 2, {0x09, 0x06}, {{1, 0}, {0, 3}, {1, 0}}},
    {"rgb4_byte", 2, {0x08, 0x07}, {{1, 0}, {0, 3}, {0, 1}}},
    {"argb", 2, {1, 2, 3, 4, 5, 6, 7, 8}, {{2, 6}, {3, 7}, {4, 8}, {1, 5}}},
    {"0bgr", 1, {9, 3, 2, 1}, {{1}, {2}, {3}}},
    {"bgr48be", 1, {0, 3, 0, 2, 1, 0}, {{256}, {2}, {3}}},
    {"ya16be", 1, {0x12, 0x34, 0xff, 0xfe}, {{0x1234}, {0xfffe}}},
    {"ayuv64le", 1, {1, 0, 2, 0, 3, 0, 4, 0}, {{2}, {3}, {4}, {1}}},
    // 4:2:2 in 16-bit words, 10 bits at the top.
    {"y210le", 2, {0x40, 0x00, 0x80, 0x00, 0xc0, 0xff, 0x00, 0x01}, {{1, 1023}, {2}, {4}}},
    {"xyz12be", 1, {0x12, 0x30, 0xab, 0xc0, 0xff, 0xf0}, {{0x123}, {0xabc}, {0xfff}}},
    {"grayf32be", 1, {0x3f, 0x80, 0x00, 0x00}, {{0x3f800000}}},
    {"yuyv422", 3, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 3, 5}, {2, 6}, {4, 8}}},
    // Six pixels of v210: Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5,
    // here each its own number, padded to a block of 48 pixels.
    {"v210",
     6,
     [] {
       std::vector<unsigned char> line(128, 0);
       const std::uint32_t words[4] = {100u | 10u << 10 | 200u << 20, 11u | 101u << 10 | 12u << 20,
                                       201u | 13u << 10 | 102u << 20, 14u | 202u << 10 | 15u << 20};
       for (int w = 0; w < 4; ++w) {
         for (int b = 0; b < 4; ++b)
           line[4 * w + b] = static_cast<unsigned char>(words[w] >> 8 * b);
       }
       return line;
     }(),
     {{10, 11, 12, 13, 14, 15}, {100, 101, 102}, {200, 201, 202}}},
};

TEST(SampleReader, LinesAsTheDescriptorLaysThemOut) {
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.format);
    const PixelFormat& f = format(c.format);
    const frames::LayoutResult layout = frames::frameLayout(f, c.width, 1);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout.layout.frameBytes, static_cast<std::int64_t>(c.bytes.size()));
    for (int k = 0; k < f.components; ++k) {
      SCOPED_TRACE("component " + std::to_string(k));
      const std::int64_t count = frames::componentWidth(f, k, c.width);
      ASSERT_EQ(count, static_cast<std::int64_t>(c.values[k].size()));
      std::vector<std::uint32_t> line(static_cast<std::size_t>(count));
      frames::readComponentLine(f, layout.layout, c.bytes.data(), k, 0, 0, count, line.data());
      EXPECT_EQ(line, c.values[k]);
      for (std::int64_t x = 0; x < count; ++x) {
        EXPECT_EQ(frames::readSample(f, layout.layout, c.bytes.data(), k, x, 0),
                  c.values[k][static_cast<std::size_t>(x)]);
      }
      if (f.component[k].depth <= 16) {
        std::vector<std::uint16_t> narrow(static_cast<std::size_t>(count));
        frames::readComponentLine(f, layout.layout, c.bytes.data(), k, 0, 0, count, narrow.data());
        EXPECT_EQ(std::vector<std::uint32_t>(narrow.begin(), narrow.end()), c.values[k]);
      }
    }
  }
}

// A picture pixel reads its chroma block's sample; a line read from x0 is
// the whole line's tail.
TEST(SampleReader, PictureSamplesAndPartLines) {
  const PixelFormat& f = format("yuv410p");
  const frames::FrameLayout layout = frames::frameLayout(f, 9, 5).layout;
  std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i);
  // U is 3 x 2 samples after the 45 luma bytes; pixel (8, 4) is in block (2, 1).
  EXPECT_EQ(frames::readPictureSample(f, layout, frame.data(), 1, 8, 4), 45u + 3 + 2);
  EXPECT_EQ(frames::readPictureSample(f, layout, frame.data(), 0, 8, 4), 44u);
  std::uint16_t tail[4];
  frames::readComponentLine(f, layout, frame.data(), 0, 2, 5, 4, tail);
  EXPECT_EQ(tail[0], 23);
  EXPECT_EQ(tail[3], 26);
}

TEST(SampleReader, CeilShiftRoundsUp) {
  const struct {
    std::int64_t x;
    int shift;
    std::int64_t expected;
  } kCases[] = {{0, 1, 0},
                {1, 1, 1},
                {33, 1, 17},
                {32, 2, 8},
                {33, 2, 9},
                {7, 0, 7},
                {INT64_MAX, 1, std::int64_t{1} << 62}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.x) + " >> " + std::to_string(c.shift));
    EXPECT_EQ(frames::ceilShift(c.x, c.shift), c.expected);
  }
}

}  // namespace
