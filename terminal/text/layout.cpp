#include "text/layout.h"

#include <algorithm>
#include <cmath>

#include "aquaterm.h"
#include "core/plot_geometry.h"
#include "utf8.h"

namespace aqt {

namespace {

// The small slack keeps rounding noise in a product such as 300.0000000001 from adding a whole
// pixel.
int ceilToInt(double v) { return static_cast<int>(std::ceil(v - 1e-9)); }

// The first n code points of text.
std::string firstCodePoints(const std::string& text, int n) {
  std::size_t i = 0;
  for (int seen = 0; i < text.size(); ++i) {
    // Only bytes that begin a code point are counted, and the scan stops at the start of the one
    // after the n-th, so no character is split.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) break;
  }
  return text.substr(0, i);
}

}  // namespace

int codePoints(const std::string& text) { return static_cast<int>(common::utf8CodePoints(text)); }

// With 80 x 24 cells of 10 x 20 pixels, no reserved rows and a 400 x 300 plot, the room is 800 x
// 460, the scale 1.53 drops to 1, and the layout takes 40 columns and 15 + 1 rows.
TextLayout fitPlot(const TextGeometry& area, double plotWidth, double plotHeight,
                   int reservedRows) {
  TextLayout layout;
  // At least 1, since the cell size is a divisor here and in the functions below.
  layout.cellWidth = std::max(1, area.cellWidth);
  layout.cellHeight = std::max(1, area.cellHeight);
  layout.plotWidth = plotWidth;
  layout.plotHeight = plotHeight;
  if (!(std::isfinite(plotWidth) && std::isfinite(plotHeight) && plotWidth > 0 && plotHeight > 0) ||
      area.cols <= 0 || area.rows <= 1) {
    return layout;
  }
  // The plot's rows and the spare one, then the trace's, when there is room.
  int rowsForPlot = area.rows - 1 - std::max(0, reservedRows);
  // The reserved rows are given up when they would leave the plot none.
  if (rowsForPlot < 1) rowsForPlot = area.rows - 1;
  const double roomW = static_cast<double>(area.cols) * layout.cellWidth;
  const double roomH = static_cast<double>(rowsForPlot) * layout.cellHeight;
  double scale = std::min(roomW / plotWidth, roomH / plotHeight);
  // Enlargement is by whole factors only; shrinking keeps the exact fraction so that the plot
  // still fits.
  if (scale >= 1) scale = std::floor(scale);
  layout.scale = scale;
  layout.pixelWidth = std::max(1, ceilToInt(plotWidth * scale));
  layout.pixelHeight = std::max(1, ceilToInt(plotHeight * scale));
  layout.cols = std::min(area.cols, (layout.pixelWidth + layout.cellWidth - 1) / layout.cellWidth);
  // Rounded up to whole cells, plus the spare row beneath the picture.
  layout.rows =
      std::min(area.rows, (layout.pixelHeight + layout.cellHeight - 1) / layout.cellHeight + 1);
  return layout;
}

int picturePixelRows(const TextLayout& layout, double lowestPictureY) {
  // Plot y grows upwards, so the distance is taken from the top: height 300, lowest y 40 and scale
  // 1 give 260 pixel rows, which are 13 text rows of 20 pixels.
  const double fromTop = (layout.plotHeight - lowestPictureY) * layout.scale;
  return std::clamp(ceilToInt(fromTop), 0, layout.pixelHeight);
}

int pictureTextRows(const TextLayout& layout, int pixelRows) {
  return (pixelRows + layout.cellHeight - 1) / layout.cellHeight;
}

LabelCells placeLabel(const TextLayout& layout, const std::string& text, double x, double y,
                      int align, double lowestPictureY, int pictureRows) {
  LabelCells cells;
  if (layout.cols <= 0 || layout.rows <= 0) return cells;
  const double cx = x * layout.scale / layout.cellWidth;
  const double cy = (layout.plotHeight - y) * layout.scale / layout.cellHeight;
  int row = 0;
  if (align & (AQTAlignBaseline | AQTAlignBottom) && !(align & (AQTAlignMiddle | AQTAlignTop))) {
    row = ceilToInt(cy) - 1;  // the text stands on the point
  } else {
    row = static_cast<int>(std::floor(cy));  // the row holding the point
  }
  if (y < lowestPictureY) row = std::max(row, pictureRows);
  cells.row = std::clamp(row, 0, layout.rows - 1);
  const int n = codePoints(text);
  if (n > layout.cols) return cells;
  cells.text = text;
  double start = std::floor(cx);
  if (align & AQTAlignCenter) start = std::round(cx - n / 2.0);
  if (align & AQTAlignRight) start = std::round(cx - n);
  cells.col = std::clamp(static_cast<int>(start), 0, layout.cols - n);
  return cells;
}

namespace {

// A word that its first letter can stand for: a button's name.
bool shortenable(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c == ' ' || (c >= '0' && c <= '9')) return false;
  }
  return true;
}

enum class Form { kWhole, kShort, kNone };

struct Placing {
  const LabelRequest* request;
  LabelCells cells;
  Form form = Form::kWhole;
  int width = 0;  // cells the whole text takes
};

}  // namespace

std::vector<LabelCells> placeLabels(const TextLayout& layout,
                                    const std::vector<LabelRequest>& labels, double lowestPictureY,
                                    int pictureRows) {
  std::vector<Placing> placing(labels.size());
  auto place = [&](Placing* p, const std::string& text) {
    const LabelRequest& r = *p->request;
    p->cells = placeLabel(layout, text, r.x, r.y, r.align, lowestPictureY, pictureRows);
  };
  auto drop = [](Placing* p) {
    p->form = Form::kNone;
    p->cells.text.clear();
  };
  auto shorten = [&](Placing* p) {
    p->form = Form::kShort;
    place(p, firstCodePoints(p->request->text, 1));
  };
  // Each row's labels, in order: only labels on one row can meet.
  std::vector<std::vector<std::size_t>> onRow(static_cast<std::size_t>(std::max(0, layout.rows)));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    Placing& p = placing[i];
    p.request = &labels[i];
    p.width = codePoints(labels[i].text);
    place(&p, labels[i].text);
    if (p.cells.text.empty()) {
      if (shortenable(labels[i].text) && layout.cols > 0) {
        shorten(&p);
      } else {
        drop(&p);
        continue;
      }
    }
    auto& row = onRow[static_cast<std::size_t>(p.cells.row)];
    if (row.size() < static_cast<std::size_t>(layout.cols)) {
      row.push_back(i);
    } else {
      drop(&p);
    }
  }
  // Whether label i is shown and touches another shown on its row.
  auto meets = [&](std::size_t i) {
    const LabelCells& a = placing[i].cells;
    if (a.text.empty()) return false;
    const int aEnd = a.col + codePoints(a.text);
    for (const std::size_t j : onRow[static_cast<std::size_t>(a.row)]) {
      const LabelCells& b = placing[j].cells;
      if (j == i || b.text.empty()) continue;
      if (a.col <= b.col + codePoints(b.text) && b.col <= aEnd) return true;
    }
    return false;
  };
  // Shrinking a label never makes it meet another (its short form lies
  // within its whole one), so one pass a step, in the order of giving way,
  // leaves each label that still meets another to give way.
  auto byWidth = [&](const std::vector<std::size_t>& row) {
    std::vector<std::size_t> order = row;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return placing[a].width != placing[b].width ? placing[a].width > placing[b].width : a > b;
    });
    return order;
  };
  for (const std::vector<std::size_t>& row : onRow) {
    for (const std::size_t i : byWidth(row)) {
      if (placing[i].form == Form::kWhole && !shortenable(labels[i].text) && meets(i)) {
        drop(&placing[i]);
      }
    }
    for (const std::size_t i : byWidth(row)) {
      if (placing[i].form == Form::kWhole && meets(i)) shorten(&placing[i]);
    }
    for (auto i = row.rbegin(); i != row.rend(); ++i) {
      if (placing[*i].form == Form::kShort && meets(*i)) drop(&placing[*i]);
    }
  }
  std::vector<LabelCells> cells;
  cells.reserve(placing.size());
  for (Placing& p : placing) cells.push_back(std::move(p.cells));
  return cells;
}

namespace {

// The plot point under pixel (px, py) of the plot's pixels, set whether or
// not its centre lies on the plot; returns whether it does.
bool plotPointUnder(const TextLayout& layout, int px, int py, int* x, int* y) {
  // A side drawn below one pixel still takes its one pixel (pixelWidth and
  // pixelHeight are at least 1): the pixel shows every unit of that side.
  const double across = layout.plotWidth * layout.scale;
  const double upward = layout.plotHeight * layout.scale;
  const double width = std::max(across, 1.0);
  const double height = std::max(upward, 1.0);
  const Viewport vp = {0,
                       0,
                       width,
                       height,
                       width > across ? width / layout.plotWidth : layout.scale,
                       height > upward ? height / layout.plotHeight : 0};
  int ux = 0, uy = 0;
  const bool inside =
      pixelToPlot(vp, layout.plotHeight, px, std::min(py, layout.pixelHeight - 1), &ux, &uy);
  *x = ux;
  *y = py < layout.pixelHeight ? uy : 0;
  return inside;
}

}  // namespace

bool pixelToPlotPoint(const TextLayout& layout, int px, int py, int* x, int* y) {
  if (layout.scale <= 0) return false;
  if (px < 0 || py < 0 || py >= layout.rows * layout.cellHeight) return false;
  int ux = 0, uy = 0;
  if (!plotPointUnder(layout, px, py, &ux, &uy)) return false;
  *x = ux;
  *y = uy;
  return true;
}

bool nearestPlotPoint(const TextLayout& layout, int px, int py, int* x, int* y) {
  if (layout.scale <= 0) return false;
  plotPointUnder(layout, std::clamp(px, 0, std::max(layout.pixelWidth, 1) - 1),
                 std::clamp(py, 0, std::max(layout.pixelHeight, 1) - 1), x, y);
  clampToPlot(layout.plotWidth, layout.plotHeight, x, y);
  return true;
}

// Gives 0-based pixels, as pixelToPlotPoint takes them; column 3 of 10-pixel cells gives 35.
void cellCentre(const TextLayout& layout, int col, int row, int* px, int* py) {
  *px = col * layout.cellWidth + layout.cellWidth / 2;
  *py = row * layout.cellHeight + layout.cellHeight / 2;
}

}  // namespace aqt
