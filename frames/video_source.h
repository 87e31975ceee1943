// A video to read frames from: a file opened once, its pixel format resolved
// to a descriptor, where each frame starts and how many there are; or a
// stream (standard input, a FIFO, a character device), read in order once,
// its last frames kept in memory up to a bound so that they can be read
// again. Every reader of frames (the picture, the readout, the comparison,
// PSNR) goes through one, so that a new kind of input is one more way to
// open a source.
#ifndef FRAMES_VIDEO_SOURCE_H_
#define FRAMES_VIDEO_SOURCE_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "frame_work.h"
#include "pixel_formats.h"
#include "psnr.h"

namespace frames {

// What to open: the picture's size and its format. A null format is the
// default layout: planar 4:2:0 whose frame is 1.5 x width x height bytes
// rounded down at any size, its frames read as yuv420p where whole frames are
// needed (equal to it at even sizes).
//
// A file that starts as a Y4M file does is read through its header and its
// FRAME lines, whatever its name: its size and format must then be the
// shape's (the command line has checked them).
//
// A raw file may carry a header before its first frame (offset), padding
// after each line of a plane (lineStrides, 0 for none) and after each frame
// (frameBytes, 0 for none); these need a format (not the default layout).
//
// A stream keeps the frames it has read up to keptBytes of them, and never
// fewer than kMinKeptFrames.
struct SourceShape {
  const PixelFormat* format = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t offset = 0;
  std::int64_t frameBytes = 0;
  std::array<std::int64_t, kMaxPlanes> lineStrides{};
  std::int64_t keptBytes = 0;
};

// The frames a stream keeps however small its bound: the one shown and the
// one read ahead of it.
inline constexpr std::int64_t kMinKeptFrames = 2;

// The layout of shape's frames: its format's, with each plane's lines
// lineStrides[p] bytes apart where that is given, and frameBytes bytes from
// one frame to the next where that is given. Empty with *problem (one line)
// when a stride is shorter than its plane's line, the frame shorter than its
// planes, or a size does not fit in 64 bits.
bool paddedLayout(const SourceShape& shape, FrameLayout* layout, std::int64_t* frameStride,
                  std::string* problem);

// The first `bytes` bytes (fewer when the file is shorter) of the regular file
// at path; empty when it cannot be opened as one.
std::string regularFileStart(const std::string& path, std::size_t bytes);

class VideoSource {
 public:
  enum class OpenStatus {
    kOk,
    kCannotOpen,  // missing, unreadable, or not a regular file: `error` says why
    kTooLarge,    // a frame of that size does not fit in 64 bits
    kBadHeader,   // a Y4M file whose header is not that of the shape's frames: `reason` says
    kNoMemory,    // a stream's first kept frames cannot be had
  };
  struct Opened;

  // Opens path for frames as shape lays them out: a regular file, or a
  // stream (opened here; see ByteStream::open).
  static Opened open(const std::string& path, const SourceShape& shape);
  // Reads frames from an opened stream whose first bytes may have been
  // looked at (not taken): a Y4M header there is read here.
  static Opened open(std::unique_ptr<ByteStream> stream, const SourceShape& shape);

  VideoSource(VideoSource&&) = delete;
  VideoSource& operator=(VideoSource&&) = delete;
  ~VideoSource();

  // The descriptor frames are read with; yuv420p for the default layout.
  const PixelFormat& format() const { return *format_; }
  bool defaultLayout() const { return defaultLayout_; }
  const FrameLayout& layout() const { return layout_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t lumaSize() const { return width_ * height_; }
  std::int64_t fileSize() const { return fileSize_; }
  // Whole frames in the file; for a stream, the frames read so far, all of
  // them once countKnown().
  std::int64_t frameCount() const;
  // A stream, read in order: its frames are had through readOn, and only
  // those from firstKept() to frameCount() - 1 can be read.
  bool streaming() const { return stream_ != nullptr; }
  // Whether frameCount() is the whole count: a file's always, a stream's
  // once it has ended.
  bool countKnown() const;
  // A stream that ended inside a frame, on a damaged FRAME line or on a
  // failed read: no frame from frameCount() on can be had.
  bool broken() const;
  // The oldest frame that can be read: 0 for a file.
  std::int64_t firstKept() const;
  // Reads a stream on until frame i is read and kept, waiting for it; true
  // when it is, false when the stream ended before it (or i is past the
  // kept ones). For a file, whether frame i is one of its frames.
  bool readOn(std::int64_t i) const;
  // Bytes of frame i's start from the file's start; -1 when i is out of
  // range of any file (or, for a Y4M file, past its last whole frame).
  std::int64_t frameOffset(std::int64_t i) const;
  // A Y4M file, read through its frame index.
  bool y4m() const { return y4m_; }
  // The open file, unbuffered; frames are read with pread on its
  // descriptor. Null for a stream.
  std::FILE* file() const { return file_.get(); }
  // The file's descriptor; a stream's too, to be looked at (fstat) but read
  // by the source alone.
  int descriptor() const;

  // Reads frame i whole (layout().frameBytes bytes) into out, on the pool;
  // a stream's from the frames it keeps, reading on to it first. False when
  // it cannot be read whole.
  bool readFrame(std::int64_t i, unsigned char* out,
                 const FrameWork& work = defaultFrameWork()) const;
  // Maps the whole file for reading in order, so that a pass over every frame
  // reads the page cache in place instead of copying it; false when it
  // cannot be mapped. A file cut shorter while mapped would fault on the
  // lost pages (SIGBUS), so only a run that can end at such a fault
  // (installMappedReadGuard) maps.
  bool map();
  // Ends the mapping, if any. Tearing down its page tables takes about 9 ms
  // a GB of mapped frames on one thread, so they are dropped on the pool
  // first, span by span, instead of by the one thread that unmaps.
  void unmap(const FrameWork& work = defaultFrameWork());
  // Frame i's bytes in the mapping; null when the file is not mapped or
  // frame i is not whole in the file as it is now.
  const unsigned char* mappedFrame(std::int64_t i) const;
  // Reads `bytes` bytes at `at` bytes into frame i (a sample, or some lines).
  bool readFrameBytes(std::int64_t i, std::int64_t at, std::int64_t bytes,
                      unsigned char* out) const;

 private:
  struct Stream;
  VideoSource();
  // Reads a Y4M file's header and indexes its frames when the file is one;
  // false with *opened set when its header does not fit shape.
  static bool openY4m(VideoSource* source, const SourceShape& shape, std::int64_t size,
                      Opened* opened);
  // A stream's frames, with its lock held: readOn's work, one frame's read,
  // and where kept frame i lies.
  bool readOnLocked(std::int64_t i) const;
  void readNextFrame() const;
  const unsigned char* keptFrame(std::int64_t i) const;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  const PixelFormat* format_ = nullptr;
  bool defaultLayout_ = false;
  FrameLayout layout_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t fileSize_ = 0;
  std::int64_t firstFrame_ = 0;   // bytes before frame 0
  std::int64_t frameStride_ = 0;  // bytes from one frame's start to the next; 0: the default's
  std::int64_t frameCount_ = 0;
  bool y4m_ = false;
  const unsigned char* mapping_ = nullptr;
  std::size_t mappedBytes_ = 0;
  std::vector<std::int64_t> y4mOffsets_;  // frame i's data; empty when at firstFrame_ + i x stride
  std::int64_t y4mIndexed_ = 0;           // frames with an offset; the rest cannot be read
  std::unique_ptr<Stream> stream_;
};

struct VideoSource::Opened {
  OpenStatus status = OpenStatus::kCannotOpen;
  int error = 0;       // errno of kCannotOpen; 0 for a file that is not a regular one
  std::string reason;  // kBadHeader: one line
  std::unique_ptr<VideoSource> source;
};

// Makes a fault on a mapped file that was cut shorter (SIGBUS) end the
// process as a frame that cannot be read whole: "Reading error" on stderr,
// status 3. For a run with nothing else to shut down (the headless
// comparison).
void installMappedReadGuard();

// Whether two formats lay their frames out alike (their descriptors agree in
// every field but the name), so that files of the two can be compared sample
// for sample whatever their names say.
bool sameFormatLayout(const PixelFormat& a, const PixelFormat& b);

// Reads frame i of a and of b into the two buffers (layout().frameBytes each)
// and sums their squared errors, as readFrameSquaredErrors does. The sources
// must have the same layout; a stream's frame is read through readFrame. False when either frame
// cannot be read whole.
bool readFramePairErrors(const VideoSource& a, const VideoSource& b, std::int64_t i,
                         unsigned char* aFrame, unsigned char* bFrame, FrameErrors* errors,
                         const FrameWork& work = defaultFrameWork());
// The same for frame ia of a and frame ib of b.
bool readFramePairErrors(const VideoSource& a, std::int64_t ia, const VideoSource& b,
                         std::int64_t ib, unsigned char* aFrame, unsigned char* bFrame,
                         FrameErrors* errors, const FrameWork& work = defaultFrameWork());

}  // namespace frames

#endif  // FRAMES_VIDEO_SOURCE_H_
