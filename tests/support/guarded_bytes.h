// Test buffers that end exactly at a page end, followed by an inaccessible
// page, so that any access past the end faults.
#ifndef TESTS_SUPPORT_GUARDED_BYTES_H_
#define TESTS_SUPPORT_GUARDED_BYTES_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    mapped_ = (dataPages + 1) * page;
    void* map = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(map);
    if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      base_ = nullptr;
      return;
    }
    data_ = base_ + dataPages * page - size;
  }
  ~GuardedBytes() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The bytes before data() on its first page, for checking writes before it.
  unsigned char* pageStart() const { return base_; }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* data_ = nullptr;
};

#endif  // TESTS_SUPPORT_GUARDED_BYTES_H_
