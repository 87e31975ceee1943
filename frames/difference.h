// The difference picture of two frames: the first component (the luma; R for
// RGB formats) of each, compared sample for sample, amplified and shown in
// gray. The plane function over the rows of rows/difference_row.h.
#ifndef FRAMES_DIFFERENCE_H_
#define FRAMES_DIFFERENCE_H_

#include "frame_work.h"
#include "pixel_formats.h"
#include "rows/difference_row.h"

namespace frames {

// Fills gray (layout's width x height bytes) with the difference of frames a
// and b of format: for kMagnitude min(255, (|a - b| << log2Factor) >> (depth
// - 8)), for kSigned 128 plus the signed value, clamped (depths of 8 bits and
// less are not shifted). log2Factor from 0 to 7. On the pool.
void differencePicture(const PixelFormat& format, const FrameLayout& layout, const unsigned char* a,
                       const unsigned char* b, DifferenceKind kind, int log2Factor,
                       unsigned char* gray, const FrameWork& work = defaultFrameWork());

// The same with the plain C++ rows, one sample at a time: the oracle.
void differencePictureReference(const PixelFormat& format, const FrameLayout& layout,
                                const unsigned char* a, const unsigned char* b, DifferenceKind kind,
                                int log2Factor, unsigned char* gray);

}  // namespace frames

#endif  // FRAMES_DIFFERENCE_H_
