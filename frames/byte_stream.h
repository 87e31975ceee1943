// A video that can be read only in order and once: standard input, a FIFO
// or a character device. Its first bytes can be looked at before they are
// taken, so that the command line reads a Y4M header and the source then
// takes the same bytes; everything after them goes straight from the
// descriptor into the caller's buffer.
#ifndef FRAMES_BYTE_STREAM_H_
#define FRAMES_BYTE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace frames {

// "-" names standard input.
inline constexpr char kStandardInput[] = "-";

enum class InputKind {
  kFile,     // a regular file, standard input redirected from one included
  kStream,   // standard input that is no regular file, a FIFO, a character device
  kNeither,  // missing, a directory, anything else: no video
};

// What path names, without opening it (a FIFO is not opened: that waits
// for a writer).
InputKind inputKind(const std::string& path);

// Opens path for reading as its file would be: "-" is a duplicate of
// standard input, anything else is opened with `flags` (O_RDONLY and
// O_CLOEXEC are added). -1 with errno on failure.
int openInput(const std::string& path, int flags);

class ByteStream {
 public:
  // Takes fd, which it closes.
  explicit ByteStream(int fd);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Opens path as a stream if it names one (inputKind kStream): a FIFO
  // blocking, as cat does, so that this waits for a writer. Null with
  // *error (errno, or 0 when path names no stream).
  static std::unique_ptr<ByteStream> open(const std::string& path, int* error);

  // Reads until at least `bytes` bytes not yet taken are ready (fewer only
  // at the end of the stream or on an error) and returns what is ready,
  // maybe more, without taking it.
  std::string_view peek(std::size_t bytes);
  // Reads until the ready bytes hold `stop`, or `bytes` of them are ready,
  // or the stream ends; returns what is ready without taking it.
  std::string_view peekUntil(char stop, std::size_t bytes);
  // Takes the next `bytes` bytes into `to` (null: drops them), the ready
  // ones first, the rest read straight into `to`. Returns how many were
  // had: fewer only at the end of the stream or on an error.
  std::int64_t take(unsigned char* to, std::int64_t bytes);
  // Whether no byte follows; waits for one or for the end.
  bool atEnd() { return peek(1).empty(); }

  // The errno of a read that failed; 0 when every read succeeded (and a
  // short count is the end of the stream).
  int error() const { return error_; }
  // Bytes taken so far.
  std::int64_t position() const { return position_; }
  // The descriptor read from, to be looked at (fstat), not read.
  int descriptor() const { return fd_; }

 private:
  // One read of up to `bytes` into `to`, retrying EINTR and waiting out
  // EAGAIN (a descriptor inherited non-blocking). 0 at the end or on an error.
  std::size_t readSome(unsigned char* to, std::size_t bytes);
  // Reads more into the ready bytes, at least one unless the stream ended.
  bool fill(std::size_t atLeast);

  int fd_;
  std::string ready_;     // bytes read and not yet taken start at ready_[from_]
  std::size_t from_ = 0;  // taken bytes at ready_'s front
  bool ended_ = false;    // a read returned 0 or failed
  int error_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace frames

#endif  // FRAMES_BYTE_STREAM_H_
