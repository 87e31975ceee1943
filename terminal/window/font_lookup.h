// Finding the font file for a family name.
#ifndef TERMINAL_WINDOW_FONT_LOOKUP_H_
#define TERMINAL_WINDOW_FONT_LOOKUP_H_

#include <string>

namespace aqt {

// The file of the installed font whose family is `family` (case-insensitive),
// or empty when no such font is installed. Fontconfig's own substitutes (a
// different family it offers instead) do not count.
std::string findFontFile(const std::string& family);

// The file for labels in `family`: that font, else kFallbackFamily's, else
// empty when neither is installed.
std::string fontFileFor(const std::string& family);

}  // namespace aqt

#endif  // TERMINAL_WINDOW_FONT_LOOKUP_H_
