#include "core/utf8_text.h"

#include <cstddef>

namespace aqt {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at text[i], or 0 with *ill set to
// the length of the maximal ill-formed part there.
std::size_t sequenceAt(const std::string& text, std::size_t i, std::size_t* ill) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    *ill = 1;
    return 0;
  }
  std::size_t n = 1;
  for (; n < length && i + n < text.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(text[i + n]);
    if (n == 1 ? (c < low || c > high) : !continuation(c)) break;
  }
  if (n == length) return length;
  *ill = n;
  return 0;
}

}  // namespace

std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t ill = 0;
    const std::size_t n = sequenceAt(text, i, &ill);
    if (n > 0) {
      out.append(text, i, n);
      i += n;
    } else {
      out += kReplacement;
      i += ill;
    }
  }
  return out;
}

}  // namespace aqt
