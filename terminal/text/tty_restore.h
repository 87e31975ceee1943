// Leaving a text terminal as it was found. Every mode the text terminal
// switches on is recorded here once; one routine undoes them all and is
// safe to run from a signal handler (it only writes prebuilt byte strings
// and calls tcsetattr). It runs at a normal close, at every exit (SIGINT,
// SIGTERM and SIGHUP end the process through an exit, terminal_exit.h), in
// the handler of a crash signal before the signal takes the process down,
// and at Ctrl-Z (SIGTSTP) before the process stops.
#ifndef TERMINAL_TEXT_TTY_RESTORE_H_
#define TERMINAL_TEXT_TTY_RESTORE_H_

#include <string>

namespace aqt {

enum class TtyMode {
  kTitleSaved,  // the window title pushed on the terminal's title stack
  kAlternateScreen,
  kCursorHidden,
  kMouseButtons,  // 1000: presses and releases
  kMouseDrags,    // 1002: pointer moves with a button held
  kMouseMotion,   // 1003: every pointer move
  kMouseSgr,      // 1006: reports as CSI < ... M
  kMousePixels,   // 1016: positions in pixels
  kScrollRegion,
  kKittyImages,  // images shown with the kitty protocol
  kCount,
};

// Takes over the terminal fd: saves its termios, registers the crash,
// resize and stop (SIGTSTP) signal handlers (once per process) and switches to raw input (no echo,
// no line editing; signals and output processing stay). False with *problem when the termios cannot
// be read or set.
bool ttyBegin(int fd, std::string* problem);

// Appends the bytes that switch mode on and records it (before the bytes go
// out, so a signal in between undoes a mode not yet on, which is harmless).
// A mode already on appends nothing.
void ttySwitchOn(TtyMode mode, std::string* out);

// Undoes every recorded mode but the termios, newest first. Async-signal-safe.
// Bounded: a terminal that takes no bytes for 2 s is not waited for any
// longer (its modes count as undone), so that no end hangs on it.
void ttyRestoreScreen();
// ttyRestoreScreen and the termios as found; afterwards the fd is no longer
// ours. Async-signal-safe; running it twice does nothing the second time.
void ttyRestoreAll();

// True once ttyRestoreAll ran: output must stop so that nothing is drawn on
// the restored screen.
bool ttyReleased();

// Ctrl-Z: SIGTSTP's handler undoes every mode and the termios, then stops
// the process; when it is continued, it sets the raw termios again, wakes the
// resize pipe, and this is true once: the screen's modes must be switched on
// and the plot drawn again.
bool ttyTakeContinued();
// How many times the process was stopped so far: a write of a frame begun
// before a stop is abandoned after it, so that its tail does not land on the
// shell's screen.
unsigned ttyStops();

// Set by SIGWINCH, cleared by the call.
bool ttyTakeResize();
// A pipe's write end that SIGWINCH's handler writes a byte to, so that the
// thread polling its read end wakes whichever thread took the signal.
void ttySetResizeWake(int fd);

// The resize signal, kept off the caller's thread.
int ttyResizeSignal();

}  // namespace aqt

#endif  // TERMINAL_TEXT_TTY_RESTORE_H_
