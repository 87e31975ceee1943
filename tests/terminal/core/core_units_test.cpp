// The pieces every driver shares: plot and window geometry, the click
// mapping, the image blit, the display list and the title text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "core/image_blit.h"
#include "core/plot_geometry.h"
#include "core/utf8_text.h"

namespace aqt {
namespace {

// Three quarters of 2000 x 800 is 1500 x 600, and 600 / 200 makes factor 3 for the 100 x 200 plot,
// so 300 x 600. A plot that does not fit at factor 1 is scaled by its tighter side: 1000 x 100 on
// 1000 x 1000 becomes 750 x 75. Results are rounded, 100.4 x 4 = 401.6 giving 402, and a zero or
// NaN side gives 1 x 1.
TEST(InitialWindowSize, TakesTheLargestWholeFactorThatFitsThreeQuartersOfTheDisplay) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double w, h;
    Size usable;
    Size expected;
  } rows[] = {
      {"viewer's 176x164 plot: factor 4", 176, 164, {1280, 1024}, {704, 656}},
      {"factor capped at 4", 10, 10, {4000, 4000}, {40, 40}},
      {"width limits to factor 2", 300, 100, {1000, 1000}, {600, 200}},
      {"height limits to factor 3", 100, 200, {2000, 800}, {300, 600}},
      {"exactly three quarters fits", 1920, 1080, {2560, 1440}, {1920, 1080}},
      {"too large: scaled down", 3840, 2160, {2560, 1440}, {1920, 1080}},
      {"too large in one direction", 1000, 100, {1000, 1000}, {750, 75}},
      {"fractional plot rounds", 100.4, 50.6, {1000, 1000}, {402, 202}},
      {"empty plot", 0, 10, {1000, 1000}, {1, 1}},
      {"not a number", kNaN, 10, {1000, 1000}, {1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Size got = initialWindowSize(row.w, row.h, row.usable);
    EXPECT_EQ(got.width, row.expected.width);
    EXPECT_EQ(got.height, row.expected.height);
  }
}

// Each offset is half of the space left over, rounded down to a whole pixel. In 1000 x 700 the
// sides allow 5.68 and 4.27, so factor 4 is used and the offsets are (1000 - 704) / 2 = 148 and
// (700 - 656) / 2 = 22. Below factor 1 the scale is a fraction: 352 x 288 in 100 x 300 is about
// 81.8 high, and half of the remaining 218.2 becomes 109.
TEST(Letterbox, KeepsAspectAtWholeFactorsCentred) {
  struct Row {
    const char* name;
    Size output;
    double w, h;
    Viewport expected;
  } rows[] = {
      {"exact fit", {704, 656}, 176, 164, {0, 0, 704, 656, 4}},
      {"wider window: bars left and right", {1000, 700}, 176, 164, {148, 22, 704, 656, 4}},
      {"not quite factor 2: factor 1", {300, 400}, 176, 164, {62, 118, 176, 164, 1}},
      {"smaller than the plot: fraction", {88, 82}, 176, 164, {0, 0, 88, 82, 0.5}},
      {"empty window", {0, 0}, 176, 164, {0, 0, 0, 0, 0}},
      // 352 x (100 / 352) is 100.00000000000001: the plot must still start
      // at pixel 0, not -1.
      {"fraction limited by the width",
       {100, 300},
       352,
       288,
       {0, 109, 100, 100.0 * 288 / 352, 100.0 / 352}},
      {"fraction limited by the height",
       {300, 100},
       288,
       352,
       {109, 0, 100.0 * 288 / 352, 100, 100.0 / 352}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Viewport vp = letterbox(row.output, row.w, row.h);
    EXPECT_DOUBLE_EQ(vp.x, row.expected.x);
    EXPECT_DOUBLE_EQ(vp.y, row.expected.y);
    EXPECT_DOUBLE_EQ(vp.width, row.expected.width);
    EXPECT_DOUBLE_EQ(vp.height, row.expected.height);
    EXPECT_DOUBLE_EQ(vp.scale, row.expected.scale);
  }
}

// The pixel's centre is what gets mapped, and y is turned over with the plot height, the second
// argument. In the half-scale row (10 + 0.5) / 0.5 = 21 and 164 - (76 + 0.5) / 0.5 = 11; taken
// from the pixel's corner, x would be 20.
TEST(PixelToPlot, GivesThePlotUnitUnderThePixelYUpward) {
  const Viewport factor4 = {148, 22, 704, 656, 4};
  const Viewport half = {0, 0, 88, 82, 0.5};
  struct Row {
    const char* name;
    Viewport vp;
    int px, py;
    bool inside;
    int x, y;
  } rows[] = {
      {"bottom-left pixel", factor4, 148, 22 + 655, true, 0, 0},
      {"top-right pixel", factor4, 148 + 703, 22, true, 175, 163},
      {"Play button", factor4, 148 + 80, 22 + 615, true, 20, 10},
      {"last pixel of unit 0", factor4, 148 + 3, 22 + 652, true, 0, 0},
      {"first pixel of unit 1", factor4, 148 + 4, 22 + 651, true, 1, 1},
      {"left bar", factor4, 147, 300, false, -1, 94},
      {"below the plot", factor4, 300, 22 + 656, false, 38, -1},
      {"half a unit a pixel", half, 10, 76, true, 21, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row expects these values, so an output left unwritten shows. Both are set for pixels
    // outside the plot too: the one just left of it returns false with x = -1, rounded down and
    // not towards zero.
    int x = 99999, y = 99999;
    EXPECT_EQ(pixelToPlot(row.vp, 164, row.px, row.py, &x, &y), row.inside);
    EXPECT_EQ(x, row.x);
    EXPECT_EQ(y, row.y);
  }
}

// One pixel covers many units here. Pixel 700 goes by its centre, 700.5 x 100000 / 1440 = 48645.8,
// so unit 48645. Pixel 1439 would give about 99965 that way, yet 99999 is required: the outermost
// pixels must reach the outermost units.
TEST(PixelToPlot, PlotsTooFlatOrTooTallForAPixelKeepBothEndsOfTheStrip) {
  // The viewer's plots for 1 x 100000 and 100000 x 1 pictures (strip
  // included) on a 1920 x 1080 screen: the side under a pixel gets 64.
  struct Row {
    const char* name;
    double w, h;
    Size window;
    int px, py;
    int x, y;
  } rows[] = {
      {"flat: bottom-left is Play", 100000, 21, {1440, 64}, 0, 63, 0, 0},
      {"flat: bottom-right is Quit", 100000, 21, {1440, 64}, 1439, 63, 99999, 0},
      {"flat: the strip's top is exact", 100000, 21, {1440, 64}, 700, 3, 48645, 19},
      {"tall: bottom row is the strip", 1, 100020, {64, 810}, 63, 809, 0, 0},
      {"tall: top row is the top unit", 1, 100020, {64, 810}, 10, 0, 0, 100019},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Three quarters of 1920 is 1440, which scales the flat plot's height of 21 to about 0.3
    // pixel; the minimum of 64 replaces that.
    const Size size = initialWindowSize(row.w, row.h, {1920, 1080});
    EXPECT_EQ(size.width, row.window.width);
    EXPECT_EQ(size.height, row.window.height);
    const Viewport vp = letterbox(size, row.w, row.h);
    // The viewport fills the whole window, so these plots are stretched and have a different scale
    // in each direction.
    EXPECT_DOUBLE_EQ(vp.width, row.window.width);
    EXPECT_DOUBLE_EQ(vp.height, row.window.height);
    int x = -1, y = -1;
    EXPECT_TRUE(pixelToPlot(vp, row.h, row.px, row.py, &x, &y));
    EXPECT_EQ(x, row.x);
    EXPECT_EQ(y, row.y);
  }
}

// The highest point in a direction is the size rounded up, minus one: 176 gives 175, 100.5 gives
// 100 and 0.25 gives 0. The far away row uses the smallest and the largest int, which must come
// through without overflow.
TEST(ClampToPlot, MovesAPointToTheNearestPlotPoint) {
  struct Row {
    const char* name;
    double w, h;
    int x, y;
    int expectedX, expectedY;
  } rows[] = {
      {"inside stays", 176, 164, 20, 10, 20, 10},
      {"left of and below the plot", 176, 164, -1, -38, 0, 0},
      {"right of and above the plot", 176, 164, 176, 164, 175, 163},
      {"far away", 176, 164, -2147483647 - 1, 2147483647, 0, 163},
      {"fractional size: the last unit counts", 100.5, 0.25, 100, 3, 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int x = row.x, y = row.y;
    clampToPlot(row.w, row.h, &x, &y);
    EXPECT_EQ(x, row.expectedX);
    EXPECT_EQ(y, row.expectedY);
  }
}

// The window is centred, moved 32 pixels right and down for each stackIndex, and then held inside
// the area. For 704 x 656 at index 1 that is 608 + 32 = 640 and 212 + 32 = 244. At index 9 the
// 1440 x 810 window would start at 528, 423, but the last start that keeps it inside is 480, 270.
// Odd leftovers round down: 507 / 2 gives 253.
TEST(WindowPosition, CentresInTheUsableAreaStacksAndStaysInside) {
  struct Row {
    const char* name;
    ScreenRect usable;
    Size size;
    int stackIndex;
    Point expected;
  } rows[] = {
      {"1080p clip on a 1920x1080 screen", {0, 0, 1920, 1080}, {1413, 810}, 0, {253, 135}},
      {"usable area below a top panel", {0, 30, 1366, 738}, {1024, 553}, 0, {171, 122}},
      {"second window: one step", {0, 0, 1920, 1080}, {704, 656}, 1, {640, 244}},
      {"third window: two steps", {0, 0, 1920, 1080}, {704, 656}, 2, {672, 276}},
      {"steps stop at the area's edge", {0, 0, 1920, 1080}, {1440, 810}, 9, {480, 270}},
      {"larger than the area: its top-left", {10, 20, 800, 600}, {900, 700}, 3, {10, 20}},
      {"second display", {1920, 0, 2560, 1440}, {1920, 1080}, 0, {2240, 180}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Point got = windowPosition(row.usable, row.size, row.stackIndex);
    EXPECT_EQ(got.x, row.expected.x);
    EXPECT_EQ(got.y, row.expected.y);
  }
}

// A part is the longest run that could still begin a well-formed character. E2 82 is such a
// beginning and becomes one replacement, but ED cannot be followed by A0, so ED, A0 and 80 each
// get their own.
TEST(ValidUtf8, ReplacesEachIllFormedPartWithOneReplacementCharacter) {
  // U+FFFD in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    // Where a hex escape is followed by a letter that is itself a hex digit, such as b, the
    // literal must be split, or the letter would be read as part of the escape.
    std::string text;
    std::string expected;
  } rows[] = {
      {"ASCII", "clip.yuv", "clip.yuv"},
      {"well-formed 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x9E",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x9E"},
      {"Latin-1 name", "caf\xE9.yuv", "caf" + r + ".yuv"},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       "a" + r + r + "b"},
      {"truncated 3-byte sequence, one part",
       "\xE2\x82"
       "x",
       r + "x"},
      {"truncated at the end", "x\xF0\x9F\x8E", "x" + r},
      {"overlong form", "\xC0\xAF", r + r},
      {"overlong 3-byte form", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"bytes never used", "\xFE\xFF", r + r},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(validUtf8(row.text), row.expected);
  }
}

// A target of w x h XRGB pixels, filled with a canary so that untouched
// pixels show.
struct Target {
  // Its top byte is 0x12 while xrgb sets 0xFF there, so no drawn pixel can be mistaken for an
  // untouched one.
  static constexpr std::uint32_t kCanary = 0x12345678;
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  Target(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kCanary) {}
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
  // In bytes, not pixels; the rows lie next to each other without padding.
  int pitch() const { return width * 4; }
  // Unchecked: x and y must lie inside the target.
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Each part must be in 0 to 255, since a larger one would spill into its neighbour's bits.
std::uint32_t xrgb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

TEST(BlitImage, CopiesBytesExactlyAtWholeFactors) {
  // 3 x 2 image: pixel (r, c) = (10r + c, 100 + c, 200 + r).
  std::vector<std::uint8_t> rgb;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      rgb.insert(rgb.end(),
                 {static_cast<std::uint8_t>(10 * r + c), static_cast<std::uint8_t>(100 + c),
                  static_cast<std::uint8_t>(200 + r)});
    }
  }
  for (int factor : {1, 2, 3}) {
    SCOPED_TRACE(factor);
    // The image goes to column 2, row 1, which leaves two canary columns on either side and one
    // canary row above and below to catch writes past its edges.
    Target t(3 * factor + 4, 2 * factor + 2);
    blitImage(rgb.data(), 3, 3, 2, 2, 1, 3 * factor, 2 * factor, {0, 0, t.width, t.height},
              t.bytes(), t.pitch());
    for (int y = 0; y < t.height; ++y) {
      for (int x = 0; x < t.width; ++x) {
        const bool inside = x >= 2 && x < 2 + 3 * factor && y >= 1 && y < 1 + 2 * factor;
        // Source column and row under the target pixel: at factor 2, x = 5 gives (5 - 2) / 2 = 1.
        // In the margins the values mean nothing, and the conditional below does not use them.
        const int c = (x - 2) / factor, r = (y - 1) / factor;
        EXPECT_EQ(t.at(x, y), inside ? xrgb(10 * r + c, 100 + c, 200 + r) : Target::kCanary)
            << "pixel " << x << "," << y;
      }
    }
  }
}

// A target pixel takes the source pixel under its centre, and is left alone when its centre is
// outside the image. Halved, the centres 0.5 and 1.5 fall on 1 and 3. Starting at 1.4, pixel 0 is
// outside, pixel 1 sees 1.5 - 1.4 = 0.1, so source 0, and pixel 4 sees 3.1, so source 3.
TEST(BlitImage, SamplesAtPixelCentresAndHonoursTheClip) {
  // 4 x 1 gray ramp 0, 1, 2, 3.
  const std::vector<std::uint8_t> rgb = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  constexpr int kUntouched = -1;
  struct Row {
    const char* name;
    double left, width;
    // Left, top, width and height: {1, 0, 2, 1} lets pixels 1 and 2 through.
    PixelRect clip;
    std::vector<int> expected;  // the gray of each pixel of a 6 x 1 target
  } rows[] = {
      {"one to one", 0, 4, {0, 0, 6, 1}, {0, 1, 2, 3, kUntouched, kUntouched}},
      {"halved: centres fall on 1 and 3", 0, 2, {0, 0, 6, 1}, {1, 3, -1, -1, -1, -1}},
      {"clipped on both sides", 0, 4, {1, 0, 2, 1}, {-1, 1, 2, -1, -1, -1}},
      {"fractional start rounds to centres", 1.4, 4, {0, 0, 6, 1}, {-1, 0, 1, 2, 3, -1}},
      {"starting left of the target", -2, 4, {0, 0, 6, 1}, {2, 3, -1, -1, -1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Target t(6, 1);
    // Channels, source size, then left, top, width and height on the target, which may be
    // fractional or negative.
    blitImage(rgb.data(), 3, 4, 1, row.left, 0, row.width, 1, row.clip, t.bytes(), t.pitch());
    for (int x = 0; x < 6; ++x) {
      const int g = row.expected[x];
      EXPECT_EQ(t.at(x, 0), g == kUntouched ? Target::kCanary : xrgb(g, g, g)) << "pixel " << x;
    }
  }
}

TEST(DisplayList, AnImageReplacesTheItemsItWhollyCovers) {
  auto pool = std::make_shared<BufferPool>();
  const std::uint8_t pixel[3] = {1, 2, 3};
  DisplayList list;
  addItem(&list, makeLabel("Play", "DejaVu Sans", 16, {0, 0, 0}, 15, 10, 0, 0));
  // Plot coordinates with y upward: this picture spans 0 to 176 across and 20 to 164 up.
  addItem(&list, makeImage(pool, pixel, 1, 1, 0, 20, 176, 144));
  addItem(&list, makeImage(pool, pixel, 1, 1, 10, 30, 5, 5));      // inside the first image
  addItem(&list, makeImage(pool, pixel, 1, 1, 170, 150, 20, 20));  // sticks out
  // The newcomer replaces what it covers, not the reverse: the small image inside the first one
  // and the one sticking out leave the earlier items in place.
  ASSERT_EQ(list.size(), 4u);

  // A frame over the picture area: the label (near the strip) stays, the
  // images inside it go, the one sticking out stays.
  addItem(&list, makeImage(pool, pixel, 1, 1, 0, 20, 176, 144));
  ASSERT_EQ(list.size(), 3u);
  // The surviving items keep their order and the new one goes last.
  EXPECT_EQ(list[0]->kind, Item::Kind::kLabel);
  EXPECT_EQ(list[1]->bounds.left, 170);
  EXPECT_EQ(list[2]->bounds.left, 0);

  // A label is only replaced when all of its possible ink is covered.
  addItem(&list, makeImage(pool, pixel, 1, 1, -1000, -1000, 3000, 3000));
  EXPECT_EQ(list.size(), 1u);
}

TEST(DisplayList, ImagesCopyTheBitmapAndReuseBuffers) {
  auto pool = std::make_shared<BufferPool>();
  std::vector<std::uint8_t> bitmap = {9, 9, 9, 6, 6, 6};
  ItemRef image = makeImage(pool, bitmap.data(), 2, 1, 0, 0, 2, 1);
  ASSERT_TRUE(image);
  // Overwriting the source proves that the image holds its own copy.
  bitmap.assign(bitmap.size(), 0);
  EXPECT_EQ(image->channels, 1);
  // The three equal bytes of each pixel were stored as one.
  EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.data(), image->pixels.data() + 2),
            (std::vector<std::uint8_t>{9, 6}));

  const std::uint8_t* buffer = image->pixels.data();
  // Dropping the last reference hands the buffer back to the pool as its spare.
  image.reset();
  ASSERT_EQ(pool->spare.size(), 1u);
  ItemRef next = makeImage(pool, bitmap.data(), 2, 1, 0, 0, 2, 1);
  // The same address means that the spare was taken and no new buffer was made; the pool is then
  // empty again.
  EXPECT_EQ(next->pixels.data(), buffer);
  EXPECT_TRUE(pool->spare.empty());
}

// A buffer handed over is shown where it lies, and comes back as the spare
// that the next frame is made in; one too small for its picture, or a picture
// that cannot be shown, adds nothing.
TEST(DisplayList, TakesAPlotBufferWithoutACopy) {
  auto pool = std::make_shared<BufferPool>();
  // Six bytes are two RGB pixels, the least that the 2 x 1 picture below can use.
  common::PageBuffer pixels = takeSpareBuffer(pool, 6);
  ASSERT_TRUE(pixels);
  const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(pixels.data(), rgb, sizeof rgb);
  const std::uint8_t* where = pixels.data();
  ItemRef image = makeImage(pool, std::move(pixels), ImageFormat::kRgb24, 2, 1, 0, 20, 4, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels.data(), where);
  EXPECT_EQ(image->channels, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(where, where + 6), std::vector<std::uint8_t>(rgb, rgb + 6));
  EXPECT_EQ(image->bounds.right, 4);
  // The bottom edge 20 plus the shown height 2, not the pixel height 1.
  EXPECT_EQ(image->bounds.top, 22);
  image.reset();
  EXPECT_EQ(takeSpareBuffer(pool, 6).data(), where);

  struct Row {
    const char* name;
    std::size_t bytes;
    int pw, ph;
    double w;
  } rows[] = {
      {"one byte short", 5, 2, 1, 2},
      {"no pixels", 0, 2, 1, 2},
      {"zero width", 6, 0, 1, 2},
      {"shown width 0", 6, 2, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row with no bytes uses a buffer that was never given any memory.
    common::PageBuffer buffer =
        row.bytes > 0 ? common::PageBuffer(row.bytes) : common::PageBuffer();
    // Two RGB pixels need 2 x 1 x 3 = 6 bytes, so 5 must be refused before anything is read.
    EXPECT_FALSE(
        makeImage(pool, std::move(buffer), ImageFormat::kRgb24, row.pw, row.ph, 0, 0, row.w, 1));
  }
}

// The image as stored, expanded back to RGB.
std::vector<std::uint8_t> storedAsRgb(const Item& image) {
  // The leading size_t makes the whole product size_t instead of int.
  const std::size_t pixels = std::size_t{1} * image.pixWide * image.pixHigh;
  const std::uint8_t* p = image.pixels.data();
  if (image.channels == 3) return std::vector<std::uint8_t>(p, p + 3 * pixels);
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < pixels; ++i) rgb.insert(rgb.end(), {p[i], p[i], p[i]});
  return rgb;
}

// Gray bitmaps are stored one byte a pixel; one coloured pixel anywhere, at
// frame size too, switches the copy to RGB where it stands. Odd sizes and
// source offsets put the copy's unaligned head and tail everywhere.
TEST(DisplayList, StoresGrayAsGrayAndEveryBitmapExactly) {
  auto pool = std::make_shared<BufferPool>();
  // A fixed seed, so each run tests the same bytes.
  std::mt19937 random(5);
  constexpr std::size_t kNone = SIZE_MAX;
  // Stands for the last pixel of the row's picture, and is resolved in the loop below because it
  // depends on the size.
  constexpr std::size_t kLast = SIZE_MAX - 1;
  const struct {
    int w, h;
    std::size_t offset;
    std::size_t colourAt;  // the first pixel that is not gray
  } rows[] = {
      {1, 1, 0, kNone},        {1, 1, 0, 0},
      {17, 3, 1, kNone},       {17, 3, 1, 16},
      {1920, 1080, 0, kNone},  {1920, 1080, 1, 0},
      {1920, 1080, 0, kLast},  {1283, 1171, 7, 777777},
      {1283, 1171, 13, kNone}, {3840, 2160, 0, 4147200},
  };
  for (const auto& row : rows) {
    const std::size_t pixels = std::size_t{1} * row.w * row.h;
    const std::size_t colourAt = row.colourAt == kLast ? pixels - 1 : row.colourAt;
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + " offset " +
                 std::to_string(row.offset) + " colour at " + std::to_string(colourAt));
    std::vector<std::uint8_t> bitmap(3 * pixels + row.offset);
    for (std::size_t i = 0; i < pixels; ++i) {
      const auto gray = static_cast<std::uint8_t>(random());
      std::fill_n(bitmap.begin() + static_cast<std::ptrdiff_t>(row.offset + 3 * i), 3, gray);
    }
    // Flips the lowest bit of green for an even pixel index and of blue for an odd one: 16 changes
    // green, 777777 blue. As the three bytes were equal, the smallest possible difference is
    // enough to make the pixel coloured.
    if (colourAt != kNone) bitmap[row.offset + 3 * colourAt + 1 + colourAt % 2] ^= 1;
    ItemRef image = makeImage(pool, bitmap.data() + row.offset, row.w, row.h, 0, 0, row.w, row.h);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->channels, colourAt == kNone ? 1 : 3);
    // The bytes in front of the offset are not part of the picture and are left out of the
    // comparison.
    const std::vector<std::uint8_t> source(bitmap.begin() + static_cast<std::ptrdiff_t>(row.offset),
                                           bitmap.end());
    EXPECT_TRUE(storedAsRgb(*image) == source);
  }
}

// A view is stored as it is: gray as one byte a pixel, RGB as three, the rows
// packed whatever their stride.
TEST(DisplayList, StoresAViewAsItsFormatSaysAtAnyStride) {
  auto pool = std::make_shared<BufferPool>();
  std::mt19937 random(9);
  const struct {
    ImageFormat format;
    int w, h;
    std::ptrdiff_t padding;  // bytes after each row
  } rows[] = {
      {ImageFormat::kGray8, 1, 1, 0},      {ImageFormat::kGray8, 17, 3, 5},
      {ImageFormat::kRgb24, 17, 3, 0},     {ImageFormat::kRgb24, 33, 9, 7},
      {ImageFormat::kGray8, 352, 288, 64},
  };
  for (const auto& row : rows) {
    const int channels = bytesPerPixel(row.format);
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + " channels " +
                 std::to_string(channels) + " padding " + std::to_string(row.padding));
    // In bytes: the 33 wide RGB view has 33 x 3 + 7 = 106 per row.
    const std::ptrdiff_t stride = row.w * channels + row.padding;
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride) * row.h);
    // The padding is random as well, so copying it into the image would show up as wrong pixels.
    for (std::uint8_t& b : memory) b = static_cast<std::uint8_t>(random());
    ImageView view;
    view.format = row.format;
    view.width = row.w;
    view.height = row.h;
    view.planes[0] = memory.data();
    view.strides[0] = stride;
    ItemRef image = makeImage(pool, view, 0, 0, row.w, row.h);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->channels, channels);
    for (int r = 0; r < row.h; ++r) {
      // Stored rows are packed while source rows are a stride apart: for the 33 wide RGB view, row
      // 2 starts at 198 in the image and at 212 in memory.
      ASSERT_EQ(std::memcmp(image->pixels.data() + static_cast<std::size_t>(r) * row.w * channels,
                            memory.data() + r * stride, static_cast<std::size_t>(row.w) * channels),
                0)
          << "row " << r;
    }
  }
  // A view left at its defaults has no picture to show, and gives no item.
  ImageView empty;
  EXPECT_FALSE(makeImage(pool, empty, 0, 0, 1, 1));
}

// What the window shows of a gray image stored as gray is what it showed of
// the same image as RGB, byte for byte, at whole and fractional scales.
TEST(BlitImage, GrayShowsAsItsRgbDoes) {
  std::mt19937 random(11);
  const struct { int w, h; } sizes[] = {{1, 1}, {2, 3}, {17, 5}, {176, 144}, {333, 77}};
  const double scales[] = {1, 2, 3, 0.5, 0.37, 1.5, 2.71};
  for (const auto& size : sizes) {
    std::vector<std::uint8_t> gray(std::size_t{1} * size.w * size.h);
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t& g : gray) {
      g = static_cast<std::uint8_t>(random());
      rgb.insert(rgb.end(), {g, g, g});
    }
    for (const double scale : scales) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " at " +
                   std::to_string(scale));
      const double width = size.w * scale, height = size.h * scale;
      // Room for the offsets 1.3 and 0.6: a width of 8.5 gives 11 columns, and the image ends at
      // 9.8.
      const int tw = static_cast<int>(width) + 3, th = static_cast<int>(height) + 3;
      // Both start as canaries and are compared whole, so the two must also leave the same pixels
      // untouched.
      Target fromGray(tw, th), fromRgb(tw, th);
      // The last row of the target is clipped away.
      const PixelRect clip = {0, 0, tw, th - 1};
      blitImage(gray.data(), 1, size.w, size.h, 1.3, 0.6, width, height, clip, fromGray.bytes(),
                fromGray.pitch());
      blitImage(rgb.data(), 3, size.w, size.h, 1.3, 0.6, width, height, clip, fromRgb.bytes(),
                fromRgb.pitch());
      EXPECT_TRUE(fromGray.pixels == fromRgb.pixels);
    }
  }
}

TEST(DisplayList, APictureWiderThanAnyScreenIsStoredReduced) {
  auto pool = std::make_shared<BufferPool>();
  // 3 x 8200 gray but for one colour column: each stored sample is the
  // source pixel under its centre.
  const int w = 3, h = 8200;
  std::vector<std::uint8_t> bitmap(3 * w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &bitmap[3 * (y * w + x)];
      // The gray value is the row number modulo 256, which lets a stored sample tell its source
      // row.
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(y);
    }
  }
  struct Row {
    const char* name;
    bool colour;
    int channels;
  } rows[] = {{"gray", false, 1}, {"colour", true, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Changes only the blue byte of column 1 in row 4000, whose gray is 4000 mod 256 = 160. Stored
    // row 3996 samples that row: 7993 x 8200 / 16384 is 4000.4.
    if (row.colour) bitmap[3 * (4000 * w + 1) + 2] = 255;
    ItemRef image = makeImage(pool, bitmap.data(), w, h, 0, 20, 3, 8200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixWide, 3);
    EXPECT_EQ(image->pixHigh, 8192);
    EXPECT_EQ(image->channels, row.channels);
    EXPECT_EQ(image->bounds.top, 8220);
    for (int y : {0, 1, 4095, 8191}) {
      // The centre of stored row y, (y + 0.5) x 8200 / 8192, in whole numbers. Row 4095 gives
      // 4099.5, so source row 4099, whose gray is 3.
      const int source = static_cast<int>((2 * std::int64_t{y} + 1) * h / (2 * 8192));
      const std::uint8_t* stored = image->pixels.data() + row.channels * (y * w);
      // Column 0 is checked because it stays gray in both cases.
      EXPECT_EQ(stored[0], static_cast<std::uint8_t>(source)) << y;
    }
  }
  // Handed over in a buffer, it is reduced the same way, into another one.
  common::PageBuffer gray(std::size_t{1} * w * h);
  // The same row pattern as above, at one byte a pixel.
  for (int y = 0; y < h; ++y) std::memset(gray.data() + y * w, y & 0xff, w);
  ItemRef image = makeImage(pool, std::move(gray), ImageFormat::kGray8, w, h, 0, 20, 3, 8200);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixHigh, 8192);
  // The start of stored row 4095, which again must hold source row 4099.
  EXPECT_EQ(image->pixels.data()[w * 4095], static_cast<std::uint8_t>((2 * 4095 + 1) * h / 16384));
}

TEST(DisplayList, RejectsImagesThatCannotBeShown) {
  auto pool = std::make_shared<BufferPool>();
  const std::uint8_t pixel[3] = {0, 0, 0};
  // A float infinity stays infinite when the row turns it into a double.
  const float kInf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    const void* bitmap;
    int pw, ph;
    double w, h;
  } rows[] = {
      {"no bitmap", nullptr, 1, 1, 1, 1},      {"zero width", pixel, 0, 1, 1, 1},
      {"negative height", pixel, 1, -1, 1, 1}, {"huge", pixel, 1 << 16, 1 << 16, 1, 1},
      {"shown width 0", pixel, 1, 1, 0, 1},    {"infinite shown height", pixel, 1, 1, 1, kInf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The bitmap has only three bytes, so the huge size, 65536 x 65536 pixels, has to be refused
    // before it is read; that count does not fit in an int either.
    EXPECT_FALSE(makeImage(pool, row.bitmap, row.pw, row.ph, 0, 0, row.w, row.h));
  }
}

}  // namespace
}  // namespace aqt
