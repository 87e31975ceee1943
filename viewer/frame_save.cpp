/*
 * Writes what is shown to a picture file: the view as an 8-bit PNG, or the frame as raw bytes or
 * 16-bit netpbm, chosen by the format's depth. Each save first gets a path from framePictureName,
 * stops with a reason when that is empty, and turns the writer's result into a SaveResult. Nothing
 * is kept between calls, and the pixel buffers stay the caller's.
 */
#include "frame_save.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "byte_stream.h"
#include "picture_file.h"
#include "sample_reader.h"

namespace viewer {
namespace {

SaveResult outcome(const std::string& path, const frames::PictureWriteResult& written) {
  SaveResult result;
  result.path = path;
  result.saved = static_cast<bool>(written);
  result.reason = written.reason;
  return result;
}

SaveResult noName(const std::string& videoPath) {
  SaveResult result;
  result.reason = "cannot name a picture after " + videoPath;
  return result;
}

// Callers use the indices below this count as the colours, which relies on alpha being the last
// component.
int colourComponents(const frames::PixelFormat& format) {
  return format.components - ((format.flags & frames::kAlpha) != 0 ? 1 : 0);
}

// Components may differ in depth: 5, 6 and 5 bits give 6, the depth that has room for all of them.
int deepestColour(const frames::PixelFormat& format) {
  int depth = 0;
  for (int c = 0; c < colourComponents(format); ++c) {
    depth = std::max(depth, format.component[c].depth);
  }
  return depth;
}

}  // namespace

std::string saveNameBase(const std::string& videoPath, bool stream) {
  if (!stream) return videoPath;
  if (videoPath == frames::kStandardInput) return "stdin";
  // "/dev/video0" gives "video0". Without a slash rfind returns npos, and npos + 1 wraps to 0, so
  // the whole name is kept.
  return videoPath.substr(videoPath.rfind('/') + 1);
}

frames::Picture8 zoomedView(const unsigned char* pixels, int channels, int width, int height,
                            const Zoom& zoom) {
  // The view's rows at the frame's stride, as addZoomedPicture shows them.
  const std::ptrdiff_t stride = std::ptrdiff_t{channels} * width;
  frames::Picture8 picture;
  // Points into the caller's pixels without copying, so they must outlive the result. With 3
  // channels, width 100, top 5 and left 10 the view starts at byte 5 * 300 + 30 = 1530.
  picture.pixels = pixels + zoom.top * stride + std::ptrdiff_t{channels} * zoom.left;
  picture.width = viewColumns(zoom, width);
  picture.height = viewRows(zoom, height);
  picture.stride = stride;
  picture.channels = channels;
  return picture;
}

SaveResult saveShownPicture(const std::string& videoPath, std::int64_t frameNumber,
                            const frames::Picture8& shown) {
  const std::string path = frames::framePictureName(videoPath, frameNumber, "png");
  if (path.empty()) return noName(videoPath);
  return outcome(path, frames::writePng(path, shown));
}

SaveResult saveSourceFrame(const std::string& videoPath, std::int64_t frameNumber,
                           const frames::PixelFormat& format, const frames::FrameLayout& layout,
                           const unsigned char* frame, int width, int height) {
  const int depth = deepestColour(format);
  // Netpbm is left for integer depths 9 to 16: the samples pass through 16-bit integers, which
  // hold neither floats nor deeper values.
  const bool raw = depth <= 8 || (format.flags & frames::kFloat) != 0 || depth > 16;
  const int channels = colourComponents(format) == 1 ? 1 : 3;
  const std::string path = frames::framePictureName(videoPath, frameNumber,
                                                    raw ? "yuv" : (channels == 1 ? "pgm" : "ppm"));
  if (path.empty()) return noName(videoPath);
  if (raw) {
    // The raw bytes are the whole frame in its own layout, alpha included where the format has it.
    return outcome(path,
                   frames::writeRawBytes(path, frame, static_cast<std::size_t>(layout.frameBytes)));
  }
  std::vector<std::uint16_t> samples;
  std::vector<std::uint16_t> line;
  try {
    // Widened before multiplying, so that the product is not computed in int.
    samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                   static_cast<std::size_t>(channels));
    line.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    SaveResult result;
    result.path = path;
    result.reason = "cannot write " + path + ": not enough memory";
    return result;
  }
  for (int c = 0; c < channels; ++c) {
    const bool chroma = frames::isChromaComponent(format, c);
    const int shiftX = chroma ? format.log2ChromaWidth : 0;
    const int shiftY = chroma ? format.log2ChromaHeight : 0;
    const std::int64_t across = frames::componentWidth(format, c, width);
    for (int y = 0; y < height; ++y) {
      frames::readComponentLine(format, layout, frame, c, y >> shiftY, 0, across, line.data());
      // Channels are interleaved: each pass fills every channels-th sample, starting at c.
      std::uint16_t* out = samples.data() + static_cast<std::size_t>(y) * width * channels + c;
      for (int x = 0; x < width; ++x)
        out[static_cast<std::size_t>(x) * channels] = line[x >> shiftX];
    }
  }
  frames::Picture16 picture;
  picture.samples = samples.data();
  picture.width = width;
  picture.height = height;
  // Counted in samples, not bytes: 1920 pixels of 3 channels give 5760.
  picture.stride = std::ptrdiff_t{width} * channels;
  picture.channels = channels;
  picture.depth = depth;
  return outcome(path, frames::writeNetpbm16(path, picture));
}

}  // namespace viewer
