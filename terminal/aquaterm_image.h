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

#endif  // TERMINAL_AQUATERM_IMAGE_H_
