// Sixel: a gray palette for gray pictures (one register per gray that
// sixel can say), a fixed colour cube for the others (sixel_colour.h),
// run-length coded.
#include <cstring>
#include <vector>

#include "text/escapes.h"
#include "text/protocols/protocol.h"
#include "text/protocols/sixel_colour.h"

namespace aqt {

int sixelPercent(int gray) { return (gray * 100 + 127) / 255; }

std::uint8_t sixelGray(std::uint32_t pixel) {
  const std::uint32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
  // Weights summing to 256: a gray pixel keeps its level exactly.
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

namespace {

// Writes into a buffer grown ahead of time, so that the sixel loop does no
// per-byte bounds or capacity checks.
char* putDecimal(int v, char* o) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *o++ = digits[--n];
  return o;
}

char* putRun(char c, int count, char* o) {
  // Sixel's repeat introducer pays off from four on.
  if (count >= 4) {
    *o++ = '!';
    o = putDecimal(count, o);
    *o++ = c;
    return o;
  }
  while (count-- > 0) *o++ = c;
  return o;
}

}  // namespace

void encodeSixel(const Canvas& canvas, std::string* out) {
  const int w = canvas.width;
  const int h = canvas.height;
  if (w <= 0 || h <= 0) return;
  // Private palette, 1:1 aspect, every pixel painted.
  out->append(kSixelStart);
  appendDecimal(w, out);
  out->push_back(';');
  appendDecimal(h, out);

  // Per band, every (register, column, six bits) in column order, then
  // sorted by register (stably, so columns stay in order): the work and the
  // output follow the pixels, not registers x width.
  // The registers of every pixel; kept between frames, so that a stream of
  // frames of one size allocates once.
  thread_local SixelColours colours;
  quantiseSixelColours(canvas.pixels.data(), static_cast<std::size_t>(w) * h, &colours);
  const std::size_t most = static_cast<std::size_t>(w) * 6;
  std::vector<std::uint8_t> entryRegister(most);
  std::vector<std::uint32_t> entry(most), sorted(most);
  std::vector<std::uint8_t> band(most);
  bool defined[256] = {};
  for (int top = 0; top < h; top += 6) {
    const int rows = h - top < 6 ? h - top : 6;
    // The band's registers, row by row, then read column by column from
    // this small buffer.
    std::memcpy(band.data(), colours.registers.data() + static_cast<std::size_t>(top) * w,
                static_cast<std::size_t>(rows) * w);
    std::uint32_t count[256] = {};
    std::size_t n = 0;
    const unsigned allRows = (1u << rows) - 1;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (int x = 0; x < w; ++x) {
      // The column's six levels in one word; the rows of a level are found
      // with a zero-byte test (exact, no carries between bytes) and their six
      // top bits gathered by one multiplication.
      std::uint64_t packed = 0;
      for (int r = 0; r < rows; ++r) {
        packed |= std::uint64_t{band[static_cast<std::size_t>(r) * w + x]} << (8 * r);
      }
      const std::uint32_t at = static_cast<std::uint32_t>(x) << 6;
      // Row r leads its level when no row above it has the level; every
      // row's test is independent of the others, so they overlap in the
      // pipeline, and the append is branch-free.
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t c = static_cast<std::uint8_t>(packed >> (8 * r));
        const std::uint64_t t = packed ^ (0x0101010101010101ULL * c);
        const std::uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);
        const unsigned bits =
            static_cast<unsigned>(((zero >> 7) * 0x0102040810204080ULL) >> 56) & allRows;
        const unsigned leads = (bits & ((1u << r) - 1)) == 0;
        entryRegister[n] = c;
        entry[n] = at | bits;
        n += leads;
        count[c] += leads;
      }
    }
    std::uint32_t start[256];
    std::uint32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
      start[c] = sum;
      sum += count[c];
    }
    std::uint32_t next[256];
    std::memcpy(next, start, sizeof next);
    for (std::size_t i = 0; i < n; ++i) sorted[next[entryRegister[i]]++] = entry[i];

    // At most: per entry a gap and a run of 6 characters each, per register
    // its definition and selection; the band's end.
    const std::size_t at = out->size();
    out->resize(at + n * 12 + 256 * 24 + 8);
    char* const begin = &(*out)[at];
    char* o = begin;
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (count[c] == 0) continue;
      if (!first) *o++ = '$';
      first = false;
      if (!defined[c]) {
        // Defined where first used (no pass over the picture beforehand),
        // then selected explicitly: terminals differ on whether a
        // definition selects the register too.
        defined[c] = true;
        const std::uint32_t rgb = colours.palette[c];
        *o++ = '#';
        o = putDecimal(c, o);
        *o++ = ';';
        *o++ = '2';
        for (int shift = 16; shift >= 0; shift -= 8) {
          *o++ = ';';
          o = putDecimal(sixelPercent(static_cast<int>((rgb >> shift) & 255)), o);
        }
      }
      *o++ = '#';
      o = putDecimal(c, o);
      const std::uint32_t* e = sorted.data() + start[c];
      const std::uint32_t* const end = e + count[c];
      int position = 0;
      while (e < end) {
        const int x = static_cast<int>(*e >> 6);
        const std::uint32_t bits = *e & 63;
        const std::uint32_t* f = e + 1;
        while (f < end && (*f & 63) == bits && static_cast<int>(*f >> 6) == x + (f - e)) ++f;
        if (x > position) o = putRun('?', x - position, o);
        const int run = static_cast<int>(f - e);
        o = putRun(static_cast<char>(63 + bits), run, o);
        position = x + run;
        e = f;
      }
    }
    if (top + 6 < h) *o++ = '-';
    out->resize(at + static_cast<std::size_t>(o - begin));
  }
  out->append(kStringTerminator);
}

namespace {

int sixelCanvasRows(int pixelRows, int, int) { return pixelRows; }

void sixelFrame(const Canvas& canvas, PictureState*, std::string* out) {
  appendMove(0, 0, out);
  encodeSixel(canvas, out);
}

// A sixel picture is text-cell content: erasing the screen takes it.
void sixelClear(PictureState*, std::string*) {}

}  // namespace

const PictureProtocol kSixelProtocol = {
    Protocol::kSixel, true, terminalCellPixels, true, sixelCanvasRows, sixelFrame, sixelClear,
};

}  // namespace aqt
