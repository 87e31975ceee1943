#include "video_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "byte_stream.h"
#include "worker_pool.h"

namespace frames {
namespace {

// Read slices start on whole 4 KiB of the luma buffer (its pages), so no two
// threads fault in or write the same page.
constexpr std::size_t kReadAlign = 4096;

}  // namespace

bool preadAll(int fd, unsigned char* to, std::size_t bytes, off_t at) {
  while (bytes > 0) {
    const ssize_t got = pread(fd, to, bytes, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    bytes -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

std::FILE* openVideo(const std::string& path) {
  int error = 0;
  return openRegularFile(path, &error);
}

std::FILE* openRegularFile(const std::string& path, int* error) {
  const int fd = openInput(path, O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (!S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = S_ISDIR(info.st_mode) ? EISDIR : 0;
    close(fd);
    return nullptr;
  }
  std::FILE* video = fdopen(fd, "rb");
  if (video == nullptr) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  // Every frame is sought afresh and read in one block: a stream buffer would
  // only add a copy, and could serve bytes of a file that has since shrunk.
  std::setvbuf(video, nullptr, _IONBF, 0);
  return video;
}

std::int64_t videoSize(std::FILE* video) {
  if (fseeko(video, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(video);
  if (size < 0 || fseeko(video, 0, SEEK_SET) != 0) return -1;
  return size;
}

std::int64_t regularFileSize(const std::string& path, int* error) {
  int ignored = 0;
  std::FILE* video = openRegularFile(path, error != nullptr ? error : &ignored);
  if (video == nullptr) return -1;
  const std::int64_t size = videoSize(video);
  if (size < 0 && error != nullptr) *error = errno;
  std::fclose(video);
  return size;
}

std::int64_t countFrames(std::int64_t fileSize, std::int64_t lumaSize) {
  if (lumaSize <= 0 || fileSize <= 0) return 0;
  // n whole frames fit when n x 3 x lumaSize <= 2 x fileSize. 2 x fileSize
  // always fits in 64 unsigned bits; 3 x lumaSize fits unless one frame alone
  // (1.5 x lumaSize) is larger than any int64 file size.
  constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t luma = static_cast<std::uint64_t>(lumaSize);
  if (luma > kMaxU64 / 3) return 0;
  return static_cast<std::int64_t>(2 * static_cast<std::uint64_t>(fileSize) / (3 * luma));
}

std::int64_t frameLumaOffset(std::int64_t frameIndex, std::int64_t lumaSize) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (frameIndex < 0 || lumaSize < 0) return -1;
  if (frameIndex != 0 && lumaSize > kMax / frameIndex) return -1;
  // i x luma x 3 / 2 rounded down is p + p / 2 for p = i x luma.
  const std::int64_t planes = frameIndex * lumaSize;
  if (planes > kMax - planes / 2) return -1;
  return planes + planes / 2;
}

bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma) {
  return readFrameLuma(video, frameIndex, lumaSize, luma, defaultFrameWork());
}

bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma, const FrameWork& work) {
  if (lumaSize <= 0) return false;
  const std::int64_t offset = frameLumaOffset(frameIndex, lumaSize);
  if (offset < 0) return false;
  return readFileBytes(video, offset, lumaSize, luma, work);
}

bool readFileBytes(std::FILE* video, std::int64_t offset, std::int64_t bytes, unsigned char* out,
                   const FrameWork& work) {
  if (video == nullptr || bytes <= 0 || offset < 0) return false;
  if (static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) return false;
  if (offset > std::numeric_limits<off_t>::max() - bytes) return false;
  const int fd = fileno(video);
  if (fd < 0) return false;
  std::atomic<bool> whole{true};
  common::forEachSpan(
      *work.pool, static_cast<std::size_t>(bytes), kReadAlign, work.minSpan,
      [&](std::size_t begin, std::size_t end) {
        if (!preadAll(fd, out + begin, end - begin, static_cast<off_t>(offset) + begin)) {
          whole.store(false, std::memory_order_relaxed);
        }
      });
  return whole.load(std::memory_order_relaxed);
}

common::PageBuffer frameBuffer(std::size_t bytes, bool faultInNow) {
  common::PageBuffer buffer(bytes);
  if (buffer && faultInNow) common::faultIn(buffer, common::framePool());
  return buffer;
}

}  // namespace frames
