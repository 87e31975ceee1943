#include "trace.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aquaterm.h"
#include "exit_status.h"

namespace viewer {
namespace {

// Whether a reader leaving the trace's pipe would have killed the viewer by
// SIGPIPE: the viewer then ends as such a pipe writer does, after the
// terminal's shutdown, instead of being killed with the terminal still set up.
bool g_brokenPipeKills = false;

[[noreturn]] void endOnFailedTrace(int error) {
  if (error == EPIPE && g_brokenPipeKills) {
    aqtTerminate();
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
  }
  std::fprintf(stderr, "Cannot write to standard output: %s\n", std::strerror(error));
  std::exit(kStatusOutputError);
}

}  // namespace

void ignoreBrokenPipe() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  g_brokenPipeKills = true;
  signal(SIGPIPE, SIG_IGN);
}

void traceLine(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  errno = 0;
  const bool written = std::vprintf(format, arguments) >= 0 && std::fputc('\n', stdout) != EOF &&
                       std::fflush(stdout) == 0;
  va_end(arguments);
  if (!written) endOnFailedTrace(errno != 0 ? errno : EIO);
}

void writeOutput(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    endOnFailedTrace(errno != 0 ? errno : EIO);
  }
}

}  // namespace viewer
