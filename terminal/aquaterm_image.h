// The terminal's image call for C++ callers, beside aquaterm.h's RGB one: a
// picture described by an ImageView (gray one byte a pixel, or RGB, rows at
// any stride), copied during the call as it is. Gray goes to the drivers as
// gray, so a caller with gray pixels need not widen them to RGB first.
#ifndef TERMINAL_AQUATERM_IMAGE_H_
#define TERMINAL_AQUATERM_IMAGE_H_

#include "aquaterm.h"
#include "core/image_view.h"

// As aqtAddImageWithBitmap: shown in the plot rectangle (x, y) to
// (x + width, y + height), nearest-neighbour scaled; an image replaces the
// earlier items it wholly covers.
void aqtAddImageView(const aqt::ImageView& image, float x, float y, float width, float height);

// A polyline through the count points (x[i], y[i]) in plot units, in the
// colour aqtSetColor set, lineWidth plot units wide. Points that are not
// finite are left out; fewer than two points, or a width that is not positive
// and finite, draw nothing.
void aqtAddPolyline(const float* x, const float* y, int count, float lineWidth);

// Empties the open plot: the next aqtRenderPlot shows only what is added
// after this call, so a caller can redraw labels that change.
void aqtClearPlot(void);

#endif  // TERMINAL_AQUATERM_IMAGE_H_
