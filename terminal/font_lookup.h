// Finding the font file for a family name.
#ifndef TERMINAL_FONT_LOOKUP_H_
#define TERMINAL_FONT_LOOKUP_H_

#include <string>

namespace aqt {

// The family every label falls back to when the named one is not installed.
extern const char* const kFallbackFamily;

// The file of the installed font whose family is `family` (case-insensitive),
// or empty when no such font is installed. Fontconfig's own substitutes (a
// different family it offers instead) do not count.
std::string findFontFile(const std::string& family);

// The file for labels in `family`: that font, else the fallback family, else
// empty when neither is installed.
std::string fontFileFor(const std::string& family);

}  // namespace aqt

#endif  // TERMINAL_FONT_LOOKUP_H_
