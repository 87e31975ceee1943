/*
 * Works out which columns of FILE's and REF's pictures a comparison view shows, and either adds
 * them to the plot or copies them into one picture. A Zoom's left and top count picture pixels and
 * its factor is plot units per pixel, so plot positions are divided by the factor to reach
 * columns. sideBySideView and wipeView describe a view as two ViewPieces, and addCombinedView and
 * combinedViewPixels both take that description, so the plot and the copied picture hold the same
 * columns. The functions keep no state: the caller holds the view, factor, zoom and wipe column
 * and passes them in.
 */
#include "compare_views.h"

#include <algorithm>
#include <cstddef>

#include "aquaterm.h"
#include "aquaterm_ext.h"

namespace viewer {
namespace {

// The wipe's line: yellow, one plot unit wide.
constexpr float kWipeLineWidth = 1;
// [ and ] move the line by this share of the columns in view.
constexpr int kWipeSteps = 16;

// Rounds up for a >= 0 and b > 0, so that a partly visible column counts: 88 units at factor 3
// give 29 + 1 = 30 columns.
int ceilDiv(int a, int b) { return a / b + (a % b != 0); }

// Columns a view areaWidth wide holds at the zoom, at most the picture's.
int areaColumns(const Zoom& zoom, int width, int areaWidth) {
  return std::min(width, ceilDiv(areaWidth, zoom.factor));
}

// An empty piece ends with endColumn equal to firstColumn, never below it; combinedViewPixels
// relies on this when it adds up widths.
ViewPiece cutToPicture(ViewPiece piece, int width) {
  piece.firstColumn = std::max(piece.firstColumn, 0);
  piece.endColumn = std::max(piece.firstColumn, std::min(piece.endColumn, width));
  return piece;
}

}  // namespace

CompareView nextCompareView(CompareView view) {
  switch (view) {
    case CompareView::kFile:
      return CompareView::kDifference;
    case CompareView::kDifference:
      return CompareView::kReference;
    case CompareView::kReference:
      return CompareView::kSignedDifference;
    case CompareView::kSignedDifference:
      return CompareView::kSideBySide;
    case CompareView::kSideBySide:
      return CompareView::kWipe;
    case CompareView::kWipe:
      break;
  }
  return CompareView::kFile;
}

// From the first exponent, 3, the steps are 4, 5, 0, 1, 2, 3: x8, x16, x32, x1, x2, x4, x8.
int nextLog2Factor(int log2Factor) { return log2Factor >= kMaxLog2Factor ? 0 : log2Factor + 1; }

std::string compareViewName(CompareView view, int log2Factor, int wipeColumn) {
  const std::string factor = " x" + std::to_string(1 << log2Factor);
  switch (view) {
    case CompareView::kFile:
      return "FILE";
    case CompareView::kReference:
      return "REF";
    case CompareView::kDifference:
      return "|FILE-REF|" + factor;
    case CompareView::kSignedDifference:
      return "FILE-REF" + factor;
    case CompareView::kSideBySide:
      return "FILE | REF";
    case CompareView::kWipe:
      break;
  }
  return "wipe at " + std::to_string(wipeColumn);
}

Zoom zoomInArea(const Zoom& zoom, int width, int height, int areaWidth) {
  Zoom z = zoom;
  // areaColumns is at most width, so the upper bound never falls below 0, as std::clamp requires.
  // Width 176 at factor 4 in an area of 88 shows 22 columns, so left may reach 154.
  z.left = std::clamp(z.left, 0, width - areaColumns(z, width, areaWidth));
  z.top = std::clamp(z.top, 0, height - viewRows(z, height));
  return z;
}

Zoom zoomAboutInArea(const Zoom& zoom, int newFactor, int width, int height, int areaWidth, int x,
                     int y) {
  if (areaWidth >= width) return zoomAbout(zoom, newFactor, width, height, x, y);
  // The rows as zoomAbout has them; the columns over the area.
  Zoom next = zoomAbout(zoom, newFactor, width, height, std::clamp(x, 0, areaWidth - 1), y);
  x = std::clamp(x, 0, areaWidth - 1);
  // px is the column under x, and the new left keeps it there. With left 10, factor 2 and x 40, px
  // is 30; at factor 4 left becomes 30 - 10 = 20, and x 40 still falls on column 30.
  const int px = std::min(width - 1, zoom.left + x / zoom.factor);
  next.left = std::clamp(px - x / next.factor, 0, width - areaColumns(next, width, areaWidth));
  return next;
}

void addPictureColumns(const unsigned char* pixels, int channels, int width, int height,
                       const Zoom& zoom, int firstColumn, int endColumn, float x, float bottom) {
  firstColumn = std::max(firstColumn, 0);
  endColumn = std::min(endColumn, width);
  if (endColumn <= firstColumn) return;
  const int rows = viewRows(zoom, height);
  // The stride spans the whole picture's row even when fewer columns are shown, which steps over
  // the columns left out. It is a ptrdiff_t so that the offsets below are not computed in int.
  const std::ptrdiff_t stride = std::ptrdiff_t{channels} * width;
  aqt::ImageView view;
  view.format = channels == 1 ? aqt::ImageFormat::kGray8 : aqt::ImageFormat::kRgb24;
  view.width = endColumn - firstColumn;
  view.height = rows;
  view.planes[0] = pixels + zoom.top * stride + std::ptrdiff_t{channels} * firstColumn;
  view.strides[0] = stride;
  aqtAddImageView(view, x, bottom, static_cast<float>(view.width * zoom.factor),
                  static_cast<float>(rows * zoom.factor));
}

CombinedView sideBySideView(const Zoom& zoom, int width) {
  const int half = sideBySideHalf(width);
  CombinedView view;
  // Width 176 at factor 3 has halves of 88 units, and the 30 columns of each piece cover 90, two
  // past the half. With an odd width the right half is one unit wider.
  view.pieces[0] =
      cutToPicture({false, zoom.left, zoom.left + areaColumns(zoom, width, half), 0}, width);
  // After FILE: where FILE's last column reaches past the half, REF covers it.
  view.pieces[1] =
      cutToPicture({true, zoom.left, zoom.left + areaColumns(zoom, width, width - half),
                    static_cast<float>(half)},
                   width);
  return view;
}

CombinedView wipeView(const Zoom& zoom, int width, int wipeColumn) {
  const int first = zoom.left;
  const int end = zoom.left + viewColumns(zoom, width);
  // A line outside the view leaves one piece empty and gives the other every column. With first
  // 10, split 30 and factor 4, REF starts at plot x 80.
  const int split = std::clamp(wipeColumn, first, end);
  CombinedView view;
  view.pieces[0] = cutToPicture({false, first, split, 0}, width);
  view.pieces[1] =
      cutToPicture({true, split, end, static_cast<float>((split - first) * zoom.factor)}, width);
  return view;
}

void addCombinedView(const CombinedView& view, const unsigned char* file,
                     const unsigned char* reference, int channels, int width, int height,
                     const Zoom& zoom, float bottom, int wipeColumn) {
  for (const ViewPiece& piece : view.pieces) {
    addPictureColumns(piece.reference ? reference : file, channels, width, height, zoom,
                      piece.firstColumn, piece.endColumn, piece.x, bottom);
  }
  const int first = zoom.left;
  // Both edges of the view count as in view, since the line lies on a column boundary. It is added
  // after the pieces so that it lies over them.
  if (wipeColumn < first || wipeColumn > first + viewColumns(zoom, width)) return;
  const float lineX = static_cast<float>((wipeColumn - first) * zoom.factor);
  const float xs[2] = {lineX, lineX};
  const float ys[2] = {bottom, bottom + static_cast<float>(height)};
  aqtSetColor(1.0f, 1.0f, 0.0f);
  aqtAddPolyline(xs, ys, 2, kWipeLineWidth);
}

std::vector<unsigned char> combinedViewPixels(const CombinedView& view, const unsigned char* file,
                                              const unsigned char* reference, int channels,
                                              int width, int height, const Zoom& zoom,
                                              int* viewWidth) {
  int columns = 0;
  for (const ViewPiece& piece : view.pieces) columns += piece.endColumn - piece.firstColumn;
  const int rows = viewRows(zoom, height);
  const std::size_t pixel = static_cast<std::size_t>(channels);
  const std::size_t outStride = pixel * static_cast<std::size_t>(columns);
  const std::size_t inStride = pixel * static_cast<std::size_t>(width);
  std::vector<unsigned char> out(outStride * static_cast<std::size_t>(rows));
  // Byte offset of the current piece within each output row: after 20 columns of 3 channels, REF's
  // bytes start at 60. The pieces' plot x plays no part, and their columns are not clipped here,
  // so they must already lie within the picture.
  std::size_t at = 0;
  for (const ViewPiece& piece : view.pieces) {
    const unsigned char* source = piece.reference ? reference : file;
    const std::size_t bytes = pixel * static_cast<std::size_t>(piece.endColumn - piece.firstColumn);
    for (int r = 0; r < rows; ++r) {
      const unsigned char* line = source + static_cast<std::size_t>(zoom.top + r) * inStride +
                                  pixel * static_cast<std::size_t>(piece.firstColumn);
      std::copy(
          line, line + bytes,
          out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * outStride + at));
    }
    at += bytes;
  }
  *viewWidth = columns;
  return out;
}

int movedWipe(int wipeColumn, int direction, const Zoom& zoom, int width) {
  // Without the minimum of 1, fewer than 16 columns in view would give a step of 0 and the line
  // would not move; 176 columns give 11.
  const int step = std::max(1, viewColumns(zoom, width) / kWipeSteps);
  return std::clamp(wipeColumn + direction * step, 0, width);
}

int wipeColumnAt(const Zoom& zoom, int width, int x) {
  // Adding half the factor before dividing rounds to the nearest boundary: at factor 4 with left
  // 10, x 5 gives column 11 and x 6 gives 12.
  const int column = zoom.left + (std::max(x, 0) + zoom.factor / 2) / zoom.factor;
  return std::clamp(column, 0, width);
}

}  // namespace viewer
