// make-clip OUT HEIGHT WIDTH FRAMES: writes a synthetic raw planar 4:2:0 clip
// whose luma moves from frame to frame.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "clip.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kWriteStatus = 1;

// Takes the error number as an argument because later library calls may change errno. It returns
// the status so that main can report and leave in one statement.
int fail(const std::string& path, int errorNumber) {
  std::fprintf(stderr, "make-clip: cannot write %s: %s\n", path.c_str(),
               std::strerror(errorNumber));
  return kWriteStatus;
}

}  // namespace

int main(int argc, char** argv) {
  ClipArgs args;
  const std::string error = parseClipArgs(argc, argv, &args);
  if (!error.empty()) {
    std::fprintf(stderr, "make-clip: %s\nusage: make-clip OUT HEIGHT WIDTH FRAMES\n",
                 error.c_str());
    return kUsageStatus;
  }
  std::FILE* out = std::fopen(args.out.c_str(), "wb");
  if (out == nullptr) return fail(args.out, errno);
  // Cleared so that a value left by an earlier call is not blamed for a failed write.
  errno = 0;
  const bool written = writeClip(out, args.height, args.width, args.frames);
  // Saved before fclose and remove can overwrite it; EIO stands in when writeClip failed without
  // setting errno.
  const int writeError = errno != 0 ? errno : EIO;
  // Closing flushes the buffer, so a full disk may show up only here.
  if (std::fclose(out) != 0 && written) return fail(args.out, errno);
  if (!written) {
    std::remove(args.out.c_str());
    return fail(args.out, writeError);
  }
  return 0;
}
