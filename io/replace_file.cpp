#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

namespace io_stuff::internal {
namespace {

// Symbolic links followed at most this many times, as the kernel does.
constexpr int kMaxLinks = 40;

// The folder part of path, with its final '/', or "" for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that path finally names: its symbolic links followed, a relative
// link taken from the link's own folder. Where a link cannot be read the
// path is returned as it is, and opening it then fails as it would anyway.
std::string resolveLinks(std::string path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return path;
    text.resize(static_cast<std::size_t>(n));
    path = text[0] == '/' ? text : folderOf(path) + text;
  }
  return path;
}

// Creates a new file beside target, named after it with a leading dot, with
// the given mode less the umask. -1 when the folder refuses it.
int createTemporary(const std::string& target, mode_t mode, std::string* name) {
  static std::atomic<unsigned> counter{0};
  const std::string base = target.substr(folderOf(target).size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u.%lx", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long>(tick) & 0xffffff);
    *name = folderOf(target) + "." + base + suffix;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Dirty bytes of the temporary after which their write-back is started, so
// that the disk works while the caller goes on formatting and the final
// fsync waits for the last stretch only.
constexpr off_t kWriteBackStep = off_t{8} << 20;

}  // namespace

// The temporary's stream: every write goes to the file descriptor, and each
// kWriteBackStep bytes their write-back is started.
struct FileReplacement::Temporary {
  int fd;
  off_t written = 0;
  off_t started = 0;

  static ssize_t write(void* cookie, const char* data, std::size_t size) {
    auto* self = static_cast<Temporary*>(cookie);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    self->written += static_cast<off_t>(done);
    if (self->written - self->started >= kWriteBackStep) {
      sync_file_range(self->fd, self->started, self->written - self->started,
                      SYNC_FILE_RANGE_WRITE);
      self->started = self->written;
    }
    // Short of size, stdio marks the stream as failed.
    return static_cast<ssize_t>(done);
  }
  static int close(void* cookie) { return ::close(static_cast<Temporary*>(cookie)->fd); }
};

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  temporaryFile_.reset();
}

bool FileReplacement::open(const std::string& path) {
  abandon();
  target_ = resolveLinks(path);
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  // A file the process may not write is left to fopen to refuse, as before:
  // a rename would replace it regardless of its permission bits.
  const bool replace =
      exists ? S_ISREG(st.st_mode) && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) == 0
             : errno == ENOENT;
  const bool named = !target_.empty() && target_.back() != '/';
  if (replace && named) {
    std::string name;
    const int fd = createTemporary(target_, exists ? 0600 : 0666, &name);
    if (fd >= 0) {
      temporary_ = name;
      bool ready = true;
      if (exists) {
        // The owner first: changing it clears the set-id bits.
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(fd, st.st_uid, st.st_gid) != 0) {
          // Not ours to give away; the replacement is then the caller's.
        }
        ready = fchmod(fd, st.st_mode & 07777) == 0;
      }
      if (ready) {
        temporaryFile_ = std::make_unique<Temporary>(Temporary{fd});
        stream_ = fopencookie(temporaryFile_.get(), "wb",
                              {nullptr, &Temporary::write, nullptr, &Temporary::close});
      }
      if (stream_ != nullptr) return true;
      close(fd);
      abandon();
    }
    // A folder that takes no new file: the old way, in place.
  }
  stream_ = std::fopen(path.c_str(), "wb");
  return stream_ != nullptr;
}

bool FileReplacement::commit() {
  if (stream_ == nullptr) return false;
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // The data must be on disk before the new name points at it, or a crash
  // could leave an empty file where the old one was.
  if (!temporary_.empty()) ok = ok && fsync(temporaryFile_->fd) == 0;
  // fclose flushes: a full disk often shows only here.
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  temporaryFile_.reset();
  if (temporary_.empty()) return ok;
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  abandon();
  return false;
}

}  // namespace io_stuff::internal
