// Every byte sequence the text terminal sends: the start-up queries, the
// modes it switches on and off, cursor moves, colours, the title, and the
// framing of the picture protocols. Named here once, so that what goes to a
// terminal can be read in one place; the drawing code only appends them.
#ifndef TERMINAL_TEXT_ESCAPES_H_
#define TERMINAL_TEXT_ESCAPES_H_

#include <string>

#include "core/utf8_text.h"

namespace aqt {

// ---- the frame of every sequence
constexpr char kCsi[] = "\x1b[";
constexpr char kStringTerminator[] = "\x1b\\";  // ST, ends APC, DCS and OSC strings
// ST, then colours reset: ends a picture cut off in the middle, so that what
// follows is read as commands and is plain text.
constexpr char kEndStringAndReset[] = "\x1b\\\x1b[0m";

// ---- start-up queries (each answered in order; primary attributes last)
constexpr char kQueryTextAreaPixels[] = "\x1b[14t";
constexpr char kQueryCellPixels[] = "\x1b[16t";
constexpr char kQuerySgrPixelsMode[] = "\x1b[?1016$p";  // DECRQM
constexpr char kQueryVersion[] = "\x1b[>0q";            // XTVERSION
constexpr char kQueryPrimaryAttributes[] = "\x1b[c";    // DA1
// XTGETTCAP of the terminfo capabilities RGB and Tc (names in hex): 24-bit
// colour.
constexpr char kQueryDirectColor[] = "\x1bP+q524742;5463\x1b\\";
// XTSMGRAPHICS: the largest sixel graphic, in pixels.
constexpr char kQueryLargestGraphic[] = "\x1b[?2;1;0S";
// A kitty graphics query: a 1 x 1 image of id imageId, checked, not stored.
void appendKittyQuery(int imageId, std::string* out);
// The same with the image in the shared-memory object named objectName.
void appendKittySharedMemoryQuery(int imageId, const std::string& objectName, std::string* out);
// Transmits a width x height RGB image (f=24) from the shared-memory object
// objectName (t=s; the terminal unlinks it) under imageId and shows it at
// the cursor as placement 1, the cursor kept, no reply asked.
void appendKittySharedMemoryImage(int imageId, int width, int height, const std::string& objectName,
                                  std::string* out);
// Base64 of bytes, as the kitty protocol carries names and data.
void appendBase64(const std::string& bytes, std::string* out);

// ---- modes, each as switched on and off (tty_restore.h records them)
constexpr char kTitlePush[] = "\x1b[22;2t";
constexpr char kTitlePop[] = "\x1b[23;2t";
constexpr char kAlternateScreenOn[] = "\x1b[?1049h";
constexpr char kAlternateScreenOff[] = "\x1b[?1049l";
constexpr char kCursorHide[] = "\x1b[?25l";
constexpr char kCursorShow[] = "\x1b[?25h";
constexpr char kMouseButtonsOn[] = "\x1b[?1000h";
constexpr char kMouseButtonsOff[] = "\x1b[?1000l";
constexpr char kMouseDragsOn[] = "\x1b[?1002h";
constexpr char kMouseDragsOff[] = "\x1b[?1002l";
constexpr char kMouseMotionOn[] = "\x1b[?1003h";
constexpr char kMouseMotionOff[] = "\x1b[?1003l";
constexpr char kMouseSgrOn[] = "\x1b[?1006h";
constexpr char kMouseSgrOff[] = "\x1b[?1006l";
constexpr char kMousePixelsOn[] = "\x1b[?1016h";
constexpr char kMousePixelsOff[] = "\x1b[?1016l";
constexpr char kScrollRegionReset[] = "\x1b[r";
// Deletes every kitty image and its placements, quietly.
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
// Deletes the kitty image imageId, its placements and its data, quietly.
void appendKittyDeleteImage(int imageId, std::string* out);

// ---- the screen and the cursor
constexpr char kSgrReset[] = "\x1b[0m";
constexpr char kEraseScreen[] = "\x1b[2J";
constexpr char kCursorSave[] = {'\x1b', '7', '\0'};     // DECSC
constexpr char kCursorRestore[] = {'\x1b', '8', '\0'};  // DECRC
// Moves the cursor to (row, col), 0-based.
void appendMove(int row, int col, std::string* out);
// Scrolls only rows [top, bottom), 0-based (DECSTBM).
void appendScrollRegion(int top, int bottom, std::string* out);
constexpr char kOscTitle[] = "\x1b]2;";
// Sets the window title (OSC 2) to title as appendTerminalText makes it:
// nothing in it can end the sequence or start another.
void appendTitle(const std::string& title, TerminalReading reading, std::string* out);

// ---- 24-bit colours (SGR 38;2 and 48;2)
constexpr char kSgrForegroundRgb[] = "38;2;";
constexpr char kSgrBackgroundRgb[] = "48;2;";
// "r;g;b", the parameters after 38;2; or 48;2;.
void appendRgbParameters(int r, int g, int b, std::string* out);
// The whole sequence for a foreground (r, g, b) on a white background.
void appendColorOnWhite(int r, int g, int b, std::string* out);
constexpr char kWhiteBackground[] = "\x1b[48;2;255;255;255m";

// ---- the 256-colour palette (SGR 38;5 and 48;5), for terminals without
// 24-bit colour: a gray goes to the nearest of the gray ramp (232-255) and
// the colour cube's grays (16, 59, 102, 145, 188, 231); another colour to
// the cube's nearest.
constexpr char kSgrForegroundIndexed[] = "38;5;";
constexpr char kSgrBackgroundIndexed[] = "48;5;";
int paletteIndex(int r, int g, int b);
void appendColorOnWhiteIndexed(int r, int g, int b, std::string* out);
constexpr char kWhiteBackgroundIndexed[] = "\x1b[48;5;231m";

// ---- picture framing
constexpr char kKittyGraphicsStart[] = "\x1b_G";  // APC G
// Private palette, 1:1 pixel aspect, every pixel painted, then the raster
// attributes' aspect 1:1 up to the size.
constexpr char kSixelStart[] = "\x1bP0;1;0q\"1;1;";
constexpr char kUpperHalfBlock[] = "\xe2\x96\x80";  // U+2580

// Appends v in decimal.
void appendDecimal(long long v, std::string* out);

}  // namespace aqt

#endif  // TERMINAL_TEXT_ESCAPES_H_
