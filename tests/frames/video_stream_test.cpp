// Streams through real pipes: the byte stream's look-ahead (peek, peekUntil)
// and takes across writes of any split, and a stream source's frames: read
// in order, kept up to the bound, a clean end at a frame boundary, a broken
// one inside a frame, padding and a header skipped, Y4M FRAME lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "pixel_formats.h"
#include "video_source.h"

namespace frames {
namespace {

// A pipe whose writer writes `data` in pieces of `piece` bytes on a thread of
// its own, then closes its end; the read end goes to a ByteStream.
class PipeWriter {
 public:
  // If no pipe can be made, read_ stays -1 and no thread starts, which is why the destructor asks
  // whether the thread is joinable.
  PipeWriter(std::string data, std::size_t piece) {
    int fds[2];
    if (pipe(fds) != 0) return;
    read_ = fds[0];
    // The thread owns its copy of the data and the write end, so neither depends on the
    // constructor's arguments after it returns.
    thread_ = std::thread([fd = fds[1], data = std::move(data), piece] {
      // A source that stops at a damaged frame closes the read end while
      // this may still write: the write must fail, not end the process.
      sigset_t pipeSignal;
      // The signal is blocked for this thread alone. A write to a closed pipe then returns -1, and
      // the loop ends on it.
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < data.size();) {
        // A write may accept fewer bytes than it was given, so the position moves on by what was
        // written, not by the piece.
        const ssize_t n = write(fd, data.data() + at, std::min(piece, data.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      // The reader sees the end of the stream once this end is closed, so the close also has to
      // follow a failed write.
      close(fd);
    });
  }
  // The tests declare the writer before the stream or source that reads from it, so the reader is
  // destroyed first. In the other order a writer blocked on a full pipe could keep this join
  // waiting.
  ~PipeWriter() {
    if (thread_.joinable()) thread_.join();
  }
  // To be called once per writer: a second stream would read from the same descriptor and the two
  // would take bytes from each other.
  std::unique_ptr<ByteStream> stream() { return std::make_unique<ByteStream>(read_); }

 private:
  int read_ = -1;
  std::thread thread_;
};

// The multiple of 7 alone would repeat after 256 bytes; adding i / 251 shifts the later stretches,
// so byte 0 is 0 but byte 256 is 1. Data read from the wrong place therefore shows.
std::string pattern(std::size_t bytes) {
  std::string data(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 255);
  return data;
}

// The two lines are 16 and 6 bytes long, so the pattern starts at byte 22. Writes of 1 and 3 bytes
// split the lines, and the last piece size offers everything in one write.
TEST(ByteStream, LooksAheadAndTakesAcrossAnySplit) {
  const std::string data = "YUV4MPEG2 W4 H2\nFRAME\n" + pattern(100000);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, data.size()}) {
    SCOPED_TRACE(piece);
    PipeWriter writer(data, piece);
    std::unique_ptr<ByteStream> in = writer.stream();
    // Looking ahead may return more than was asked for when more has arrived, so just the first
    // bytes are compared.
    EXPECT_EQ(in->peek(10).substr(0, 10), data.substr(0, 10));
    const std::string_view line = in->peekUntil('\n', 4096);
    ASSERT_GE(line.size(), 16u);
    EXPECT_EQ(line.substr(0, 16), data.substr(0, 16));
    // A null destination skips the bytes; they still count in the position, which ends at 16 + 6 +
    // 100000.
    EXPECT_EQ(in->take(nullptr, 16), 16);
    EXPECT_EQ(in->peekUntil('\n', 4096).substr(0, 6), "FRAME\n");
    EXPECT_EQ(in->take(nullptr, 6), 6);
    std::string rest(100000, '\0');
    EXPECT_EQ(in->take(reinterpret_cast<unsigned char*>(&rest[0]), 100000), 100000);
    EXPECT_EQ(rest, data.substr(22));
    EXPECT_EQ(in->position(), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(in->atEnd());
    unsigned char byte = 0;
    // Taking at the end gives 0 bytes and leaves no error, which tells a finished stream from a
    // failed read.
    EXPECT_EQ(in->take(&byte, 1), 0);
    EXPECT_EQ(in->error(), 0);
  }
}

// With no line end in the data, the search gives up once it holds 4096 bytes. After 4999 bytes are
// taken one is left, and the search returns it because the stream ends before the bound.
TEST(ByteStream, PeekUntilStopsAtItsBoundOrTheEnd) {
  PipeWriter writer(std::string(5000, 'x'), 700);
  std::unique_ptr<ByteStream> in = writer.stream();
  EXPECT_GE(in->peekUntil('\n', 4096).size(), 4096u);
  EXPECT_EQ(in->take(nullptr, 4999), 4999);
  EXPECT_EQ(in->peekUntil('\n', 4096), "x");
}

// A source's view after reading on to a frame.
struct After {
  std::int64_t readOn;  // the frame asked for
  bool had;
  // Frames read whole so far. It becomes the final count once `known` is true, which takes reading
  // into the end of the stream.
  std::int64_t count;
  bool known;
  bool broken;
  // The oldest frame still held; asking for an earlier one fails although it was read.
  std::int64_t firstKept;
};

TEST(VideoSourceStream, FramesKeptEndsAndBreaks) {
  // 4 x 2 gray frames of 8 bytes.
  const PixelFormat* gray = findPixelFormat("gray");
  ASSERT_NE(gray, nullptr);
  struct Case {
    const char* name;
    std::string data;
    SourceShape shape;
    std::vector<After> steps;
  };
  SourceShape plain;
  plain.format = gray;
  plain.width = 4;
  plain.height = 2;
  SourceShape kept3 = plain;
  // Room for three 8-byte frames; the plain shape leaves the bound at its default, under which the
  // cases expect two.
  kept3.keptBytes = 24;
  // Frames of 8 bytes lie 11 apart after a 5-byte header, so 3 bytes of padding follow each.
  SourceShape padded = plain;
  padded.offset = 5;
  padded.frameBytes = 11;
  const std::string y4mHeader = "YUV4MPEG2 W4 H2 Cmono\n";
  // In the first case, reading on to frame 3 leaves frames 2 and 3 kept, so frame 1 is refused
  // without reading further. Asking for frame 5 reads frame 4, meets the end and settles the count
  // at 5. A stream of 20 bytes ends 4 bytes into its third frame and is broken, and so is one that
  // ends in the padding, even with that frame's 8 bytes complete. An end inside the header counts
  // as an empty stream.
  const Case cases[] = {
      {"5 whole frames, 2 kept",
       pattern(40),
       plain,
       {{0, true, 1, false, false, 0},
        {3, true, 4, false, false, 2},
        {1, false, 4, false, false, 2},
        {5, false, 5, true, false, 3},
        {4, true, 5, true, false, 3}}},
      {"3 kept",
       pattern(40),
       kept3,
       {{4, true, 5, false, false, 2}, {2, true, 5, false, false, 2}}},
      {"cut inside the 3rd frame",
       pattern(20),
       plain,
       {{1, true, 2, false, false, 0}, {2, false, 2, true, true, 0}}},
      {"empty", "", plain, {{0, false, 0, true, false, 0}}},
      {"a header and padding",
       pattern(5 + 3 * 11),
       padded,
       {{2, true, 3, false, false, 1}, {3, false, 3, true, false, 1}}},
      {"padding cut after the frame's bytes",
       pattern(5 + 11 + 9),
       padded,
       {{1, false, 1, true, true, 0}}},
      {"ends inside the header", pattern(3), padded, {{0, false, 0, true, false, 0}}},
      {"Y4M with FRAME parameters",
       y4mHeader + "FRAME\n" + pattern(8) + "FRAME Ixyz\n" + pattern(8),
       plain,
       {{1, true, 2, false, false, 0}, {2, false, 2, true, false, 0}}},
      {"Y4M, a damaged FRAME line",
       y4mHeader + "FRAME\n" + pattern(8) + "FRAMX\n" + pattern(8),
       plain,
       {{1, false, 1, true, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeWriter writer(c.data, 3);
    VideoSource::Opened opened = VideoSource::open(writer.stream(), c.shape);
    ASSERT_EQ(opened.status, VideoSource::OpenStatus::kOk) << opened.reason;
    const VideoSource& source = *opened.source;
    EXPECT_TRUE(source.streaming());
    EXPECT_EQ(source.y4m(), c.data.rfind("YUV4MPEG2 ", 0) == 0);
    // The steps share one source, so each expectation builds on what the earlier steps read and
    // dropped.
    for (const After& step : c.steps) {
      SCOPED_TRACE(step.readOn);
      EXPECT_EQ(source.readOn(step.readOn), step.had);
      EXPECT_EQ(source.frameCount(), step.count);
      EXPECT_EQ(source.countKnown(), step.known);
      EXPECT_EQ(source.broken(), step.broken);
      EXPECT_EQ(source.firstKept(), step.firstKept);
    }
  }
}

TEST(VideoSourceStream, AFrameReadIsTheStreamsBytes) {
  const PixelFormat* gray = findPixelFormat("gray");
  SourceShape shape;
  shape.format = gray;
  shape.width = 4;
  shape.height = 2;
  shape.offset = 5;
  shape.frameBytes = 11;
  const std::string data = pattern(5 + 4 * 11);
  PipeWriter writer(data, 2);
  VideoSource::Opened opened = VideoSource::open(writer.stream(), shape);
  ASSERT_EQ(opened.status, VideoSource::OpenStatus::kOk);
  unsigned char frame[8] = {};
  // Frame 2 can be read again after frame 3 because the last two are kept. Their bytes start at 5
  // + 22 = 27 and 5 + 33 = 38.
  for (const std::int64_t i : {2, 3, 2}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(opened.source->readFrame(i, frame));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 8),
              data.substr(static_cast<std::size_t>(5 + 11 * i), 8));
  }
  unsigned char bytes[3] = {};
  ASSERT_TRUE(opened.source->readFrameBytes(3, 4, 3, bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), data.substr(5 + 33 + 4, 3));
  // Bytes 6 to 8 would run one past the 8-byte frame. The padding that follows in the stream does
  // not count as part of it.
  EXPECT_FALSE(opened.source->readFrameBytes(3, 6, 3, bytes));  // past the frame's end
  EXPECT_FALSE(opened.source->readFrame(1, frame));             // no longer kept
}

// The header says 4 x 2 and the caller's shape 4 x 4. The disagreement is found at opening, before
// a frame is asked for.
TEST(VideoSourceStream, AY4mHeaderThatIsNotTheSpecsIsRefused) {
  SourceShape shape;
  shape.format = findPixelFormat("gray");
  shape.width = 4;
  shape.height = 4;
  PipeWriter writer("YUV4MPEG2 W4 H2 Cmono\nFRAME\n" + pattern(8), 64);
  const VideoSource::Opened opened = VideoSource::open(writer.stream(), shape);
  EXPECT_EQ(opened.status, VideoSource::OpenStatus::kBadHeader);
}

}  // namespace
}  // namespace frames
