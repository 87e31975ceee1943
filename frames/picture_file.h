// Saving a picture as an image file: 8-bit gray or RGB as PNG (libpng) or
// as netpbm's PGM / PPM, and deeper samples as 16-bit PGM / PPM, and the
// name a frame's picture takes beside its video file. Every writer returns
// a status and the system's reason; none prints or ends the process.
#ifndef FRAMES_PICTURE_FILE_H_
#define FRAMES_PICTURE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frames {

// An 8-bit picture: height lines of width pixels, each of `channels` bytes
// (1 gray, 3 R G B), line y at pixels + y x stride.
struct Picture8 {
  const unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  int channels = 0;
};

// A picture of deeper samples, one 16-bit word a sample holding a value of
// `depth` bits (1 to 16) in its low bits; stride counts words.
struct Picture16 {
  const std::uint16_t* samples = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  int channels = 0;
  int depth = 0;
};

enum class PictureWriteStatus {
  kOk,
  kBadPicture,   // a null buffer, a size below 1, a stride too short, channels not 1 or 3, a
                 // depth or sample out of range: refused before the file is touched
  kCannotWrite,  // the file could not be made, written or put in place
};

struct PictureWriteResult {
  PictureWriteStatus status = PictureWriteStatus::kOk;
  std::string reason;  // empty when kOk; else what failed and the system's reason
  explicit operator bool() const { return status == PictureWriteStatus::kOk; }
};

// Writes `picture` as a PNG of 8-bit gray or RGB, without interlacing. The
// file is written as a temporary beside it, flushed to disk and renamed
// over `path`, so a failure leaves what was there.
PictureWriteResult writePng(const std::string& path, const Picture8& picture);

// Writes `picture` as netpbm writes it: P5 (gray) or P6 (RGB) with maxval
// 255. RGB goes through io_stuff's PPM writer; gray is written here the same
// way (a temporary renamed over `path`).
PictureWriteResult writeNetpbm8(const std::string& path, const Picture8& picture);

// Writes `picture` as P5 (gray) or P6 (RGB) with maxval 2^depth - 1, each
// sample two bytes, most significant first when maxval is above 255 (one
// byte otherwise), as netpbm writes and reads them. A sample above maxval
// is refused (kBadPicture).
PictureWriteResult writeNetpbm16(const std::string& path, const Picture16& picture);

// Writes `bytes` bytes as they are (a raw frame, as a video file holds
// it), as a temporary renamed over `path` as the others are.
PictureWriteResult writeRawBytes(const std::string& path, const unsigned char* data,
                                 std::size_t bytes);

// The picture file of frame `frame` of the video at videoPath, in its
// folder: the video's name without its extension (the last '.' and what
// follows it, unless the name starts there), '-', the frame as at least six
// digits, '.', extension. clip_1920x1080.yuv, 123, "png" ->
// clip_1920x1080-000123.png. Empty for a negative frame or a path that
// names no file (empty, or ending in '/').
std::string framePictureName(std::string_view videoPath, std::int64_t frame,
                             std::string_view extension);

}  // namespace frames

#endif  // FRAMES_PICTURE_FILE_H_
