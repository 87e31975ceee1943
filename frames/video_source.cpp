/*
 * Serves numbered frames from a regular file or from a stream through one class. A file is
 * measured when it is opened, and its frames are then found by frameOffset and read with pread on
 * the pool, or seen through a mapping. A stream only moves forward: readNextFrame takes frame
 * after frame into a ring of buffers, and the read calls copy from that ring while holding
 * Stream::reading. Both ways of opening take their plane geometry from paddedLayout and check a
 * Y4M header against the shape asked for.
 */
#include "video_source.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "video_file.h"
#include "worker_pool.h"
#include "y4m.h"

namespace frames {
namespace {

// Gives the planes when the shape names no format. defaultLayout_ is then set, and frame offsets
// come from frameLumaOffset instead of firstFrame_ and frameStride_.
constexpr char kDefaultLayoutFormat[] = "yuv420p";

// Whether the planes follow one another in order from the frame's first
// byte to its last, each its lines' bytes long: then a frame can be read
// plane by plane.
bool planesFillFrame(const FrameLayout& layout) {
  // Where the next plane has to start. A 4 x 2 yuv420p frame goes 0, 8, 10 and ends at 12, its
  // frameBytes; a gap, another order or bytes left over at the end give false, and readFrame then
  // reads the frame as one run of bytes.
  std::int64_t at = 0;
  for (int p = 0; p < layout.planes; ++p) {
    std::int64_t bytes = 0;
    if (layout.offset[p] != at || layout.lineBytes[p] < 0 || layout.height[p] < 0 ||
        __builtin_mul_overflow(layout.lineBytes[p], layout.height[p], &bytes) ||
        __builtin_add_overflow(at, bytes, &at)) {
      return false;
    }
  }
  return layout.planes > 0 && at == layout.frameBytes;
}

// Reads the frame at `offset` into out on the pool, cut as the frame
// functions cut the picture (forEachLineSpan): each span reads, in every
// plane, the lines that its picture lines show, a chroma line with the first
// picture line over it. A span's conversion then reads what the same thread
// has just read; cut by bytes, a planar frame's spans would put its planes'
// lines on three threads' caches (gbrp's read took half as long again). The
// layout's planes fill the frame (planesFillFrame).
bool readFrameLines(int fd, std::int64_t offset, const FrameLayout& layout, int log2ChromaHeight,
                    const FrameWork& work, unsigned char* out) {
  // Subtracting from the maximum avoids an overflow in the test itself; past it, offset plus any
  // place within the frame fits in off_t.
  if (offset < 0 || offset > std::numeric_limits<off_t>::max() - layout.frameBytes) return false;
  const std::int64_t height = layout.height[0];
  // Set to false by any span that fails, while the others carry on; out may then be partly filled.
  // Only the flag itself passes between threads here, so relaxed order is enough.
  std::atomic<bool> whole{true};
  forEachLineSpan(work, layout.width[0], height, [&](std::int64_t begin, std::int64_t end) {
    for (int p = 0; p < layout.planes; ++p) {
      const int shift = layout.height[p] == height ? 0 : log2ChromaHeight;
      const auto planeLine = [&](std::int64_t line) {
        // The picture's end stands for the plane's end whatever the rounding, so the last span
        // takes all the lines that remain.
        if (line == height) return layout.height[p];
        return std::min(layout.height[p], (line + (std::int64_t{1} << shift) - 1) >> shift);
      };
      const std::int64_t first = planeLine(begin);
      const std::int64_t last = planeLine(end);
      // A short span may start no chroma line: 5 to 6 with a shift of 1 gives 3 to 3.
      if (last <= first) continue;
      const std::int64_t at = layout.offset[p] + first * layout.lineBytes[p];
      // `at` is the same in the file's frame and in out, so the spans write separate parts of the
      // buffer.
      if (!preadAll(fd, out + at, static_cast<std::size_t>((last - first) * layout.lineBytes[p]),
                    static_cast<off_t>(offset + at))) {
        whole.store(false, std::memory_order_relaxed);
      }
    }
  });
  return whole.load(std::memory_order_relaxed);
}

}  // namespace

// A stream's reading state. Frames are read under `reading` (a prefetch
// reads on from a thread of its own); the counts are atomic so that the
// player's counter reads them while a read waits.
struct VideoSource::Stream {
  // kEnded is an end between frames, kBroken a read error, a bad frame line or a frame cut short.
  // Once it is no longer kOpen, readOnLocked asks for no more frames.
  enum End { kOpen, kEnded, kBroken };

  std::unique_ptr<ByteStream> in;
  std::mutex reading;
  // Frame i is kept in kept[i % kept.size()]; the buffers are had as the
  // first frames come, up to `keep` of them.
  std::vector<common::PageBuffer> kept;
  // The most buffers that kept may grow to; open sets it from the shape's keptBytes.
  std::size_t keep = kMinKeptFrames;
  std::int64_t y4mFrameBytes = 0;  // a Y4M stream's frame after its FRAME line; 0: raw
  // Frames taken whole so far, which is also the number of the next one.
  std::atomic<std::int64_t> read{0};
  std::atomic<std::int64_t> oldest{0};
  std::atomic<int> end{kOpen};
};

VideoSource::VideoSource() = default;

namespace {

constexpr char kNotTheFramesAskedFor[] = "its header does not give the frames asked for";

// A Y4M header that parsed and gives the shape's size and format (the
// command line has checked them); else false with opened's refusal.
bool y4mHeaderGivesShape(const Y4mHeader& header, const SourceShape& shape,
                         VideoSource::Opened* opened) {
  // The status is tested first because header.format is followed only for a header that parsed.
  // Formats are compared by layout and not by address, so two entries with the same sample layout
  // match.
  if (header.status == Y4mStatus::kOk && header.width == shape.width &&
      header.height == shape.height && shape.format != nullptr &&
      sameFormatLayout(*header.format, *shape.format)) {
    return true;
  }
  opened->status = VideoSource::OpenStatus::kBadHeader;
  opened->reason = header.status != Y4mStatus::kOk ? header.reason : kNotTheFramesAskedFor;
  return false;
}

}  // namespace

// True does not mean that the file is Y4M: a raw file also gives true, with y4m_ left alone, and
// the caller looks at that. False means a Y4M header that does not fit the shape, with the refusal
// in *opened.
bool VideoSource::openY4m(VideoSource* source, const SourceShape& shape, std::int64_t size,
                          Opened* opened) {
  unsigned char start[kMaxY4mHeaderBytes];
  // No more than the file holds, since preadAll fails when it meets the end of the file.
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(sizeof start)));
  if (want < kY4mMagic.size() || !preadAll(source->descriptor(), start, want, 0) ||
      !looksLikeY4m(start, want)) {
    return true;
  }
  const Y4mHeader header = parseY4mHeader(start, want);
  if (!y4mHeaderGivesShape(header, shape, opened)) return false;
  const Y4mFrameIndex index = indexY4mFrames(preadReader(source->descriptor()), size,
                                             static_cast<std::int64_t>(header.headerBytes),
                                             header.frameBytes, common::framePool());
  source->y4m_ = true;
  // Frames at equal distances need only a first offset and a stride; otherwise offsets lists them,
  // and frameOffset prefers that list when it is not empty.
  source->firstFrame_ = index.first;
  source->frameStride_ = index.stride;
  source->y4mOffsets_ = index.offsets;
  // Only frames with a known offset. With 10 whole frames and a cut one after them, this is 10 and
  // frameCount_ is 11; frameOffset(10) gives -1, and so the read fails.
  source->y4mIndexed_ = index.count;
  // A damaged or cut frame is counted, so that reading it fails as a frame
  // that cannot be read whole, after the frames before it.
  source->frameCount_ = index.count + (index.status == Y4mIndexStatus::kOk ? 0 : 1);
  return true;
}

// The first `bytes` bytes, fewer when the file is shorter, and an empty string when it cannot be
// opened. The loop does not use preadAll because that counts reaching the end of the file as a
// failure.
std::string regularFileStart(const std::string& path, std::size_t bytes) {
  int error = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFile(path, &error), &std::fclose);
  if (!file) return {};
  std::string start(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = pread(fileno(file.get()), &start[got], bytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zeros that were never overwritten.
  start.resize(got);
  return start;
}

// Starts from the format's tight layout, widens each line to the stride asked for and places the
// planes anew, one after another. On false *layout may be partly changed and must not be used.
bool paddedLayout(const SourceShape& shape, FrameLayout* layout, std::int64_t* frameStride,
                  std::string* problem) {
  const PixelFormat* format =
      shape.format != nullptr ? shape.format : findPixelFormat(kDefaultLayoutFormat);
  const LayoutResult plain = frameLayout(*format, shape.width, shape.height);
  if (!plain) {
    *problem = "a frame of that size does not fit in 64 bits";
    return false;
  }
  *layout = plain.layout;
  std::int64_t at = 0;
  for (int p = 0; p < layout->planes; ++p) {
    // A stride of 0 keeps the tight line.
    const std::int64_t stride = shape.lineStrides[p];
    if (stride != 0 && stride < layout->lineBytes[p]) {
      *problem = "the stride " + std::to_string(stride) + " of plane " + std::to_string(p) +
                 " is shorter than its line of " + std::to_string(layout->lineBytes[p]) + " bytes";
      return false;
    }
    if (stride != 0) layout->lineBytes[p] = stride;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(layout->lineBytes[p], layout->height[p], &bytes) ||
        __builtin_add_overflow(at, bytes, &at)) {
      *problem = "a frame with those strides does not fit in 64 bits";
      return false;
    }
    // `at` is already the plane's end here. For 4 x 2 yuv420p with a luma stride of 16, luma takes
    // 32 bytes, Cb starts at 32, Cr at 34, and the frame is 36 bytes.
    layout->offset[p] = at - bytes;
  }
  layout->frameBytes = at;
  // shape.frameBytes is the distance from frame to frame and may exceed the planes' bytes; the
  // difference goes into *frameStride only, so buffers sized by layout->frameBytes do not hold the
  // padding.
  if (shape.frameBytes != 0 && shape.frameBytes < layout->frameBytes) {
    *problem = "a frame of " + std::to_string(shape.frameBytes) +
               " bytes is shorter than its planes' " + std::to_string(layout->frameBytes);
    return false;
  }
  *frameStride = shape.frameBytes != 0 ? shape.frameBytes : layout->frameBytes;
  return true;
}

VideoSource::Opened VideoSource::open(const std::string& path, const SourceShape& shape) {
  // What cannot be read by offset goes to the other overload, which takes the ByteStream over.
  if (inputKind(path) == InputKind::kStream) {
    int error = 0;
    std::unique_ptr<ByteStream> stream = ByteStream::open(path, &error);
    if (stream) return open(std::move(stream), shape);
    Opened opened;
    opened.error = error;
    return opened;
  }
  Opened opened;
  const PixelFormat* format =
      shape.format != nullptr ? shape.format : findPixelFormat(kDefaultLayoutFormat);
  LayoutResult layout;
  std::int64_t frameStride = 0;
  layout.status = paddedLayout(shape, &layout.layout, &frameStride, &opened.reason)
                      ? LayoutStatus::kOk
                      : LayoutStatus::kTooLarge;
  if (!layout) {
    opened.status = OpenStatus::kTooLarge;
    return opened;
  }
  std::unique_ptr<VideoSource> source(new VideoSource());
  source->file_.reset(openRegularFile(path, &opened.error));
  const std::int64_t size = source->file_ ? videoSize(source->file_.get()) : -1;
  if (size < 0) {
    // openRegularFile has already put its own reason in opened.error; errno is taken only when the
    // file did open and finding its size failed.
    if (source->file_) opened.error = errno;
    return opened;
  }
  source->format_ = format;
  source->defaultLayout_ = shape.format == nullptr;
  if (!openY4m(source.get(), shape, size, &opened)) return opened;
  // openY4m has set the count and the offsets from the file's index, so shape.offset and the
  // stride play no part.
  if (source->y4m_) {
    source->layout_ = layout.layout;
    source->width_ = shape.width;
    source->height_ = shape.height;
    source->fileSize_ = size;
    opened.status = OpenStatus::kOk;
    opened.source = std::move(source);
    return opened;
  }
  source->layout_ = layout.layout;
  source->width_ = shape.width;
  source->height_ = shape.height;
  source->fileSize_ = size;
  if (source->defaultLayout_) {
    // Rounded down to whole frames: 4 x 2 has 12 bytes a frame, so 30 bytes hold 2.
    source->frameCount_ = countFrames(size, shape.width * shape.height);
  } else {
    source->firstFrame_ = shape.offset;
    source->frameStride_ = frameStride;
    // A cut last frame is left out here, unlike in a Y4M file: 3500 bytes with an offset of 100
    // and a stride of 1000 give 3 frames. A file that ends at or before the offset gives 0.
    source->frameCount_ = size > shape.offset ? (size - shape.offset) / source->frameStride_ : 0;
  }
  opened.status = OpenStatus::kOk;
  opened.source = std::move(source);
  return opened;
}

// Reads no frame yet, at most the Y4M header; frames come when readOn or a read call asks for
// them.
VideoSource::Opened VideoSource::open(std::unique_ptr<ByteStream> in, const SourceShape& shape) {
  Opened opened;
  LayoutResult layout;
  std::int64_t frameStride = 0;
  if (!paddedLayout(shape, &layout.layout, &frameStride, &opened.reason)) {
    opened.status = OpenStatus::kTooLarge;
    return opened;
  }
  std::unique_ptr<VideoSource> source(new VideoSource());
  source->format_ = shape.format != nullptr ? shape.format : findPixelFormat(kDefaultLayoutFormat);
  source->defaultLayout_ = shape.format == nullptr;
  source->layout_ = layout.layout;
  source->width_ = shape.width;
  source->height_ = shape.height;
  source->stream_ = std::make_unique<Stream>();
  Stream& stream = *source->stream_;
  // Peeked, not taken, so a raw stream still has these bytes as the start of its data.
  const std::string_view start = in->peek(kY4mMagic.size());
  if (looksLikeY4m(reinterpret_cast<const unsigned char*>(start.data()), start.size())) {
    const std::string_view line = in->peekUntil('\n', kMaxY4mHeaderBytes);
    const Y4mHeader header =
        parseY4mHeader(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    if (!y4mHeaderGivesShape(header, shape, &opened)) return opened;
    // readNextFrame takes layout_.frameBytes for each Y4M frame, so a layout widened by strides
    // would run into the next FRAME line.
    if (header.frameBytes != layout.layout.frameBytes) {
      opened.status = OpenStatus::kBadHeader;
      opened.reason = kNotTheFramesAskedFor;
      return opened;
    }
    // Skips the header, which leaves the stream at its first FRAME line.
    in->take(nullptr, static_cast<std::int64_t>(header.headerBytes));
    source->y4m_ = true;
    stream.y4mFrameBytes = header.frameBytes;
  } else {
    source->firstFrame_ = shape.offset;
    source->frameStride_ = source->defaultLayout_ ? 0 : frameStride;
  }
  stream.in = std::move(in);
  // At least 1, as it is divided by and sizes the buffers.
  const std::int64_t frameBytes = std::max<std::int64_t>(layout.layout.frameBytes, 1);
  // As many frames as keptBytes pays for, but no fewer than kMinKeptFrames: 100,000,000 bytes
  // cover 32 frames of 3,110,400.
  stream.keep = static_cast<std::size_t>(
      std::max<std::int64_t>(kMinKeptFrames, shape.keptBytes / frameBytes));
  // The first kept frames now, so that a picture too large for memory is
  // refused before any frame is read; they cost nothing until written to.
  for (std::int64_t i = 0; i < kMinKeptFrames; ++i) {
    stream.kept.push_back(frameBuffer(static_cast<std::size_t>(frameBytes), false));
    if (!stream.kept.back()) {
      opened.status = OpenStatus::kNoMemory;
      return opened;
    }
  }
  opened.status = OpenStatus::kOk;
  opened.source = std::move(source);
  return opened;
}

std::int64_t VideoSource::frameCount() const {
  // For a stream this grows as frames are read and is final once countKnown is true.
  return stream_ ? stream_->read.load() : frameCount_;
}

bool VideoSource::countKnown() const { return !stream_ || stream_->end.load() != Stream::kOpen; }

bool VideoSource::broken() const { return stream_ && stream_->end.load() == Stream::kBroken; }

std::int64_t VideoSource::firstKept() const { return stream_ ? stream_->oldest.load() : 0; }

// For a file only a range check. For a stream it may wait for input, and after it returns another
// thread can read on and reuse the frame's buffer; readFrame holds the lock over both steps for
// that reason.
bool VideoSource::readOn(std::int64_t i) const {
  if (!stream_) return i >= 0 && i < frameCount_;
  std::lock_guard<std::mutex> lock(stream_->reading);
  return readOnLocked(i);
}

// The caller must hold Stream::reading. Each round of the loop either counts one more frame or
// leaves kOpen, so it ends at frame i or at the stream's end.
bool VideoSource::readOnLocked(std::int64_t i) const {
  Stream& s = *stream_;
  while (s.read.load() <= i && s.end.load() == Stream::kOpen) readNextFrame();
  // False also for a frame that was read but whose buffer has since been reused: with 4 buffers
  // and 10 frames read, 6 to 9 are left.
  return i >= s.oldest.load() && i < s.read.load();
}

// Valid only under Stream::reading and after readOnLocked(i) gave true; nothing is checked here.
const unsigned char* VideoSource::keptFrame(std::int64_t i) const {
  const Stream& s = *stream_;
  return s.kept[static_cast<std::size_t>(i) % s.kept.size()].data();
}

// Takes one frame with Stream::reading held, and either raises read by one or sets end.
void VideoSource::readNextFrame() const {
  Stream& s = *stream_;
  ByteStream& in = *s.in;
  const std::int64_t n = s.read.load();
  // The buffers grow with the first frames; where memory runs out, the
  // frames kept are those had so far.
  if (static_cast<std::size_t>(n) == s.kept.size() && s.kept.size() < s.keep) {
    common::PageBuffer more = frameBuffer(static_cast<std::size_t>(layout_.frameBytes), false);
    if (more) s.kept.push_back(std::move(more));
  }
  unsigned char* to = s.kept[static_cast<std::size_t>(n) % s.kept.size()].data();
  const auto ended = [&s, &in] { s.end.store(in.error() != 0 ? Stream::kBroken : Stream::kEnded); };
  std::int64_t bytes = layout_.frameBytes;
  std::int64_t after = 0;
  if (y4m_) {
    if (in.atEnd()) return ended();
    const std::string_view line = in.peekUntil('\n', kMaxY4mFrameLineBytes);
    const Y4mFrameHeader frame =
        parseY4mFrameHeader(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    // A line that is no proper FRAME line leaves no way to tell where the frame starts, so the
    // stream counts as broken.
    if (frame.status != Y4mFrameStatus::kOk) {
      s.end.store(Stream::kBroken);
      return;
    }
    in.take(nullptr, static_cast<std::int64_t>(frame.lineBytes));
  } else {
    // Bytes before the frame: the header to skip before frame 0. A stream
    // that ends there, or before a frame's first byte, ends cleanly.
    const std::int64_t at = frameOffset(n);
    const std::int64_t next = frameOffset(n + 1);
    if (at < 0 || next < 0) {
      s.end.store(Stream::kBroken);
      return;
    }
    // shape.offset before frame 0, then 0, as each frame's padding is taken along with it.
    const std::int64_t before = at - in.position();
    if (in.take(nullptr, before) < before || in.atEnd()) return ended();
    if (defaultLayout_) {
      // With odd sizes the default layout's frames can be closer together than the planes' bytes:
      // 3 x 3 puts them at 0, 13 and 27 while the planes need 17, so frame 0 takes 13 bytes and
      // leaves the next frame its own.
      bytes = std::min(bytes, next - at);
    } else {
      // The padding up to the next frame: planes of 900 bytes with a stride of 1000 leave 100 to
      // skip.
      after = next - at - bytes;
    }
  }
  // The padding is part of the frame, so a stream that stops within it is broken as well.
  if (in.take(to, bytes) < bytes || in.take(nullptr, after) < after) {
    s.end.store(Stream::kBroken);
    return;
  }
  // Raised only once the frame is complete, so a cut frame is not counted.
  s.read.store(n + 1);
  s.oldest.store(std::max<std::int64_t>(0, n + 1 - static_cast<std::int64_t>(s.kept.size())));
}

std::int64_t VideoSource::frameOffset(std::int64_t i) const {
  // Y4M never comes this way: y4mHeaderGivesShape refuses a shape without a format, and
  // defaultLayout_ is set only for such a shape.
  if (defaultLayout_) return frameLumaOffset(i, lumaSize());
  if (y4m_) {
    // The damaged frame that frameCount_ may include has no offset and gives -1 here.
    if (i < 0 || i >= y4mIndexed_) return -1;
    if (!y4mOffsets_.empty()) return y4mOffsets_[static_cast<std::size_t>(i)];
  }
  // The qualified name reaches the free function, which the member hides. For raw files i is not
  // held against frameCount_, so a frame past the end gets an offset and fails when it is read.
  const std::int64_t offset = frames::frameOffset(i, frameStride_);
  if (offset < 0 || offset > std::numeric_limits<std::int64_t>::max() - firstFrame_) return -1;
  return firstFrame_ + offset;
}

// The descriptor stays owned by the source; callers must not close it.
int VideoSource::descriptor() const {
  return stream_ ? stream_->in->descriptor() : fileno(file_.get());
}

VideoSource::~VideoSource() {
  if (mapping_ != nullptr) munmap(const_cast<unsigned char*>(mapping_), mappedBytes_);
}

// Maps the whole file once; a second call keeps the mapping there is. After false, readFrame still
// works, since it does not use the mapping.
bool VideoSource::map() {
  if (mapping_ != nullptr) return true;
  // mmap refuses a length of 0, so an empty file is turned down before the call.
  if (fileSize_ <= 0 || static_cast<std::uint64_t>(fileSize_) > SIZE_MAX) return false;
  void* at =
      mmap(nullptr, static_cast<std::size_t>(fileSize_), PROT_READ, MAP_SHARED, descriptor(), 0);
  if (at == MAP_FAILED) return false;
  // Only a hint to read ahead, so its result is not looked at.
  madvise(at, static_cast<std::size_t>(fileSize_), MADV_SEQUENTIAL);
  mapping_ = static_cast<const unsigned char*>(at);
  mappedBytes_ = static_cast<std::size_t>(fileSize_);
  return true;
}

// Drops the mapping's pages on the pool's threads first, so that the one munmap call has less left
// to do. Pointers from mappedFrame are invalid afterwards.
void VideoSource::unmap(const FrameWork& work) {
  if (mapping_ == nullptr) return;
  unsigned char* const at = const_cast<unsigned char*>(mapping_);
  // Spans of whole pages, a few MiB at least: each madvise also stops the
  // other threads' use of the dropped entries, which costs per call.
  constexpr std::size_t kMinSpan = std::size_t{4} << 20;
  // madvise needs a start on a page boundary, so the spans are cut at whole pages; sysconf gives
  // -1 on failure, and 4096 is used then.
  const long page = sysconf(_SC_PAGESIZE);
  common::forEachSpan(
      *work.pool, mappedBytes_, page > 0 ? static_cast<std::size_t>(page) : 4096, kMinSpan,
      [&](std::size_t begin, std::size_t end) { madvise(at + begin, end - begin, MADV_DONTNEED); });
  munmap(at, mappedBytes_);
  mapping_ = nullptr;
  mappedBytes_ = 0;
}

const unsigned char* VideoSource::mappedFrame(std::int64_t i) const {
  const std::int64_t offset = frameOffset(i);
  // Written as a subtraction so that a frame larger than the mapping makes the right side negative
  // and is refused. With 30 bytes mapped and frames of 12, offset 18 is the last that passes.
  if (mapping_ == nullptr || offset < 0 ||
      offset > static_cast<std::int64_t>(mappedBytes_) - layout_.frameBytes) {
    return nullptr;
  }
  // The file as it is now: a frame cut off since the mapping is not read.
  struct stat info;
  // The file can still shrink after this check, and touching the lost pages then raises SIGBUS,
  // which installMappedReadGuard handles.
  if (fstat(descriptor(), &info) != 0 || info.st_size < offset + layout_.frameBytes) {
    return nullptr;
  }
  return mapping_ + offset;
}

namespace {

// Uses only write and _exit, which a signal handler may call; stdio could be in the middle of
// something. It must not return, as the faulting access would run again.
void endOnMappedFault(int) {
  static const char kMessage[] = "Reading error\n";
  const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(3);
}

}  // namespace

// Holds for the whole process: a SIGBUS from any cause then ends it with status 3.
void installMappedReadGuard() {
  struct sigaction action = {};
  action.sa_handler = endOnMappedFault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// out must hold layout().frameBytes bytes. After false its contents are not to be used, as some
// spans may have been written.
bool VideoSource::readFrame(std::int64_t i, unsigned char* out, const FrameWork& work) const {
  if (stream_) {
    // Held until the copy is done, so that a prefetch on another thread cannot refill the buffer
    // meanwhile.
    std::lock_guard<std::mutex> lock(stream_->reading);
    if (!readOnLocked(i)) return false;
    std::memcpy(out, keptFrame(i), static_cast<std::size_t>(layout_.frameBytes));
    return true;
  }
  const std::int64_t offset = frameOffset(i);
  if (offset < 0) return false;
  // Reading by lines needs planes without gaps and at least one line to share out; other layouts
  // are read as a plain run of bytes.
  if (planesFillFrame(layout_) && layout_.height[0] > 0) {
    return readFrameLines(descriptor(), offset, layout_, format_->log2ChromaHeight, work, out);
  }
  return readFileBytes(file_.get(), offset, layout_.frameBytes, out, work);
}

bool VideoSource::readFrameBytes(std::int64_t i, std::int64_t at, std::int64_t bytes,
                                 unsigned char* out) const {
  if (stream_) {
    // Checked before the lock, so a bad range neither waits for a read nor moves the stream on.
    if (at < 0 || bytes <= 0 || at > layout_.frameBytes - bytes) return false;
    std::lock_guard<std::mutex> lock(stream_->reading);
    if (!readOnLocked(i)) return false;
    std::memcpy(out, keptFrame(i) + at, static_cast<std::size_t>(bytes));
    return true;
  }
  const std::int64_t offset = frameOffset(i);
  // The order matters: at and bytes are known to lie within the frame before they are subtracted
  // from the largest offset. The read itself runs on the calling thread, not on the pool.
  if (offset < 0 || at < 0 || bytes <= 0 || at > layout_.frameBytes - bytes ||
      offset > std::numeric_limits<off_t>::max() - at - bytes) {
    return false;
  }
  return preadAll(descriptor(), out, static_cast<std::size_t>(bytes),
                  static_cast<off_t>(offset + at));
}

// Whether the samples of both formats lie in the same places, whatever the formats are called.
bool sameFormatLayout(const PixelFormat& f, const PixelFormat& g) {
  if (&f == &g) return true;
  // Equal component counts come first, so the loop below indexes both arrays within their used
  // part.
  if (f.components != g.components || f.log2ChromaWidth != g.log2ChromaWidth ||
      f.log2ChromaHeight != g.log2ChromaHeight || f.flags != g.flags) {
    return false;
  }
  for (int c = 0; c < f.components; ++c) {
    const ComponentDescriptor& x = f.component[c];
    const ComponentDescriptor& y = g.component[c];
    if (x.plane != y.plane || x.step != y.step || x.offset != y.offset || x.shift != y.shift ||
        x.depth != y.depth) {
      return false;
    }
  }
  return true;
}

bool readFramePairErrors(const VideoSource& a, const VideoSource& b, std::int64_t i,
                         unsigned char* aFrame, unsigned char* bFrame, FrameErrors* errors,
                         const FrameWork& work) {
  return readFramePairErrors(a, i, b, i, aFrame, bFrame, errors, work);
}

// Frame ia of a against frame ib of b. Both must have the same layout and size, because a's
// format, layout, width and height are used for the two frames.
bool readFramePairErrors(const VideoSource& a, std::int64_t ia, const VideoSource& b,
                         std::int64_t ib, unsigned char* aFrame, unsigned char* bFrame,
                         FrameErrors* errors, const FrameWork& work) {
  // A stream's frames lie in its ring and not at file offsets, so if either side streams, both
  // frames are read whole and then compared. On a failed read *errors is left alone, though aFrame
  // may already be filled.
  if (a.streaming() || b.streaming()) {
    if (!a.readFrame(ia, aFrame, work) || !b.readFrame(ib, bFrame, work)) return false;
    *errors =
        frameSquaredErrors(a.format(), a.layout(), a.width(), a.height(), aFrame, bFrame, work);
    return true;
  }
  // Two files are read and compared in one call, which gets descriptors and offsets instead of
  // filled buffers.
  return readFrameSquaredErrorsAt(a.descriptor(), a.frameOffset(ia), b.descriptor(),
                                  b.frameOffset(ib), a.format(), a.layout(), a.width(), a.height(),
                                  aFrame, bFrame, work, errors);
}

}  // namespace frames
