#include "core/utf8_text.h"

#include <cstddef>

namespace aqt {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at text[i], or 0 with *ill set to
// the length of the maximal ill-formed part there.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t* ill) {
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

// Whether the well-formed character at text[i], n bytes long, is a control
// to a terminal that reads as reading says.
bool controlAt(std::string_view text, std::size_t i, std::size_t n, TerminalReading reading) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (n == 1) return lead < 0x20 || lead == 0x7F;
  // U+0080..U+009F, encoded C2 80..C2 9F.
  if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  if (reading == TerminalReading::kBytes) {
    for (std::size_t k = 1; k < n; ++k) {
      if (static_cast<unsigned char>(text[i + k]) < 0xA0) return true;
    }
  }
  return false;
}

bool keptBreak(char c) { return c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::size_t appendTerminalText(std::string_view text, const TerminalTextRules& rules,
                               std::string* out) {
  out->reserve(out->size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t ill = 0;
    const std::size_t n = sequenceAt(text, i, &ill);
    if (n == 0) {
      // A character cut by the end of a part, its rest still to come.
      const unsigned char lead = static_cast<unsigned char>(text[i]);
      if (rules.continued && lead >= 0xC2 && lead <= 0xF4 && i + ill == text.size()) break;
      out->push_back('?');
      i += ill;
      continue;
    }
    if (controlAt(text, i, n, rules.reading) &&
        !(rules.lineBreaks && n == 1 && keptBreak(text[i]))) {
      out->push_back('?');
    } else {
      out->append(text, i, n);
    }
    i += n;
  }
  return i;
}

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
