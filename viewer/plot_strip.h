// What every mode of the viewer shares of its plot and its ends: the exit
// statuses, the plot, the strip under the picture with the Play and Quit
// labels, and the pause after each frame.
#ifndef VIEWER_PLOT_STRIP_H_
#define VIEWER_PLOT_STRIP_H_

#include <cstddef>

#include "aquaterm.h"

namespace viewer {

// Exit statuses.
constexpr int kStatusQuit = 0;  // also when the window is closed (the terminal ends us)
constexpr int kStatusFileError = 1;
constexpr int kStatusMemoryError = 2;
constexpr int kStatusReadingError = 3;
constexpr int kStatusUsage = 4;
// The trace could not be written (trace.h): callers parse it, so losing it is
// a failure. 5 and 6 are the terminal's; 7 is the first status free.
constexpr int kStatusOutputError = 7;

constexpr int kPlotNumber = 1;
// Plot units under the picture that hold the Play and Quit labels.
constexpr int kStripHeight = 20;
constexpr float kLabelSize = 16;
constexpr char kLabelFont[] = "Verdana";
constexpr float kPlayX = 15;
constexpr double kQuitInset = 25.0;  // Quit is centred this far left of the right edge
constexpr float kLabelY = 10;
// Pause after every frame: at most 25 frames a second.
constexpr int kFramePauseMs = 40;
constexpr std::size_t kEventBufferSize = AQTEventTextMax + 1;

// Adds a label of the strip, black Verdana, centred on (x, y).
void addStripLabel(const char* text, float x, float y = kLabelY, float size = kLabelSize);

}  // namespace viewer

#endif  // VIEWER_PLOT_STRIP_H_
