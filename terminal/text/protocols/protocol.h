// The picture protocols as a table: kitty graphics, sixel and half blocks
// each fill one PictureProtocol of hooks (kitty.cpp, sixel.cpp, blocks.cpp),
// and the drawing code calls the hooks of the one chosen after detection
// instead of asking which protocol it is.
#ifndef TERMINAL_TEXT_PROTOCOLS_PROTOCOL_H_
#define TERMINAL_TEXT_PROTOCOLS_PROTOCOL_H_

#include <string>

#include "text/detect.h"
#include "text/layout.h"
#include "text/protocols/encoders.h"

namespace aqt {

// What the terminal told of its size in pixels: the window's from
// TIOCGWINSZ (0 when not said) and the replies to the start-up queries.
struct PixelSizeFacts {
  int cols = 80;
  int rows = 24;
  int windowWidth = 0;
  int windowHeight = 0;
  const TerminalReplies* replies = nullptr;
};

// What a protocol keeps between the frames of one screen.
struct PictureState {
  int shownImageId = 0;  // kitty: the image on the screen, 0 for none
};

struct PictureProtocol {
  Protocol id;
  // Whether the pictures must fit within the terminal's largest graphic
  // (XTSMGRAPHICS), beyond which it draws nothing.
  bool limitedToLargestGraphic;
  // The size of a cell in the protocol's pixels.
  void (*cellPixels)(const PixelSizeFacts& facts, int* width, int* height);
  // Whether clicks are placed by pixel (SGR-Pixels) where the terminal
  // reports them so; else by the clicked cell's centre.
  bool mousePixels;
  // The canvas's height for a picture of pixelRows that covers textRows
  // text rows of cellHeight pixels.
  int (*canvasRows)(int pixelRows, int textRows, int cellHeight);
  // The frame, drawn from the plot's top-left cell; the cursor is saved
  // around it by the caller.
  void (*encodeFrame)(const Canvas& canvas, PictureState* state, std::string* out);
  // Takes its pictures off the screen, before the screen is erased.
  void (*clear)(PictureState* state, std::string* out);
};

// The hooks of protocol; half blocks in the 256-colour palette without
// directColor, kitty frames through shared memory with sharedMemory.
const PictureProtocol& pictureProtocol(Protocol protocol, bool directColor, bool sharedMemory);

// kitty's shared-memory objects: this process's object number serial, and
// one written with the canvas's RGB (false when it cannot be made). The
// terminal unlinks an object once it has read it.
std::string kittyObjectName(unsigned serial);
bool writeKittyObject(const std::string& name, const Canvas& canvas);

// The cell's pixels as a graphics terminal tells them: TIOCGWINSZ's pixels,
// else the cell's reply, else the text area's, else a default cell.
void terminalCellPixels(const PixelSizeFacts& facts, int* width, int* height);

extern const PictureProtocol kKittyProtocol;
extern const PictureProtocol kKittySharedMemoryProtocol;
extern const PictureProtocol kSixelProtocol;
extern const PictureProtocol kBlocksProtocol;
extern const PictureProtocol kBlocksIndexedProtocol;

}  // namespace aqt

#endif  // TERMINAL_TEXT_PROTOCOLS_PROTOCOL_H_
