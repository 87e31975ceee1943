/*
 * Turns Y4M bytes into a description of the video and a map of where its frames lie. The stream
 * header is parsed first and yields the size, the pixel format and the bytes of one frame; those
 * frame bytes and the header's length are then what a frame scan needs to start. Two scans build
 * the same kind of index: one walks from FRAME line to FRAME line, the other tests a guessed
 * constant spacing on a worker pool and leaves the rest to the walk. Failures come back as a
 * status with a one-line reason, not as exceptions, and frames indexed before a failure stay
 * usable.
 */
#include "y4m.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "decimal_scan.h"

namespace frames {
namespace {

// A Y4M colour space: its C name, the XYSCSS= name FFmpeg writes for it
// (empty when it writes none), FFmpeg's pix_fmt and chroma siting. High
// depths are little-endian, as FFmpeg's muxer writes them.
struct ColorSpace {
  std::string_view name;
  std::string_view xyscss;
  // The key given to findPixelFormat; a name it does not find makes the header kUnsupportedColor,
  // as opposed to the kUnknownColor of a C value with no row here.
  std::string_view pixelFormat;
  std::string_view siting;
};

// Names are unique, and so are the non-empty xyscss values, so the order of rows does not affect a
// lookup. Both lookups stop at the first match, so a repeated name in a new row would never be
// reached.
constexpr ColorSpace kColorSpaces[] = {
    {"420jpeg", "420JPEG", "yuv420p", "center"},
    {"420paldv", "420PALDV", "yuv420p", "topleft"},
    {"420mpeg2", "420MPEG2", "yuv420p", "left"},
    {"420", "", "yuv420p", "center"},
    {"411", "411", "yuv411p", "unspecified"},
    {"422", "422", "yuv422p", "unspecified"},
    {"444", "444", "yuv444p", "unspecified"},
    {"444alpha", "", "yuva444p", "unspecified"},
    {"mono", "", "gray", "unspecified"},
    {"420p9", "420P9", "yuv420p9le", "unspecified"},
    {"420p10", "420P10", "yuv420p10le", "unspecified"},
    {"420p12", "420P12", "yuv420p12le", "unspecified"},
    {"420p14", "420P14", "yuv420p14le", "unspecified"},
    {"420p16", "420P16", "yuv420p16le", "unspecified"},
    {"422p9", "422P9", "yuv422p9le", "unspecified"},
    {"422p10", "422P10", "yuv422p10le", "unspecified"},
    {"422p12", "422P12", "yuv422p12le", "unspecified"},
    {"422p14", "422P14", "yuv422p14le", "unspecified"},
    {"422p16", "422P16", "yuv422p16le", "unspecified"},
    {"444p9", "444P9", "yuv444p9le", "unspecified"},
    {"444p10", "444P10", "yuv444p10le", "unspecified"},
    {"444p12", "444P12", "yuv444p12le", "unspecified"},
    {"444p14", "444P14", "yuv444p14le", "unspecified"},
    {"444p16", "444P16", "yuv444p16le", "unspecified"},
    {"mono9", "", "gray9le", "unspecified"},
    {"mono10", "", "gray10le", "unspecified"},
    {"mono12", "", "gray12le", "unspecified"},
    {"mono14", "", "gray14le", "unspecified"},
    {"mono16", "", "gray16le", "unspecified"},
};

// No C and no XYSCSS: 4:2:0, its siting unsaid, as FFmpeg reads it.
constexpr ColorSpace kDefaultColorSpace{"420", "", "yuv420p", "unspecified"};

// Compares the whole name, case included: "420p10" finds its row, while "420P10" is found only
// through the XYSCSS lookup.
const ColorSpace* colorSpaceNamed(std::string_view name) {
  for (const ColorSpace& space : kColorSpaces) {
    if (space.name == name) return &space;
  }
  return nullptr;
}

const ColorSpace* colorSpaceOfXyscss(std::string_view name) {
  for (const ColorSpace& space : kColorSpaces) {
    // Rows without an xyscss are skipped, otherwise an empty XYSCSS= value would match the first
    // of them.
    if (!space.xyscss.empty() && space.xyscss == name) return &space;
  }
  return nullptr;
}

// A field's text for a message: printable ASCII as is, other bytes as \xHH,
// cut after 40 bytes so that a message stays one short line.
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The backslash and the quote are escaped too, so that an escape in the message cannot be
    // confused with the field's own text.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
      out += static_cast<char>(c);
    } else {
      // Four characters and the terminating null: a backslash, an x and two hex digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "'";
}

// The character source scanDecimal reads from, over a range it does not own. After a scan, p shows
// how far it got, which is how readWhole detects trailing text.
struct ByteSource {
  const char* p;
  const char* end;
  // The cast keeps a byte of 0xFF at 255, distinct from the -1 that marks the end.
  int get() { return p < end ? static_cast<unsigned char>(*p++) : -1; }
  void unget(int c) {
    // Reading at the end did not advance p, so giving back -1 must not move it either.
    if (c != -1) --p;
  }
};

// A sign is read so that "-16" is reported as negative rather than as no
// number at all.
constexpr common::ScanRules kFieldRules{false, true, INT32_MIN, INT32_MAX,
                                        common::ScanOverflow::kFail};

// Keeps "not a number" apart from "too large", which readSize reports with different statuses;
// readRatio treats both as a failure.
enum class NumberRead { kOk, kNotNumber, kOutOfRange };

// The whole of text as one decimal within 32 bits.
NumberRead readWhole(std::string_view text, std::int64_t* value) {
  ByteSource in{text.data(), text.data() + text.size()};
  const common::ScanStatus status = common::scanDecimal(in, kFieldRules, value);
  if (status == common::ScanStatus::kOutOfRange) return NumberRead::kOutOfRange;
  // A number followed by anything is refused: "16x" scans as 16 but leaves p before the x. The
  // range is tested first, so a number that is too large is reported as such whatever follows it.
  if (status != common::ScanStatus::kOk || in.p != in.end) return NumberRead::kNotNumber;
  return NumberRead::kOk;
}

// "N:D" with both positive, or 0:0 for unknown.
bool readRatio(std::string_view text, Y4mRatio* ratio) {
  // Splits at the first colon. "30000:1001" gives 30000 and 1001, while "1:2:3" fails because
  // "2:3" is not a whole number. The ratio is written only on success.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::int64_t num = 0;
  std::int64_t den = 0;
  if (readWhole(text.substr(0, colon), &num) != NumberRead::kOk ||
      readWhole(text.substr(colon + 1), &den) != NumberRead::kOk) {
    return false;
  }
  // One zero alone is refused, so a reader of the ratio has just the pair 0:0 to treat as unknown
  // before dividing.
  if (!((num > 0 && den > 0) || (num == 0 && den == 0))) return false;
  ratio->num = static_cast<std::int32_t>(num);
  ratio->den = static_cast<std::int32_t>(den);
  return true;
}

// Builds each failure of parseY4mHeader. Fields parsed before the failure stay in the header, but
// format is cleared, so a non-null format goes with kOk alone.
Y4mHeader failed(Y4mHeader header, Y4mStatus status, std::string reason) {
  header.status = status;
  header.reason = std::move(reason);
  header.format = nullptr;
  return header;
}

// W or H: a positive 32-bit decimal.
bool readSize(std::string_view value, const char* what, std::int32_t* size, Y4mHeader* header) {
  std::int64_t v = 0;
  switch (readWhole(value, &v)) {
    case NumberRead::kNotNumber:
      *header = failed(std::move(*header), Y4mStatus::kMalformed,
                       std::string(what) + " " + quoted(value) + " is not a decimal number");
      return false;
    case NumberRead::kOutOfRange:
      *header = failed(std::move(*header), Y4mStatus::kTooLarge,
                       std::string(what) + " " + quoted(value) + " does not fit in 32 bits");
      return false;
    case NumberRead::kOk:
      break;
  }
  // Reached by "0" and by negative values, since the scan accepts a sign: "-16" gives "width -16
  // is not positive".
  if (v <= 0) {
    *header = failed(std::move(*header), Y4mStatus::kBadSize,
                     std::string(what) + " " + std::to_string(v) + " is not positive");
    return false;
  }
  *size = static_cast<std::int32_t>(v);
  return true;
}

// A text shorter than the prefix compares unequal, as substr stops at the text's end.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The switch has no default and kUnknown breaks out of it, so the final return also covers a value
// outside the enumerators.
std::string_view fieldOrderName(Y4mFieldOrder order) {
  switch (order) {
    case Y4mFieldOrder::kProgressive:
      return "progressive";
    case Y4mFieldOrder::kTopFirst:
      return "tt";
    case Y4mFieldOrder::kBottomFirst:
      return "bb";
    case Y4mFieldOrder::kMixed:
      return "mixed";
    case Y4mFieldOrder::kUnknown:
      break;
  }
  return "unknown";
}

std::string_view rangeName(Y4mRange range) {
  switch (range) {
    case Y4mRange::kLimited:
      return "tv";
    case Y4mRange::kFull:
      return "pc";
    case Y4mRange::kUnknown:
      break;
  }
  return "unknown";
}

// Needs the whole magic: a shorter buffer gives false here, where parseY4mHeader calls a matching
// beginning truncated. The size is tested first, so memcmp does not read past the data.
bool looksLikeY4m(const unsigned char* data, std::size_t size) {
  return size >= kY4mMagic.size() && std::memcmp(data, kY4mMagic.data(), kY4mMagic.size()) == 0;
}

// Works in three stages: find the end of the line within the bound, read its space-separated
// fields, then settle the colour space and the frame size. A field given twice takes its last
// value. The data may hold more than the header; headerBytes tells where the frames begin.
Y4mHeader parseY4mHeader(const unsigned char* data, std::size_t size) {
  Y4mHeader header;
  // Compares as much of the magic as there is, so that "YUV4" is reported as truncated and "RIFF"
  // as not Y4M. With no data at all, memcmp is not called.
  const std::size_t prefix = std::min(size, kY4mMagic.size());
  if (prefix > 0 && std::memcmp(data, kY4mMagic.data(), prefix) != 0) {
    return failed(std::move(header), Y4mStatus::kNotY4m,
                  "the data does not start with \"YUV4MPEG2 \"");
  }
  const std::size_t limit = std::min(size, kMaxY4mHeaderBytes);
  const void* newline = prefix == kY4mMagic.size() ? std::memchr(data, '\n', limit) : nullptr;
  if (newline == nullptr) {
    // Fewer bytes than the bound means that more input could still complete the line; at the bound
    // or beyond, more input would not help.
    if (size < kMaxY4mHeaderBytes) {
      return failed(
          std::move(header), Y4mStatus::kTruncated,
          "the header ends after " + std::to_string(size) + " bytes, before its end of line");
    }
    return failed(std::move(header), Y4mStatus::kTooLong,
                  "the header has no end of line within its first " +
                      std::to_string(kMaxY4mHeaderBytes) + " bytes");
  }
  const char* const text = reinterpret_cast<const char*>(data);
  const std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(newline) - text);
  // Counts the newline, so this is the offset of the first FRAME line. It is set before the fields
  // are read and so survives a failure in one of them.
  header.headerBytes = lineEnd + 1;

  bool haveWidth = false;
  bool haveHeight = false;
  const ColorSpace* given = nullptr;
  const ColorSpace* hinted = nullptr;
  std::size_t at = kY4mMagic.size();
  while (at < lineEnd) {
    const char* const found = static_cast<const char*>(std::memchr(text + at, ' ', lineEnd - at));
    const std::size_t tokenEnd =
        found != nullptr ? static_cast<std::size_t>(found - text) : lineEnd;
    const std::string_view token(text + at, tokenEnd - at);
    // Steps over the space; after the last field this is lineEnd + 1, which ends the loop.
    at = tokenEnd + 1;
    // Two spaces in a row, or one before the newline, give an empty token, which has no first
    // character to switch on.
    if (token.empty()) continue;
    const std::string_view value = token.substr(1);
    switch (token[0]) {
      case 'W':
        if (!readSize(value, "width", &header.width, &header)) return header;
        haveWidth = true;
        break;
      case 'H':
        if (!readSize(value, "height", &header.height, &header)) return header;
        haveHeight = true;
        break;
      case 'F':
        if (!readRatio(value, &header.rate)) {
          return failed(std::move(header), Y4mStatus::kBadRate,
                        "frame rate " + quoted(value) + " is not N:D with N and D positive");
        }
        break;
      case 'A':
        if (!readRatio(value, &header.aspect)) {
          return failed(std::move(header), Y4mStatus::kBadAspect,
                        "pixel aspect " + quoted(value) + " is not N:D with N and D positive");
        }
        break;
      case 'I': {
        static constexpr std::pair<char, Y4mFieldOrder> kOrders[] = {
            {'p', Y4mFieldOrder::kProgressive},
            {'t', Y4mFieldOrder::kTopFirst},
            {'b', Y4mFieldOrder::kBottomFirst},
            {'m', Y4mFieldOrder::kMixed},
            {'?', Y4mFieldOrder::kUnknown}};
        const auto order = std::find_if(std::begin(kOrders), std::end(kOrders), [&](auto& o) {
          // The length is tested before the character, so an empty value is refused without being
          // indexed, and "pt" is refused rather than read as p.
          return value.size() == 1 && value[0] == o.first;
        });
        if (order == std::end(kOrders)) {
          return failed(std::move(header), Y4mStatus::kBadInterlace,
                        "interlacing " + quoted(value) + " is not one of p, t, b, m, ?");
        }
        header.fieldOrder = order->second;
        break;
      }
      case 'C':
        given = colorSpaceNamed(value);
        if (given == nullptr) {
          return failed(std::move(header), Y4mStatus::kUnknownColor,
                        "unknown colour space " + quoted(value));
        }
        break;
      case 'X':
        // FFmpeg's hints; other extensions and unknown values carry nothing
        // the frames depend on.
        if (startsWith(value, "YSCSS=")) {
          if (const ColorSpace* space = colorSpaceOfXyscss(value.substr(6))) hinted = space;
        } else if (value == "COLORRANGE=FULL") {
          header.range = Y4mRange::kFull;
        } else if (value == "COLORRANGE=LIMITED") {
          header.range = Y4mRange::kLimited;
        }
        break;
      default:
        // A field this reader does not know, ignored as FFmpeg ignores it.
        break;
    }
  }
  if (!haveWidth) {
    return failed(std::move(header), Y4mStatus::kNoSize, "the header gives no width (W)");
  }
  if (!haveHeight) {
    return failed(std::move(header), Y4mStatus::kNoSize, "the header gives no height (H)");
  }

  // C wins over XYSCSS wherever the two stand in the line, which is why the choice waits until all
  // fields are read: "C420p10 XYSCSS=422P10" is read as 420p10.
  const ColorSpace& space = given != nullptr    ? *given
                            : hinted != nullptr ? *hinted
                                                : kDefaultColorSpace;
  header.colorSpace = space.name;
  header.pixelFormatName = space.pixelFormat;
  // XYSCSS says nothing of the siting; only C does.
  header.chromaSiting = given != nullptr ? given->siting : "unspecified";
  const PixelFormat* format = findPixelFormat(space.pixelFormat);
  if (format == nullptr) {
    return failed(std::move(header), Y4mStatus::kUnsupportedColor,
                  "colour space " + std::string(space.name) + " (" +
                      std::string(space.pixelFormat) + ") is not supported");
  }
  const LayoutResult layout = frameLayout(*format, header.width, header.height);
  // Room for a FRAME line after every frame keeps the index's sums in range.
  if (!layout || layout.layout.frameBytes > std::numeric_limits<std::int64_t>::max() -
                                                static_cast<std::int64_t>(kMaxY4mFrameLineBytes)) {
    return failed(std::move(header), Y4mStatus::kTooLarge,
                  "a " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                      " frame of " + std::string(space.pixelFormat) +
                      " does not fit in a 64-bit count of bytes");
  }
  header.frameBytes = layout.layout.frameBytes;
  header.format = format;
  header.status = Y4mStatus::kOk;
  return header;
}

// Reads one FRAME line from the start of data, which may run on into the frame itself. kTruncated
// means that more bytes could complete the line, and scanFrom relies on this to ask for more;
// kNotFrame and kTooLong are final.
Y4mFrameHeader parseY4mFrameHeader(const unsigned char* data, std::size_t size) {
  static constexpr std::string_view kFrame = "FRAME";
  Y4mFrameHeader line;
  const std::size_t limit = std::min(size, kMaxY4mFrameLineBytes);
  const std::size_t prefix = std::min(limit, kFrame.size());
  // What is there must match, so "FRA" is truncated rather than wrong. The sixth byte must end the
  // word: "FRAMES" is no FRAME line.
  if ((prefix > 0 && std::memcmp(data, kFrame.data(), prefix) != 0) ||
      (limit > kFrame.size() && data[kFrame.size()] != '\n' && data[kFrame.size()] != ' ')) {
    line.status = Y4mFrameStatus::kNotFrame;
    return line;
  }
  const void* newline = limit > kFrame.size() ? std::memchr(data, '\n', limit) : nullptr;
  if (newline == nullptr) {
    line.status =
        size < kMaxY4mFrameLineBytes ? Y4mFrameStatus::kTruncated : Y4mFrameStatus::kTooLong;
    return line;
  }
  const char* const text = reinterpret_cast<const char*>(data);
  line.lineBytes = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
  // "FRAME\n" is 6 bytes and has no parameters. "FRAME Ip\n" is 9 bytes: the text starts at 6 and
  // is 9 - 5 - 2 = 2 long, leaving out the space and the newline.
  if (line.lineBytes > kFrame.size() + 1) {
    line.parameters =
        std::string_view(text + kFrame.size() + 1, line.lineBytes - kFrame.size() - 2);
  }
  line.status = Y4mFrameStatus::kOk;
  return line;
}

std::string_view frameHeaderProblem(Y4mFrameStatus status) {
  switch (status) {
    case Y4mFrameStatus::kOk:
      return "";
    case Y4mFrameStatus::kTruncated:
      return "the file ends inside its FRAME line";
    case Y4mFrameStatus::kTooLong:
      return "its FRAME line is longer than 4096 bytes";
    case Y4mFrameStatus::kNotFrame:
      break;
  }
  return "no FRAME line where the frame starts";
}

// The reader keeps the descriptor's number and does not own it, so the file must stay open as long
// as the reader is used. pread leaves the file position alone, which lets the pool's threads share
// one reader.
Y4mReadAt preadReader(int fd) {
  return [fd](std::int64_t offset, unsigned char* to, std::size_t bytes) -> std::int64_t {
    std::size_t done = 0;
    // Joins partial reads, so a count below the one asked for means the end of the file. An error
    // gives -1 even after some bytes were read.
    while (done < bytes) {
      const ssize_t got =
          pread(fd, to + done, bytes - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  };
}

// A regular index has no offsets and computes them: with first 16 and stride 106, frame 2's data
// is at 16 + 2 x 106 = 228. Offsets, once present, cover every frame from 0 on.
std::int64_t Y4mFrameIndex::dataOffset(std::int64_t i) const {
  if (i < 0 || i >= count) return -1;
  return offsets.empty() ? first + i * stride : offsets[static_cast<std::size_t>(i)];
}

namespace {

// Adds a frame at dataAt, keeping the index regular while its offsets stay
// an arithmetic progression.
void appendFrame(Y4mFrameIndex* index, std::int64_t dataAt) {
  if (index->offsets.empty()) {
    if (index->count == 0) {
      index->first = dataAt;
      index->count = 1;
      return;
    }
    // The second frame defines the stride, so the test below holds for it by construction; the
    // third is the first that can break the progression.
    if (index->count == 1) index->stride = dataAt - index->first;
    if (dataAt == index->first + index->count * index->stride) {
      ++index->count;
      return;
    }
    // The progression is broken: the offsets so far are written out and the index stays a list
    // from here on. With first 16 and stride 106, a third frame at 230 instead of 228 gives 16,
    // 122, 230.
    index->offsets.reserve(static_cast<std::size_t>(index->count) + 1);
    for (std::int64_t i = 0; i < index->count; ++i) {
      index->offsets.push_back(index->first + i * index->stride);
    }
  }
  index->offsets.push_back(dataAt);
  ++index->count;
}

// The count of frames indexed so far is also the zero-based number of the frame that failed, so
// the message names the right one only if that frame was not appended.
void stop(Y4mFrameIndex* index, Y4mIndexStatus status, std::int64_t at, std::string_view what) {
  index->status = status;
  index->reason = "frame " + std::to_string(index->count) + " (byte " + std::to_string(at) +
                  "): " + std::string(what);
}

// Also prepares the index on success: scanFrom takes frameBytes from it, and endOffset must be
// start even when no frame is found. The upper bound on frameBytes leaves room to add a FRAME line
// without overflow.
bool badArguments(std::int64_t fileSize, std::int64_t start, std::int64_t frameBytes,
                  Y4mFrameIndex* index) {
  index->frameBytes = frameBytes;
  index->endOffset = start;
  if (fileSize < 0 || start < 0 || start > fileSize || frameBytes <= 0 ||
      frameBytes > std::numeric_limits<std::int64_t>::max() -
                       static_cast<std::int64_t>(kMaxY4mFrameLineBytes)) {
    index->status = Y4mIndexStatus::kBadArguments;
    index->reason = "no frames to index: size " + std::to_string(fileSize) + ", start " +
                    std::to_string(start) + ", frame bytes " + std::to_string(frameBytes);
    return true;
  }
  return false;
}

// The file's bytes from an offset on, read ahead: a scan of small frames
// reads the file in large reads rather than one a frame, and one of large
// frames reads a little past each FRAME line, leaving the data unread.
class ReadWindow {
 public:
  // The buffer holds the larger of the two bounds because hold may ask for either. The reader is
  // kept by reference and must outlive the window.
  ReadWindow(const Y4mReadAt& read, std::size_t ahead)
      : read_(read), ahead_(ahead), bytes_(std::max(ahead, kMaxY4mFrameLineBytes)) {}

  // Points *at to the bytes from offset on and returns how many it holds:
  // want, or fewer where the file ends; -1 on a read error. left is what
  // the file holds from offset on, want at most min(left, the line bound).
  std::int64_t hold(std::int64_t offset, std::int64_t want, std::int64_t left,
                    const unsigned char** at) {
    // Reads again when the offset lies outside the window or the wanted bytes run past it. After a
    // short read the second case is skipped, as asking again would bring nothing more. A new read
    // overwrites the buffer, so the bytes handed out earlier are valid only until the next call.
    if (offset < begin_ || offset >= end_ || (offset + want > end_ && !atEnd_)) {
      const std::int64_t ask = std::min(left, std::max(want, static_cast<std::int64_t>(ahead_)));
      const std::int64_t got = read_(offset, bytes_.data(), static_cast<std::size_t>(ask));
      if (got < 0) return -1;
      begin_ = offset;
      end_ = offset + got;
      // No more than left is asked for, so a short read means the file ends before the size the
      // scan was given.
      atEnd_ = got < ask;
    }
    *at = bytes_.data() + (offset - begin_);
    return std::min(want, end_ - offset);
  }

 private:
  const Y4mReadAt& read_;
  std::size_t ahead_;
  std::vector<unsigned char> bytes_;
  std::int64_t begin_ = 0;
  std::int64_t end_ = 0;
  bool atEnd_ = false;  // a short read: the file holds nothing past end_
};

// Frames up to this size share reads of kSmallFramesAhead bytes; larger ones
// are read kLineAhead bytes at each FRAME line, more only for a longer line.
constexpr std::int64_t kSmallFrameBytes = 8 * 1024;
constexpr std::size_t kSmallFramesAhead = 64 * 1024;
// Also the first amount scanFrom wants of a line, whatever the frame size.
constexpr std::size_t kLineAhead = 256;

// The scan from the FRAME line at `at` to the end of the file.
void scanFrom(const Y4mReadAt& read, std::int64_t fileSize, std::int64_t at, Y4mFrameIndex* index) {
  const std::int64_t frameBytes = index->frameBytes;
  ReadWindow window(read, frameBytes <= kSmallFrameBytes ? kSmallFramesAhead : kLineAhead);
  for (;;) {
    // Equality is enough: a frame is accepted only when it fits, so `at` cannot pass the size. A
    // file with nothing after its header ends here with kOk and no frames.
    if (at == fileSize) {
      index->status = Y4mIndexStatus::kOk;
      index->reason.clear();
      return;
    }
    const std::int64_t left = fileSize - at;
    const std::int64_t lineWant = std::min<std::int64_t>(left, kMaxY4mFrameLineBytes);
    // First what is at hand; the whole bound only for a line that runs past it.
    Y4mFrameHeader line;
    std::int64_t held = 0;
    for (const std::int64_t want : {std::min<std::int64_t>(lineWant, kLineAhead), lineWant}) {
      const unsigned char* bytes = nullptr;
      held = window.hold(at, want, left, &bytes);
      if (held < 0) return stop(index, Y4mIndexStatus::kReadError, at, "the file cannot be read");
      line =
          held > 0 ? parseY4mFrameHeader(bytes, static_cast<std::size_t>(held)) : Y4mFrameHeader{};
      // Tries again only when the line is cut and more of it may be had. A 300-byte line is cut at
      // 256 bytes on the first pass and read whole on the second.
      if (line.status != Y4mFrameStatus::kTruncated || held == lineWant) break;
    }
    // A file that shrank is noticed when the line in hand is cut.
    if (line.status == Y4mFrameStatus::kTruncated && held < lineWant) {
      return stop(index, Y4mIndexStatus::kReadError, at,
                  "the file is shorter than its " + std::to_string(fileSize) + " bytes");
    }
    if (line.status != Y4mFrameStatus::kOk) {
      return stop(index,
                  line.status == Y4mFrameStatus::kTruncated ? Y4mIndexStatus::kTruncatedFrame
                                                            : Y4mIndexStatus::kDamagedFrame,
                  at, frameHeaderProblem(line.status));
    }
    const std::int64_t dataAt = at + static_cast<std::int64_t>(line.lineBytes);
    // Subtracting keeps the sum dataAt + frameBytes from overflowing; dataAt is at most fileSize,
    // since the line was read from within it.
    if (fileSize - dataAt < frameBytes) {
      return stop(index, Y4mIndexStatus::kTruncatedFrame, at,
                  "the file ends inside its data, " + std::to_string(fileSize - dataAt) + " of " +
                      std::to_string(frameBytes) + " bytes");
    }
    appendFrame(index, dataAt);
    at = dataAt + frameBytes;
    // Moves only past whole frames, so after a failure it is the start of the frame that could not
    // be indexed.
    index->endOffset = at;
  }
}

}  // namespace

Y4mFrameIndex scanY4mFrames(const Y4mReadAt& read, std::int64_t fileSize, std::int64_t start,
                            std::int64_t frameBytes) {
  Y4mFrameIndex index;
  if (badArguments(fileSize, start, frameBytes, &index)) return index;
  scanFrom(read, fileSize, start, &index);
  return index;
}

// Assumes that every FRAME line is as long as the first, checks the guess in parallel, and hands
// over to scanFrom at the first frame where it fails. The reader is called from several threads at
// once and must allow it.
Y4mFrameIndex indexY4mFrames(const Y4mReadAt& read, std::int64_t fileSize, std::int64_t start,
                             std::int64_t frameBytes, common::WorkerPool& pool,
                             std::int64_t framesPerChunk) {
  Y4mFrameIndex index;
  if (badArguments(fileSize, start, frameBytes, &index)) return index;
  if (framesPerChunk <= 0) framesPerChunk = kY4mFramesPerChunk;

  // The first FRAME line sets the pattern; without one the scan says why.
  std::array<unsigned char, kMaxY4mFrameLineBytes> first;
  const std::size_t firstWant =
      static_cast<std::size_t>(std::min<std::int64_t>(fileSize - start, kMaxY4mFrameLineBytes));
  const std::int64_t firstGot = read(start, first.data(), firstWant);
  const Y4mFrameHeader firstLine = firstGot == static_cast<std::int64_t>(firstWant)
                                       ? parseY4mFrameHeader(first.data(), firstWant)
                                       : Y4mFrameHeader{};
  // The sequential scan repeats the read and sets the status and reason, so both functions report
  // a bad first frame alike.
  if (firstLine.status != Y4mFrameStatus::kOk) {
    scanFrom(read, fileSize, start, &index);
    return index;
  }
  const std::size_t lineBytes = firstLine.lineBytes;
  const std::int64_t stride = static_cast<std::int64_t>(lineBytes) + frameBytes;
  // With 1000 bytes after start, a 6-byte line and 100-byte frames, the stride is 106 and 9 frames
  // are predicted. The 46 bytes left over are for the final scan to judge. In chunks of 4, the 9
  // frames make (9 + 3) / 4 = 3 chunks.
  const std::int64_t predicted = (fileSize - start) / stride;
  const std::int64_t chunks = (predicted + framesPerChunk - 1) / framesPerChunk;

  // The first frame whose FRAME line is not the first one's length; each
  // chunk stops at it once some other chunk has found an earlier one.
  std::atomic<std::int64_t> firstBreak{predicted};
  pool.forEachChunk(static_cast<std::size_t>(chunks), [&](std::size_t chunk) {
    std::array<unsigned char, kMaxY4mFrameLineBytes> buffer;
    const std::int64_t begin = static_cast<std::int64_t>(chunk) * framesPerChunk;
    const std::int64_t end = std::min(predicted, begin + framesPerChunk);
    for (std::int64_t i = begin; i < end; ++i) {
      std::int64_t known = firstBreak.load(std::memory_order_relaxed);
      // Frames past a known break may be at wrong offsets, so checking them is wasted work. Frames
      // before it are still checked, so the lowest break is found whatever order the chunks run
      // in.
      if (i >= known) return;
      // Reading just the first line's length is enough: a longer line comes back truncated, a
      // shorter one with a smaller lineBytes.
      const std::int64_t got = read(start + i * stride, buffer.data(), lineBytes);
      const Y4mFrameHeader line = got == static_cast<std::int64_t>(lineBytes)
                                      ? parseY4mFrameHeader(buffer.data(), lineBytes)
                                      : Y4mFrameHeader{};
      if (line.status == Y4mFrameStatus::kOk && line.lineBytes == lineBytes) continue;
      // Lowers firstBreak to i unless it is already as low. A failed exchange reloads known, so
      // the loop ends once another chunk has stored a smaller frame number.
      while (i < known && !firstBreak.compare_exchange_weak(known, i, std::memory_order_relaxed)) {
      }
      return;
    }
  });

  // Frames before the break are whole: the next FRAME line starts after
  // each, and every one of them lies within the file by the division.
  const std::int64_t whole = firstBreak.load();
  if (whole > 0) {
    index.first = start + static_cast<std::int64_t>(lineBytes);
    index.count = whole;
    // With a single frame the stride is left for appendFrame, which sets it from the second frame,
    // whose line may have another length.
    if (whole >= 2) index.stride = stride;
    index.endOffset = start + whole * stride;
  }
  // Runs even when no break was found: it either meets the end of the file at once and sets kOk,
  // or reports the leftover bytes. After a break it walks all the remaining frames one by one.
  scanFrom(read, fileSize, index.endOffset, &index);
  return index;
}

}  // namespace frames
