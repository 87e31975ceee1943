// The views of a comparison (--compare), which d steps through: FILE, REF,
// two differences of the luma at a factor x steps through, FILE and REF
// side by side, and a wipe (FILE left of a vertical line, REF right of it).
// The names the strip gives them, the side by side's zoom arithmetic, and
// the pictures they add to the plot. The player holds the state.
#ifndef VIEWER_COMPARE_VIEWS_H_
#define VIEWER_COMPARE_VIEWS_H_

#include <string>
#include <vector>

#include "interactive.h"

namespace viewer {

enum class CompareView { kFile, kReference, kDifference, kSignedDifference, kSideBySide, kWipe };

// The view d shows after `view`: FILE, |FILE - REF|, REF, the signed
// difference, side by side, the wipe, and FILE again.
CompareView nextCompareView(CompareView view);

// The differences' factors, 2^0 to 2^kMaxLog2Factor; x steps through them
// from 8, the first one shown.
inline constexpr int kMaxLog2Factor = 5;
inline constexpr int kFirstLog2Factor = 3;
int nextLog2Factor(int log2Factor);

// "FILE", "REF", "|FILE-REF| x8", "FILE-REF x8" (mid-gray equal),
// "FILE | REF", "wipe at 88" (the line's picture column).
std::string compareViewName(CompareView view, int log2Factor, int wipeColumn);

// Side by side the plot's halves each show the picture at the zoom, FILE on
// the left (plot x from 0) and REF on the right (from sideBySideHalf): the
// same columns of each, as many as a half holds. The zoom then works over a
// half's width, so that every column can be brought into view.
inline int sideBySideHalf(int width) { return width / 2; }

// The zoom's place clamped for a view areaWidth plot units wide (the width,
// or a half side by side): as far right as the picture's last column at the
// left of such a view.
Zoom zoomInArea(const Zoom& zoom, int width, int height, int areaWidth);

// zoomAbout for a view areaWidth wide, (x, y) the point within it; equal to
// zoomAbout when the area is the picture's width.
Zoom zoomAboutInArea(const Zoom& zoom, int newFactor, int width, int height, int areaWidth, int x,
                     int y);

// Adds the picture's columns [firstColumn, endColumn) of the zoom's rows, its
// left edge at plot x `x` and its bottom at `bottom`; `factor` units a pixel.
// Nothing for an empty range.
void addPictureColumns(const unsigned char* pixels, int channels, int width, int height,
                       const Zoom& zoom, int firstColumn, int endColumn, float x, float bottom);

// A combined view (side by side, the wipe) lays columns of FILE's and REF's
// pictures left to right: each piece is the columns [firstColumn, endColumn)
// of one of them (cut to the picture), the zoom's rows, from plot x `x`.
struct ViewPiece {
  bool reference = false;
  int firstColumn = 0;
  int endColumn = 0;
  float x = 0;
};
struct CombinedView {
  ViewPiece pieces[2];
};

// FILE's columns in the left half, the same columns of REF in the right.
CombinedView sideBySideView(const Zoom& zoom, int width);
// FILE's columns left of wipeColumn (0 to width) and REF's from it on.
CombinedView wipeView(const Zoom& zoom, int width, int wipeColumn);

// Adds the view's pieces of FILE's and REF's pictures (packed, `channels`
// bytes a pixel) at the zoom, their bottom at `bottom`; the wipe's line too
// where wipeColumn (negative: none) is in view.
void addCombinedView(const CombinedView& view, const unsigned char* file,
                     const unsigned char* reference, int channels, int width, int height,
                     const Zoom& zoom, float bottom, int wipeColumn = -1);

// The view as one picture, one pixel a picture pixel, the pieces' columns
// side by side (the wipe's line, drawn between two columns, is not in it):
// `*viewWidth` columns of the zoom's rows, packed.
std::vector<unsigned char> combinedViewPixels(const CombinedView& view, const unsigned char* file,
                                              const unsigned char* reference, int channels,
                                              int width, int height, const Zoom& zoom,
                                              int* viewWidth);

// The wipe's line moved one step (a sixteenth of the columns in view, at
// least one) left (direction -1) or right (+1), within 0 to width.
int movedWipe(int wipeColumn, int direction, const Zoom& zoom, int width);

// The picture column boundary nearest the plot point x of the picture's area.
int wipeColumnAt(const Zoom& zoom, int width, int x);

}  // namespace viewer

#endif  // VIEWER_COMPARE_VIEWS_H_
