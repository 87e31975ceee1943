// Unicode upper half blocks in 24-bit colour or the 256-colour palette: two
// picture rows a cell.
#include "text/escapes.h"
#include "text/protocols/protocol.h"

namespace aqt {

namespace {

// Expects c already masked to 24 bits: the red part is c >> 16 with no mask, so a set top byte
// would spill into it. 0x102030 gives the parameters 16, 32 and 48.
void appendDirect(const char* which, std::uint32_t c, std::string* out) {
  out->append(which);
  appendRgbParameters(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 255),
                      static_cast<int>(c & 255), out);
}

// Takes the same masked 24-bit colour, but says it as the single number paletteIndex picks for it.
void appendIndexed(const char* which, std::uint32_t c, std::string* out) {
  out->append(which);
  appendDecimal(paletteIndex(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 255),
                             static_cast<int>(c & 255)),
                out);
}

template <bool kDirect>
void encodeHalfBlocks(const Canvas& canvas, int firstRow, std::string* out) {
  const int w = canvas.width;
  const int h = canvas.height;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  // Each step takes two pixel rows into one text row: a height of 5 gives y = 0, 2, 4 and text
  // rows firstRow to firstRow + 2.
  for (int y = 0; y < h; y += 2) {
    appendMove(firstRow + y / 2, 0, out);
    const std::uint32_t* upper = canvas.pixels.data() + static_cast<std::size_t>(y) * w;
    // Null when an odd height leaves the last row without a partner; reading on would pass the end
    // of the pixels.
    const std::uint32_t* lower = y + 1 < h ? upper + w : nullptr;
    // Colours carried over from the previous cell are not said again.
    std::uint32_t fg = ~0u, bg = ~0u;
    for (int x = 0; x < w; ++x) {
      // The mask drops the unused top byte, so no pixel can equal the ~0u that fg and bg start
      // from: the first cell of every row states both colours.
      const std::uint32_t top = upper[x] & kWhite;
      const std::uint32_t bottom = lower != nullptr ? lower[x] & kWhite : kWhite;
      if (top != fg || bottom != bg) {
        out->append(kCsi);
        if (top != fg) {
          if (kDirect) {
            appendDirect(kSgrForegroundRgb, top, out);
          } else {
            appendIndexed(kSgrForegroundIndexed, top, out);
          }
          // Joins both colours into one escape; when only one changed, no separator may be left
          // dangling.
          if (bottom != bg) out->push_back(';');
        }
        if (bottom != bg) {
          if (kDirect) {
            appendDirect(kSgrBackgroundRgb, bottom, out);
          } else {
            appendIndexed(kSgrBackgroundIndexed, bottom, out);
          }
        }
        out->push_back('m');
        fg = top;
        bg = bottom;
      }
      out->append(kUpperHalfBlock);
    }
    // Ends the row in default colours, so nothing written after it inherits the last cell's. The
    // next row can't rely on carried colours, which is why fg and bg start afresh there.
    out->append(kSgrReset);
  }
}

}  // namespace

void encodeBlocks(const Canvas& canvas, int firstRow, std::string* out) {
  encodeHalfBlocks<true>(canvas, firstRow, out);
}

void encodeBlocksIndexed(const Canvas& canvas, int firstRow, std::string* out) {
  encodeHalfBlocks<false>(canvas, firstRow, out);
}

namespace {

// A cell is two pixels high, one wide: the upper and the lower half.
void blockCellPixels(const PixelSizeFacts&, int* width, int* height) {
  *width = 1;
  *height = 2;
}

// Whole cells: a picture's last, half-covered row is painted white below.
int blockCanvasRows(int, int textRows, int cellHeight) { return textRows * cellHeight; }

void blockFrame(const Canvas& canvas, PictureState*, std::string* out) {
  encodeBlocks(canvas, 0, out);
}

void blockFrameIndexed(const Canvas& canvas, PictureState*, std::string* out) {
  encodeBlocksIndexed(canvas, 0, out);
}

// Half blocks are ordinary text, which goes when the screen is erased, so there is nothing to
// send.
void blockClear(PictureState*, std::string*) {}

}  // namespace

const PictureProtocol kBlocksProtocol = {
    Protocol::kBlocks, false, blockCellPixels, false, blockCanvasRows, blockFrame, blockClear,
};

// Shares its id with kBlocksProtocol and differs only in the frame hook, so the id alone doesn't
// tell the two apart.
const PictureProtocol kBlocksIndexedProtocol = {
    Protocol::kBlocks, false,      blockCellPixels, false, blockCanvasRows,
    blockFrameIndexed, blockClear,
};

}  // namespace aqt
