#include "interactive.h"

#include <algorithm>
#include <string_view>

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

constexpr KeyControl kKeys[] = {
    {" ", Control::kPause},       {"Right", Control::kNext}, {".", Control::kNext},
    {"Left", Control::kPrevious}, {",", Control::kPrevious}, {"PageDown", Control::kForward10},
    {"PageUp", Control::kBack10}, {"Home", Control::kFirst}, {"End", Control::kLast},
    {"Return", Control::kGoTo},   {"l", Control::kLoop},     {"+", Control::kZoomIn},
    {"-", Control::kZoomOut},     {"q", Control::kQuit},     {"Escape", Control::kQuit},
    {"d", Control::kView},
};

int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

}  // namespace

ControlEvent decodeControl(const char* eventText, const StripPlace& strip) {
  const EventReading reading = readEvent(eventText, strip);
  ControlEvent event;
  event.x = reading.x;
  event.y = reading.y;
  if (reading.hasPosition && reading.kind == "1") {
    if (reading.rest == "4" || reading.rest == "5") {
      event.control = reading.rest == "4" ? Control::kZoomIn : Control::kZoomOut;
      return event;
    }
    if (reading.rest == "2" && std::int64_t{event.y} > std::int64_t{strip.bottom} + kStripTop) {
      event.control = Control::kReadPixel;
      return event;
    }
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
    return event;
  }
  // The buttons, exactly as without -i.
  if (reading.action == kActionPlay) event.control = Control::kPlay;
  if (reading.action == kActionQuit) event.control = Control::kQuit;
  return event;
}

bool GoToEntry::addDigit(int digit) {
  if (digits_.empty() && digit == 0) return false;
  if (digits_.size() < kMaxGoToDigits) digits_.push_back(static_cast<char>('0' + digit));
  return true;
}

std::int64_t GoToEntry::finish(std::int64_t frameCount) {
  std::int64_t number = 0;
  for (char c : digits_) number = number * 10 + (c - '0');
  const bool typed = !digits_.empty();
  digits_.clear();
  if (!typed || frameCount <= 0) return -1;
  return std::min(number, frameCount) - 1;
}

int viewColumns(const Zoom& zoom, int width) { return ceilDiv(width, zoom.factor); }
int viewRows(const Zoom& zoom, int height) { return ceilDiv(height, zoom.factor); }

bool pixelUnder(const Zoom& zoom, int width, int height, int x, int y, int* px, int* py) {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  *px = zoom.left + x / zoom.factor;
  *py = zoom.top + viewRows(zoom, height) - 1 - y / zoom.factor;
  return *px < width && *py >= 0 && *py < height;
}

Zoom zoomAbout(const Zoom& zoom, int newFactor, int width, int height, int x, int y) {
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
  next.left = std::clamp(px - x / next.factor, 0, width - columns);
  next.top = std::clamp(py - (rows - 1 - y / next.factor), 0, height - rows);
  return next;
}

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
  spot.bytes = c.shift + c.depth > 8 ? 2 : 1;
  return spot;
}

int sampleValue(const frames::PixelFormat& format, int component, const std::uint8_t* bytes) {
  const frames::ComponentDescriptor& c = format.component[component];
  unsigned word = bytes[0];
  if (c.shift + c.depth > 8) {
    word = (format.flags & frames::kBigEndian) != 0 ? (unsigned{bytes[0]} << 8) | bytes[1]
                                                    : (unsigned{bytes[1]} << 8) | bytes[0];
  }
  return static_cast<int>((word >> c.shift) & ((1u << c.depth) - 1));
}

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

}  // namespace viewer
