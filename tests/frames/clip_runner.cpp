/*
 * Starts make-clip as a child process with its standard error sent to a temporary file, polls
 * until it ends or 60 seconds pass, then copies that file into errorText through readWholeFile and
 * removes it. A failed start, a timeout and death by a signal all come back as -1.
 */
#include "clip_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

int runMakeClip(const std::vector<std::string>& args, std::string* errorText) {
  std::vector<std::string> argvText = {MAKE_CLIP_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argvText, so it is filled only once argvText is complete; a
  // later insert could move them.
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

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so done is 0 after the loop only on
  // a timeout.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    const timespec pause = {0, 2000000};  // 2 ms between polls
    nanosleep(&pause, nullptr);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    // Without WNOHANG this blocks until the killed child is reaped, so no zombie stays behind.
    waitpid(pid, &status, 0);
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
