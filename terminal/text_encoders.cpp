/*
 * Turns a canvas of 24-bit RGB pixels into text a terminal draws, in one of three forms: kitty
 * graphics, sixel or half-block characters. Each encoder appends to the caller's string and keeps
 * nothing between calls; the base64 table, filled once at startup, is only read afterwards. The
 * canvas must hold width times height pixels, row by row from the top. Numbers inside the escape
 * sequences go through appendDecimal.
 */
#include "text_encoders.h"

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
      // memcpy keeps the two characters in text order whatever the machine's byte order.
      std::memcpy(&pair[v], two, 2);
    }
  }
};
const Base64Pairs kPairs;

void appendRun(char c, int count, std::string* out) {
  // Sixel's repeat introducer pays off from four on.
  if (count >= 4) {
    out->push_back('!');
    appendDecimal(count, out);
    out->push_back(c);
  } else {
    out->append(static_cast<std::size_t>(count), c);
  }
}

}  // namespace

void appendDecimal(long long v, std::string* out) {
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  // Subtracting in unsigned arithmetic gives even the lowest long long a magnitude, where -v would
  // overflow.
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
      // q=2 silences the terminal's replies, which would otherwise arrive among the typed input;
      // C=1 leaves the cursor where it is.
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
    // Growing the string may move its buffer, so the write pointer is taken only afterwards.
    char* o = &(*out)[at];
    for (std::size_t i = 0; i < n; ++i, o += 4) {
      const std::uint32_t v = p[i];
      // Bits above the 24 colour bits are masked off. Pure red, 0xFF0000, looks up 0xFF0 and 0 and
      // becomes "/wAA".
      const std::uint16_t hi = kPairs.pair[(v >> 12) & 0xFFF];
      const std::uint16_t lo = kPairs.pair[v & 0xFFF];
      std::memcpy(o, &hi, 2);
      std::memcpy(o + 2, &lo, 2);
    }
    p += n;
    out->append("\x1b\\");
  }
}

// Rounds to the nearest percent: 2 gives 327 / 255 = 1, 255 gives 100. Neighbouring grays can
// share a percentage yet keep separate registers.
int sixelPercent(int gray) { return (gray * 100 + 127) / 255; }

std::uint8_t sixelGray(std::uint32_t pixel) {
  const std::uint32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
  // Weights summing to 256: a gray pixel keeps its level exactly.
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Works in two passes: the first reduces the pixels to gray and notes the levels used, each
// becoming the register of the same number; the second paints six-row bands, register over
// register.
void encodeSixel(const Canvas& canvas, std::string* out) {
  const int w = canvas.width;
  const int h = canvas.height;
  if (w <= 0 || h <= 0) return;
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(w) * h);
  bool used[256] = {};
  for (std::size_t i = 0; i < gray.size(); ++i) {
    gray[i] = sixelGray(canvas.pixels[i]);
    used[gray[i]] = true;
  }
  // Private palette, 1:1 aspect, every pixel painted.
  out->append("\x1bP0;1;0q\"1;1;");
  appendDecimal(w, out);
  out->push_back(';');
  appendDecimal(h, out);
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    const int q = sixelPercent(c);
    out->push_back('#');
    appendDecimal(c, out);
    out->append(";2;");
    appendDecimal(q, out);
    out->push_back(';');
    appendDecimal(q, out);
    out->push_back(';');
    appendDecimal(q, out);
  }

  // Per band, each register's columns as (x << 6 | six bits) in column
  // order: the work and the output follow the pixels, not registers x width.
  std::vector<std::uint32_t> columns[256];
  std::vector<int> order;  // registers of this band, in order of first use
  for (int top = 0; top < h; top += 6) {
    const int rows = h - top < 6 ? h - top : 6;
    order.clear();
    const std::uint8_t* line = gray.data() + static_cast<std::size_t>(top) * w;
    for (int x = 0; x < w; ++x) {
      std::uint8_t v[6];
      for (int r = 0; r < rows; ++r) v[r] = line[static_cast<std::size_t>(r) * w + x];
      // Rows of this column already claimed by a gray, one bit each. Grays 9, 9, 0, 9, 0, 0 give
      // register 9 the bits 11 and register 0 the bits 52, together 63.
      unsigned done = 0;
      for (int r = 0; r < rows; ++r) {
        if (done & (1u << r)) continue;
        const std::uint8_t c = v[r];
        unsigned bits = 0;
        for (int s = r; s < rows; ++s) bits |= static_cast<unsigned>(v[s] == c) << s;
        done |= bits;
        std::vector<std::uint32_t>& list = columns[c];
        // An empty list marks a register's first use in this band, which holds only because the
        // lists are cleared after each band.
        if (list.empty()) order.push_back(c);
        list.push_back(static_cast<std::uint32_t>(x) << 6 | bits);
      }
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      std::vector<std::uint32_t>& list = columns[order[k]];
      // Returns to the band's left edge, so that the next register fills in pixels the earlier
      // ones left.
      if (k > 0) out->push_back('$');
      out->push_back('#');
      appendDecimal(order[k], out);
      int position = 0;
      for (std::size_t i = 0; i < list.size();) {
        const int x = static_cast<int>(list[i] >> 6);
        const unsigned bits = list[i] & 63;
        std::size_t j = i + 1;
        // Entries at columns 3, 4, 5 and 9 with equal bits give a run of 3, then a gap of 3 empty
        // sixels before column 9.
        while (j < list.size() && (list[j] & 63) == bits &&
               static_cast<int>(list[j] >> 6) == x + static_cast<int>(j - i)) {
          ++j;
        }
        if (x > position) appendRun('?', x - position, out);
        const int run = static_cast<int>(j - i);
        appendRun(static_cast<char>(63 + bits), run, out);
        position = x + run;
        i = j;
      }
      list.clear();
    }
    if (top + 6 < h) out->push_back('-');
  }
  out->append("\x1b\\");
}

void encodeBlocks(const Canvas& canvas, int firstRow, std::string* out) {
  const int w = canvas.width;
  const int h = canvas.height;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  for (int y = 0; y < h; y += 2) {
    out->append("\x1b[");
    // Terminal rows count from 1 and hold two pixel rows: firstRow 0 and y 4 address row 3.
    appendDecimal(firstRow + y / 2 + 1, out);
    out->append(";1H");
    const std::uint32_t* upper = canvas.pixels.data() + static_cast<std::size_t>(y) * w;
    const std::uint32_t* lower = y + 1 < h ? upper + w : nullptr;
    // Colours carried over from the previous cell are not said again.
    std::uint32_t fg = ~0u, bg = ~0u;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t top = upper[x] & kWhite;
      // Below an odd height's last row there is no pixel, so that half is painted white.
      const std::uint32_t bottom = lower != nullptr ? lower[x] & kWhite : kWhite;
      // The starting ~0u matches no masked 24-bit colour, so the first cell of a row sets both
      // colours, as it must after the previous row's reset.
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
