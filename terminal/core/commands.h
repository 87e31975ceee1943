// What the caller's thread hands to a driver's drawing thread: the commands,
// in the order queued, and the plot the caller's drawing calls build up
// between renders.
#ifndef TERMINAL_CORE_COMMANDS_H_
#define TERMINAL_CORE_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/display_list.h"

namespace aqt {

// One request to the drawing thread, carried out in the order queued.
struct Command {
  enum class Kind { kOpen, kSetSize, kSetTitle, kShow, kRender, kClose, kQuit };
  Kind kind = Kind::kQuit;
  std::uint64_t sequence = 0;
  double width = 0;  // for kOpen and kSetSize: the plot size
  double height = 0;
  std::string text;   // for kSetTitle
  DisplayList frame;  // for kRender: the display list as it stood
};

// The font family of labels until the caller names one.
extern const char* const kFallbackFamily;

// The caller's thread only: what the drawing calls have set and added.
struct CallerPlot {
  std::shared_ptr<BufferPool> pool = std::make_shared<BufferPool>();
  DisplayList list;
  bool plotOpen = false;
  bool shown = false;  // the plot has been rendered or waited on
  int plotNumber = 0;
  double plotWidth = 640;  // also the size of the next plot opened
  double plotHeight = 480;
  Color color = {0, 0, 0};
  std::string fontName = kFallbackFamily;
  double fontSize = 12;
};

// The commands of the plot calls, each made once the caller's plot is
// changed as the call asks. Opening empties the plot and takes its size;
// rendering hands over the plot as it stands; closing forgets it.
Command makeCommand(Command::Kind kind);
Command openPlotCommand(CallerPlot* plot, int refNum);
Command sizeCommand(const CallerPlot& plot);
Command titleCommand(const char* title);
Command renderCommand(CallerPlot* plot);
Command closePlotCommand(CallerPlot* plot);

// Whether refNum is the open plot.
bool isOpenPlot(const CallerPlot& plot, int refNum);
// Takes a positive finite size as the plot's (false for others, which are
// ignored); an open plot is then resized with sizeCommand.
bool setPlotSize(CallerPlot* plot, float width, float height);

// The drawing calls that only change the caller's plot. An image that is
// valid but cannot be copied (memory, or 2^32 pixels or more) ends the process
// as "Memory error" (terminal_exit.h).
void setPlotColor(CallerPlot* plot, float r, float g, float b);
void setPlotFontname(CallerPlot* plot, const char* name);
void setPlotFontsize(CallerPlot* plot, float size);
void addPlotLabel(CallerPlot* plot, const char* text, float x, float y, float angle, int align);
void addPlotImage(CallerPlot* plot, const void* bitmap, int pixWide, int pixHigh, float x, float y,
                  float width, float height);
void addPlotImage(CallerPlot* plot, const ImageView& image, float x, float y, float width,
                  float height);
// The image in the plot's own buffer (makeImage's buffer form); a buffer that
// cannot hold the picture adds nothing.
void addPlotImage(CallerPlot* plot, common::PageBuffer&& pixels, ImageFormat format, int pixWide,
                  int pixHigh, float x, float y, float width, float height);
void addPlotPolyline(CallerPlot* plot, const float* x, const float* y, int count, float lineWidth);

}  // namespace aqt

#endif  // TERMINAL_CORE_COMMANDS_H_
