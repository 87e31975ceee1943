#include "ppm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "decimal_scan.h"
#include "huge_pages.h"

namespace io_stuff::internal {
namespace {

using common::isSpace;

// The header bytes of a memory buffer, read one at a time.
struct MemorySource {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos = 0;
  int get() { return pos < size ? data[pos++] : EOF; }
  void unget(int c) {
    if (c != EOF) --pos;
  }
  std::size_t consumed() const { return pos; }
};

// The header bytes of a stream; only one character is ever pushed back, which
// is all ungetc promises.
struct StreamSource {
  std::FILE* stream;
  std::size_t pos = 0;
  int get() {
    int c = std::getc(stream);
    if (c != EOF) ++pos;
    return c;
  }
  void unget(int c) {
    if (c != EOF && std::ungetc(c, stream) != EOF) --pos;
  }
  std::size_t consumed() const { return pos; }
};

// A decimal int as "%d" takes it: white space, an optional sign, digits.
// Unlike "%d", a value outside int is an error rather than undefined.
template <class Source>
bool readInt(Source& in, int* value) {
  std::int64_t v = 0;
  if (common::scanDecimal(in, common::kScanfInt, &v) != common::ScanStatus::kOk) return false;
  *value = static_cast<int>(v);
  return true;
}

bool rasterSize(int width, int height, std::size_t* bytes) {
  if (width < 1 || height < 1) return false;
  std::size_t n;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             &n) ||
      __builtin_mul_overflow(n, std::size_t{3}, &n) || n > static_cast<std::size_t>(PTRDIFF_MAX))
    return false;
  *bytes = n;
  return true;
}

template <class Source>
PpmStatus parseHeader(Source& in, PpmHeader* header) {
  if (in.get() != 'P' || in.get() != '6') return PpmStatus::kNotRaw;
  int c = in.get();
  while (isSpace(c)) c = in.get();
  while (c == '#') {
    do c = in.get();
    while (c != '\n' && c != EOF);
    // A comment without its line end would leave no header to read.
    if (c == EOF) return PpmStatus::kNotRaw;
    c = in.get();
  }
  in.unget(c);

  int width, height, maxval;
  if (!readInt(in, &width) || !readInt(in, &height) || !readInt(in, &maxval))
    return PpmStatus::kNotRaw;
  // Exactly one separator: a raster may well start with a white-space byte.
  if (!isSpace(in.get())) return PpmStatus::kNotRaw;
  if (maxval != 255) return PpmStatus::kNotTrueColor;
  std::size_t bytes;
  if (!rasterSize(width, height, &bytes)) return PpmStatus::kNotRaw;

  header->width = width;
  header->height = height;
  header->rasterOffset = in.consumed();
  header->rasterBytes = bytes;
  return PpmStatus::kOk;
}

}  // namespace

PpmStatus parsePpmHeader(const unsigned char* data, std::size_t size, PpmHeader* header) {
  MemorySource in{data, size};
  return parseHeader(in, header);
}

PpmStatus parsePpm(const unsigned char* data, std::size_t size, PpmHeader* header) {
  PpmStatus status = parsePpmHeader(data, size, header);
  if (status != PpmStatus::kOk) return status;
  if (size - header->rasterOffset < header->rasterBytes) return PpmStatus::kShortRaster;
  return PpmStatus::kOk;
}

PpmStatus readPpmHeader(std::FILE* stream, PpmHeader* header) {
  StreamSource in{stream};
  return parseHeader(in, header);
}

bool formatPpmHeader(int rows, int cols, char (&out)[32], std::size_t* length,
                     std::size_t* rasterBytes) {
  if (!rasterSize(cols, rows, rasterBytes)) return false;
  *length =
      static_cast<std::size_t>(std::snprintf(out, sizeof out, "P6\n%d %d\n255\n", cols, rows));
  return true;
}

PpmStatus readPpmRaster(std::FILE* stream, const PpmHeader& header,
                        std::vector<unsigned char>* pixels) {
  const std::size_t need = header.rasterBytes;
  struct stat st;
  const bool regular = fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
  try {
    if (regular) {
      const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
      if (size < header.rasterOffset || size - header.rasterOffset < need)
        return PpmStatus::kShortRaster;
      pixels->reserve(need);
      common::adviseHugePages(pixels->data(), need);
      pixels->resize(need);
      if (std::fread(pixels->data(), 1, need, stream) != need) return PpmStatus::kShortRaster;
      return PpmStatus::kOk;
    }
    // A pipe: grow the buffer only as bytes arrive.
    constexpr std::size_t kFirstChunk = 1 << 20;
    std::size_t have = 0;
    pixels->clear();
    while (have < need) {
      std::size_t next = std::min(need, std::max(kFirstChunk, 2 * have));
      pixels->resize(next);
      std::size_t got = std::fread(pixels->data() + have, 1, next - have, stream);
      have += got;
      if (have < next) return PpmStatus::kShortRaster;
    }
    return PpmStatus::kOk;
  } catch (const std::bad_alloc&) {
    return PpmStatus::kNoMemory;
  }
}

bool writePpm(std::FILE* stream, const char* header, std::size_t headerLength,
              const unsigned char* pixels, std::size_t rasterBytes) {
  // The raster starts at an odd file offset. The kernel copies into the page
  // cache at half speed when source and file offset are differently aligned,
  // so the bytes go through a page-aligned buffer written at offsets that are
  // multiples of its size: one extra copy in user space costs less.
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kPage = 4096;
  if (headerLength > kChunk) return false;
  std::vector<unsigned char> storage;
  try {
    storage.resize(kChunk + kPage);
  } catch (const std::bad_alloc&) {
    return std::fwrite(header, 1, headerLength, stream) == headerLength &&
           std::fwrite(pixels, 1, rasterBytes, stream) == rasterBytes;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
  unsigned char* chunk = storage.data() + (kPage - address % kPage) % kPage;
  std::memcpy(chunk, header, headerLength);
  std::size_t fill = headerLength, done = 0;
  while (fill != 0 || done < rasterBytes) {
    const std::size_t n = std::min(kChunk - fill, rasterBytes - done);
    if (n != 0) std::memcpy(chunk + fill, pixels + done, n);
    if (std::fwrite(chunk, 1, fill + n, stream) != fill + n) return false;
    done += n;
    fill = 0;
  }
  return true;
}

}  // namespace io_stuff::internal
