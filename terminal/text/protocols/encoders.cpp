#include "text/protocols/encoders.h"

#include <array>
#include <cstring>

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

void appendDecimal(long long v, std::string* out) {
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : v;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) out->push_back('-');
  while (n > 0) out->push_back(digits[--n]);
}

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
      out->append("\x1b_Ga=T,f=24,q=2,C=1,p=1,i=");
      appendDecimal(imageId, out);
      out->append(",s=");
      appendDecimal(canvas.width, out);
      out->append(",v=");
      appendDecimal(canvas.height, out);
      out->append(last ? ",m=0;" : ",m=1;");
    } else {
      out->append(last ? "\x1b_Gm=0;" : "\x1b_Gm=1;");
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
    out->append("\x1b\\");
  }
}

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
  out->append("\x1bP0;1;0q\"1;1;");
  appendDecimal(w, out);
  out->push_back(';');
  appendDecimal(h, out);

  // Per band, every (register, column, six bits) in column order, then
  // sorted by register (stably, so columns stay in order): the work and the
  // output follow the pixels, not registers x width.
  const std::size_t most = static_cast<std::size_t>(w) * 6;
  std::vector<std::uint8_t> entryRegister(most);
  std::vector<std::uint32_t> entry(most), sorted(most);
  std::vector<std::uint8_t> band(most);
  bool defined[256] = {};
  for (int top = 0; top < h; top += 6) {
    const int rows = h - top < 6 ? h - top : 6;
    // The band's gray levels, row by row (a straight pass the compiler
    // vectorises), then read column by column from this small buffer.
    const std::uint32_t* line = canvas.pixels.data() + static_cast<std::size_t>(top) * w;
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t* in = line + static_cast<std::size_t>(r) * w;
      std::uint8_t* g = band.data() + static_cast<std::size_t>(r) * w;
      for (int x = 0; x < w; ++x) g[x] = sixelGray(in[x]);
    }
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
        const int q = sixelPercent(c);
        *o++ = '#';
        o = putDecimal(c, o);
        *o++ = ';';
        *o++ = '2';
        for (int k = 0; k < 3; ++k) {
          *o++ = ';';
          o = putDecimal(q, o);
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
  out->append("\x1b\\");
}

void encodeBlocks(const Canvas& canvas, int firstRow, std::string* out) {
  const int w = canvas.width;
  const int h = canvas.height;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  for (int y = 0; y < h; y += 2) {
    out->append("\x1b[");
    appendDecimal(firstRow + y / 2 + 1, out);
    out->append(";1H");
    const std::uint32_t* upper = canvas.pixels.data() + static_cast<std::size_t>(y) * w;
    const std::uint32_t* lower = y + 1 < h ? upper + w : nullptr;
    // Colours carried over from the previous cell are not said again.
    std::uint32_t fg = ~0u, bg = ~0u;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t top = upper[x] & kWhite;
      const std::uint32_t bottom = lower != nullptr ? lower[x] & kWhite : kWhite;
      if (top != fg || bottom != bg) {
        out->append("\x1b[");
        if (top != fg) {
          out->append("38;2;");
          appendDecimal(top >> 16, out);
          out->push_back(';');
          appendDecimal((top >> 8) & 255, out);
          out->push_back(';');
          appendDecimal(top & 255, out);
          if (bottom != bg) out->push_back(';');
        }
        if (bottom != bg) {
          out->append("48;2;");
          appendDecimal(bottom >> 16, out);
          out->push_back(';');
          appendDecimal((bottom >> 8) & 255, out);
          out->push_back(';');
          appendDecimal(bottom & 255, out);
        }
        out->push_back('m');
        fg = top;
        bg = bottom;
      }
      out->append("\xe2\x96\x80");  // U+2580 UPPER HALF BLOCK
    }
    out->append("\x1b[0m");
  }
}

}  // namespace aqt
