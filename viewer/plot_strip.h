// What every mode of the viewer shares of its plot: opening and closing it,
// and the strip under the picture with the Play and Quit labels.
#ifndef VIEWER_PLOT_STRIP_H_
#define VIEWER_PLOT_STRIP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "aquaterm.h"
#include "exit_status.h"

namespace viewer {

constexpr int kPlotNumber = 1;
// Plot units under the picture that hold the Play and Quit labels.
constexpr int kStripHeight = 20;
constexpr float kLabelSize = 16;
constexpr char kLabelFont[] = "Verdana";
constexpr float kPlayX = 15;
constexpr double kQuitInset = 25.0;  // Quit is centred this far left of the right edge
constexpr float kLabelY = 10;
constexpr std::size_t kEventBufferSize = AQTEventTextMax + 1;

// Starts the terminal and opens plot 1, taking events, width x height plot
// units, titled `title`.
void openPlot(int width, std::int64_t height, const char* title);

// Closes plot 1 and ends the terminal, as a Quit does.
void closePlot();

// Adds a label of the strip, black Verdana, centred on (x, y).
void addStripLabel(const char* text, float x, float y = kLabelY, float size = kLabelSize);

// At least the width in plot units of `text` drawn as a strip label of
// `size`: no terminal reports a text's extent, so each character is taken
// as wide as the widest of its kind in kLabelFont and in DejaVu Sans (what
// the terminals draw where Verdana is missing).
double labelWidthBound(const std::string& text, float size);

// The width a label centred on the strip's middle has between Play and
// Quit in a plot `width` units wide, less a unit either side.
double stripMiddleRoom(int width);

// The Quit label's x in a plot `width` units wide: computed in double
// precision, then narrowed.
inline float quitLabelX(int width) {
  return static_cast<float>(static_cast<double>(width) - kQuitInset);
}

}  // namespace viewer

#endif  // VIEWER_PLOT_STRIP_H_
