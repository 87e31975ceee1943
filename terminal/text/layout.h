// Where the plot goes in a text terminal's grid of cells: the scale that
// fits it, the cells its labels take, the plot point under a click. Pure
// arithmetic, unit-tested; no terminal I/O here.
#ifndef TERMINAL_TEXT_LAYOUT_H_
#define TERMINAL_TEXT_LAYOUT_H_

#include <string>
#include <vector>

namespace aqt {

// The text area: cols x rows cells of cellWidth x cellHeight pixels. For
// half blocks a cell is 1 x 2 "pixels".
struct TextGeometry {
  int cols = 80;
  int rows = 24;
  int cellWidth = 1;
  int cellHeight = 2;
};

struct TextLayout {
  double scale = 0;       // pixels per plot unit; 0 when nothing fits
  double plotWidth = 0;   // plot units
  double plotHeight = 0;  // plot units
  int pixelWidth = 0;     // the plot's pixels, rounded up
  int pixelHeight = 0;
  int cols = 0;  // cells the plot takes, from the top-left cell
  int rows = 0;  // including one spare row so labels can sit beneath the picture
  int cellWidth = 1;
  int cellHeight = 2;
};

// The plot at the largest whole scale whose pixels fit the text area less
// reservedRows rows (and the spare row), or scaled down when even scale 1
// does not fit. reservedRows is dropped when the area cannot spare them.
TextLayout fitPlot(const TextGeometry& area, double plotWidth, double plotHeight, int reservedRows);

// Pixel rows the pictures cover from the top, given the lowest picture edge
// in plot units (y upward); and the text rows those pixels touch.
int picturePixelRows(const TextLayout& layout, double lowestPictureY);
int pictureTextRows(const TextLayout& layout, int pixelRows);

// A label's text placed in cells: row and first column (0-based) and the
// part of the text that fits.
struct LabelCells {
  int row = 0;
  int col = 0;
  std::string text;
};

// The cells for text with alignment point (x, y) and align flags. A label
// below the lowest picture edge goes to a row beneath the picture's rows.
// Text wider than the plot is not cut: it gets no cells (text empty).
LabelCells placeLabel(const TextLayout& layout, const std::string& text, double x, double y,
                      int align, double lowestPictureY, int pictureRows);

// A label as the caller added it, its text as the terminal is sent it.
struct LabelRequest {
  std::string text;
  double x = 0;
  double y = 0;
  int align = 0;
};

// The cells of each label, in order, where every label shown reads whole:
// none is cut, overwritten or touched by another (a blank cell between two
// on a row). When they do not fit, labels give way in this order: those
// that are not one word of letters (a counter, a readout: any part of one
// would read as something else) are dropped, the widest first; then words
// are shortened to their first letter ("Play" to "P"), the widest first;
// then the shortened ones dropped. Among equals the later label gives way,
// and a row holds at most as many labels as it has cells.
std::vector<LabelCells> placeLabels(const TextLayout& layout,
                                    const std::vector<LabelRequest>& labels, double lowestPictureY,
                                    int pictureRows);

// The plot point (rounded down, y upward) under pixel (px, py) of the text
// area (0-based from its top-left). False outside the plot's cells; pixels
// in the spare row below the plot's last pixel row read as y = 0.
bool pixelToPlotPoint(const TextLayout& layout, int px, int py, int* x, int* y);
// The plot point nearest to pixel (px, py) of the text area, which may lie
// beyond the plot's cells (a drag's pointer past the plot's edge). False
// only when nothing fits.
bool nearestPlotPoint(const TextLayout& layout, int px, int py, int* x, int* y);

// The pixel at the centre of cell (col, row), 0-based, for terminals that
// report clicks in cells only.
void cellCentre(const TextLayout& layout, int col, int row, int* px, int* py);

// Code points of UTF-8 text.
int codePoints(const std::string& text);

}  // namespace aqt

#endif  // TERMINAL_TEXT_LAYOUT_H_
