// How the graphics terminal ends the process, the same for every backend: the
// statuses the terminal itself ends with, the one function that ends the
// process, and the hooks that make every end (an exit call anywhere, a return
// from main, a termination signal) run the backend's shutdown first.
//
// A backend that owns threads or a display connection calls setShutdown in
// its aqtInit, and handleTerminationSignals if a signal must not kill the
// process under it; its calls that end the process go through endProcess or
// failToOpen. Nothing here knows about windows.
#ifndef TERMINAL_CORE_TERMINAL_EXIT_H_
#define TERMINAL_CORE_TERMINAL_EXIT_H_

#include <string>

namespace aqt {

// The statuses the terminal ends the process with. The program's own (1 to 4
// in the viewer) are the program's business.
enum TerminalStatus : int {
  // The window was closed or destroyed, or the caller waits for an event that
  // can never come: the program's terminal went away, which is no failure.
  kStatusTerminalGone = 0,
  // The terminal's copy of a picture could not be allocated: "Memory error",
  // the status the viewer gives its own frame buffers.
  kStatusMemoryError = 2,
  // No terminal could be opened: "Cannot open the graphics terminal: " REASON.
  kStatusCannotOpen = 5,
  // The display server went away under an open terminal: "Lost the graphics
  // terminal: " REASON.
  kStatusDisplayLost = 6,
};

// SIGINT, SIGTERM and SIGHUP end the process with this plus the signal's
// number (130, 143, 129), as a shell reports a process the signal killed, and
// no message.
constexpr int kStatusSignalBase = 128;

// Ends the process with status: flushes stdout, writes message and a line end
// to stderr unless it is empty, and calls exit, which runs the shutdown given
// to setShutdown before the shared libraries' finalisers. When the process is
// already ending (another thread is in exit), the calling thread waits for
// that end instead.
[[noreturn]] void endProcess(int status, const std::string& message);

// endProcess(kStatusCannotOpen, "Cannot open the graphics terminal: " + reason).
[[noreturn]] void failToOpen(const std::string& reason);

// endProcess(kStatusMemoryError, "Memory error").
[[noreturn]] void failForMemory();

// For a thread inside a library that can no longer be shut down (its display
// connection is dead and the library would exit on its own): flushes stdout,
// writes the message and ends the process with _exit, running no exit
// handlers and no finalisers, so nothing touches the dead connection again.
[[noreturn]] void endProcessAtOnce(int status, const std::string& message);

// Makes shutdown run at every exit, on the thread that calls exit, before
// the shared libraries' finalisers (they were registered before it, so they
// run after it). It must be safe to call when there is nothing to shut down,
// and more than once. A later call replaces the function; null removes it.
void setShutdown(void (*shutdown)());

// Registers the shutdown again when shared libraries were loaded since it was
// last registered (a display driver loads its own when it starts or makes a
// window), so that it also runs before their finalisers. Cheap enough to call
// after every batch of work; safe on any thread.
void renewShutdown();

// Where SIGINT, SIGTERM and SIGHUP have their default action, they end the
// process with status kStatusSignalBase + signal and no message instead,
// after the shutdown. A signal the program ignores or handles itself is left
// alone. The handler only writes to a pipe; a watcher thread started here
// runs the shutdown and ends the process with _exit, so the program's own
// threads go on meanwhile (the terminal's calls they make then wait). The
// watcher never touches stdio: another thread may hold stdout's lock inside a
// write that blocks for good (a pipe nobody reads), and the exit handlers
// would flush it too. The program's trace is flushed line by line, so only
// such a blocked line is lost. The signal pipe is kept off descriptors 0 to
// 2 even when the program started with them closed. Safe to call more than
// once.
void handleTerminationSignals();

// While one lives, threads started by the calling thread have the termination
// signals blocked, so that a signal never interrupts a library's own thread.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked();
  ~TerminationSignalsBlocked();
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  alignas(8) unsigned char saved_[128];  // the caller's sigset_t (no <signal.h> here)
};

}  // namespace aqt

#endif  // TERMINAL_CORE_TERMINAL_EXIT_H_
