// The state every backend keeps the same way: the commands the caller's
// thread hands to the backend's drawing thread, the events coming back, and
// the plot the caller's drawing calls build up between renders.
#ifndef TERMINAL_PLOT_QUEUE_H_
#define TERMINAL_PLOT_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "display_list.h"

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

// Event texts waiting for aqtWaitNextEvent beyond this are dropped (oldest
// kept), so a flood of events while the caller is busy cannot exhaust memory.
constexpr std::size_t kMaxQueuedEvents = 4096;

// Both threads' side of a backend; every field under the backend's mutex.
struct CommandQueue {
  std::deque<Command> commands;
  std::uint64_t lastQueued = 0;  // sequence of the newest command
  std::uint64_t lastDone = 0;    // sequence of the newest command carried out
  std::uint64_t lastRender = 0;  // sequence of the newest render command
  std::deque<std::string> events;
  bool accepting = false;
};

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
  std::string fontName;
  double fontSize = 12;
};

// Queues command as the newest; returns its sequence number. The backend's
// mutex is held.
std::uint64_t queueCommand(CommandQueue* queue, Command command);

// Takes every queued command, oldest first. The backend's mutex is held.
std::deque<Command> takeCommands(CommandQueue* queue);

// Keeps an event text for aqtWaitNextEvent, cut to AQTEventTextMax, while
// events are accepted and the queue has room; false when it is dropped. The
// backend's mutex is held.
bool keepEvent(CommandQueue* queue, std::string text);

// Turns event reporting on or off; off also drops the events not yet taken.
// The backend's mutex is held.
void setAccepting(CommandQueue* queue, int flag);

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

// The drawing calls that only change the caller's plot.
void setPlotColor(CallerPlot* plot, float r, float g, float b);
void setPlotFontname(CallerPlot* plot, const char* name);
void setPlotFontsize(CallerPlot* plot, float size);
void addPlotLabel(CallerPlot* plot, const char* text, float x, float y, float angle, int align);
void addPlotImage(CallerPlot* plot, const void* bitmap, int pixWide, int pixHigh, float x, float y,
                  float width, float height);

}  // namespace aqt

#endif  // TERMINAL_PLOT_QUEUE_H_
