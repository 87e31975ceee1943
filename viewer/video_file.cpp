#include "video_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "worker_pool.h"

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

std::int64_t regularFileSize(const std::string& path) {
  std::FILE* video = openVideo(path);
  if (video == nullptr) return -1;
  const std::int64_t size = videoSize(video);
  std::fclose(video);
  return size;
}

PageBuffer frameBuffer(std::size_t bytes, bool faultInNow) {
  PageBuffer buffer(bytes);
  if (buffer && faultInNow) faultIn(buffer, framePool());
  return buffer;
}
