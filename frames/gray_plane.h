// The gray picture of a luma plane: the plane function over the gray rows.
#ifndef FRAMES_GRAY_PLANE_H_
#define FRAMES_GRAY_PLANE_H_

#include "frame_work.h"
#include "rows/gray_row.h"

namespace frames {

// Fills rgb (3 x width x height bytes) with each luma byte repeated three
// times, with the fastest row this CPU runs, on the pool. Leaves rgb untouched
// when width or height is 0 or less.
void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb);
void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb,
                     const FrameWork& work);

// Expands a width x height luma plane with the given row, on the calling
// thread. Rows are unpadded. Leaves rgb untouched when width or height is 0
// or less.
void expandGrayPlane(const unsigned char* luma, int width, int height, unsigned char* rgb,
                     GrayRowFn row);

}  // namespace frames

#endif  // FRAMES_GRAY_PLANE_H_
