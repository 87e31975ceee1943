// Text that SDL and the window system take as UTF-8, and text that a
// terminal takes as characters, made so from any bytes.
#ifndef TERMINAL_CORE_UTF8_TEXT_H_
#define TERMINAL_CORE_UTF8_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace aqt {

// text with every byte sequence that is not well-formed UTF-8 (a stray or
// truncated sequence, an overlong form, a surrogate, a value past U+10FFFF)
// replaced by U+FFFD, one for each maximal ill-formed part as Unicode
// recommends. Well-formed text comes back unchanged.
std::string validUtf8(const std::string& text);

// How a terminal reads the bytes it is sent. A UTF-8 terminal decodes them
// first: its controls are the code points below U+0020, U+007F and
// U+0080..U+009F. One that reads a byte at a time (xterm under LANG=C) takes
// every byte 0x80..0x9F as a C1 control (0x9B starts a sequence, 0x9C ends
// one, 0x9D starts a title), even the second byte of a well-formed
// character such as U+00DC (C3 9C).
enum class TerminalReading { kUtf8, kBytes };

struct TerminalTextRules {
  TerminalReading reading = TerminalReading::kBytes;
  // Line feeds, carriage returns and tabs kept, as a trace's rows need:
  // they only move the cursor. Otherwise they are controls like the rest.
  bool lineBreaks = false;
  // More of the text comes in a later call: a character cut at the end is
  // left for it rather than counted ill-formed.
  bool continued = false;
};

// Appends the text that a terminal is sent in place of text, in cells or
// inside an escape sequence: well-formed UTF-8 in which the terminal, read
// either way, sees no control. Each control (C0, DEL, C1 raw or encoded),
// each maximal ill-formed part and, for kBytes, each character with a byte
// 0x80..0x9F becomes '?', as the error messages show what they cannot
// print. Returns how many bytes of text it took: all of them, unless
// rules.continued and text ends inside a character.
std::size_t appendTerminalText(std::string_view text, const TerminalTextRules& rules,
                               std::string* out);

}  // namespace aqt

#endif  // TERMINAL_CORE_UTF8_TEXT_H_
