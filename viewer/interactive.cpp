/*
 * Runs the interactive viewer: event text goes through decodeControl to a Control, Player::act
 * carries it out, and presentFrame redraws the plot. Player keeps the shown frame, the zoom and
 * the playback deadline; while playing, its loop waits for an event or for the deadline, whichever
 * comes first. The free functions hold the arithmetic of zoom, pacing and sample positions and
 * keep no state of their own. Plot coordinates grow upwards from the bottom, picture rows
 * downwards from the top, and pixelUnder and zoomAbout convert between them.
 */
#include "interactive.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Aqua_Quillet_testing.h"
#include "aquaterm_ext.h"
#include "decimal_scan.h"
#include "plot_strip.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {

namespace {

using Clock = std::chrono::steady_clock;

// The strip main draws under the picture, with the counter between its
// buttons.
constexpr int kStripTop = kStripHeight - 1;
// The time per frame when no usable frame rate is given.
constexpr std::chrono::milliseconds kFixedPause{kFramePauseMs};
constexpr std::int64_t kPageStep = 10;
// More digits than any frame count has: the number is clamped anyway.
constexpr std::size_t kMaxGoToDigits = 18;

// "K:{X, Y}:REST" with K one character: true with its parts.
bool splitEvent(const char* text, char* kind, int* x, int* y, std::string_view* rest) {
  // Each test is reached only when the character before it matched, so a short text is not read
  // past its terminator.
  if (text[0] == '\0' || text[1] != ':' || text[2] != '{') return false;
  *kind = text[0];
  const char* p = common::scanInt(text + 3, x);
  if (p == nullptr || *p != ',') return false;
  p = common::scanInt(p + 1, y);
  if (p == nullptr || p[0] != '}' || p[1] != ':') return false;
  *rest = p + 2;
  return true;
}

struct KeyControl {
  std::string_view key;
  Control control;
};

// Names are compared whole and with their case. Digits are absent because decodeControl takes them
// before it searches here.
constexpr KeyControl kKeys[] = {
    {" ", Control::kPause},       {"Right", Control::kNext}, {".", Control::kNext},
    {"Left", Control::kPrevious}, {",", Control::kPrevious}, {"PageDown", Control::kForward10},
    {"PageUp", Control::kBack10}, {"Home", Control::kFirst}, {"End", Control::kLast},
    {"Return", Control::kGoTo},   {"l", Control::kLoop},     {"+", Control::kZoomIn},
    {"-", Control::kZoomOut},     {"q", Control::kQuit},     {"Escape", Control::kQuit},
};

// Rounds up, for a >= 0 and b > 0: 7 / 2 gives 4.
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

}  // namespace

// Zoom buttons count anywhere in the window, a pixel is read above the strip only, and key events
// end in the key branch. Other clicks, and text that splitEvent cannot take apart, go on to
// decodeEvent.
ControlEvent decodeControl(const char* eventText, int width, int stripTop) {
  ControlEvent event;
  char kind = 0;
  std::string_view rest;
  // A failed split may have set kind and x already; clearing kind keeps such text out of the
  // branches below.
  if (!splitEvent(eventText, &kind, &event.x, &event.y, &rest)) kind = 0;

  if (kind == '1' && (rest == "4" || rest == "5")) {
    event.control = rest == "4" ? Control::kZoomIn : Control::kZoomOut;
    return event;
  }
  if (kind == '1' && rest == "2" && event.y > stripTop) {
    event.control = Control::kReadPixel;
    return event;
  }
  if (kind == '2') {
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
      event.control = Control::kDigit;
      event.digit = rest[0] - '0';
      return event;
    }
    for (const KeyControl& k : kKeys) {
      if (k.key == rest) {
        event.control = k.control;
        return event;
      }
    }
    // An unknown key ends here, so it does not reach the button decoder.
    return event;
  }
  // The buttons, exactly as without -i.
  char copy[kEventBufferSize];
  // strncpy leaves no terminator when the text fills the space, hence the line after it.
  std::strncpy(copy, eventText, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  const int action = decodeEvent(copy, width);
  if (action == kActionPlay) event.control = Control::kPlay;
  if (action == kActionQuit) event.control = Control::kQuit;
  return event;
}

bool GoToEntry::addDigit(int digit) {
  // A number cannot start with 0. The false tells Player::act to use the key for resetting the
  // zoom instead.
  if (digits_.empty() && digit == 0) return false;
  // Further digits are dropped but still count as taken; 18 digits fit in 64 bits, so finish
  // cannot overflow.
  if (digits_.size() < kMaxGoToDigits) digits_.push_back(static_cast<char>('0' + digit));
  return true;
}

// Turns the typed number, counted from 1, into an index from 0 and empties the entry in any case.
// With 100 frames, "7" gives 6 and "250" gives 99; nothing typed or no frames gives -1. The index
// cannot fall below 0, as addDigit refuses a leading 0.
std::int64_t GoToEntry::finish(std::int64_t frameCount) {
  std::int64_t number = 0;
  for (char c : digits_) number = number * 10 + (c - '0');
  const bool typed = !digits_.empty();
  digits_.clear();
  if (!typed || frameCount <= 0) return -1;
  return std::min(number, frameCount) - 1;
}

// Rounded up so that the view covers the whole window: width 7 at factor 2 shows 4 columns, the
// last one partly outside.
int viewColumns(const Zoom& zoom, int width) { return ceilDiv(width, zoom.factor); }
int viewRows(const Zoom& zoom, int height) { return ceilDiv(height, zoom.factor); }

// x and y are relative to the picture's bottom-left corner. At height 100, factor 2 and top 0
// there are 50 rows: y 0 gives row 49 and y 99 gives row 0. A point outside the window returns
// false and leaves px and py alone.
bool pixelUnder(const Zoom& zoom, int width, int height, int x, int y, int* px, int* py) {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  *px = zoom.left + x / zoom.factor;
  *py = zoom.top + viewRows(zoom, height) - 1 - y / zoom.factor;
  return *px < width && *py >= 0 && *py < height;
}

// Keeps the pixel under (x, y) in place while the factor changes, as far as the frame's edges
// allow. In a 100x100 frame at factor 1, (60, 30) is pixel (60, 69); at factor 2, left becomes 60
// - 30 = 30 and top 69 - (49 - 15) = 35, which puts the same pixel there again.
Zoom zoomAbout(const Zoom& zoom, int newFactor, int width, int height, int x, int y) {
  // The pointer may be over the strip, where y is negative; the nearest edge of the picture is
  // used then. Needs width and height of at least 1.
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  int px = 0, py = 0;
  if (!pixelUnder(zoom, width, height, x, y, &px, &py)) {
    px = std::clamp(px, 0, width - 1);
    py = std::clamp(py, 0, height - 1);
  }
  Zoom next;
  next.factor = std::clamp(newFactor, 1, kMaxZoom);
  const int columns = viewColumns(next, width);
  const int rows = viewRows(next, height);
  // The limits keep the view inside the frame, which presentFrame relies on when it points into
  // the pixels without checks.
  next.left = std::clamp(px - x / next.factor, 0, width - columns);
  next.top = std::clamp(py - (rows - 1 - y / next.factor), 0, height - rows);
  return next;
}

Clock::time_point nextDeadline(Clock::time_point previous, std::chrono::nanoseconds period,
                               Clock::time_point now) {
  // Counts from the previous deadline, so small delays do not add up: deadline 100 ms, period 40
  // ms and now 120 give 140. At now 170 the next frame is due at once, and the lost time is not
  // made up by a burst of frames.
  return std::max(previous + period, now);
}

std::chrono::nanoseconds framePeriod(double framerate) {
  // Written as a negation so that NaN takes the fixed pause too, as zero and negative rates do.
  if (!(framerate > 0)) return kFixedPause;
  // Rounded to the nearest nanosecond: 25 gives 40000000, 30 gives 33333333.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / framerate + 0.5));
}

// Gives the place of a component's sample for picture pixel (x, y), in bytes from the start of the
// frame. Chroma coordinates are shifted down first: with both shifts 1, pixel (101, 51) uses the
// chroma sample (50, 25). RGB components and a fourth component keep the full coordinates.
SampleSpot sampleSpot(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                      int component, std::int64_t x, std::int64_t y) {
  const frames::ComponentDescriptor& c = format.component[component];
  const bool chroma = (format.flags & frames::kRgb) == 0 && (component == 1 || component == 2);
  if (chroma) {
    x >>= format.log2ChromaWidth;
    y >>= format.log2ChromaHeight;
  }
  SampleSpot spot;
  spot.offset = layout.offset[c.plane] + y * layout.lineBytes[c.plane] + c.offset + x * c.step;
  // The sample's bits end at shift + depth: 8 bits without a shift fit in one byte, while 10 bits
  // need two, whether stored low or shifted up by 6. sampleValue makes the same test, so the two
  // must agree.
  spot.bytes = c.shift + c.depth > 8 ? 2 : 1;
  return spot;
}

// Joins the bytes in the format's order, then cuts the sample out of the word. Little-endian bytes
// 0x00 0x80 with shift 6 and depth 10 give 0x8000 >> 6 = 512. bytes[1] is read for two-byte
// samples only.
int sampleValue(const frames::PixelFormat& format, int component, const std::uint8_t* bytes) {
  const frames::ComponentDescriptor& c = format.component[component];
  unsigned word = bytes[0];
  if (c.shift + c.depth > 8) {
    word = (format.flags & frames::kBigEndian) != 0 ? (unsigned{bytes[0]} << 8) | bytes[1]
                                                    : (unsigned{bytes[1]} << 8) | bytes[0];
  }
  return static_cast<int>((word >> c.shift) & ((1u << c.depth) - 1));
}

// Builds a line such as "pixel 12 7 frame 3: Y 81 U 128 V 128"; a format with one component ends
// after the first value, and a fourth component is left out.
std::string readoutText(const frames::PixelFormat& format, int x, int y, std::int64_t frameNumber,
                        const int* values) {
  const char* names = (format.flags & frames::kRgb) != 0 ? "RGB" : "YUV";
  std::string text = "pixel " + std::to_string(x) + " " + std::to_string(y) + " frame " +
                     std::to_string(frameNumber) + ":";
  for (int i = 0; i < format.components && i < 3; ++i) {
    text += ' ';
    text += names[i];
    text += ' ' + std::to_string(values[i]);
  }
  return text;
}

namespace {}  // namespace

void presentFrame(const unsigned char* pixels, int channels, int width, int height,
                  const Zoom& zoom, std::int64_t shown, std::int64_t frameCount) {
  aqtClearPlot();
  addStripLabel("Play", kPlayX);
  // The index counts from 0, the counter from 1; an empty file shows "0 / 0".
  const std::string counter =
      std::to_string(frameCount > 0 ? shown + 1 : 0) + " / " + std::to_string(frameCount);
  addStripLabel(counter.c_str(), static_cast<float>(width / 2.0));
  addStripLabel("Quit", static_cast<float>(static_cast<double>(width) - kQuitInset));
  if (frameCount > 0) {
    // The view's rows keep the frame's stride, so a zoomed part needs no copy.
    const int columns = viewColumns(zoom, width);
    const int rows = viewRows(zoom, height);
    const std::ptrdiff_t stride = std::ptrdiff_t{channels} * width;
    aqt::ImageView view;
    view.format = channels == 1 ? aqt::ImageFormat::kGray8 : aqt::ImageFormat::kRgb24;
    view.width = columns;
    view.height = rows;
    // The first byte of the view's top-left pixel: zoom.top whole rows down, then zoom.left pixels
    // in.
    view.planes[0] = pixels + zoom.top * stride + std::ptrdiff_t{channels} * zoom.left;
    view.strides[0] = stride;
    aqtAddImageView(view, 0, kStripHeight, static_cast<float>(columns * zoom.factor),
                    static_cast<float>(rows * zoom.factor));
  }
  aqtRenderPlot();
}

namespace {

// Holds a reference to the Setup, which must outlive it. s_.picture makes a frame and returns
// whether that worked, and the drawing then takes the result from s_.pixels.
class Player {
 public:
  explicit Player(const Setup& setup)
      : s_(setup),
        width_(setup.arguments->width),
        height_(setup.arguments->height),
        period_(framePeriod(setup.arguments->framerate)) {
    const std::string& name = s_.arguments->pixelFormat;
    // The default layout has no format name, so its samples are looked up as yuv420p. A name that
    // is not found leaves format_ null, and readPixel then does nothing.
    format_ = frames::findPixelFormat(name.empty() ? std::string_view("yuv420p") : name);
    if (format_ != nullptr) layout_ = frames::frameLayout(*format_, width_, height_).layout;
  }

  int run() {
    aqtSetSpecialKeys(1);
    // Frame 0 is made before the first present, which draws from s_.pixels and expects shown_ to
    // be there.
    if (s_.frameCount > 0 && !s_.picture(0)) return readingError();
    present();
    char text[kEventBufferSize] = {};
    for (;;) {
      aqtSelectPlot(kPlotNumber);
      if (playing_) {
        const auto left = deadline_ - Clock::now();
        // Rounded up so that the wait does not end before the deadline: 39.2 ms left means a wait
        // of 40. A deadline already past gives 0 through the max below.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // 0 means that no event came in time, so the next frame is due. An event is handled
        // without moving the deadline, so input does not disturb the pace.
        if (aqtWaitNextEventUntil(text, static_cast<int>(std::max<std::int64_t>(ms, 0))) == 0) {
          if (!advance()) return readingError();
          continue;
        }
      } else {
        aqtWaitNextEvent(text);
      }
      text[kEventBufferSize - 1] = '\0';
      traceLine("---> %s", text);
      const ControlEvent event = decodeControl(text, width_, kStripTop);
      const int status = act(event);
      if (status >= 0) return status;
    }
  }

 private:
  // -1 to go on, else the status to end with.
  int act(const ControlEvent& e) {
    // A number being typed survives only digits and Return; any other event, even one that maps to
    // no control, discards it.
    if (e.control != Control::kDigit && e.control != Control::kGoTo) goTo_.cancel();
    // -1 for an empty file; the cases that use it either check the count or go through stepTo,
    // which does.
    const std::int64_t last = s_.frameCount - 1;
    switch (e.control) {
      case Control::kNone:
        return -1;
      case Control::kQuit:
        traceLine("Exiting");
        aqtClosePlot();
        aqtTerminate();
        return kStatusQuit;
      case Control::kPlay:
        traceLine("Running video...");
        if (s_.frameCount <= 0) return -1;
        // Play starts over from frame 0, even in the middle of playback.
        if (!show(0)) return readingError();
        startPlaying();
        return -1;
      case Control::kPause:
        if (playing_) {
          playing_ = false;
        } else if (s_.frameCount > 0) {
          // At the end without a loop there is nothing to resume: from the start.
          if (shown_ == last && !loop_ && !show(0)) return readingError();
          startPlaying();
        }
        return -1;
      case Control::kNext:
        return stepTo(shown_ + 1);
      case Control::kPrevious:
        return stepTo(shown_ - 1);
      case Control::kForward10:
        return stepTo(shown_ + kPageStep);
      case Control::kBack10:
        return stepTo(shown_ - kPageStep);
      case Control::kFirst:
        return stepTo(0);
      case Control::kLast:
        return stepTo(last);
      case Control::kDigit:
        // A 0 with no number begun goes back to the default zoom.
        if (!goTo_.addDigit(e.digit)) rezoom(Zoom());
        return -1;
      case Control::kGoTo: {
        const std::int64_t target = goTo_.finish(s_.frameCount);
        return target < 0 ? -1 : stepTo(target);
      }
      case Control::kLoop:
        loop_ = !loop_;
        return -1;
      case Control::kZoomIn:
      case Control::kZoomOut: {
        // Doubles or halves, but not below 1; the upper limit is applied in zoomAbout.
        const int factor =
            e.control == Control::kZoomIn ? zoom_.factor * 2 : std::max(1, zoom_.factor / 2);
        // The picture starts above the strip, so the strip's height is taken off to get picture
        // coordinates.
        rezoom(zoomAbout(zoom_, factor, width_, height_, e.x, e.y - kStripHeight));
        return -1;
      }
      case Control::kReadPixel:
        readPixel(e.x, e.y - kStripHeight);
        return -1;
    }
    return -1;
  }

  // Pauses on frame `target` (clamped to the file's frames); reads it only
  // when it is not the one shown.
  int stepTo(std::int64_t target) {
    // Comes before the checks, so that a step also pauses when it cannot move, as with Next on the
    // last frame.
    playing_ = false;
    if (s_.frameCount <= 0) return -1;
    target = std::clamp<std::int64_t>(target, 0, s_.frameCount - 1);
    if (target != shown_ && !show(target)) return readingError();
    return -1;
  }

  void startPlaying() {
    playing_ = true;
    // The frame on screen gets a full period from now, however long the pause lasted.
    deadline_ = Clock::now() + period_;
  }

  // The frame after the shown one is due.
  bool advance() {
    std::int64_t next = shown_ + 1;
    if (next >= s_.frameCount) {
      // Reaching the end without a loop pauses on the last frame and counts as success; false is
      // kept for a frame that cannot be read.
      if (!loop_) {
        playing_ = false;
        return true;
      }
      next = 0;
    }
    if (!show(next)) return false;
    // The clock is read after show, so time spent on reading and drawing counts towards the next
    // deadline.
    deadline_ = nextDeadline(deadline_, period_, Clock::now());
    return true;
  }

  bool show(std::int64_t index) {
    // shown_ moves only after the frame was made, so the counter and readPixel do not name a frame
    // that failed.
    if (!s_.picture(index)) return false;
    shown_ = index;
    present();
    return true;
  }

  void rezoom(const Zoom& zoom) {
    // Saves a redraw when nothing changes, as when zooming out at factor 1. A change redraws the
    // pixels in memory without reading the frame again.
    if (zoom.factor == zoom_.factor && zoom.left == zoom_.left && zoom.top == zoom_.top) return;
    zoom_ = zoom;
    if (s_.frameCount > 0) present();
  }

  void present() {
    presentFrame(s_.pixels, s_.channels, width_, height_, zoom_, shown_, s_.frameCount);
  }

  // Prints the file's samples of the picture pixel under (x, y).
  void readPixel(int x, int y) {
    int px = 0, py = 0;
    if (s_.frameCount <= 0 || format_ == nullptr ||
        !pixelUnder(zoom_, width_, height_, x, y, &px, &py)) {
      return;
    }
    const std::string& name = s_.arguments->pixelFormat;
    // The default layout's frames are one and a half luma planes apart, those of a named format
    // frameBytes.
    const std::int64_t start = name.empty()
                                   ? frames::frameLumaOffset(shown_, s_.arguments->lumaSize)
                                   : frames::frameOffset(shown_, s_.arguments->frameBytes);
    int values[frames::kMaxComponents] = {};
    for (int c = 0; c < format_->components && c < 3; ++c) {
      const SampleSpot spot = sampleSpot(*format_, layout_, c, px, py);
      std::uint8_t bytes[2] = {};
      // The samples come from the file because the picture may have been converted. pread takes
      // its own offset and leaves the descriptor's position alone, so the stream's later reads are
      // not disturbed.
      if (start < 0 || pread(fileno(s_.video), bytes, static_cast<std::size_t>(spot.bytes),
                             static_cast<off_t>(start + spot.offset)) != spot.bytes) {
        traceLine("%s", ("pixel " + std::to_string(px) + " " + std::to_string(py) + " frame " +
                         std::to_string(shown_ + 1) + ": cannot be read")
                            .c_str());
        return;
      }
      values[c] = sampleValue(*format_, c, bytes);
    }
    traceLine("%s", readoutText(*format_, px, py, shown_ + 1, values).c_str());
  }

  int readingError() {
    std::fputs("Reading error\n", stderr);
    return kStatusReadingError;
  }

  const Setup& s_;
  const int width_;
  const int height_;
  const std::chrono::nanoseconds period_;
  const frames::PixelFormat* format_ = nullptr;
  frames::FrameLayout layout_;
  // The index, from 0, of the frame whose picture is in s_.pixels; it stays 0 for an empty file.
  std::int64_t shown_ = 0;
  bool playing_ = false;
  bool loop_ = false;
  // When the next frame is due; meaningful while playing_ is true, and set anew by startPlaying.
  Clock::time_point deadline_;
  Zoom zoom_;
  GoToEntry goTo_;
};

}  // namespace

int runInteractive(const Setup& setup) { return Player(setup).run(); }

}  // namespace viewer
