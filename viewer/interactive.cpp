/*
 * Turns event texts into controls, and works out the view, the frame number and the readout text
 * that follow from them, without drawing anything. zoomAbout, panBy and dragTo return a new Zoom
 * and leave the one given alone; they share viewColumns and viewRows, which keeps left and top
 * within the picture. Only GoToEntry and DragPan carry state from one event to the next. Sample
 * values go from pixelSamples through sampleText into the readouts, in componentLetters' order.
 * Factors must be at least 1.
 */
#include "interactive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "sample_reader.h"

namespace viewer {

namespace {

// More digits than any frame count has: the number is clamped anyway.
constexpr std::size_t kMaxGoToDigits = 18;
// The strip's top row, above its bottom edge.
constexpr int kStripTop = 19;

struct KeyControl {
  std::string_view key;
  Control control;
};

// Matched exactly, case included, so "s" and "S" are different controls. Digits are handled before
// the table is searched.
constexpr KeyControl kKeys[] = {
    {" ", Control::kPause},
    {"Right", Control::kNext},
    {".", Control::kNext},
    {"Left", Control::kPrevious},
    {",", Control::kPrevious},
    {"PageDown", Control::kForward10},
    {"PageUp", Control::kBack10},
    {"Home", Control::kFirst},
    {"End", Control::kLast},
    {"Return", Control::kGoTo},
    {"l", Control::kLoop},
    {"+", Control::kZoomIn},
    {"-", Control::kZoomOut},
    {"q", Control::kQuit},
    {"Escape", Control::kQuit},
    {"d", Control::kView},
    {"Shift+Left", Control::kPanLeft},
    {"Shift+Right", Control::kPanRight},
    {"Shift+Up", Control::kPanUp},
    {"Shift+Down", Control::kPanDown},
    {"s", Control::kSave},
    {"S", Control::kSaveFrame},
    {"h", Control::kAnalysis},
    {"x", Control::kFactor},
    {"{", Control::kOffsetDown},
    {"}", Control::kOffsetUp},
    {"[", Control::kWipeLeft},
    {"]", Control::kWipeRight},
    {"m", Control::kMetric},
    {"w", Control::kWorst},
    {"W", Control::kNextWorst},
};

// Rounds up for a >= 0 and b > 0: 150 / 64 gives 2 + 1 = 3. Unlike (a + b - 1) / b, it has no sum
// that could overflow.
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

}  // namespace

ControlEvent decodeControl(const char* eventText, const StripPlace& strip) {
  const EventReading reading = readEvent(eventText, strip);
  ControlEvent event;
  event.x = reading.x;
  event.y = reading.y;
  if (reading.hasPosition && reading.kind == "1") {
    // The wheel is tested before any position, so it zooms over the strip too.
    if (reading.rest == "4" || reading.rest == "5") {
      event.control = reading.rest == "4" ? Control::kZoomIn : Control::kZoomOut;
      return event;
    }
    // With the strip's bottom at 100, y from 120 up is the picture, 99 and below is under the
    // strip, and 100 to 119 is the strip, whose clicks fall through to the button actions. The sum
    // is made in 64 bits so that it cannot overflow.
    const bool onPicture = std::int64_t{event.y} > std::int64_t{strip.bottom} + kStripTop;
    const bool underStrip = strip.bottom != 0 && event.y < strip.bottom;
    if ((reading.rest == "2" || reading.rest == "3") && onPicture) {
      event.control = reading.rest == "2" ? Control::kReadPixel : Control::kDrag;
      return event;
    }
    if (reading.rest == "1" && (onPicture || underStrip)) {
      event.control = Control::kPoint;
      return event;
    }
  }
  // A drag's moves and its release count wherever the pointer is: the
  // picture follows it over the strip too.
  if (reading.hasPosition && reading.rest == "3" && (reading.kind == "3" || reading.kind == "4")) {
    event.control = reading.kind == "3" ? Control::kDragMove : Control::kDragEnd;
    return event;
  }
  if (reading.hasPosition && reading.kind == "2") {
    const std::string& key = reading.rest;
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
      event.control = Control::kDigit;
      event.digit = key[0] - '0';
      return event;
    }
    for (const KeyControl& k : kKeys) {
      if (k.key == key) {
        event.control = k.control;
        return event;
      }
    }
    // An unknown key ends here as kNone, with the pointer's position, and is not tried as a
    // button.
    return event;
  }
  // The buttons, exactly as without -i.
  if (reading.action == kActionPlay) event.control = Control::kPlay;
  if (reading.action == kActionQuit) event.control = Control::kQuit;
  return event;
}

bool GoToEntry::addDigit(int digit) {
  if (digits_.empty() && digit == 0) return false;
  // Digits past the eighteenth are dropped but still count as taken; the limit keeps finish's sum
  // within 64 bits.
  if (digits_.size() < kMaxGoToDigits) digits_.push_back(static_cast<char>('0' + digit));
  return true;
}

std::int64_t GoToEntry::finish(std::int64_t frameCount) {
  std::int64_t number = 0;
  for (char c : digits_) number = number * 10 + (c - '0');
  const bool typed = !digits_.empty();
  // Cleared before the early return, so that a failed go-to leaves no digits behind.
  digits_.clear();
  if (!typed || frameCount <= 0) return -1;
  // With 300 frames, 17 gives index 16 and 500 gives 299. The number is at least 1, since addDigit
  // refuses a leading zero.
  return std::min(number, frameCount) - 1;
}

int viewColumns(const Zoom& zoom, int width) { return ceilDiv(width, zoom.factor); }
int viewRows(const Zoom& zoom, int height) { return ceilDiv(height, zoom.factor); }

bool pixelUnder(const Zoom& zoom, int width, int height, int x, int y, int* px, int* py) {
  // The outputs are left unset for a point outside; past this test they are set even when the
  // result is false.
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  *px = zoom.left + x / zoom.factor;
  *py = zoom.top + viewRows(zoom, height) - 1 - y / zoom.factor;
  return *px < width && *py >= 0 && *py < height;
}

Zoom zoomAbout(const Zoom& zoom, int newFactor, int width, int height, int x, int y) {
  // Needs a width and height of at least 1: std::clamp is undefined when its upper bound is below
  // its lower.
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
  // pixelUnder's sums solved for left and top. Going from factor 1 to 2 at x = 100, pixel 100
  // gives left = 100 - 50 = 50, and 50 + 100 / 2 is pixel 100 again.
  next.left = std::clamp(px - x / next.factor, 0, width - columns);
  next.top = std::clamp(py - (rows - 1 - y / next.factor), 0, height - rows);
  return next;
}

Zoom panBy(const Zoom& zoom, int width, int height, int dx, int dy) {
  Zoom next = zoom;
  // Added in 64 bits, since a large step could overflow int; the clamped result fits int again.
  const std::int64_t left = std::int64_t{zoom.left} + dx;
  const std::int64_t top = std::int64_t{zoom.top} + dy;
  next.left = static_cast<int>(std::clamp<std::int64_t>(left, 0, width - viewColumns(zoom, width)));
  next.top = static_cast<int>(std::clamp<std::int64_t>(top, 0, height - viewRows(zoom, height)));
  return next;
}

// 64 gives 6, 65 gives 7, and 3 would give 0 but is raised to 1, so that a small view still moves.
int panStep(int size) { return std::max(1, (size + 5) / 10); }

Zoom dragTo(const Zoom& zoom, int width, int height, int fromX, int fromY, int toX, int toY) {
  // Whole blocks under each point, so that the pixel grabbed stays whole
  // under the pointer; y grows upward, rows downward.
  const auto block = [&zoom](int v) {
    // Floor, because a drag may leave the picture and make v negative: at factor 4, -1 must be
    // block -1, while integer division would give 0 and make the block at the edge twice as wide.
    return static_cast<int>(std::floor(static_cast<double>(v) / zoom.factor));
  };
  // A pointer two blocks to the right lowers left by 2, and one two blocks up raises top by 2.
  return panBy(zoom, width, height, block(fromX) - block(toX), block(toY) - block(fromY));
}

bool DragPan::press(const Zoom& zoom, int width, int height, int x, int y, Zoom* next) {
  if (going_) return move(width, height, x, y, next);
  going_ = true;
  // Moves start from this view and not from the last one shown, so steps cut off at an edge do not
  // add up.
  grabbed_ = zoom;
  x_ = x;
  y_ = y;
  return false;
}

bool DragPan::move(int width, int height, int x, int y, Zoom* next) const {
  if (!going_) return false;
  *next = dragTo(grabbed_, width, height, x_, y_, x, y);
  return true;
}

void pixelSamples(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                  const unsigned char* frame, std::int64_t x, std::int64_t y,
                  std::uint32_t* values) {
  // Writes one value for each component, alpha included, so values needs room for
  // format.components entries.
  for (int c = 0; c < format.components; ++c) {
    values[c] = frames::readPictureSample(format, layout, frame, c, x, y);
  }
}

std::string componentLetters(const frames::PixelFormat& format) {
  const bool alpha = (format.flags & frames::kAlpha) != 0;
  const int colours = format.components - (alpha ? 1 : 0);
  const char* names = (format.flags & frames::kRgb) != 0   ? "RGB"
                      : (format.flags & frames::kXyz) != 0 ? "XYZ"
                                                           : "YUV";
  // The clamp keeps the length within the three letters of names; one colour component gives just
  // the first, "Y" for gray.
  std::string letters(names, static_cast<std::size_t>(std::clamp(colours, 0, 3)));
  if (alpha) letters += 'A';
  return letters;
}

std::string sampleText(const frames::PixelFormat& format, std::uint32_t value) {
  if ((format.flags & frames::kFloat) == 0) return std::to_string(value);
  float f = 0;
  // The value carries the float's bits, not a number to convert: 0x3f800000 prints as "1.000".
  std::memcpy(&f, &value, sizeof f);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(f));
  return text;
}

namespace {

std::string samplesText(const frames::PixelFormat& format, const std::uint32_t* values) {
  const std::string letters = componentLetters(format);
  std::string text;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    text += (i == 0 ? "" : " ") + std::string(1, letters[i]) + ' ' + sampleText(format, values[i]);
  }
  return text;
}

}  // namespace

std::string readoutText(const frames::PixelFormat& format, int x, int y, std::int64_t frameNumber,
                        const std::uint32_t* values) {
  return "pixel " + std::to_string(x) + " " + std::to_string(y) + " frame " +
         std::to_string(frameNumber) + ": " + samplesText(format, values);
}

std::string stripReadoutText(const frames::PixelFormat& format, int x, int y,
                             const std::uint32_t* values) {
  return "x " + std::to_string(x) + " y " + std::to_string(y) + " \u00b7 " +
         samplesText(format, values);
}

}  // namespace viewer
