// Copying a caller's RGB bitmap into a terminal's own buffer, one byte a pixel
// when it turns out gray: a third of the memory, and a third of the bytes to
// draw from. Shared by the terminal backends' aqtAddImageWithBitmap.
#ifndef FRAMES_BITMAP_STORE_H_
#define FRAMES_BITMAP_STORE_H_

#include <cstddef>
#include <functional>

#include "frame_work.h"

namespace frames {

// Copies the `pixels` RGB pixels of rgb on the pool. While every pixel has
// R = G = B the copy goes into gray (pixels bytes), one byte a pixel, and the
// result is 1. At the first pixel that is not gray the copy switches, where it
// stands, to plain RGB into the buffer rgbBuffer() gives (3 x pixels bytes,
// asked for once, on the calling thread); what was already stored is expanded
// from gray rather than copied again; the result is then 3, or 0 when
// rgbBuffer gave null. Large copies use streaming stores, fenced on every
// thread before the return.
int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer, const FrameWork& work);
int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer);

// Copies bytes from `from` to `to` on the pool, in spans of whole cache
// lines, with streaming stores from the size where storeBitmap uses them
// (fenced on every thread before the return): a terminal's copy of an RGB
// picture, which a single memcpy on the caller would add to every frame.
void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes,
                const FrameWork& work);
void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes);

}  // namespace frames

#endif  // FRAMES_BITMAP_STORE_H_
