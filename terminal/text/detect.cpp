/*
 * Builds the batch of queries sent to a text terminal, folds its parsed answers one token at a
 * time into a TerminalReplies, and derives the drawing choices from that. noteReply does the
 * writing; chooseProtocol, hasDirectColor and mousePixelOrigin only read, so their answers can
 * still change until the reply that sets attributesSeen has been noted. terminalReading stands
 * apart and works from locale variables alone.
 */
#include "text/detect.h"

#include <cstring>

#include "text/escapes.h"

namespace aqt {

const std::string& terminalQueries() {
  static const std::string queries = [] {
    std::string q;
    appendKittyQuery(kKittyQueryImageId, &q);
    // A new query belongs before kQueryPrimaryAttributes: the answer to anything after it would
    // come once attributesSeen is already set.
    for (const char* query :
         {kQueryTextAreaPixels, kQueryCellPixels, kQuerySgrPixelsMode, kQueryDirectColor,
          kQueryLargestGraphic, kQueryVersion, kQueryPrimaryAttributes}) {
      q.append(query);
    }
    return q;
  }();
  return queries;
}

namespace {

constexpr int kSgrPixelsMode = 1016;
// XTSMGRAPHICS's item for the graphics' geometry.
constexpr int kGraphicsGeometry = 2;

bool same(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

bool given(const char* v) { return v != nullptr && *v != '\0'; }

}  // namespace

// True also for a reply that changes nothing, such as a report on another mode, so the caller does
// not take it for input.
bool noteReply(const InputToken& token, TerminalReplies* replies) {
  switch (token.kind) {
    case InputToken::Kind::kPrimaryAttributes:
      replies->attributesSeen = true;
      replies->sixel = token.sixel;
      return true;
    case InputToken::Kind::kKittyGraphics:
      // Both kitty queries are answered with this kind and told apart by the image id. A text
      // shorter than "OK" compares unequal and counts as a refusal.
      if (token.mode == kKittySharedMemoryQueryId) {
        replies->kittySharedMemory = token.text.compare(0, 2, "OK") == 0;
      } else {
        replies->kittyGraphics = token.text.compare(0, 2, "OK") == 0;
      }
      return true;
    case InputToken::Kind::kTextAreaPixels:
      replies->areaWidth = token.x;
      replies->areaHeight = token.y;
      return true;
    case InputToken::Kind::kCellPixels:
      replies->cellWidth = token.x;
      replies->cellHeight = token.y;
      return true;
    case InputToken::Kind::kModeReport:
      // 1 set, 2 reset, 3 permanently set: the mode is there to use.
      if (token.mode == kSgrPixelsMode) {
        replies->sgrPixels = token.value >= 1 && token.value <= 3;
      }
      return true;
    case InputToken::Kind::kVersion:
      replies->version = token.text;
      return true;
    case InputToken::Kind::kCapability:
      // Kept once true, so a later refusal cannot undo an earlier yes.
      replies->directColorSaid = replies->directColorSaid || token.value == 1;
      return true;
    case InputToken::Kind::kGraphicsAttribute:
      // A failed or empty answer leaves the sizes as they were, 0 meaning not said.
      if (token.mode == kGraphicsGeometry && token.value == 0 && token.x > 0 && token.y > 0) {
        replies->largestGraphicWidth = token.x;
        replies->largestGraphicHeight = token.y;
      }
      return true;
    case InputToken::Kind::kKey:
    case InputToken::Kind::kMouse:
    case InputToken::Kind::kSpecialKey:
      return false;
  }
  return false;
}

// A forced name is matched with case and taken even when the replies lack that protocol. On
// failure *protocol is left untouched. When detecting, kitty wins over sixel, and blocks need no
// reply at all.
bool chooseProtocol(const char* forced, const TerminalReplies& replies, Protocol* protocol,
                    std::string* problem) {
  if (forced == nullptr || *forced == '\0') {
    *protocol = replies.kittyGraphics ? Protocol::kKitty
                : replies.sixel       ? Protocol::kSixel
                                      : Protocol::kBlocks;
    return true;
  }
  if (same(forced, "kitty")) {
    *protocol = Protocol::kKitty;
  } else if (same(forced, "sixel")) {
    *protocol = Protocol::kSixel;
  } else if (same(forced, "blocks")) {
    *protocol = Protocol::kBlocks;
  } else {
    *problem = std::string("YUV_VIEWER_TEXT_PROTOCOL is \"") + forced +
               "\"; it must be kitty, sixel or blocks (or unset to detect)";
    return false;
  }
  return true;
}

const char* protocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::kKitty:
      return "kitty";
    case Protocol::kSixel:
      return "sixel";
    case Protocol::kBlocks:
      return "blocks";
  }
  return "blocks";
}

bool hasDirectColor(const TerminalReplies& replies) {
  return !replies.attributesSeen || replies.directColorSaid || !replies.version.empty() ||
         replies.kittyGraphics;
}

int mousePixelOrigin(const TerminalReplies& replies) {
  return replies.version.compare(0, 6, "XTerm(") == 0 ? 1 : 0;
}

// The first variable that is set and not empty decides alone: LC_ALL=C gives kBytes even if LANG
// names UTF-8. "de_DE.UTF-8@euro" is cut to "UTF-8" and folded to "utf8"; "C" has no dot, leaves
// the name empty and gives kBytes.
TerminalReading terminalReading(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* locale = given(lcAll) ? lcAll : given(lcCtype) ? lcCtype : given(lang) ? lang : "C";
  // language_territory.codeset@modifier; the codeset's spellings differ in
  // case and dashes (UTF-8, utf8).
  const char* codeset = std::strchr(locale, '.');
  std::string name;
  for (const char* c = codeset == nullptr ? "" : codeset + 1; *c != '\0' && *c != '@'; ++c) {
    if (*c == '-' || *c == '_') continue;
    name.push_back(*c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c);
  }
  return name == "utf8" ? TerminalReading::kUtf8 : TerminalReading::kBytes;
}

}  // namespace aqt
