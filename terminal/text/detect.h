// What a text terminal can do, learnt from its answers to one batch of
// queries, and which protocol the environment asks for. Pure:
// the queries' bytes go out and the replies come in elsewhere.
#ifndef TERMINAL_TEXT_DETECT_H_
#define TERMINAL_TEXT_DETECT_H_

#include <string>

#include "core/utf8_text.h"
#include "text/input_parser.h"

namespace aqt {

// A kitty graphics query (a 1 x 1 image that is checked, not stored), the
// text area's and the cell's size in pixels, whether SGR-Pixels mouse mode
// exists, 24-bit colour (XTGETTCAP), the largest sixel graphic
// (XTSMGRAPHICS), the terminal's name and version, and primary device
// attributes.
// Every terminal answers the last one and answers in order, so its reply
// ends the exchange.
const std::string& terminalQueries();
// The id of the query's image; the picture's ids are below it.
constexpr int kKittyQueryImageId = 31;
// The id of the kitty query that sends its image through shared memory
// (t=s), which only a terminal on this machine can read; made and sent
// beside the batch (it names an object of this process).
constexpr int kKittySharedMemoryQueryId = 32;

struct TerminalReplies {
  bool attributesSeen = false;  // the reply that ends the exchange came
  bool kittyGraphics = false;
  bool kittySharedMemory = false;  // the terminal read an image from shared memory
  bool sixel = false;
  bool sgrPixels = false;
  int areaWidth = 0;  // pixels; 0 when not said
  int areaHeight = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  std::string version;           // e.g. "XTerm(379)", "kitty(0.26.5)"
  bool directColorSaid = false;  // XTGETTCAP knows RGB or Tc
  int largestGraphicWidth = 0;   // XTSMGRAPHICS, pixels; 0 when not said
  int largestGraphicHeight = 0;
};

// Takes one parsed token into the replies; false for tokens that are not
// replies (keys, mouse reports).
bool noteReply(const InputToken& token, TerminalReplies* replies);

enum class Protocol { kKitty, kSixel, kBlocks };

// YUV_VIEWER_TEXT_PROTOCOL's value (null or empty: detect) and the replies,
// the protocol to draw with. False with *problem for a value we do not know.
bool chooseProtocol(const char* forced, const TerminalReplies& replies, Protocol* protocol,
                    std::string* problem);
const char* protocolName(Protocol protocol);

// Whether 24-bit colour (SGR 38;2 and 48;2) may be sent: a terminal that
// says so (XTGETTCAP RGB or Tc), or names itself (XTVERSION: kitty, xterm,
// tmux, foot, WezTerm all have it), or speaks kitty graphics; and one that
// answers nothing at all, which tells nothing against it. A terminal that
// answers but says none of these (GNU screen) gets the 256-colour palette.
bool hasDirectColor(const TerminalReplies& replies);

// How the terminal reads the bytes it is sent, from the locale the program
// runs in, as setlocale would find it (LC_ALL, else LC_CTYPE, else LANG,
// each when set and not empty): as UTF-8 when the locale's codeset is
// UTF-8, else a byte at a time. No reply says it, and a terminal takes its
// own from the same variables; kBytes when it is wrong costs only the
// characters with a byte 0x80..0x9F, shown as '?'.
TerminalReading terminalReading(const char* lcAll, const char* lcCtype, const char* lang);

// The pixel that SGR-Pixels reports as 0: terminals disagree, xterm counts
// from 1 and kitty from 0 (measured on the same screen pixel).
int mousePixelOrigin(const TerminalReplies& replies);

}  // namespace aqt

#endif  // TERMINAL_TEXT_DETECT_H_
