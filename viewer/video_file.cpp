#include "video_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>

#include "huge_pages.h"

std::FILE* openVideo(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* video = fdopen(fd, "rb");
  if (video == nullptr) {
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

// calloc rather than a vector's value-initialisation: a large block comes as
// fresh zero pages that cost no memory until a frame is written to them, so a
// picture far larger than its file (0 frames) does not write gigabytes of
// zeros. The slack past the end lets the last part of the frame lie on a
// whole huge page too.
ZeroedBuffer allocateZeroed(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePageSlack) return nullptr;
  ZeroedBuffer buffer(static_cast<unsigned char*>(std::calloc(bytes + kHugePageSlack, 1)));
  if (buffer) adviseHugePages(buffer.get(), bytes + kHugePageSlack);
  return buffer;
}
