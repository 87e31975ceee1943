// The viewer with -i: a player's controls over the same plot. Frame 0 shows
// at once; keys step, pause, go to a frame, loop and zoom; a middle click
// prints the file's samples under the pointer. The pure parts (the control
// table, the go-to entry, the zoom arithmetic, the pacing and the sample
// positions) are here for the unit tables; runInteractive is the loop.
#ifndef VIEWER_INTERACTIVE_H_
#define VIEWER_INTERACTIVE_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "command_line.h"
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
};

// A decoded event: the control, the plot point it names (the click's, or the
// pointer's for a key) and the digit for kDigit.
struct ControlEvent {
  Control control = Control::kNone;
  int x = 0;
  int y = 0;
  int digit = 0;
};

// The control an event text asks for in a plot `width` units wide whose
// picture starts `stripTop` + 1 units above the bottom (the strip below).
// Clicks in the strip are Play and Quit as decodeEvent has them; the text is
// not changed.
ControlEvent decodeControl(const char* eventText, int width, int stripTop);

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

// ---- the pacing of a playback

// When the frame after the one due at `previous` is due: one period later,
// or `now` when that has passed already (the frame before took longer than a
// period to show), so that a late frame is shown, never skipped, and the
// frames after it keep the period from there rather than rush to catch up.
std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::nanoseconds period,
                                                   std::chrono::steady_clock::time_point now);

// The pause between frames: 1 / framerate seconds, or 40 ms when framerate is 0.
std::chrono::nanoseconds framePeriod(double framerate);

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

// ---- the loop

// Empties the plot and draws the strip (Play, the counter "N / COUNT" with N
// the 1-based shown frame, Quit) and, when there are frames, the width x
// height picture (`channels` bytes a pixel: 1 gray, 3 RGB; rows packed) at the
// zoom; then renders. Every frame the loop shows goes through here.
void presentFrame(const unsigned char* pixels, int channels, int width, int height,
                  const Zoom& zoom, std::int64_t shown, std::int64_t frameCount);

// Leaves frame `index`'s picture in the pixels the loop was given; false
// when the frame cannot be read whole.
using FrameLoader = std::function<bool(std::int64_t index)>;

struct Setup {
  const ViewerArguments* arguments;
  std::FILE* video;
  std::int64_t frameCount;
  // width x height pixels, `channels` bytes each (1 gray, 3 RGB), that
  // `picture` fills.
  const unsigned char* pixels;
  int channels;
  FrameLoader picture;
};

// Runs the controls until Quit; returns the exit status (0, or 3 when a
// frame could not be read). The plot is open and sized, events accepted.
int runInteractive(const Setup& setup);

}  // namespace viewer

#endif  // VIEWER_INTERACTIVE_H_
