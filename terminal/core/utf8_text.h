// Text that SDL and the window system take as UTF-8, made so from any bytes.
#ifndef TERMINAL_CORE_UTF8_TEXT_H_
#define TERMINAL_CORE_UTF8_TEXT_H_

#include <string>

namespace aqt {

// text with every byte sequence that is not well-formed UTF-8 (a stray or
// truncated sequence, an overlong form, a surrogate, a value past U+10FFFF)
// replaced by U+FFFD, one for each maximal ill-formed part as Unicode
// recommends. Well-formed text comes back unchanged.
std::string validUtf8(const std::string& text);

}  // namespace aqt

#endif  // TERMINAL_CORE_UTF8_TEXT_H_
