// The terminal's own copy of a caller's bitmap, on the frame pool: one byte a
// pixel when it turns out gray (a third of the memory, and a third of the
// bytes to draw from), and the plain copy of an RGB picture, which a single
// memcpy on the caller would add to every frame.
#ifndef TERMINAL_CORE_BITMAP_STORE_H_
#define TERMINAL_CORE_BITMAP_STORE_H_

#include <cstddef>
#include <functional>

namespace common {
class WorkerPool;
}

namespace aqt {

// The pool a copy runs on, and the shortest span of it (pixels of a bitmap,
// bytes of a plain copy) worth a chunk of its own.
struct CopyWork {
  common::WorkerPool* pool;
  std::size_t minSpan;
};

// The process's frame pool (common::framePool()) and spans of at least 64 Ki
// (pixels, or bytes of a plain copy).
CopyWork defaultCopyWork();

// Copies the `pixels` RGB pixels of rgb. While every pixel has R = G = B the
// copy goes into gray (pixels bytes), one byte a pixel, and the result is 1.
// Once a pixel that is not gray turns up, the whole bitmap is copied as it is
// into the buffer rgbBuffer() gives (3 x pixels bytes, asked for once, on the
// calling thread), gray's bytes then being of no use; the result is then 3,
// or 0 when rgbBuffer gave null. Large copies use streaming stores, fenced on
// every thread before the return.
int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer, const CopyWork& work);
int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer);

// Copies bytes from `from` to `to`, in spans of whole cache lines, with
// streaming stores from the size where storeBitmap uses them (fenced on every
// thread before the return).
void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes,
                const CopyWork& work);
void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes);

}  // namespace aqt

#endif  // TERMINAL_CORE_BITMAP_STORE_H_
