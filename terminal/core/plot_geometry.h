// Pure geometry of the plot window: the window size for a plot, the
// letterboxed rectangle the plot occupies in a window, and the mapping of
// window pixels to plot units. No SDL here, so it is unit-testable.
#ifndef TERMINAL_CORE_PLOT_GEOMETRY_H_
#define TERMINAL_CORE_PLOT_GEOMETRY_H_

namespace aqt {

struct Size {
  int width;
  int height;
};

struct Point {
  int x;
  int y;
};

// A rectangle of the screen: its top-left corner and size.
struct ScreenRect {
  int x;
  int y;
  int width;
  int height;
};

// Where the plot lies in the window's pixels, and how many pixels one plot
// unit takes.
struct Viewport {
  double x;
  double y;
  double width;
  double height;
  double scale;
};

// The initial window size for a plot of plotWidth x plotHeight units on a
// display whose usable area is usable: the plot times the largest whole
// factor 1..4 that fits in three quarters of that area, or the plot scaled
// down to fit when even factor 1 does not. At least 1 x 1.
Size initialWindowSize(double plotWidth, double plotHeight, Size usable);

// Where a window of size goes in the usable area: centred, then set off
// stackIndex steps down and to the right (one step for each other window
// already open there) so that it does not hide another exactly, and kept
// wholly inside the area when it fits (at its top-left corner when not).
Point windowPosition(ScreenRect usable, Size size, int stackIndex);

// The plot's rectangle in an output of output pixels: centred, aspect kept,
// at the largest whole scale that fits so pixels stay sharp, or a fractional
// scale below 1 when the output is smaller than the plot.
Viewport letterbox(Size output, double plotWidth, double plotHeight);

// The plot point under output pixel (px, py) (counted from the top-left),
// rounded down, y counted upward from the plot's bottom edge. Returns whether
// the pixel lies on the plot rather than in the letterbox bars; the point is
// set either way.
bool pixelToPlot(const Viewport& viewport, double plotHeight, int px, int py, int* x, int* y);

// Moves the plot point (x, y) to the nearest point of a plotWidth x
// plotHeight plot: 0 .. ceil(size) - 1 in each direction.
void clampToPlot(double plotWidth, double plotHeight, int* x, int* y);

}  // namespace aqt

#endif  // TERMINAL_CORE_PLOT_GEOMETRY_H_
