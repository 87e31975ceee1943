/*
 * Picks the table of hooks for a protocol and its variant, and works out a cell's pixel size from
 * whatever the terminal reported, the first source with both dimensions positive winning.
 */
#include "text/protocols/protocol.h"

#include <algorithm>

namespace aqt {

namespace {

// Cell size assumed for a graphics protocol forced on a terminal that tells
// no pixel sizes.
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

}  // namespace

const PictureProtocol& pictureProtocol(Protocol protocol, bool directColor, bool sharedMemory) {
  switch (protocol) {
    case Protocol::kKitty:
      return sharedMemory ? kKittySharedMemoryProtocol : kKittyProtocol;
    case Protocol::kSixel:
      return kSixelProtocol;
    case Protocol::kBlocks:
      return directColor ? kBlocksProtocol : kBlocksIndexedProtocol;
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return kBlocksProtocol;
}

void terminalCellPixels(const PixelSizeFacts& facts, int* width, int* height) {
  // replies must be set even when the window's size decides.
  const TerminalReplies& r = *facts.replies;
  int w = kDefaultCellWidth, h = kDefaultCellHeight;
  if (facts.windowWidth > 0 && facts.windowHeight > 0) {
    // Whole pixels only: 1005 over 100 columns gives 10. cols and rows must not be zero.
    w = facts.windowWidth / facts.cols;
    h = facts.windowHeight / facts.rows;
  } else if (r.cellWidth > 0 && r.cellHeight > 0) {
    w = r.cellWidth;
    h = r.cellHeight;
  } else if (r.areaWidth > 0 && r.areaHeight > 0) {
    w = r.areaWidth / facts.cols;
    h = r.areaHeight / facts.rows;
  }
  *width = std::max(1, w);
  *height = std::max(1, h);
}

}  // namespace aqt
