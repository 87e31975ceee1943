// The kitty graphics protocol: exact 24-bit RGB frames.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "text/escapes.h"
#include "text/protocols/protocol.h"
#include "text/tty_restore.h"

namespace aqt {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two base64 characters: a pixel's 24 RGB bits
// are then two look-ups and one 4-byte store.
struct Base64Pairs {
  std::array<std::uint16_t, 4096> pair;
  Base64Pairs() {
    for (int v = 0; v < 4096; ++v) {
      const char two[2] = {kBase64[v >> 6], kBase64[v & 63]};
      std::memcpy(&pair[v], two, 2);
    }
  }
};
const Base64Pairs kPairs;

// The canvas's pixels as 3 bytes each, red first.
void packRgb(const Canvas& canvas, std::uint8_t* to) {
  for (const std::uint32_t v : canvas.pixels) {
    to[0] = static_cast<std::uint8_t>(v >> 16);
    to[1] = static_cast<std::uint8_t>(v >> 8);
    to[2] = static_cast<std::uint8_t>(v);
    to += 3;
  }
}

// n bytes as base64, padded.
void appendBase64(const std::uint8_t* p, std::size_t n, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + 4 * ((n + 2) / 3));
  char* o = &(*out)[at];
  for (; n >= 3; n -= 3, p += 3, o += 4) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    const std::uint16_t hi = kPairs.pair[v >> 12];
    const std::uint16_t lo = kPairs.pair[v & 0xFFF];
    std::memcpy(o, &hi, 2);
    std::memcpy(o + 2, &lo, 2);
  }
  if (n == 0) return;
  const std::uint32_t v = std::uint32_t{p[0]} << 16 | (n == 2 ? std::uint32_t{p[1]} << 8 : 0);
  o[0] = kBase64[v >> 18];
  o[1] = kBase64[(v >> 12) & 63];
  o[2] = n == 2 ? kBase64[(v >> 6) & 63] : '=';
  o[3] = '=';
}

// The opening of chunk `chunk` of a transmission, up to its data: the whole
// header on the first, only whether more follow on the others.
void appendChunkStart(const Canvas& canvas, int imageId, bool deflated, std::size_t chunk,
                      bool last, std::string* out) {
  out->append(kKittyGraphicsStart);
  if (chunk > 0) {
    out->append(last ? "m=0;" : "m=1;");
    return;
  }
  out->append(deflated ? "a=T,f=24,o=z,q=2,C=1,p=1,i=" : "a=T,f=24,q=2,C=1,p=1,i=");
  appendDecimal(imageId, out);
  out->append(",s=");
  appendDecimal(canvas.width, out);
  out->append(",v=");
  appendDecimal(canvas.height, out);
  out->append(last ? ",m=0;" : ",m=1;");
}

// The driver thread's compressor and buffers, kept from frame to frame.
struct Deflater {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> stream;
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
  }
};

}  // namespace

void encodeKitty(const Canvas& canvas, int imageId, std::string* out) {
  const std::size_t pixels = static_cast<std::size_t>(canvas.width) * canvas.height;
  if (pixels == 0) return;
  // One pixel is 3 bytes, 4 characters: a chunk holds a whole number of them.
  constexpr std::size_t kChunkPixels = kKittyChunkChars / 4;
  const std::size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
  out->reserve(out->size() + pixels * 4 + chunks * 16 + 96);
  const std::uint32_t* p = canvas.pixels.data();
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const bool last = chunk + 1 == chunks;
    appendChunkStart(canvas, imageId, false, chunk, last, out);
    const std::size_t n = last ? pixels - chunk * kChunkPixels : kChunkPixels;
    const std::size_t at = out->size();
    out->resize(at + 4 * n);
    char* o = &(*out)[at];
    for (std::size_t i = 0; i < n; ++i, o += 4) {
      const std::uint32_t v = p[i];
      const std::uint16_t hi = kPairs.pair[(v >> 12) & 0xFFF];
      const std::uint16_t lo = kPairs.pair[v & 0xFFF];
      std::memcpy(o, &hi, 2);
      std::memcpy(o + 2, &lo, 2);
    }
    p += n;
    out->append(kStringTerminator);
  }
}

void encodeKittyDeflated(const Canvas& canvas, int imageId, std::string* out) {
  thread_local Deflater deflater;
  const std::size_t bytes = canvas.pixels.size() * 3;
  if (bytes == 0 || deflater.compressor == nullptr) {
    encodeKitty(canvas, imageId, out);
    return;
  }
  deflater.rgb.resize(bytes);
  packRgb(canvas, deflater.rgb.data());
  // Only a stream shorter than the pixels is worth its inflation.
  deflater.stream.resize(bytes);
  const std::size_t length = libdeflate_zlib_compress(deflater.compressor, deflater.rgb.data(),
                                                      bytes, deflater.stream.data(), bytes - 1);
  if (length == 0) {
    encodeKitty(canvas, imageId, out);
    return;
  }
  // 3 bytes are 4 characters: every chunk but the last decodes unpadded.
  constexpr std::size_t kChunkBytes = kKittyChunkChars / 4 * 3;
  const std::size_t chunks = (length + kChunkBytes - 1) / kChunkBytes;
  out->reserve(out->size() + length / 3 * 4 + chunks * 16 + 96);
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const bool last = chunk + 1 == chunks;
    appendChunkStart(canvas, imageId, true, chunk, last, out);
    const std::size_t from = chunk * kChunkBytes;
    appendBase64(deflater.stream.data() + from, std::min(kChunkBytes, length - from), out);
    out->append(kStringTerminator);
  }
}

namespace {

// The picture's two kitty image ids, taken in turn. kitty drops the image
// on the screen as soon as a new transfer under its id begins, and shows the
// new one only once it is whole: each frame goes under the id not shown, is
// placed over the shown one, and only then is the shown one deleted, so the
// screen always holds a whole frame and never more than two images.
constexpr int kPictureImageIds[2] = {1, 2};

int kittyCanvasRows(int pixelRows, int, int) { return pixelRows; }

void kittyFrame(const Canvas& canvas, PictureState* state, std::string* out) {
  ttySwitchOn(TtyMode::kKittyImages, out);
  appendMove(0, 0, out);
  const int shown = state->shownImageId;
  const int next = shown == kPictureImageIds[0] ? kPictureImageIds[1] : kPictureImageIds[0];
  encodeKittyDeflated(canvas, next, out);
  if (shown != 0) appendKittyDeleteImage(shown, out);
  state->shownImageId = next;
}

// The frame through a shared-memory object: a terminal on this machine
// reads 3 bytes a pixel straight from memory instead of 4 base64 characters
// through the terminal's input; the escape is a few dozen bytes.
void kittySharedMemoryFrame(const Canvas& canvas, PictureState* state, std::string* out) {
  static std::atomic<unsigned> serial{0};
  const std::string name = kittyObjectName(serial.fetch_add(1));
  if (!writeKittyObject(name, canvas)) {
    kittyFrame(canvas, state, out);
    return;
  }
  ttySwitchOn(TtyMode::kKittyImages, out);
  appendMove(0, 0, out);
  const int shown = state->shownImageId;
  const int next = shown == kPictureImageIds[0] ? kPictureImageIds[1] : kPictureImageIds[0];
  appendKittySharedMemoryImage(next, canvas.width, canvas.height, name, out);
  if (shown != 0) appendKittyDeleteImage(shown, out);
  state->shownImageId = next;
}

void kittyClear(PictureState* state, std::string* out) {
  out->append(kKittyDeleteAll);
  state->shownImageId = 0;
}

}  // namespace

const PictureProtocol kKittySharedMemoryProtocol = {
    Protocol::kKitty,       false,      terminalCellPixels, true, kittyCanvasRows,
    kittySharedMemoryFrame, kittyClear,
};

std::string kittyObjectName(unsigned serial) {
  std::string name = "/yuv-viewer-";
  appendDecimal(getpid(), &name);
  name.push_back('-');
  appendDecimal(serial, &name);
  return name;
}

bool writeKittyObject(const std::string& name, const Canvas& canvas) {
  const std::size_t pixels = static_cast<std::size_t>(canvas.width) * canvas.height;
  if (pixels == 0) return false;
  const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::size_t size = pixels * 3;
  void* map = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
    map = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (map == MAP_FAILED) {
    shm_unlink(name.c_str());
    return false;
  }
  packRgb(canvas, static_cast<std::uint8_t*>(map));
  munmap(map, size);
  return true;
}

const PictureProtocol kKittyProtocol = {
    Protocol::kKitty, false, terminalCellPixels, true, kittyCanvasRows, kittyFrame, kittyClear,
};

}  // namespace aqt
