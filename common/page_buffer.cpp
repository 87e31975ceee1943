/*
 * Maps private anonymous memory for a buffer, trims large mappings to huge-page alignment, and
 * unmaps them when the owner is destroyed or assigned over. A null data_ marks the empty state
 * that a failed mapping or a move leaves behind. faultIn spreads first writes to the pages over
 * the pool's threads.
 */
#include "page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "huge_pages.h"
#include "worker_pool.h"

namespace common {

namespace {

constexpr std::size_t kHugePage = kHugePageBytes;
// From here on a buffer is laid on whole huge pages: it takes a few page
// faults instead of one a 4 KiB page, which is most of a fresh frame's cost.
constexpr std::size_t kHugeFrom = std::size_t{1} << 20;

std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

PageBuffer::PageBuffer(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Leaves headroom for rounding up and for the extra huge page, so neither sum below can wrap.
  if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) return;
  const bool huge = bytes >= kHugeFrom;
  // An empty request still maps one page, because mmap refuses a length of 0.
  const std::size_t length =
      huge ? roundUp(bytes, kHugePage) : roundUp(bytes == 0 ? 1 : bytes, page);
  // For huge pages: one huge page more, so that an aligned start lies inside.
  const std::size_t mapped = huge ? length + kHugePage : length;
  void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return;
  auto* begin = static_cast<unsigned char*>(map);
  if (huge) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(begin);
    // For 3 MiB, length is 4 MiB and mapped 6 MiB; a map at 5 MiB then starts at 6 MiB, and 1 MiB
    // is unmapped at each end.
    auto* aligned = reinterpret_cast<unsigned char*>(roundUp(at, kHugePage));
    if (aligned > begin) munmap(begin, static_cast<std::size_t>(aligned - begin));
    unsigned char* const end = aligned + length;
    const std::size_t tail = static_cast<std::size_t>(begin + mapped - end);
    if (tail > 0) munmap(end, tail);
    begin = aligned;
    adviseHugePages(begin, length);
  }
  data_ = begin;
  size_ = bytes;
  mapped_ = length;
}

PageBuffer::~PageBuffer() {
  if (data_ != nullptr) munmap(data_, mapped_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void faultIn(const PageBuffer& buffer, WorkerPool& pool) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char* const data = buffer.data();
  forEachSpan(pool, buffer.size(), page, kHugePage, [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; at += page) {
      // Overwrites the first byte of each page, so this must run before the buffer is filled;
      // volatile keeps the store from being optimised away.
      static_cast<volatile unsigned char*>(data)[at] = 0;
    }
  });
}

}  // namespace common
