// The pure parts of the -i loop: the control table, the go-to entry, the zoom
// arithmetic with the pixel under the pointer, the pacing and the sample
// positions of the pixel readout.
#include "interactive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pacer.h"

namespace {

using viewer::Control;
using viewer::Zoom;

constexpr int kWidth = 176;
// The strip includes y 19: a middle click there is no control, while one at y 20 reads a pixel.
constexpr int kStripTop = 19;

TEST(Interactive, ControlTable) {
  const struct {
    const char* text;
    Control control;
    int digit;
  } rows[] = {
      {"2:{5, 50}: ", Control::kPause, 0},
      {"2:{5, 50}:Right", Control::kNext, 0},
      {"2:{5, 50}:.", Control::kNext, 0},
      {"2:{5, 50}:Left", Control::kPrevious, 0},
      {"2:{5, 50}:,", Control::kPrevious, 0},
      {"2:{5, 50}:PageDown", Control::kForward10, 0},
      {"2:{5, 50}:PageUp", Control::kBack10, 0},
      {"2:{5, 50}:Home", Control::kFirst, 0},
      {"2:{5, 50}:End", Control::kLast, 0},
      {"2:{5, 50}:7", Control::kDigit, 7},
      {"2:{5, 50}:0", Control::kDigit, 0},
      {"2:{5, 50}:Return", Control::kGoTo, 0},
      {"2:{5, 50}:l", Control::kLoop, 0},
      {"2:{5, 50}:+", Control::kZoomIn, 0},
      {"2:{5, 50}:-", Control::kZoomOut, 0},
      {"2:{5, 50}:q", Control::kQuit, 0},
      {"2:{5, 50}:Escape", Control::kQuit, 0},
      // Keys are whole texts: a longer one or another case is no control.
      {"2:{5, 50}:Q", Control::kNone, 0},
      {"2:{5, 50}:ll", Control::kNone, 0},
      {"2:{5, 50}:Righter", Control::kNone, 0},
      {"2:{5, 50}:", Control::kNone, 0},
      {"2:{5, 50}:12", Control::kNone, 0},
      // The wheel zooms anywhere; the middle button reads only above the strip.
      {"1:{5, 50}:4", Control::kZoomIn, 0},
      {"1:{5, 3}:5", Control::kZoomOut, 0},
      {"1:{30, 20}:2", Control::kReadPixel, 0},
      {"1:{88, 19}:2", Control::kNone, 0},
      {"1:{30, 20}:3", Control::kDrag, 0},
      {"1:{88, 19}:3", Control::kNone, 0},
      // A drag's moves and release count anywhere, the strip too, but only
      // the right button's.
      {"3:{30, 20}:3", Control::kDragMove, 0},
      {"3:{88, 5}:3", Control::kDragMove, 0},
      {"3:{30, 20}:1", Control::kNone, 0},
      {"4:{30, 20}:3", Control::kDragEnd, 0},
      {"4:{20, 10}:3", Control::kDragEnd, 0},
      {"4:{30, 20}:2", Control::kNone, 0},
      {"3:{30, 20}", Control::kNone, 0},
      {"3:30:3", Control::kNone, 0},
      {"2:{5, 50}:Shift+Right", Control::kPanRight, 0},
      {"2:{5, 50}:Shift+Left", Control::kPanLeft, 0},
      {"2:{5, 50}:Shift+Up", Control::kPanUp, 0},
      {"2:{5, 50}:Shift+Down", Control::kPanDown, 0},
      {"2:{5, 50}:s", Control::kSave, 0},
      {"2:{5, 50}:S", Control::kSaveFrame, 0},
      {"2:{5, 50}:h", Control::kAnalysis, 0},
      // The buttons as without -i, whatever the mouse button.
      {"1:{20, 10}:1", Control::kPlay, 0},
      {"1:{20, 10}:2", Control::kPlay, 0},
      {"1:{151, 10}:1", Control::kQuit, 0},
      {"1:{88, 100}:1", Control::kPoint, 0},
      {"1:{88, 19}:1", Control::kNone, 0},
      {"1:{88, -5}:1", Control::kNone, 0},
      {"2:{5, 50}:x", Control::kFactor, 0},
      {"2:{5, 50}:{", Control::kOffsetDown, 0},
      {"2:{5, 50}:}", Control::kOffsetUp, 0},
      {"2:{5, 50}:[", Control::kWipeLeft, 0},
      {"2:{5, 50}:]", Control::kWipeRight, 0},
      {"2:{5, 50}:m", Control::kMetric, 0},
      {"2:{5, 50}:w", Control::kWorst, 0},
      {"2:{5, 50}:W", Control::kNextWorst, 0},
      {"1:{20,10}", Control::kPlay, 0},
      {"42:{20, 10}:1", Control::kNone, 0},
      {"", Control::kNone, 0},
      {"2:{x, 1}:q", Control::kNone, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const viewer::ControlEvent e = viewer::decodeControl(row.text, {kWidth, 0});
    EXPECT_EQ(e.control, row.control);
    if (row.control == Control::kDigit) {
      EXPECT_EQ(e.digit, row.digit);
    }
  }
  // Over a panel: a left click under the strip is a point, in it none.
  const struct {
    const char* text;
    Control control;
  } raised[] = {
      {"1:{88, 40}:1", Control::kPoint},  {"1:{88, 79}:1", Control::kPoint},
      {"1:{88, 80}:1", Control::kNone},   {"1:{88, 99}:1", Control::kNone},
      {"1:{88, 100}:1", Control::kPoint}, {"1:{20, 90}:1", Control::kPlay},
      {"1:{20, 40}:1", Control::kPoint},
  };
  for (const auto& row : raised) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(viewer::decodeControl(row.text, {kWidth, 80}).control, row.control);
  }
  const viewer::ControlEvent key = viewer::decodeControl("2:{-3, 2147483647}:+", {kWidth, 0});
  EXPECT_EQ(key.x, -3);
  EXPECT_EQ(key.y, 2147483647);
}

TEST(Interactive, GoToTable) {
  const struct {
    const char* name;
    std::string digits;
    std::int64_t frameCount;
    // Typed numbers count from 1 and frames from 0, so 120 gives 119. The result is held to the
    // last frame, and even 26 digits must end there instead of overflowing.
    std::int64_t frame;  // 0-based, -1: none
    bool leadingZeroTaken;
  } rows[] = {
      {"one digit", "3", 300, 2, true},
      {"several", "120", 300, 119, true},
      {"the last", "300", 300, 299, true},
      {"beyond the last: the last", "301", 300, 299, true},
      {"a huge number: the last", "99999999999999999999999999", 300, 299, true},
      {"nothing typed", "", 300, -1, true},
      {"a leading 0 starts no number", "05", 300, 4, false},
      {"a 0 inside is a digit", "105", 300, 104, true},
      {"no frames", "1", 0, -1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    viewer::GoToEntry entry;
    // Stays true for the row without digits, where addDigit is not called. For 05 the 0 is refused
    // and the 5 is still accepted, giving frame 4.
    bool firstTaken = true;
    for (std::size_t i = 0; i < row.digits.size(); ++i) {
      const bool taken = entry.addDigit(row.digits[i] - '0');
      if (i == 0) firstTaken = taken;
    }
    EXPECT_EQ(firstTaken, row.leadingZeroTaken);
    EXPECT_EQ(entry.finish(row.frameCount), row.frame);
    // Return starts afresh.
    EXPECT_FALSE(entry.typing());
    // finish has cleared the entry, so a second call finds no number although the frame count is
    // the same.
    EXPECT_EQ(entry.finish(row.frameCount), -1);
  }
  viewer::GoToEntry cancelled;
  cancelled.addDigit(4);
  cancelled.cancel();
  EXPECT_EQ(cancelled.finish(300), -1);
}

TEST(Interactive, PixelUnderThePointerTable) {
  // Points are in the picture's area: x right, y up from its bottom edge.
  const struct {
    const char* name;
    // Holds factor, left and top, with left and top in picture pixels from the top-left corner.
    Zoom zoom;
    int width, height, x, y;
    bool inside;
    // Rows count down from the top while y counts up, so py is top plus the rows in view, less 1,
    // less y / factor. For x2 at (3, 2), 72 rows are in view: px is 3 / 2 = 1 and py is 71 - 2 / 2
    // = 70. At x4 a height of 143 shows 36 rows, one of them cut, so y 142 reaches row 35 - 35 =
    // 0.
    int px, py;
  } rows[] = {
      {"fit: bottom-left", {1, 0, 0}, 176, 144, 0, 0, true, 0, 143},
      {"fit: top-right", {1, 0, 0}, 176, 144, 175, 143, true, 175, 0},
      {"fit: beyond the right", {1, 0, 0}, 176, 144, 176, 0, false, 0, 0},
      {"fit: below", {1, 0, 0}, 176, 144, 5, -1, false, 0, 0},
      {"x2 at the origin", {2, 0, 0}, 176, 144, 0, 0, true, 0, 71},
      {"x2 block edge", {2, 0, 0}, 176, 144, 3, 2, true, 1, 70},
      {"x2 moved", {2, 88, 72}, 176, 144, 175, 143, true, 175, 72},
      // 175 / 4 leaves a cut column; the view lies from the bottom-left.
      {"x4 of an odd size", {4, 0, 0}, 175, 143, 174, 142, true, 43, 0},
      {"x4 of an odd size, bottom", {4, 0, 0}, 175, 143, 0, 0, true, 0, 35},
      {"x4 moved to the far corner", {4, 131, 107}, 175, 143, 174, 0, true, 174, 142},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int px = -1, py = -1;
    const bool inside = viewer::pixelUnder(row.zoom, row.width, row.height, row.x, row.y, &px, &py);
    EXPECT_EQ(inside, row.inside);
    if (row.inside) {
      EXPECT_EQ(px, row.px);
      EXPECT_EQ(py, row.py);
    }
  }
}

TEST(Interactive, ZoomAboutThePointerTable) {
  const struct {
    const char* name;
    Zoom from;
    // The row with factor 1000 expects top 141, which leaves 3 of the 144 rows in view at
    // kMaxZoom, so a change of that constant can change this value.
    int factor, width, height, x, y;
    // The new left and top put the pixel under the point back under it. From x1 at (88, 72) that
    // pixel is (88, 71); at x2 the point lies 44 columns from the view's left and 35 rows from its
    // top, so left is 88 - 44 = 44 and top is 71 - 35 = 36.
    Zoom to;
  } rows[] = {
      {"x2 at the centre", {1, 0, 0}, 2, 176, 144, 88, 72, {2, 44, 36}},
      {"x2 at the bottom-left stays there", {1, 0, 0}, 2, 176, 144, 0, 0, {2, 0, 72}},
      {"x2 at the top-right stays there", {1, 0, 0}, 2, 176, 144, 175, 143, {2, 88, 0}},
      {"x4 from x2", {2, 44, 36}, 4, 176, 144, 88, 72, {4, 66, 54}},
      {"back to x1 is the whole picture", {4, 66, 54}, 1, 176, 144, 10, 10, {1, 0, 0}},
      {"the factor is clamped", {1, 0, 0}, 1000, 176, 144, 0, 0, {viewer::kMaxZoom, 0, 141}},
      {"0 is clamped to 1", {2, 10, 10}, 0, 176, 144, 0, 0, {1, 0, 0}},
      {"a point in the strip counts as the edge", {1, 0, 0}, 2, 176, 144, 100, -15, {2, 50, 72}},
      {"an odd size keeps the view inside", {1, 0, 0}, 4, 175, 143, 174, 142, {4, 131, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Zoom z = viewer::zoomAbout(row.from, row.factor, row.width, row.height, row.x, row.y);
    EXPECT_EQ(z.factor, row.to.factor);
    EXPECT_EQ(z.left, row.to.left);
    EXPECT_EQ(z.top, row.to.top);
    // The view stays within the picture.
    EXPECT_LE(z.left + viewer::viewColumns(z, row.width), row.width);
    EXPECT_LE(z.top + viewer::viewRows(z, row.height), row.height);
  }
}

TEST(Interactive, PanTable) {
  const struct {
    const char* name;
    Zoom from;
    int width, height, dx, dy;
    Zoom to;
  } rows[] = {
      {"right", {2, 10, 10}, 176, 144, 9, 0, {2, 19, 10}},
      {"left past the edge stops at it", {2, 4, 10}, 176, 144, -9, 0, {2, 0, 10}},
      {"right past the edge stops at it", {2, 80, 10}, 176, 144, 9, 0, {2, 88, 10}},
      {"down and up", {4, 0, 20}, 176, 144, 0, 4, {4, 0, 24}},
      {"down past the bottom", {4, 0, 100}, 176, 144, 0, 20, {4, 0, 108}},
      {"up past the top", {4, 0, 3}, 176, 144, 0, -4, {4, 0, 0}},
      {"the whole picture does not move", {1, 0, 0}, 176, 144, 5, 5, {1, 0, 0}},
      {"a huge step does not overflow",
       {2, 10, 10},
       176,
       144,
       2147483647,
       -2147483647 - 1,
       {2, 88, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Zoom z = viewer::panBy(row.from, row.width, row.height, row.dx, row.dy);
    EXPECT_EQ(z.factor, row.to.factor);
    EXPECT_EQ(z.left, row.to.left);
    EXPECT_EQ(z.top, row.to.top);
  }
  EXPECT_EQ(viewer::panStep(88), 9);
  EXPECT_EQ(viewer::panStep(84), 8);
  EXPECT_EQ(viewer::panStep(3), 1);
}

TEST(Interactive, DragTable) {
  const struct {
    const char* name;
    Zoom from;
    int fromX, fromY, toX, toY;
    Zoom to;
  } rows[] = {
      // The picture follows the pointer: dragged right it shows more of its left,
      // dragged up more of its bottom.
      {"right by two blocks", {4, 40, 40}, 100, 50, 108, 50, {4, 38, 40}},
      {"within one block: no move", {4, 40, 40}, 100, 50, 103, 50, {4, 40, 40}},
      {"over a block edge", {4, 40, 40}, 103, 50, 104, 50, {4, 39, 40}},
      {"up by a block", {4, 40, 40}, 100, 50, 100, 54, {4, 40, 41}},
      {"left and down, clamped at the edges", {4, 120, 3}, 100, 50, 0, 20, {4, 132, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Zoom z = viewer::dragTo(row.from, 176, 144, row.fromX, row.fromY, row.toX, row.toY);
    EXPECT_EQ(z.left, row.to.left);
    EXPECT_EQ(z.top, row.to.top);
  }
}

// One drag, step by step, on a 176 x 144 picture at x4 (44 x 36 pixels in
// view): the pixel grabbed follows the pointer by whole blocks.
TEST(Interactive, DragPanFollowsThePointer) {
  enum Step { kPress, kMove, kEnd };
  const struct {
    const char* name;
    Step step;
    int x, y;
    bool moves;
    int left, top;
  } rows[] = {
      {"a move before any press", kMove, 100, 50, false, 0, 0},
      {"the press grabs", kPress, 100, 50, false, 0, 0},
      {"right by two blocks", kMove, 108, 50, true, 38, 40},
      {"up by a block", kMove, 108, 54, true, 38, 41},
      {"far past the left edge: clamped", kMove, 400, 50, true, 0, 40},
      {"back: the pixel grabbed is under the pointer again", kMove, 104, 50, true, 39, 40},
      {"far below the picture, over the strip: clamped at the top", kMove, 100, -500, true, 40, 0},
      // A terminal that reports presses alone sends no release: a press
      // during the drag moves it from the grab, not from the view passed.
      {"a press during the drag", kPress, 96, 50, true, 41, 40},
      {"the end", kEnd, 0, 0, false, 0, 0},
      {"a move after the end", kMove, 120, 50, false, 0, 0},
      {"a press after the end grabs afresh", kPress, 120, 50, false, 0, 0},
  };
  viewer::DragPan drag;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Zoom next = {1, 0, 0};
    bool moved = false;
    switch (row.step) {
      case kPress:
        moved = drag.press({4, 40, 40}, 176, 144, row.x, row.y, &next);
        break;
      case kMove:
        moved = drag.move(176, 144, row.x, row.y, &next);
        break;
      case kEnd:
        drag.end();
        break;
    }
    EXPECT_EQ(moved, row.moves);
    EXPECT_EQ(drag.going(), row.step != kEnd && (row.step == kPress || row.moves));
    if (!row.moves) continue;
    EXPECT_EQ(next.factor, 4);
    EXPECT_EQ(next.left, row.left);
    EXPECT_EQ(next.top, row.top);
  }
}

// Zooming in and out about any point keeps the pixel under it where the
// picture's edges allow: everywhere at the centre of a view that fits.
TEST(Interactive, ZoomKeepsThePixelUnderThePointer) {
  // Both sizes divide evenly by 2, 4 and 8, so no view here has a cut row or column.
  const int width = 64, height = 48;
  for (int factor : {2, 4, 8}) {
    // A step of 3 shares no factor with 2, 4 or 8, so the points fall on every offset inside a
    // magnified block.
    for (int x = 0; x < width; x += 3) {
      for (int y = 0; y < height; y += 3) {
        const Zoom z = viewer::zoomAbout(Zoom(), factor, width, height, x, y);
        int px = 0, py = 0, zx = 0, zy = 0;
        ASSERT_TRUE(viewer::pixelUnder(Zoom(), width, height, x, y, &px, &py));
        ASSERT_TRUE(viewer::pixelUnder(z, width, height, x, y, &zx, &zy));
        const int cols = viewer::viewColumns(z, width);
        const int rows = viewer::viewRows(z, height);
        // Unclamped views keep the pixel exactly.
        if (z.left > 0 && z.left < width - cols) {
          EXPECT_EQ(zx, px) << factor << " " << x;
        }
        // Columns and rows are judged apart, because a view can touch an edge in one direction
        // only. At factor 4 the point (30, 0) gives left 30 - 7 = 23, which is compared, but top
        // 36, equal to 48 - 12, so its row is skipped.
        if (z.top > 0 && z.top < height - rows) {
          EXPECT_EQ(zy, py) << factor << " " << y;
        }
      }
    }
  }
}

TEST(Interactive, PacingTable) {
  using std::chrono::milliseconds;
  // A fixed time in place of now() makes the deadlines exact and spares the test any waiting.
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  const struct {
    const char* name;
    int nowMs;  // after t0, the previous frame's due time
    // The later of now and the previous due time plus 40 ms. At 95 ms the deadline is 95, not 80,
    // so lost time is not made up by a burst of frames.
    int dueMs;  // of the next frame, after t0
  } rows[] = {
      {"on time", 5, 40},
      {"just before the next is due", 39, 40},
      {"exactly at it", 40, 40},
      {"late: at once, no catching up", 95, 95},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(viewer::nextDeadline(t0, milliseconds(40), t0 + milliseconds(row.nowMs)),
              t0 + milliseconds(row.dueMs));
  }
  // A rate of 0 falls back to 40 ms, the period of 25 frames per second.
  EXPECT_EQ(viewer::framePeriod(0), milliseconds(40));
  EXPECT_EQ(viewer::framePeriod(25), milliseconds(40));
  // 1001 / 30000 s is 33366666.67 ns, so the period is rounded to the nearest nanosecond; cutting
  // it off would give 33366666.
  EXPECT_EQ(viewer::framePeriod(30000.0 / 1001), std::chrono::nanoseconds(33366667));
}

// The fixed pause sleeps on the clock the player reads, up to 40 ms after the
// hand-over: a pause on another clock would end at once or never.
TEST(Interactive, FixedPauseEndsFortyMillisecondsAfterTheHandOver) {
  using std::chrono::milliseconds;
  viewer::Pacer pacer(0);
  ASSERT_TRUE(pacer.fixedPause());
  const struct {
    const char* name;
    int handedOverMsAgo;
  } rows[] = {
      {"handed over just now", 0},
      {"most of the pause spent already", 35},
      {"long past: no pause", 3600 * 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto handedOver = viewer::Clock::now() - milliseconds(row.handedOverMsAgo);
    pacer.pauseAfterFrame(false, handedOver);
    EXPECT_GE(viewer::Clock::now(), viewer::fixedPauseEnd(handedOver));
    EXPECT_EQ(viewer::fixedPauseEnd(handedOver), handedOver + milliseconds(40));
  }
}

// A 4 x 2 frame of each format, built by hand as FFmpeg lays it out, and the
// samples of pixel (3, 1) and (0, 0).
TEST(Interactive, SampleReadoutTable) {
  const struct {
    const char* format;
    std::vector<std::uint8_t> frame;
    int x, y;
    const char* text;
    const char* strip = nullptr;  // the strip's form, where checked
  } rows[] = {
      // Y 4x2, U 2x1, V 2x1.
      {"yuv420p",
       {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 30, 31},
       3,
       1,
       "pixel 3 1 frame 7: Y 13 U 21 V 31",
       "x 3 y 1 \u00b7 Y 13 U 21 V 31"},
      {"yuv420p",
       {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 30, 31},
       0,
       0,
       "pixel 0 0 frame 7: Y 0 U 20 V 30"},
      // Y, then U V interleaved.
      {"nv12",
       {0, 1, 2, 3, 10, 11, 12, 13, 20, 30, 21, 31},
       3,
       1,
       "pixel 3 1 frame 7: Y 13 U 21 V 31"},
      {"nv21",
       {0, 1, 2, 3, 10, 11, 12, 13, 30, 20, 31, 21},
       3,
       1,
       "pixel 3 1 frame 7: Y 13 U 21 V 31"},
      // Y0 U Y1 V per pair, two lines.
      {"yuyv422",
       {0, 20, 1, 30, 2, 21, 3, 31, 10, 22, 11, 32, 12, 23, 13, 33},
       3,
       1,
       "pixel 3 1 frame 7: Y 13 U 23 V 33"},
      {"uyvy422",
       {20, 0, 30, 1, 21, 2, 31, 3, 22, 10, 32, 11, 23, 12, 33, 13},
       2,
       0,
       "pixel 2 0 frame 7: Y 2 U 21 V 31"},
      // Little-endian 10-bit words: 0x3FF, 0x200, 0x040.
      {"yuv420p10le",
       {0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x40, 0x00},
       3,
       0,
       "pixel 3 0 frame 7: Y 1023 U 512 V 64"},
      // p010: the 10 bits at the top of each little-endian word.
      {"p010le",
       {0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x10},
       3,
       0,
       "pixel 3 0 frame 7: Y 1023 U 512 V 64"},
      {"yuv420p16be",
       {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0, 0x00, 0x01},
       3,
       0,
       "pixel 3 0 frame 7: Y 4660 U 43981 V 1"},
      {"gray", {0, 1, 2, 3, 10, 11, 12, 13}, 1, 1, "pixel 1 1 frame 7: Y 11"},
      // Alpha after the colours: a plane of its own, at the picture's size.
      {"yuva420p",
       {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 30, 31, 40, 41, 42, 43, 50, 51, 52, 53},
       3,
       1,
       "pixel 3 1 frame 7: Y 13 U 21 V 31 A 53",
       "x 3 y 1 \u00b7 Y 13 U 21 V 31 A 53"},
      {"ya8",
       {0, 100, 1, 101, 2, 102, 3, 103, 10, 110, 11, 111, 12, 112, 13, 113},
       2,
       1,
       "pixel 2 1 frame 7: Y 12 A 112"},
      {"gbrp",
       {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28},
       0,
       1,
       "pixel 0 1 frame 7: R 25 G 5 B 15"},
      // 1.0f and 0.5f, little-endian.
      {"grayf32le",
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0,    0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0},
       1,
       0,
       "pixel 1 0 frame 7: Y 0.500"},
      {"rgb24",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       1,
       1,
       "pixel 1 1 frame 7: R 16 G 17 B 18"},
      {"bgr24",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       1,
       1,
       "pixel 1 1 frame 7: R 18 G 17 B 16"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + row.text);
    const frames::PixelFormat* format = frames::findPixelFormat(row.format);
    ASSERT_NE(format, nullptr);
    const frames::LayoutResult layout = frames::frameLayout(*format, 4, 2);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout.layout.frameBytes, static_cast<std::int64_t>(row.frame.size()));
    std::uint32_t values[frames::kMaxComponents] = {};
    viewer::pixelSamples(*format, layout.layout, row.frame.data(), row.x, row.y, values);
    EXPECT_EQ(viewer::readoutText(*format, row.x, row.y, 7, values), row.text);
    if (row.strip != nullptr) {
      EXPECT_EQ(viewer::stripReadoutText(*format, row.x, row.y, values), row.strip);
    }
  }
}

}  // namespace
