// Included first by the window terminal's source: its definitions of the
// C interface take window-prefixed names, and aquaterm.cpp, which defines
// the interface itself, forwards to them through kWindowBackend.
#ifndef TERMINAL_WINDOW_NAMES_H_
#define TERMINAL_WINDOW_NAMES_H_

#define aqtInit windowInit
#define aqtTerminate windowTerminate
#define aqtSetAcceptingEvents windowSetAcceptingEvents
#define aqtOpenPlot windowOpenPlot
#define aqtSelectPlot windowSelectPlot
#define aqtSetPlotSize windowSetPlotSize
#define aqtSetPlotTitle windowSetPlotTitle
#define aqtRenderPlot windowRenderPlot
#define aqtClosePlot windowClosePlot
#define aqtSetColor windowSetColor
#define aqtSetFontname windowSetFontname
#define aqtSetFontsize windowSetFontsize
#define aqtAddLabel windowAddLabel
#define aqtAddImageWithBitmap windowAddImageWithBitmap
#define aqtWaitNextEvent windowWaitNextEvent

#endif  // TERMINAL_WINDOW_NAMES_H_
