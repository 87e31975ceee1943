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
// unit takes: `scale` across, and upward too unless yScale is set (a plot
// stretched, see letterbox).
struct Viewport {
  double x;
  double y;
  double width;
  double height;
  double scale;
  double yScale = 0;
};

// Pixels per plot unit upward.
double verticalScale(const Viewport& viewport);

// The initial window size for a plot of plotWidth x plotHeight units on a
// display whose usable area is usable: the plot times the largest whole
// factor 1..4 that fits in three quarters of that area, or the plot scaled
// down to fit when even factor 1 does not; a side that would then come out
// under one pixel takes 64 (or the whole room), so that a very flat or very
// tall plot can still be clicked. At least 1 x 1.
Size initialWindowSize(double plotWidth, double plotHeight, Size usable);

// Where a window of size goes in the usable area: centred, then set off
// stackIndex steps down and to the right (one step for each other window
// already open there) so that it does not hide another exactly, and kept
// wholly inside the area when it fits (at its top-left corner when not).
Point windowPosition(ScreenRect usable, Size size, int stackIndex);

// The plot's rectangle in an output of output pixels: centred, aspect kept,
// at the largest whole scale that fits so pixels stay sharp, or a fractional
// scale below 1 when the output is smaller than the plot. At a fractional
// scale a side that would come out under one pixel is stretched on its own to
// 64 pixels (or the whole output): the aspect then gives way, so that every
// part of the plot keeps a pixel to click.
Viewport letterbox(Size output, double plotWidth, double plotHeight);

// The plot point under output pixel (px, py) (counted from the top-left),
// rounded down, y counted upward from the plot's bottom edge: the unit under
// the pixel's centre. Along an axis shown below one pixel per unit, the first
// and last pixels whose centres lie on the plot give the plot's first and
// last units, which they show too, so that the plot's edges are always
// reachable; a pixel that is both gives the first (left, bottom). Returns
// whether the pixel's centre lies on the plot rather than in the letterbox
// bars; the point is set either way.
bool pixelToPlot(const Viewport& viewport, double plotHeight, int px, int py, int* x, int* y);

// Moves the plot point (x, y) to the nearest point of a plotWidth x
// plotHeight plot: 0 .. ceil(size) - 1 in each direction.
void clampToPlot(double plotWidth, double plotHeight, int* x, int* y);

}  // namespace aqt

#endif  // TERMINAL_CORE_PLOT_GEOMETRY_H_
