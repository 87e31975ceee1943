// The kitty graphics protocol: exact 24-bit RGB frames.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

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
    if (chunk == 0) {
      out->append(kKittyGraphicsStart);
      out->append("a=T,f=24,q=2,C=1,p=1,i=");
      appendDecimal(imageId, out);
      out->append(",s=");
      appendDecimal(canvas.width, out);
      out->append(",v=");
      appendDecimal(canvas.height, out);
      out->append(last ? ",m=0;" : ",m=1;");
    } else {
      out->append(kKittyGraphicsStart);
      out->append(last ? "m=0;" : "m=1;");
    }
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
  encodeKitty(canvas, next, out);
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
  std::uint8_t* o = static_cast<std::uint8_t*>(map);
  for (std::size_t i = 0; i < pixels; ++i, o += 3) {
    const std::uint32_t v = canvas.pixels[i];
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  munmap(map, size);
  return true;
}

const PictureProtocol kKittyProtocol = {
    Protocol::kKitty, false, terminalCellPixels, true, kittyCanvasRows, kittyFrame, kittyClear,
};

}  // namespace aqt
