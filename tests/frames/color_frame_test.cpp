/*
 * Checks the conversion of raw video frames to RGB and to single-component gray by reaching the
 * same picture along different routes. Small helpers find a format by name, derive its layout,
 * fill a frame with seeded noise and convert it; the tests then compare the result with a planar
 * twin, the reference rows, the sample reader or literal bytes. The layout comes first, because it
 * sizes the frame and has to match the format it is passed with. Tests that loop over the row sets
 * skip those needing CPU features the machine lacks.
 */
#include "color_frame.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "color.h"
#include "frame_work.h"
#include "guarded_bytes.h"
#include "pixel_formats.h"
#include "rows/color_row.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace {

using frames::ColorRange;
using frames::FrameLayout;
using frames::PixelFormat;

const frames::ColorRowKernel& referenceRows() { return frames::referenceColorRows(); }

const PixelFormat& format(const char* name) {
  const PixelFormat* found = frames::findPixelFormat(name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

FrameLayout layoutOf(const PixelFormat& f, int width, int height) {
  return frames::frameLayout(f, width, height).layout;
}

// The fixed seed makes the generator produce the same bytes on each run, so a failing case can be
// repeated. Noise fills whole bytes, including any bits a deep format leaves unused.
std::vector<unsigned char> randomFrame(const FrameLayout& layout, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
  for (unsigned char& b : frame) b = static_cast<unsigned char>(random());
  return frame;
}

// Matrix, range and work settings are fixed here, so two results can differ only through the
// format, the frame or the row set passed in.
std::vector<unsigned char> toRgb(const PixelFormat& f, const FrameLayout& layout,
                                 const std::vector<unsigned char>& frame,
                                 const frames::ColorRowKernel& rows) {
  // The output is packed at three bytes a pixel, sized from plane 0, which has the full picture
  // size.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * layout.width[0] * layout.height[0]));
  EXPECT_TRUE(frames::frameToRgb(f, layout, frame.data(), frames::kBt709, ColorRange::kLimited,
                                 rgb.data(), frames::defaultFrameWork(), rows));
  return rgb;
}

// The planar frame's chroma planes interleaved into one, U first or V first.
std::vector<unsigned char> interleaveChroma(const FrameLayout& planar,
                                            const std::vector<unsigned char>& frame, bool vFirst) {
  // The second plane's offset doubles as the size of the luma plane, and the distance to the third
  // is the size of one chroma plane. This relies on planes stored back to back, with U and V of
  // equal size.
  const std::size_t luma = static_cast<std::size_t>(planar.offset[1]);
  const std::size_t chroma = static_cast<std::size_t>(planar.offset[2] - planar.offset[1]);
  std::vector<unsigned char> out(frame.begin(), frame.begin() + luma);
  // U bytes {1, 2} and V bytes {8, 9} come out as 1 8 2 9, or as 8 1 9 2 when V goes first.
  // Pairing single bytes is right for 8-bit samples, which all the twins below have.
  for (std::size_t i = 0; i < chroma; ++i) {
    const unsigned char u = frame[luma + i];
    const unsigned char v = frame[luma + chroma + i];
    out.push_back(vFirst ? v : u);
    out.push_back(vFirst ? u : v);
  }
  return out;
}

// The semi-planar formats (nv16 among them, which FFmpeg 5 cannot write)
// show as their planar twins with the chroma interleaved, in colour through
// every row set and plane by plane, at even and odd sizes.
TEST(ColorFrame, SemiPlanarFormatsEqualTheirPlanarTwins) {
  const struct {
    const char* semiPlanar;
    const char* planar;
    bool vFirst;
  } kTwins[] = {{"nv12", "yuv420p", false},
                {"nv21", "yuv420p", true},
                {"nv16", "yuv422p", false},
                {"nv24", "yuv444p", false}};
  // Widths 33 and 97 are one past a multiple of 32, leaving a lone pixel after the wide SIMD
  // steps, while 64 leaves no remainder. Odd sizes also end on a chroma sample that covers less
  // than a full block.
  const struct { int width, height; } kSizes[] = {{1, 1}, {33, 17}, {64, 6}, {97, 9}};
  for (const auto& twin : kTwins) {
    for (const auto& size : kSizes) {
      SCOPED_TRACE(std::string(twin.semiPlanar) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const PixelFormat& planar = format(twin.planar);
      const PixelFormat& semi = format(twin.semiPlanar);
      const FrameLayout planarLayout = layoutOf(planar, size.width, size.height);
      const FrameLayout semiLayout = layoutOf(semi, size.width, size.height);
      const std::vector<unsigned char> planarFrame = randomFrame(planarLayout, 1);
      const std::vector<unsigned char> semiFrame =
          interleaveChroma(planarLayout, planarFrame, twin.vFirst);
      // Conversion receives a bare pointer without a length, so the size has to be proved here
      // before anything reads through the semi-planar layout.
      ASSERT_EQ(static_cast<std::int64_t>(semiFrame.size()), semiLayout.frameBytes);
      const std::vector<unsigned char> expected =
          toRgb(planar, planarLayout, planarFrame, referenceRows());
      for (const frames::ColorRowKernel& rows : frames::kColorRowKernels) {
        // A bit left after masking is a feature the set needs and this CPU lacks: needs 01 with
        // features 10 leaves 01, so the set is skipped. Running it could stop the whole test
        // program on an illegal instruction.
        if ((rows.needs & ~frames::detectCpuFeatures()) != 0) continue;
        SCOPED_TRACE(rows.name);
        EXPECT_EQ(toRgb(semi, semiLayout, semiFrame, rows), expected);
      }
      for (const int component : {0, 1, 2}) {
        const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
        // Chroma is written at picture size too, so one buffer size serves all three components
        // whatever the subsampling.
        std::vector<unsigned char> ours(pixels), theirs(pixels);
        ASSERT_TRUE(
            frames::planeToGray(semi, semiLayout, semiFrame.data(), component, ours.data()));
        ASSERT_TRUE(frames::planeToGray(planar, planarLayout, planarFrame.data(), component,
                                        theirs.data()));
        EXPECT_EQ(ours, theirs) << "component " << component;
      }
    }
  }
}

// A big-endian frame shows as the little-endian one with each word's bytes
// swapped: the unpacking reads the descriptor's byte order, and the noise
// above the depth is ignored on both.
TEST(ColorFrame, ByteOrderIsReadFromTheDescriptor) {
  for (const char* depth : {"9", "10", "12", "14", "16"}) {
    const std::string little = std::string("yuv420p") + depth + "le";
    const std::string big = std::string("yuv420p") + depth + "be";
    SCOPED_TRACE(little);
    const PixelFormat& le = format(little.c_str());
    const PixelFormat& be = format(big.c_str());
    // One layout serves both byte orders, since both store a sample in two bytes and byte order
    // moves no plane.
    const FrameLayout layout = layoutOf(le, 35, 7);
    const std::vector<unsigned char> leFrame = randomFrame(layout, 2);
    std::vector<unsigned char> beFrame(leFrame);
    // A word stored as 34 12 becomes 12 34. Whole words are swapped, noise bits included, so both
    // frames hold identical values.
    for (std::size_t i = 0; i + 1 < beFrame.size(); i += 2) std::swap(beFrame[i], beFrame[i + 1]);
    // The big-endian side uses the reference rows and the little-endian side the set picked for
    // this CPU, so equality covers the byte order and the picked rows together.
    EXPECT_EQ(toRgb(be, layout, beFrame, referenceRows()),
              toRgb(le, layout, leFrame, frames::selectColorRows(frames::detectCpuFeatures())));
  }
}

// A whole 1080p frame of each fast layout through the process's pool with the
// rows this CPU picks equals the reference row by row on one thread.
TEST(ColorFrame, FastLayoutsOnThePoolEqualTheReference) {
  common::WorkerPool alone(1);
  for (const char* name : {"yuv420p", "yuv422p", "nv12", "nv21", "yuyv422", "uyvy422", "yvyu422",
                           "yuv420p10le", "yuv422p12le"}) {
    SCOPED_TRACE(name);
    const PixelFormat& f = format(name);
    const FrameLayout layout = layoutOf(f, 1920, 1080);
    const std::vector<unsigned char> frame = randomFrame(layout, 3);
    std::vector<unsigned char> expected(3 * 1920 * 1080);
    // The reference runs on its own one-thread pool, so the expected picture depends neither on
    // how work is split nor on SIMD rows.
    ASSERT_TRUE(frames::frameToRgb(f, layout, frame.data(), frames::kBt2020, ColorRange::kFull,
                                   expected.data(), frames::FrameWork{&alone, 1}, referenceRows()));
    std::vector<unsigned char> rgb(expected.size());
    // Leaving out the last two arguments is the point of this call: the defaults choose the pool
    // and the rows, as for an ordinary caller.
    ASSERT_TRUE(frames::frameToRgb(f, layout, frame.data(), frames::kBt2020, ColorRange::kFull,
                                   rgb.data()));
    EXPECT_EQ(rgb, expected);
  }
}

// rgb24 is copied, bgr24 swapped, 8-bit gray repeated in every channel
// whatever the range; a plane of an RGB format is its channel.
TEST(ColorFrame, RgbAndGrayPassThrough) {
  const unsigned char rgbFrame[] = {1, 2, 3, 4, 5, 6};
  const unsigned char bgrExpected[] = {3, 2, 1, 6, 5, 4};
  const unsigned char grayFrame[] = {16, 235};
  const unsigned char grayExpected[] = {16, 16, 16, 235, 235, 235};
  // Both ranges must give the same bytes. Limited-range scaling would turn gray 16 into 0 and 235
  // into 255.
  for (const ColorRange range : {ColorRange::kLimited, ColorRange::kFull}) {
    unsigned char out[6];
    const PixelFormat& rgb = format("rgb24");
    ASSERT_TRUE(frames::frameToRgb(rgb, layoutOf(rgb, 2, 1), rgbFrame, frames::kBt601, range, out));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
              std::vector<unsigned char>(rgbFrame, rgbFrame + 6));
    const PixelFormat& bgr = format("bgr24");
    ASSERT_TRUE(frames::frameToRgb(bgr, layoutOf(bgr, 2, 1), rgbFrame, frames::kBt601, range, out));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
              std::vector<unsigned char>(bgrExpected, bgrExpected + 6));
    const PixelFormat& gray = format("gray");
    ASSERT_TRUE(
        frames::frameToRgb(gray, layoutOf(gray, 2, 1), grayFrame, frames::kBt601, range, out));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
              std::vector<unsigned char>(grayExpected, grayExpected + 6));
  }
  unsigned char green[2];
  const PixelFormat& bgr = format("bgr24");
  // Component 1 is green, the middle byte of each triple, so the two pixels give 2 and 5.
  ASSERT_TRUE(frames::planeToGray(bgr, layoutOf(bgr, 2, 1), rgbFrame, 1, green));
  EXPECT_EQ(green[0], 2);
  EXPECT_EQ(green[1], 5);
}

// A deep sample becomes round(v x 255 / (2^depth - 1)): the ends exact, the
// middle rounded to nearest.
TEST(ColorFrame, DeepPlanesScaleToEightBits) {
  const PixelFormat& gray10 = format("gray10le");
  // Words are stored low byte first, so 0xff 0x03 is 0x03ff, or 1023.
  const unsigned char words[] = {0x00, 0x00, 0xff, 0x03, 0x02, 0x00, 0x03, 0x00, 0xfd, 0x03};
  unsigned char out[5];
  ASSERT_TRUE(frames::planeToGray(gray10, layoutOf(gray10, 5, 1), words, 0, out));
  // 0, 1023, 2 (0.499 -> 0), 3 (0.748 -> 1), 1021 (254.501 -> 255).
  const unsigned char expected[] = {0, 255, 0, 1, 255};
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5),
            std::vector<unsigned char>(expected, expected + 5));
  const PixelFormat& p010 = format("p010le");
  const FrameLayout layout = layoutOf(p010, 2, 2);
  // Luma words 1023 << 6, chroma pair (512, 0) << 6.
  std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes), 0);
  // 1023 << 6 is 0xffc0, stored as c0 ff. The ten significant bits sit at the top of the word, so
  // a reader has to shift them down before scaling.
  for (int i = 0; i < 4; ++i) frame[2 * i] = 0xc0, frame[2 * i + 1] = 0xff;
  // The four luma words fill bytes 0 to 7, so U is bytes 8 and 9 and V is 10 and 11. Setting byte
  // 9 makes U 0x8000, which is 512 << 6, and V stays 0.
  frame[9] = 0x80;
  unsigned char y[4], u[4], v[4];
  ASSERT_TRUE(frames::planeToGray(p010, layout, frame.data(), 0, y));
  ASSERT_TRUE(frames::planeToGray(p010, layout, frame.data(), 1, u));
  ASSERT_TRUE(frames::planeToGray(p010, layout, frame.data(), 2, v));
  // The single chroma pair covers all four pixels. U is 512 x 255 / 1023 = 127.6, which rounds to
  // 128.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(y[i], 255);
    EXPECT_EQ(u[i], 128);
    EXPECT_EQ(v[i], 0);
  }
}

// One pixel's colour from the sample reader alone: the integer formats'
// rules spelled out pixel by pixel.
void expectedPixel(const PixelFormat& f, const FrameLayout& layout, const unsigned char* frame,
                   std::int64_t x, std::int64_t y, unsigned char* rgb) {
  // Picture coordinates are passed for chroma as well as luma, which leaves the subsampling to the
  // reader.
  const auto sample = [&](int c) { return frames::readPictureSample(f, layout, frame, c, x, y); };
  if ((f.flags & frames::kRgb) != 0) {
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t max = (1u << f.component[c].depth) - 1;
      // Adding half the divisor before dividing rounds to nearest in integers. At 5 bits, sample
      // 16 gives (510 x 16 + 31) / 62 = 132, where the exact value is 131.6. At 8 bits the sample
      // comes back unchanged.
      rgb[c] = static_cast<unsigned char>((2 * 255 * sample(c) + max) / (2 * max));
    }
    return;
  }
  const int depth = f.component[0].depth;
  // A lone 8-bit component is copied without range scaling. Deeper gray, or gray with a second
  // component, goes on through the matrix with neutral chroma.
  if (f.components == 1 && depth == 8) {
    rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned char>(sample(0));
    return;
  }
  // A format flagged as full range overrides the limited range that the test requests, so the
  // conversion has to honour the flag to match.
  const ColorRange range =
      (f.flags & frames::kFullRange) != 0 ? ColorRange::kFull : ColorRange::kLimited;
  const frames::YuvToRgb m = frames::yuvToRgb(frames::kBt601, range, depth);
  const bool chroma = f.components >= 3;
  // Neutral chroma is 128 scaled to the depth, for example 128 << 2 = 512 at 10 bits, so it adds
  // no colour.
  const std::uint32_t neutral = 128u << (depth - 8);
  const std::uint32_t values[3] = {sample(0), chroma ? sample(1) : neutral,
                                   chroma ? sample(2) : neutral};
  // The reference row reads little-endian words, so even 8-bit samples are widened to two bytes.
  // Values keep their own depth, because the coefficients were made for it.
  unsigned char words[3][2];
  for (int c = 0; c < 3; ++c) {
    words[c][0] = static_cast<unsigned char>(values[c]);
    words[c][1] = static_cast<unsigned char>(values[c] >> 8);
  }
  // A row of width 1 with one chroma sample per pixel needs no subsampling, so a single formula
  // serves all the YUV formats.
  frames::planar16FullRowReference(words[0], words[1], words[2], rgb, m, 1);
}

// Every integer format at odd widths, the frame ending at a guard page:
// the fast rows and the reference equal the sample reader's pixels, and
// neither reads past the frame.
TEST(ColorFrame, EveryFormatEqualsTheSampleReader) {
  for (const PixelFormat& f : frames::pixelFormats()) {
    if ((f.flags & (frames::kFloat | frames::kXyz)) != 0) continue;
    // The widths fall just beside multiples of 16, or three past one for 67, so rows finish with
    // remainders of different lengths.
    for (const int width : {1, 15, 17, 33, 49, 67}) {
      SCOPED_TRACE(std::string(f.name) + " width " + std::to_string(width));
      // Three lines make the height odd, so with vertically halved chroma the last chroma line
      // serves a single picture line.
      const FrameLayout layout = layoutOf(f, width, 3);
      const std::vector<unsigned char> bytes = randomFrame(layout, static_cast<unsigned>(width));
      // The buffer has exactly the frame's size; any slack after the last sample would hide a read
      // past the end.
      GuardedBytes frame(bytes.size());
      ASSERT_NE(frame.data(), nullptr);
      std::memcpy(frame.data(), bytes.data(), bytes.size());
      std::vector<unsigned char> expected(3 * static_cast<std::size_t>(width) * 3);
      for (std::int64_t y = 0; y < 3; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
          // Pixel (2, 1) at width 15 starts at byte 3 x (15 + 2) = 51.
          expectedPixel(f, layout, frame.data(), x, y, &expected[3 * (y * width + x)]);
        }
      }
      for (const frames::ColorRowKernel& rows : frames::kColorRowKernels) {
        if ((rows.needs & ~frames::detectCpuFeatures()) != 0) continue;
        SCOPED_TRACE(rows.name);
        std::vector<unsigned char> rgb(expected.size());
        ASSERT_TRUE(frames::frameToRgb(f, layout, frame.data(), frames::kBt601,
                                       ColorRange::kLimited, rgb.data(), frames::defaultFrameWork(),
                                       rows));
        EXPECT_EQ(rgb, expected);
      }
    }
  }
}

// Arguments that do not describe a frame leave the output untouched.
TEST(ColorFrame, BadArgumentsAreRefused) {
  const PixelFormat& yuv = format("yuv420p");
  const PixelFormat& gray = format("gray");
  const FrameLayout good = layoutOf(yuv, 4, 4);
  // The copy differs from the good layout in one offset, so refusing it takes a check of the
  // offsets and not just of the picture size.
  FrameLayout wrongOffset = good;
  wrongOffset.offset[2] += 1;
  FrameLayout empty;
  const std::vector<unsigned char> frame(64, 77);
  const struct {
    const char* name;
    const PixelFormat& format;
    // Brace initialization binds the temporary layout of the last case to this reference and keeps
    // it alive as long as kCases.
    const FrameLayout& layout;
    const unsigned char* frame;
    int component;
  } kCases[] = {
      {"another format's layout", gray, good, frame.data(), 0},
      {"a changed layout", yuv, wrongOffset, frame.data(), 0},
      {"no layout", yuv, empty, frame.data(), 0},
      {"no frame", yuv, good, nullptr, 0},
      {"no such component", yuv, good, frame.data(), 3},
      {"a negative component", yuv, good, frame.data(), -1},
      {"chroma of gray", gray, layoutOf(gray, 4, 4), frame.data(), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // 48 bytes hold a 4x4 RGB picture, and the fill value shows up any write made before a
    // refusal.
    std::vector<unsigned char> out(48, 0x5a);
    // Colour conversion takes no component, so the cases that are bad only in their component
    // would be valid for it and are left out.
    if (c.component == 0) {
      EXPECT_FALSE(frames::frameToRgb(c.format, c.layout, c.frame, frames::kBt601,
                                      ColorRange::kLimited, out.data()));
    }
    EXPECT_FALSE(frames::planeToGray(c.format, c.layout, c.frame, c.component, out.data()));
    EXPECT_EQ(out, std::vector<unsigned char>(48, 0x5a));
  }
}

}  // namespace
