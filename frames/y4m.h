// YUV4MPEG2 (Y4M) streams as pure functions on memory: the stream header,
// each frame's FRAME line, and an index of where each frame's data starts.
// A Y4M file is a header line, then for each frame a FRAME line and the raw
// frame, laid out as FFmpeg's -f rawvideo lays out the header's pix_fmt.
//
// The header follows FFmpeg's y4m demuxer where the format leaves room:
// tokens are separated by spaces, a field given twice counts as its last
// value, X fields and fields of unknown letters are ignored, C names the
// colour space (default 4:2:0), and XYSCSS= stands in for a missing C. It is
// stricter where FFmpeg silently guesses: a number with anything after its
// digits, and a rate or aspect that is not N:D with both parts positive (or
// 0:0, unknown), are refused, as FFmpeg refuses an unknown C or I, each with
// a one-line reason. It is more lenient in one place: Im (mixed fields),
// which FFmpeg refuses, is read, its frames shown whole like any others.
// Nothing here prints, allocates a frame or touches a file.
#ifndef FRAMES_Y4M_H_
#define FRAMES_Y4M_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pixel_formats.h"
#include "worker_pool.h"

namespace frames {

// "YUV4MPEG2 ": a stream starts with these 10 bytes.
inline constexpr std::string_view kY4mMagic = "YUV4MPEG2 ";
// The longest header line accepted, '\n' included. FFmpeg writes under 100
// bytes; the bound keeps a file without a '\n' from being read whole.
inline constexpr std::size_t kMaxY4mHeaderBytes = 4096;
// The longest FRAME line accepted, '\n' included. FFmpeg writes "FRAME\n".
inline constexpr std::size_t kMaxY4mFrameLineBytes = 4096;

enum class Y4mStatus {
  kOk,
  kNotY4m,            // the data does not start with kY4mMagic
  kTruncated,         // the data ends before the header's '\n' (more may come)
  kTooLong,           // no '\n' within kMaxY4mHeaderBytes
  kMalformed,         // a W or H value with something other than digits
  kNoSize,            // no W or no H
  kBadSize,           // W or H zero or negative
  kTooLarge,          // W or H beyond 32 bits, or a frame beyond 64 bits of bytes
  kBadRate,           // F not N:D with both positive (0:0 is unknown, accepted)
  kBadAspect,         // A not N:D with both positive (0:0 is unknown, accepted)
  kBadInterlace,      // I not one of p t b m ?
  kUnknownColor,      // C names no Y4M colour space
  kUnsupportedColor,  // a known colour space whose pix_fmt the table lacks
};

// The I field. Interlaced frames are shown as whole frames; the order is
// for the readout.
enum class Y4mFieldOrder {
  kUnknown,      // no I, or I?
  kProgressive,  // Ip
  kTopFirst,     // It
  kBottomFirst,  // Ib
  kMixed,        // Im: each FRAME line may say
};

// FFmpeg's field_order name: "progressive", "tt", "bb", "mixed", "unknown".
std::string_view fieldOrderName(Y4mFieldOrder order);

// XCOLORRANGE: FULL is FFmpeg's "pc", LIMITED its "tv".
enum class Y4mRange { kUnknown, kLimited, kFull };

// FFmpeg's color_range name: "tv", "pc", "unknown".
std::string_view rangeName(Y4mRange range);

struct Y4mRatio {
  std::int32_t num = 0;
  std::int32_t den = 0;
  bool known() const { return num > 0 && den > 0; }
};

struct Y4mHeader {
  Y4mStatus status = Y4mStatus::kTruncated;
  std::string reason;  // one line saying what is wrong; empty on kOk
  std::int32_t width = 0;
  std::int32_t height = 0;
  Y4mRatio rate;    // frames per second; 0:0 when absent or unknown
  Y4mRatio aspect;  // of a pixel; 0:0 when absent or unknown
  Y4mFieldOrder fieldOrder = Y4mFieldOrder::kUnknown;
  // The colour space as C spells it ("420jpeg", "444p10"), whether it came
  // from C, XYSCSS or the default; static text, not a view of the data.
  std::string_view colorSpace;
  std::string_view pixelFormatName;     // FFmpeg's pix_fmt for it ("yuv420p10le")
  const PixelFormat* format = nullptr;  // its row of the table; set on kOk only
  Y4mRange range = Y4mRange::kUnknown;
  // FFmpeg's chroma_location name: "center", "left", "topleft" for the
  // 4:2:0 spaces that say, "unspecified" for the rest.
  std::string_view chromaSiting = "unspecified";
  std::size_t headerBytes = 0;  // the header line, '\n' included; frames start here
  std::int64_t frameBytes = 0;  // frameLayout(*format, width, height).frameBytes
};

// True when data[0, size) starts with kY4mMagic: a stream to read as Y4M
// whatever its name. False for fewer bytes than the magic.
bool looksLikeY4m(const unsigned char* data, std::size_t size);

// Parses the stream header at the start of data[0, size): the magic, then
// space-separated fields up to the first '\n' within kMaxY4mHeaderBytes.
// Bytes after the '\n' are not looked at. On kOk every field above is set
// and the frame's size fits in 64 bits with room for a FRAME line.
Y4mHeader parseY4mHeader(const unsigned char* data, std::size_t size);

enum class Y4mFrameStatus {
  kOk,
  kTruncated,  // the data ends before the line's '\n' (or is empty)
  kTooLong,    // no '\n' within kMaxY4mFrameLineBytes
  kNotFrame,   // the line does not start with "FRAME" then '\n' or ' '
};

struct Y4mFrameHeader {
  Y4mFrameStatus status = Y4mFrameStatus::kTruncated;
  std::size_t lineBytes = 0;    // "FRAME", its parameters and '\n'; set on kOk
  std::string_view parameters;  // the text between "FRAME " and '\n', a view of the data
};

// Parses the FRAME line at the start of data[0, size); the frame's data
// follows at data + lineBytes. Bytes past the '\n' are not looked at.
Y4mFrameHeader parseY4mFrameHeader(const unsigned char* data, std::size_t size);

// A one-line reason for a FRAME line's status ("no FRAME line").
std::string_view frameHeaderProblem(Y4mFrameStatus status);

// Reads up to `bytes` bytes at `offset` into `to`; returns how many were
// read, fewer only at the end of the file, or -1 on an error. A reader
// given with a pool is called from several threads at once.
using Y4mReadAt =
    std::function<std::int64_t(std::int64_t offset, unsigned char* to, std::size_t bytes)>;

// A Y4mReadAt over pread on fd, retrying short counts and EINTR.
Y4mReadAt preadReader(int fd);

enum class Y4mIndexStatus {
  kOk,              // every byte after the header is whole frames
  kDamagedFrame,    // a FRAME line is missing, damaged or too long
  kTruncatedFrame,  // the file ends inside a FRAME line or a frame's data
  kReadError,       // the reader failed or the file was shorter than said
  kBadArguments,    // a negative size, a start past the end, no frame bytes
};

// Where each frame's data starts. Files whose FRAME lines all have the same
// length (nearly all) are an arithmetic progression and keep no list; the
// others keep one offset a frame. On a status other than kOk the frames
// before the problem are still indexed, and `reason` names the frame and
// its byte offset.
struct Y4mFrameIndex {
  Y4mIndexStatus status = Y4mIndexStatus::kBadArguments;
  std::string reason;  // empty on kOk
  std::int64_t frameBytes = 0;
  std::int64_t count = 0;      // whole frames indexed
  std::int64_t endOffset = 0;  // the byte after the last whole frame (the start if none)
  // Regular layout: frame i's data at first + i * stride.
  std::int64_t first = 0;
  std::int64_t stride = 0;
  std::vector<std::int64_t> offsets;  // frame i's data at offsets[i]; empty when regular

  // The offset of frame i's data; -1 when i is not in [0, count).
  std::int64_t dataOffset(std::int64_t i) const;
};

// Steps through a file of fileSize bytes FRAME line by FRAME line, starting
// at byte `start` (the header's headerBytes): frame i's data at o_i, the
// next FRAME line at o_i + frameBytes. One read of at most
// kMaxY4mFrameLineBytes a frame; the frame data itself is not read.
Y4mFrameIndex scanY4mFrames(const Y4mReadAt& read, std::int64_t fileSize, std::int64_t start,
                            std::int64_t frameBytes);

// Frames checked per chunk of a pooled index: a chunk's reads cost far more
// than handing it to a thread.
inline constexpr std::int64_t kY4mFramesPerChunk = 256;

// The same index as scanY4mFrames, built on the pool: the first FRAME line's
// length is taken as every frame's, every predicted FRAME line is checked
// in chunks of framesPerChunk frames on the pool, and from the first frame
// that breaks the pattern on (or the file's tail) the index continues with
// the scan. The reader must be safe to call from several threads.
Y4mFrameIndex indexY4mFrames(const Y4mReadAt& read, std::int64_t fileSize, std::int64_t start,
                             std::int64_t frameBytes, common::WorkerPool& pool,
                             std::int64_t framesPerChunk = kY4mFramesPerChunk);

}  // namespace frames

#endif  // FRAMES_Y4M_H_
