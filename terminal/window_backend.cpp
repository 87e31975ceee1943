// The window terminal's table for aquaterm.cpp.
#include "window_names.h"
// The renamed declarations: after the names above.
#include "aquaterm.h"
#include "terminal_backend.h"

namespace aqt {

const TerminalBackend kWindowBackend = {
    aqtInit,        aqtTerminate,    aqtSetAcceptingEvents, aqtOpenPlot,           aqtSelectPlot,
    aqtSetPlotSize, aqtSetPlotTitle, aqtRenderPlot,         aqtClosePlot,          aqtSetColor,
    aqtSetFontname, aqtSetFontsize,  aqtAddLabel,           aqtAddImageWithBitmap, aqtWaitNextEvent,
};

}  // namespace aqt
