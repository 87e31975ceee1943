// Frame-sized buffers straight from the kernel: page-aligned, reading as
// zeros, and costing no memory until written to.
#ifndef COMMON_PAGE_BUFFER_H_
#define COMMON_PAGE_BUFFER_H_

#include <cstddef>

namespace common {

// Page alignment matters for more than the TLB: the kernel's copy out of the
// page cache (rep movsb) is several times slower when the destination lies 1
// to 31 bytes past the source modulo 4096, which a buffer 16 bytes past a page
// boundary (calloc's) meets at every page-aligned file offset.
class PageBuffer {
 public:
  PageBuffer() = default;
  // bytes of zero pages, on whole transparent huge pages from 1 MiB on; an
  // empty buffer (false) when the memory cannot be had.
  explicit PageBuffer(std::size_t bytes);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Bytes that can be used, size() rounded up to whole pages.
  std::size_t capacity() const { return mapped_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

class WorkerPool;

// Faults in every page of buffer now, the pool's threads taking a share each
// (each page is written a zero, so the contents stay zeros). Fresh memory is
// slow to touch first on a virtual machine (about 1 ms a MB), and one thread
// touching it alone is several times slower than all together; a buffer
// faulted in here costs its first writer no more than the next.
void faultIn(const PageBuffer& buffer, WorkerPool& pool);

}  // namespace common

#endif  // COMMON_PAGE_BUFFER_H_
