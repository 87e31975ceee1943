#include "byte_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace frames {
namespace {

// Reads into the ready bytes are this large: a pipe's default capacity, so
// a few of them find a Y4M header and its first FRAME line.
constexpr std::size_t kReadAhead = 64 * 1024;
// A pipe read from is asked to hold this much (Linux's limit for anyone): a
// 1080p frame then crosses it in 3 reads rather than 48.
constexpr int kPipeBytes = 1 << 20;
// Dropped bytes (padding, a header to skip) are read through this much.
constexpr std::size_t kDropChunk = 64 * 1024;

InputKind kindOf(const struct stat& info, bool standardInput) {
  if (S_ISREG(info.st_mode)) return InputKind::kFile;
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return InputKind::kStream;
  // Standard input may also be a socket, which reads as a pipe does.
  if (standardInput && S_ISSOCK(info.st_mode)) return InputKind::kStream;
  return InputKind::kNeither;
}

}  // namespace

InputKind inputKind(const std::string& path) {
  struct stat info;
  const bool standardInput = path == kStandardInput;
  const int status = standardInput ? fstat(STDIN_FILENO, &info) : stat(path.c_str(), &info);
  if (status != 0) return InputKind::kNeither;
  return kindOf(info, standardInput);
}

int openInput(const std::string& path, int flags) {
  if (path == kStandardInput) return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  return ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
}

ByteStream::ByteStream(int fd) : fd_(fd) {}

ByteStream::~ByteStream() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<ByteStream> ByteStream::open(const std::string& path, int* error) {
  *error = 0;
  if (inputKind(path) != InputKind::kStream) return nullptr;
  // Blocking: a FIFO's open waits for a writer, as cat's does.
  const int fd = openInput(path, 0);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || kindOf(info, path == kStandardInput) != InputKind::kStream) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  // A larger pipe lets the writer run ahead by more than a frame; where the
  // kernel refuses, the default serves as well, only with more wake-ups.
  if (S_ISFIFO(info.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  return std::make_unique<ByteStream>(fd);
}

std::size_t ByteStream::readSome(unsigned char* to, std::size_t bytes) {
  if (ended_ || bytes == 0) return 0;
  for (;;) {
    const ssize_t got = read(fd_, to, bytes);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait = {fd_, POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (got < 0) error_ = errno;
    ended_ = true;
    return 0;
  }
}

bool ByteStream::fill(std::size_t atLeast) {
  if (from_ > 0 && from_ == ready_.size()) {
    ready_.clear();
    from_ = 0;
  }
  const std::size_t had = ready_.size();
  ready_.resize(had + std::max(atLeast, kReadAhead));
  const std::size_t got =
      readSome(reinterpret_cast<unsigned char*>(&ready_[had]), ready_.size() - had);
  ready_.resize(had + got);
  return got > 0;
}

std::string_view ByteStream::peek(std::size_t bytes) {
  while (ready_.size() - from_ < bytes && fill(bytes - (ready_.size() - from_))) {
  }
  return std::string_view(ready_).substr(from_);
}

std::string_view ByteStream::peekUntil(char stop, std::size_t bytes) {
  std::size_t looked = from_;
  for (;;) {
    const std::string_view ready = std::string_view(ready_).substr(from_);
    if (ready.find(stop, looked - from_) != std::string_view::npos || ready.size() >= bytes) {
      return ready;
    }
    looked = ready_.size();
    if (!fill(1)) return std::string_view(ready_).substr(from_);
  }
}

std::int64_t ByteStream::take(unsigned char* to, std::int64_t bytes) {
  if (bytes <= 0) return 0;
  std::int64_t done = 0;
  const std::size_t ready = ready_.size() - from_;
  if (ready > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(ready, bytes));
    if (to != nullptr) std::memcpy(to, ready_.data() + from_, n);
    from_ += n;
    done += static_cast<std::int64_t>(n);
    if (from_ == ready_.size()) {
      // The look-ahead is spent: its memory is not kept for a stream whose
      // frames go straight to their buffers.
      std::string().swap(ready_);
      from_ = 0;
    }
  }
  std::unique_ptr<unsigned char[]> drop;
  if (to == nullptr && done < bytes) drop.reset(new unsigned char[kDropChunk]);
  while (done < bytes) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes - done, to == nullptr ? kDropChunk : bytes - done));
    const std::size_t got = readSome(to == nullptr ? drop.get() : to + done, want);
    if (got == 0) break;
    done += static_cast<std::int64_t>(got);
  }
  position_ += done;
  return done;
}

}  // namespace frames
