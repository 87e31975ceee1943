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
  kPanLeft,    // Shift+Left: the zoomed view a tenth of itself left
  kPanRight,   // Shift+Right
  kPanUp,      // Shift+Up
  kPanDown,    // Shift+Down
  kDrag,       // a right press on the picture: see DragPan
  kDragMove,   // the pointer moved with the right button held
  kDragEnd,    // the right button released
  kSave,       // 's': the shown picture as a PNG beside the file
  kSaveFrame,  // 'S': the file's frame at its own depth beside the file
  kAnalysis,   // 'h': the next analysis panel (none, histograms, waveform, vectorscope)
  // A comparison's keys:
  kFactor,      // 'x': the next factor of the difference views
  kOffsetDown,  // '{': the reference offset less one
  kOffsetUp,    // '}': the reference offset plus one
  kWipeLeft,    // '[': the wipe's line to the left
  kWipeRight,   // ']': the wipe's line to the right
  kMetric,      // 'm': SSIM-Y on the curve panel too, or not
  kWorst,       // 'w': the worst pair on the curve
  kNextWorst,   // 'W': the next worst
  kPoint,       // a left click off the strip: on the picture, or on a panel under the strip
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
// and the picture above the strip; a right press is a drag's (kDrag) only
// above the strip, its moves and release anywhere. Clicks in the strip are Play and Quit as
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

// The view moved by (dx, dy) picture pixels (right, down), kept within the
// picture.
Zoom panBy(const Zoom& zoom, int width, int height, int dx, int dy);

// What Shift and an arrow move the view by: a tenth of its `size` pixels
// (columns or rows), rounded, at least one.
int panStep(int size);

// The view moved so that the picture pixel under the point `from` lies
// under `to` (points as pixelUnder takes them), as far as the picture's
// edges allow: the picture follows the pointer.
Zoom dragTo(const Zoom& zoom, int width, int height, int fromX, int fromY, int toX, int toY);

// A drag with the right button: the press grabs the picture pixel under the
// pointer; each move, and the release, puts it under the pointer again, as
// far as the picture's edges allow (so a drag past an edge and back finds
// the pixel where it was grabbed). A terminal that reports presses alone
// sends no release: a right press during a drag is then a move. Any other
// event ends the drag.
class DragPan {
 public:
  // A right press at (x, y) on the width x height picture shown as `zoom`:
  // starts a drag, or, during one, moves it: true then with *next.
  bool press(const Zoom& zoom, int width, int height, int x, int y, Zoom* next);
  // The pointer at (x, y): true during a drag, with *next the view that
  // puts the pixel grabbed under it.
  bool move(int width, int height, int x, int y, Zoom* next) const;
  void end() { going_ = false; }
  bool going() const { return going_; }

 private:
  bool going_ = false;
  Zoom grabbed_;  // the view at the press
  int x_ = 0;     // the press, in the picture's area
  int y_ = 0;
};

// ---- the pixel readout and the values in the cells

// The samples picture pixel (x, y) shows, through the one sample reader:
// componentLetters' count of values (the chroma block's for U and V; floats as
// their 32-bit pattern) from a whole frame of `format` laid out as `layout`.
void pixelSamples(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                  const unsigned char* frame, std::int64_t x, std::int64_t y,
                  std::uint32_t* values);

// The components' letters in order: "YUV", "RGB", "Y" for gray, "XYZ", with
// "A" after them for alpha.
std::string componentLetters(const frames::PixelFormat& format);

// A sample as text: the integer in the file's depth, or a float to three
// places.
std::string sampleText(const frames::PixelFormat& format, std::uint32_t value);

// "pixel X Y frame F: Y 1 U 2 V 3" (R G B for RGB formats, Y alone for gray,
// A after them for alpha), F 1-based; values holds componentLetters' count.
std::string readoutText(const frames::PixelFormat& format, int x, int y, std::int64_t frameNumber,
                        const std::uint32_t* values);

// The strip's readout: "x 12 y 40 · Y 123 U 110 V 140" (a middle dot).
std::string stripReadoutText(const frames::PixelFormat& format, int x, int y,
                             const std::uint32_t* values);

// Plot units a picture pixel must span before its samples are written in
// it. Labels are sized in plot units and scale with the plot, so whether
// the lines fit a cell is a question of plot units alone: four lines (Y U V
// A) of up to seven characters (a letter, a space, a 16-bit sample's five
// digits) at kCellValueSize take about 40 x 42 units, which leaves a margin
// in 48. The window shows a plot unit as one screen pixel or more (its
// whole factor 1..4), so 48 units are at least 48 screen pixels. The zoom
// doubles, so the values show from x64 on.
constexpr int kCellValuesZoom = 48;
constexpr float kCellValueSize = 9;
// Plot units from one line of a cell's values to the next.
constexpr float kCellValueLine = 10.5f;

}  // namespace viewer

#endif  // VIEWER_INTERACTIVE_H_
