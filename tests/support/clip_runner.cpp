/*
 * Makes clips for the tests and reads files back, either in-process or through the make-clip
 * program. runMakeClip spawns the program with its standard error sent to a temporary file, waits
 * on a process descriptor with a time limit, reaps the child, and then loads that file through
 * readWholeFile before removing it. A failed spawn, a timeout and an end by signal all come back
 * as -1.
 */
#include "clip_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "clip.h"

namespace {

constexpr int kTimeoutMs = 60000;

}  // namespace

bool writeClipFile(const std::string& path, int height, int width, std::int64_t frames) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = writeClip(out, height, width, frames);
  // fclose comes first so that the file is closed even after a failed writeClip, and because
  // buffered bytes may fail to reach the disk only here.
  return std::fclose(out) == 0 && written;
}

int runMakeClip(const std::vector<std::string>& args, std::string* errorText) {
  std::vector<std::string> argvText = {MAKE_CLIP_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argvText, which must not be changed from here until the spawn.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string errorPath = "/tmp/make_clip_stderr_" + std::to_string(getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  // Waits on the process's descriptor, which becomes readable when it ends,
  // so the wait is bounded without polling.
  int status = 0;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd ended = {pidfd, POLLIN, 0};
  const bool inTime = pidfd >= 0 && poll(&ended, 1, kTimeoutMs) == 1;
  if (pidfd >= 0) close(pidfd);
  // Killing first keeps the waitpid below from blocking without limit.
  if (!inTime) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (!inTime) {
    std::remove(errorPath.c_str());
    return -1;
  }
  if (errorText != nullptr) {
    const std::vector<unsigned char> text = readWholeFile(errorPath);
    errorText->assign(text.begin(), text.end());
  }
  std::remove(errorPath.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}
