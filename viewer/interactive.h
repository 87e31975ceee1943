// The player's controls with -i, as pure parts for the unit tables: the
// control table (keys step, pause, go to a frame, loop and zoom; a middle
// click reads the samples under the pointer), the go-to entry, the zoom
// arithmetic and the sample positions of the readout. The loop is the
// player's (player.h).
#ifndef VIEWER_INTERACTIVE_H_
#define VIEWER_INTERACTIVE_H_

#include <cstdint>
#include <string>

#include "event_text.h"
#include "pixel_formats.h"

namespace viewer {

// ---- the controls

enum class Control {
  kNone,       // echoed, nothing else
  kPlay,       // the Play click: plays from frame 0
  kQuit,       // q, Escape, the Quit click
  kPause,      // space: pause, or resume from the shown frame
  kNext,       // Right, '.'
  kPrevious,   // Left, ','
  kForward10,  // Page Down
  kBack10,     // Page Up
  kFirst,      // Home
  kLast,       // End
  kDigit,      // '0'..'9'; a '0' that starts no number (GoToEntry) fits the picture again
  kGoTo,       // Return: go to the frame typed
  kLoop,       // 'l'
  kZoomIn,     // '+', the wheel away from the user
  kZoomOut,    // '-', the wheel toward the user
  kReadPixel,  // a middle click on the picture
  kView,       // 'd': the next view of a comparison
};

// A decoded event: the control, the plot point it names (the click's, or the
// pointer's for a key) and the digit for kDigit.
struct ControlEvent {
  Control control = Control::kNone;
  int x = 0;
  int y = 0;
  int digit = 0;
};

// The control an event text asks for, the button strip where `strip` puts it
// and the picture above the strip. Clicks in the strip are Play and Quit as
// decodeEvent has them; the text is not changed.
ControlEvent decodeControl(const char* eventText, const StripPlace& strip);

// ---- going to a frame: digits, then Return

class GoToEntry {
 public:
  // Adds a digit to the number being typed. A '0' with none before it starts
  // no number (it is the fit key): false then.
  bool addDigit(int digit);
  // Return: the 0-based frame the typed 1-based number names, clamped to the
  // last of frameCount frames; -1 when no number was typed or there are no
  // frames. Starts afresh either way.
  std::int64_t finish(std::int64_t frameCount);
  void cancel() { digits_.clear(); }
  bool typing() const { return !digits_.empty(); }

 private:
  std::string digits_;
};

// ---- the zoom: whole factors, the picture's pixels as blocks

constexpr int kMaxZoom = 64;

// The part of a width x height picture shown: `factor` plot units a pixel,
// (left, top) the picture pixel at the top-left of the view. The view holds
// ceil(width / factor) x ceil(height / factor) pixels, laid from the
// picture's bottom-left corner up and right, so that the plot cuts off only
// the far parts of the top row and right column.
struct Zoom {
  int factor = 1;
  int left = 0;
  int top = 0;
};

int viewColumns(const Zoom& zoom, int width);
int viewRows(const Zoom& zoom, int height);

// The picture pixel (from the top-left) under the point (x, y) of the
// picture's area in plot units (y upward from the picture's bottom edge);
// false when the point is outside the picture.
bool pixelUnder(const Zoom& zoom, int width, int height, int x, int y, int* px, int* py);

// The view at newFactor (clamped to 1..kMaxZoom) that keeps the pixel under
// (x, y) under it, as far as the picture's edges allow; the point is first
// moved into the picture.
Zoom zoomAbout(const Zoom& zoom, int newFactor, int width, int height, int x, int y);

// ---- the pixel readout

// Where one component of pixel (x, y) lies in a frame: `bytes` (1 or 2)
// bytes at `offset` from the frame's start.
struct SampleSpot {
  std::int64_t offset = 0;
  int bytes = 1;
};

SampleSpot sampleSpot(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                      int component, std::int64_t x, std::int64_t y);

// The component's value from the bytes at its spot, in its native depth.
int sampleValue(const frames::PixelFormat& format, int component, const std::uint8_t* bytes);

// "pixel X Y frame F: Y 1 U 2 V 3" (R G B for RGB formats, Y alone for gray),
// F 1-based; values holds format.components numbers.
std::string readoutText(const frames::PixelFormat& format, int x, int y, std::int64_t frameNumber,
                        const int* values);

}  // namespace viewer

#endif  // VIEWER_INTERACTIVE_H_
