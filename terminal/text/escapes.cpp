/*
 * Composes the escape sequences for kitty graphics, cursor moves, the scroll region, the title and
 * colours. Each append function only adds to the end of the caller's string, so calls can be
 * chained into one piece of output, and nothing is written to the terminal here. Numbers go
 * through appendDecimal, shared memory names through appendBase64, and indexed colours through
 * paletteIndex.
 */
#include "text/escapes.h"

#include <algorithm>
#include <cstdlib>

namespace aqt {

void appendDecimal(long long v, std::string* out) {
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  // Negated as unsigned, because -v would overflow for the smallest long long. Its digits, at most
  // 20, fit the buffer.
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : v;
  // Digits come out lowest first and are copied back in reverse; do-while makes 0 yield one digit.
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) out->push_back('-');
  while (n > 0) out->push_back(digits[--n]);
}

void appendKittyQuery(int imageId, std::string* out) {
  out->append(kKittyGraphicsStart);
  out->append("i=");
  appendDecimal(imageId, out);
  // AAAA is base64 for three zero bytes, the one 24-bit pixel that s=1,v=1 announces. There is no
  // q key, since the reply is wanted.
  out->append(",s=1,v=1,a=q,t=d,f=24;AAAA");
  out->append(kStringTerminator);
}

void appendKittyDeleteImage(int imageId, std::string* out) {
  out->append(kKittyGraphicsStart);
  out->append("a=d,d=I,q=2,i=");
  appendDecimal(imageId, out);
  out->append(kStringTerminator);
}

void appendBase64(const std::string& bytes, std::string* out) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would otherwise spread its sign
    // over the other bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out->push_back(kDigits[(v >> k) & 63]);
  }
  // One or two bytes left over are padded to four digits: "M" (0x4D) gives "TQ==".
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out->push_back(kDigits[(v >> 18) & 63]);
    out->push_back(kDigits[(v >> 12) & 63]);
    out->push_back(left == 2 ? kDigits[(v >> 6) & 63] : '=');
    out->push_back('=');
  }
}

void appendKittySharedMemoryQuery(int imageId, const std::string& objectName, std::string* out) {
  out->append(kKittyGraphicsStart);
  out->append("i=");
  appendDecimal(imageId, out);
  out->append(",s=1,v=1,a=q,t=s,f=24;");
  appendBase64(objectName, out);
  out->append(kStringTerminator);
}

// The payload is the object's name, not pixels; the object must hold 3 x width x height bytes. C=1
// leaves the cursor in place, and the fixed p=1 makes a repeat replace the placement.
void appendKittySharedMemoryImage(int imageId, int width, int height, const std::string& objectName,
                                  std::string* out) {
  out->append(kKittyGraphicsStart);
  out->append("a=T,f=24,t=s,q=2,C=1,p=1,i=");
  appendDecimal(imageId, out);
  out->append(",s=");
  appendDecimal(width, out);
  out->append(",v=");
  appendDecimal(height, out);
  out->push_back(';');
  appendBase64(objectName, out);
  out->append(kStringTerminator);
}

void appendMove(int row, int col, std::string* out) {
  out->append(kCsi);
  appendDecimal(row + 1, out);
  out->push_back(';');
  appendDecimal(col + 1, out);
  out->push_back('H');
}

// Rows count from 0 and bottom is exclusive, so it needs no + 1: (0, 23) gives "1;23r". Terminals
// also home the cursor on this sequence, so any move must come after it.
void appendScrollRegion(int top, int bottom, std::string* out) {
  out->append(kCsi);
  appendDecimal(top + 1, out);
  out->push_back(';');
  appendDecimal(bottom, out);
  out->push_back('r');
}

void appendTitle(const std::string& title, TerminalReading reading, std::string* out) {
  out->append(kOscTitle);
  TerminalTextRules rules;
  rules.reading = reading;
  appendTerminalText(title, rules, out);
  out->append(kStringTerminator);
}

void appendRgbParameters(int r, int g, int b, std::string* out) {
  appendDecimal(r, out);
  out->push_back(';');
  appendDecimal(g, out);
  out->push_back(';');
  appendDecimal(b, out);
}

namespace {

// The colour cube's six levels.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int nearestCubeStep(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    // Strictly nearer only, so a tie keeps the lower level: 115 gives 95, not 135.
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

}  // namespace

int paletteIndex(int r, int g, int b) {
  if (r == g && g == b) {
    // The ramp's 24 grays are 8 + 10 k; the cube adds black, white and four.
    const int step = nearestCubeStep(r);
    // The + 5 rounds to the nearest gray: 128 gives k = 12, exactly 128, hence index 244. For 255,
    // k is clamped to 23 (gray 238), and the cube's exact white wins.
    const int k = std::clamp((r - 8 + 5) / 10, 0, 23);
    const int ramp = 8 + 10 * k;
    if (std::abs(ramp - r) < std::abs(kCubeLevels[step] - r)) return 232 + k;
    // 43 is 36 + 6 + 1, the same step on all three axes.
    return 16 + 43 * step;
  }
  return 16 + 36 * nearestCubeStep(r) + 6 * nearestCubeStep(g) + nearestCubeStep(b);
}

void appendColorOnWhiteIndexed(int r, int g, int b, std::string* out) {
  out->append(kCsi);
  out->append(kSgrForegroundIndexed);
  appendDecimal(paletteIndex(r, g, b), out);
  out->push_back(';');
  out->append(kSgrBackgroundIndexed);
  // 231 is the cube's white, 16 + 43 * 5, the index paletteIndex gives for 255, 255, 255.
  out->append("231m");
}

void appendColorOnWhite(int r, int g, int b, std::string* out) {
  out->append(kCsi);
  out->append(kSgrForegroundRgb);
  appendRgbParameters(r, g, b, out);
  out->push_back(';');
  out->append(kSgrBackgroundRgb);
  out->append("255;255;255m");
}

}  // namespace aqt
