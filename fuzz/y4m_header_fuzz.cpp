// A Y4M stream: the header, the FRAME line after it, and the frame index
// over the rest of the input. A header that parses gives a frame that fits
// in 64 bits with room for its FRAME line, as frameLayout computes it; the
// pooled index is the scanned one; every indexed frame lies in the input,
// each after a FRAME line of its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "pixel_formats.h"
#include "worker_pool.h"
#include "y4m.h"

namespace {

bool oneLine(const std::string& reason) {
  return !reason.empty() && reason.find('\n') == std::string::npos;
}

// Recomputes what the parser reported from the raw bytes. A failed parse needs a one-line reason
// and a null format, and nothing else in it is looked at; a good one is held against the first
// newline, frameLayout and a second parse.
void checkHeader(const unsigned char* data, std::size_t size, const frames::Y4mHeader& h) {
  // The search stops at the header limit, so a newline beyond it counts as none; the size test
  // keeps memchr off an empty input.
  const void* newline =
      size > 0 ? std::memchr(data, '\n', std::min(size, frames::kMaxY4mHeaderBytes)) : nullptr;
  switch (h.status) {
    case frames::Y4mStatus::kOk:
      break;
    case frames::Y4mStatus::kTruncated:
      // Truncated may only mean that more bytes could still help: not once the limit is reached,
      // nor when the signature and a newline are both there.
      if (size >= frames::kMaxY4mHeaderBytes) __builtin_trap();
      if (newline != nullptr && frames::looksLikeY4m(data, size)) __builtin_trap();
      [[fallthrough]];
    default:
      if (!oneLine(h.reason) || h.format != nullptr) __builtin_trap();
      return;
  }
  if (!h.reason.empty() || h.format == nullptr || h.format->name != h.pixelFormatName) {
    __builtin_trap();
  }
  if (!frames::looksLikeY4m(data, size) || newline == nullptr) __builtin_trap();
  const std::size_t lineBytes =
      static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - data) + 1;
  // The count includes the newline, so headerBytes is also the offset of the first FRAME line: a
  // newline at offset 9 gives 10.
  if (h.headerBytes != lineBytes) __builtin_trap();
  if (h.width <= 0 || h.height <= 0) __builtin_trap();
  // A positive numerator needs a positive denominator and the reverse, so 0:0 passes while 0:1 and
  // 25:0 trap.
  if ((h.rate.num > 0) != (h.rate.den > 0) || h.rate.num < 0) __builtin_trap();
  if ((h.aspect.num > 0) != (h.aspect.den > 0) || h.aspect.num < 0) __builtin_trap();
  const frames::LayoutResult layout = frames::frameLayout(*h.format, h.width, h.height);
  if (!layout || layout.layout.frameBytes != h.frameBytes || h.frameBytes <= 0) __builtin_trap();
  // The index adds a FRAME line to every frame without overflow.
  if (h.frameBytes > std::numeric_limits<std::int64_t>::max() -
                         static_cast<std::int64_t>(frames::kMaxY4mFrameLineBytes)) {
    __builtin_trap();
  }
  // The header alone says the same.
  const frames::Y4mHeader alone = frames::parseY4mHeader(data, h.headerBytes);
  if (alone.status != h.status || alone.frameBytes != h.frameBytes || alone.format != h.format ||
      alone.range != h.range || alone.fieldOrder != h.fieldOrder) {
    __builtin_trap();
  }
}

void checkFrameLine(const unsigned char* data, std::size_t size) {
  const frames::Y4mFrameHeader line = frames::parseY4mFrameHeader(data, size);
  if (line.status != frames::Y4mFrameStatus::kOk) {
    if (line.lineBytes != 0 || frames::frameHeaderProblem(line.status).empty()) __builtin_trap();
    if (line.status == frames::Y4mFrameStatus::kTooLong && size < frames::kMaxY4mFrameLineBytes) {
      __builtin_trap();
    }
    return;
  }
  // Six bytes is the shortest line, "FRAME" and its newline. The length tests come first because
  // the byte reads after them depend on them; the last search leaves out the final byte, so that
  // newline must be the first.
  if (line.lineBytes < 6 || line.lineBytes > size ||
      line.lineBytes > frames::kMaxY4mFrameLineBytes || data[line.lineBytes - 1] != '\n' ||
      std::memcmp(data, "FRAME", 5) != 0 ||
      std::memchr(data, '\n', line.lineBytes - 1) != nullptr) {
    __builtin_trap();
  }
  const char* const text = reinterpret_cast<const char*>(data);
  // Parameters must point into the input itself, past "FRAME" and one separator, without the
  // newline: "FRAME Ip\n" has 9 bytes, so 9 - 7 = 2 remain.
  if (!line.parameters.empty() &&
      (line.parameters.data() != text + 6 || line.parameters.size() != line.lineBytes - 7)) {
    __builtin_trap();
  }
}

void checkIndex(const unsigned char* data, std::size_t size, const frames::Y4mHeader& h) {
  // Built on the first call that gets here and then reused by every later input in the process.
  static common::WorkerPool pool(3);
  const frames::Y4mReadAt read = [&](std::int64_t offset, unsigned char* to,
                                     std::size_t bytes) -> std::int64_t {
    // An offset equal to size is allowed and reads 0 bytes; a read across the end returns a short
    // count.
    if (offset < 0 || static_cast<std::size_t>(offset) > size) __builtin_trap();
    const std::size_t n = std::min(bytes, size - static_cast<std::size_t>(offset));
    std::memcpy(to, data + offset, n);
    return static_cast<std::int64_t>(n);
  };
  const std::int64_t fileSize = static_cast<std::int64_t>(size);
  const std::int64_t start = static_cast<std::int64_t>(h.headerBytes);
  const frames::Y4mFrameIndex scanned = frames::scanY4mFrames(read, fileSize, start, h.frameBytes);
  if (scanned.status == frames::Y4mIndexStatus::kOk ? !scanned.reason.empty()
                                                    : !oneLine(scanned.reason)) {
    __builtin_trap();
  }
  if (scanned.status == frames::Y4mIndexStatus::kOk && scanned.endOffset != fileSize) {
    __builtin_trap();
  }
  // Walks the frames again from the bytes alone. With start 10, a 6-byte FRAME line and 6-byte
  // frames, data lies at 16 and the next line at 22. Each frame is checked against fileSize before
  // lineAt moves, so size - lineAt can't wrap.
  std::int64_t lineAt = start;
  for (std::int64_t i = 0; i < scanned.count; ++i) {
    const std::int64_t at = scanned.dataOffset(i);
    const frames::Y4mFrameHeader line =
        frames::parseY4mFrameHeader(data + lineAt, size - static_cast<std::size_t>(lineAt));
    if (line.status != frames::Y4mFrameStatus::kOk ||
        lineAt + static_cast<std::int64_t>(line.lineBytes) != at || at + h.frameBytes > fileSize) {
      __builtin_trap();
    }
    lineAt = at + h.frameBytes;
  }
  // Holds for a failed scan too: endOffset is the end of the last indexed frame, or start when
  // there is none.
  if (scanned.endOffset != lineAt) __builtin_trap();
  // Two chunk sizes put the boundaries between chunks at different frames; neither may change the
  // result, failures and their reasons included.
  for (const std::int64_t perChunk : {std::int64_t{1}, std::int64_t{5}}) {
    const frames::Y4mFrameIndex pooled =
        frames::indexY4mFrames(read, fileSize, start, h.frameBytes, pool, perChunk);
    if (pooled.status != scanned.status || pooled.reason != scanned.reason ||
        pooled.count != scanned.count || pooled.endOffset != scanned.endOffset ||
        pooled.offsets.empty() != scanned.offsets.empty()) {
      __builtin_trap();
    }
    for (std::int64_t i = 0; i < pooled.count; ++i) {
      if (pooled.dataOffset(i) != scanned.dataOffset(i)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const frames::Y4mHeader header = frames::parseY4mHeader(data, size);
  // Must run first: it proves headerBytes lies within the input, which the offsets below rely on.
  checkHeader(data, size, header);
  // The FRAME line after a good header; else the input as one.
  const std::size_t lineAt = header.status == frames::Y4mStatus::kOk ? header.headerBytes : 0;
  checkFrameLine(data + lineAt, size - lineAt);
  if (header.status == frames::Y4mStatus::kOk) checkIndex(data, size, header);
  return 0;
}
