/*
 * Saves pictures and raw bytes to disk as PNG, netpbm or plain dumps, and builds file names for
 * single frames. The writers check their input before a file is made, so a bad picture is told
 * apart from a failed write by the status they return. PNG, raw, gray and 16-bit netpbm output
 * goes through ReplacingFile: open() makes a temporary neighbour, the bytes go to stream(), and
 * commit() moves it over the target. Returning before commit() drops the temporary. Packed 8-bit
 * RGB netpbm instead goes to io_stuff with the target path itself.
 */
#include "picture_file.h"

#include <fcntl.h>
#include <io_stuff/io_stuff.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace frames {
namespace {

PictureWriteResult refused(const char* what) {
  return {PictureWriteStatus::kBadPicture, std::string("cannot save the picture: ") + what};
}

// An `error` of 0 means that no system reason is known, and the message then ends after `what`.
PictureWriteResult cannotWrite(const std::string& path, const std::string& what, int error) {
  std::string reason = "cannot write " + path + ": " + what;
  if (error != 0) reason += std::string(": ") + std::strerror(error);
  return {PictureWriteStatus::kCannotWrite, reason};
}

// Returns null for a usable shape, else the reason it is refused. `stride` counts array elements,
// not bytes: bytes for Picture8 but 16-bit samples for Picture16. The width is widened before the
// product, so that a wide RGB line does not overflow an int.
const char* checkShape(int width, int height, std::ptrdiff_t stride, int channels) {
  if (width < 1 || height < 1) return "the size is below 1 x 1";
  if (channels != 1 && channels != 3) return "a picture is gray or RGB (1 or 3 channels)";
  if (stride < static_cast<std::ptrdiff_t>(width) * channels) return "the stride is below a line";
  return nullptr;
}

const char* checkPicture(const Picture8& picture) {
  if (picture.pixels == nullptr) return "no pixels";
  return checkShape(picture.width, picture.height, picture.stride, picture.channels);
}

// A new file beside `path`, renamed over it on commit; removed on every
// other way out, so a failure leaves the old file as it was.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path) : path_(path) {}
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // What is left to do shows in the members: commit() nulls stream_ once it is closed and empties
  // temporary_ once it is renamed, so after a successful commit nothing happens here. After a
  // failed one the stream is gone but the temporary is still unlinked.
  ~ReplacingFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
  }

  // errno's value on failure.
  int open() {
    const std::size_t slash = path_.rfind('/');
    // The folder keeps its slash and is empty for a bare name. Staying in the target's folder
    // matters because rename cannot move a file across file systems.
    const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // A hidden name of the target's with a number of this process's, made
    // with O_EXCL so that no other file is ever opened; created 0666 less
    // the umask, as a plain open would make the file.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      // Process 2 at time 1000 on its second attempt gets 2 x 1000003 + 1000 + 7919 = 2008925, so
      // a target out/a.png is tried as out/.a.png.2008925. The remainder below keeps the number to
      // nine digits at most.
      const unsigned long tag = static_cast<unsigned long>(getpid()) * 1000003ul +
                                static_cast<unsigned long>(std::time(nullptr)) + attempt * 7919ul;
      std::string candidate = folder + "." + name + "." + std::to_string(tag % 1000000000ul);
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // A target name near the file system's limit can be valid itself but too long with the dots
      // and number added, so a short fixed name takes its place. The checks below then see the
      // errno of this second open.
      if (fd < 0 && errno == ENAMETOOLONG) {
        candidate = folder + ".picture." + std::to_string(tag % 1000000000ul);
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      }
      if (fd < 0) {
        // A taken name only moves on to the next number; any other failure would not be helped by
        // a new name and ends the search.
        if (errno == EEXIST) continue;
        return errno;
      }
      stream_ = fdopen(fd, "wb");
      if (stream_ == nullptr) {
        // No stream owns fd yet and temporary_ is still empty, so the destructor would clean up
        // neither. errno is saved first because close and unlink may change it.
        const int error = errno;
        close(fd);
        unlink(candidate.c_str());
        return error;
      }
      temporary_ = candidate;
      return 0;
    }
    return EEXIST;
  }

  // Still owned by this object: usable between a successful open() and commit(), null outside
  // that.
  std::FILE* stream() const { return stream_; }

  // errno's value on failure (EIO when a write failed without one).
  int commit() {
    // Cleared because ferror also reports a write that failed earlier and sets no errno itself; an
    // old value would otherwise be given as the reason.
    errno = 0;
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    // fsync sees only what has left the stdio buffer, so it follows fflush, and it needs the
    // descriptor, so it precedes fclose. Coming before the rename, it keeps a crash from leaving
    // the target's name on data that never reached the disk.
    if (error == 0 && fsync(fileno(stream_)) != 0) error = errno;
    // Closed even after an error; later steps record their own error only if none came before, so
    // the first cause is the one returned.
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (error == 0 && closed != 0) error = errno;
    if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
    if (error == 0) temporary_.clear();
    return error;
  }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

// Writes a netpbm file of `magic`, whose line y's bytes fill(y, line) puts
// in `line` (lineBytes of them).
template <typename Fill>
PictureWriteResult writeNetpbm(const std::string& path, const char* magic, int width, int height,
                               int maxval, std::size_t lineBytes, Fill&& fill) {
  // Each early return below destroys `file`, which removes the temporary.
  ReplacingFile file(path);
  if (const int error = file.open()) return cannotWrite(path, "cannot create the file", error);
  errno = 0;
  if (std::fprintf(file.stream(), "%s\n%d %d\n%d\n", magic, width, height, maxval) < 0) {
    return cannotWrite(path, "cannot write the header", errno != 0 ? errno : EIO);
  }
  // One buffer serves every line, so `fill` has to set all lineBytes of it or bytes of the line
  // before would be written again.
  std::vector<unsigned char> line(lineBytes);
  for (int y = 0; y < height; ++y) {
    fill(y, line.data());
    errno = 0;
    if (std::fwrite(line.data(), 1, lineBytes, file.stream()) != lineBytes) {
      return cannotWrite(path, "cannot write the samples", errno != 0 ? errno : EIO);
    }
  }
  if (const int error = file.commit()) return cannotWrite(path, "cannot finish the file", error);
  return {};
}

}  // namespace

PictureWriteResult writePng(const std::string& path, const Picture8& picture) {
  if (const char* problem = checkPicture(picture)) return refused(problem);
  const int channels = picture.channels;
  // libpng's stride counts samples, here bytes, in 32 bits: a longer one is
  // copied into packed lines.
  const unsigned char* pixels = picture.pixels;
  std::ptrdiff_t strideSamples = picture.stride;
  std::vector<unsigned char> packed;
  if (strideSamples > 0x7fffffff) {
    const std::size_t lineBytes = static_cast<std::size_t>(picture.width) * channels;
    packed.resize(lineBytes * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
      std::memcpy(packed.data() + y * lineBytes, picture.pixels + y * picture.stride, lineBytes);
    }
    pixels = packed.data();
    strideSamples = static_cast<std::ptrdiff_t>(lineBytes);
  }

  ReplacingFile file(path);
  if (const int error = file.open()) return cannotWrite(path, "cannot create the file", error);
  png_image image;
  // libpng's simplified API expects a zeroed structure with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  errno = 0;
  const int written = png_image_write_to_stdio(&image, file.stream(), 0, pixels,
                                               static_cast<png_int_32>(strideSamples), nullptr);
  // Read at once, since building the message string and freeing the image could change it.
  const int error = errno;
  const std::string message = image.message;
  png_image_free(&image);
  if (written == 0) {
    return cannotWrite(path, "libpng: " + message, error);
  }
  if (const int failed = file.commit()) return cannotWrite(path, "cannot finish the file", failed);
  return {};
}

PictureWriteResult writeNetpbm8(const std::string& path, const Picture8& picture) {
  if (const char* problem = checkPicture(picture)) return refused(problem);
  const std::size_t lineBytes = static_cast<std::size_t>(picture.width) * picture.channels;
  if (picture.channels == 1) {
    return writeNetpbm(path, "P5", picture.width, picture.height, 255, lineBytes,
                       [&](int y, unsigned char* line) {
                         std::memcpy(line, picture.pixels + y * picture.stride, lineBytes);
                       });
  }
  const unsigned char* pixels = picture.pixels;
  std::vector<unsigned char> packed;
  // writeImage is given no stride, so lines with padding are first copied together; already packed
  // pixels are passed as they are.
  if (picture.stride != static_cast<std::ptrdiff_t>(lineBytes)) {
    packed.resize(lineBytes * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
      std::memcpy(packed.data() + y * lineBytes, picture.pixels + y * picture.stride, lineBytes);
    }
    pixels = packed.data();
  }
  // io_stuff says what failed but keeps no errno of its own: the last
  // failing call's is the system's reason.
  errno = 0;
  const io_stuff::Error error = io_stuff::writeImage(path, pixels, picture.height, picture.width);
  if (error) return cannotWrite(path, error.message, errno);
  return {};
}

PictureWriteResult writeNetpbm16(const std::string& path, const Picture16& picture) {
  if (picture.samples == nullptr) return refused("no samples");
  if (const char* problem =
          checkShape(picture.width, picture.height, picture.stride, picture.channels)) {
    return refused(problem);
  }
  if (picture.depth < 1 || picture.depth > 16) return refused("the depth is not 1 to 16 bits");
  // Depth 10 gives 1023 and depth 16 gives 65535; the unsigned shift has room for both.
  const unsigned maxval = (1u << picture.depth) - 1;
  const std::size_t perLine = static_cast<std::size_t>(picture.width) * picture.channels;
  // Checked before the file is made, so that a refusal leaves no file.
  for (int y = 0; y < picture.height; ++y) {
    const std::uint16_t* line = picture.samples + y * picture.stride;
    for (std::size_t i = 0; i < perLine; ++i) {
      if (line[i] > maxval) return refused("a sample is above the depth's largest value");
    }
  }
  // Netpbm stores samples in one byte up to a maxval of 255 and in two above it, so depth 8 writes
  // one byte a sample and depth 9 two.
  const bool wide = maxval > 255;
  return writeNetpbm(path, picture.channels == 1 ? "P5" : "P6", picture.width, picture.height,
                     static_cast<int>(maxval), perLine * (wide ? 2 : 1),
                     [&](int y, unsigned char* out) {
                       const std::uint16_t* line = picture.samples + y * picture.stride;
                       if (wide) {
                         for (std::size_t i = 0; i < perLine; ++i) {
                           // Netpbm wants the high byte first whatever the machine's own order:
                           // 1023 is written as 3, 255.
                           out[2 * i] = static_cast<unsigned char>(line[i] >> 8);
                           out[2 * i + 1] = static_cast<unsigned char>(line[i] & 0xff);
                         }
                       } else {
                         for (std::size_t i = 0; i < perLine; ++i) {
                           out[i] = static_cast<unsigned char>(line[i]);
                         }
                       }
                     });
}

PictureWriteResult writeRawBytes(const std::string& path, const unsigned char* data,
                                 std::size_t bytes) {
  if (data == nullptr || bytes == 0) return refused("no bytes");
  ReplacingFile file(path);
  if (const int error = file.open()) return cannotWrite(path, "cannot create the file", error);
  errno = 0;
  if (std::fwrite(data, 1, bytes, file.stream()) != bytes) {
    return cannotWrite(path, "cannot write the frame", errno != 0 ? errno : EIO);
  }
  if (const int error = file.commit()) return cannotWrite(path, "cannot finish the file", error);
  return {};
}

// Frame 42 of clips/a.mov with extension png gives clips/a-000042.png; the dot is added here, so
// `extension` comes without one. Frames above 999999 just take more digits. A negative frame, or a
// path that is empty or ends in a slash, gives an empty string.
std::string framePictureName(std::string_view videoPath, std::int64_t frame,
                             std::string_view extension) {
  if (frame < 0 || videoPath.empty() || videoPath.back() == '/') return {};
  const std::size_t slash = videoPath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t nameEnd = videoPath.size();
  const std::size_t dot = videoPath.rfind('.');
  // A dot counts only past the name's first character: the one in v1.2/clip belongs to the folder,
  // and the one in .mov starts a hidden name, so neither cuts anything off.
  if (dot != std::string_view::npos && dot > nameStart) nameEnd = dot;
  // Room for the dash, the 19 digits of the largest 64-bit frame, the dot and the terminator, 22
  // in all.
  char number[24];
  std::snprintf(number, sizeof number, "-%06lld.", static_cast<long long>(frame));
  std::string name(videoPath.substr(0, nameEnd));
  name += number;
  name += extension;
  return name;
}

}  // namespace frames
