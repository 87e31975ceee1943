#include "replace_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace io_stuff::internal {
namespace {

// Symbolic links followed at most this many times, as the kernel does.
constexpr int kMaxLinks = 40;

// Where the kernel keeps a file's access ACL; it is there only when the ACL
// says more than the permission bits.
constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

// The folder part of path, with its final '/', or "" for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder such as /tmp: anyone may create a file there, only its owner may
// remove or replace it.
bool sharedSticky(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// What the kernel's fs.protected_symlinks and fs.protected_regular let the
// process use in a shared sticky folder, whatever those switches say: only
// what it or the folder's owner owns.
bool usableInSharedSticky(const struct stat& folder, const struct stat& entry) {
  return !sharedSticky(folder) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// The file that a path finally names: its folder, opened, and its name there.
struct Destination {
  int folder = -1;   // -1 when the folder cannot be opened
  std::string name;  // empty for a path that ends in '/'
  std::string path;
  bool refused = false;  // a link the kernel would not follow
};

// Follows the symbolic links of a path's last part (a relative link from the
// link's own folder) where the kernel would follow them. Where a link cannot
// be read the path is kept as it is, and opening it then fails as it would
// anyway.
Destination resolveLinks(std::string path) {
  Destination to;
  for (int hops = 0;; ++hops) {
    const std::string folder = folderOf(path);
    to.folder = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    to.name = path.substr(folder.size());
    to.path = path;
    struct stat link, here;
    if (to.folder < 0 || hops == kMaxLinks ||
        fstatat(to.folder, to.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode))
      return to;
    if (fstat(to.folder, &here) != 0 || !usableInSharedSticky(here, link)) {
      to.refused = true;
      return to;
    }
    std::string text(static_cast<std::size_t>(link.st_size) + 1, '\0');
    const ssize_t n = readlinkat(to.folder, to.name.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return to;
    text.resize(static_cast<std::size_t>(n));
    path = text[0] == '/' ? text : folder + text;
    ::close(to.folder);
    to.folder = -1;
  }
}

// Creates a new file in folder, named after target with a leading dot (or a
// short name where that one is too long for the folder), with the given mode
// less the umask. -1 with errno when the folder refuses it.
int createTemporary(int folder, const std::string& target, mode_t mode, std::string* name) {
  static std::atomic<unsigned> counter{0};
  bool shortName = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u.%lx", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long>(tick) & 0xffffff);
    *name = shortName ? std::string(suffix) : "." + target + suffix;
    const int fd = openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == ENAMETOOLONG && !shortName) {
      shortName = true;
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// libacl's calls, loaded when first needed rather than linked, so that the
// static library stays self-contained: its users link it with -lio_stuff
// alone, and a file with an ACL is the only one that needs libacl.
struct AclCalls {
  decltype(&acl_get_file) getFile;
  decltype(&acl_set_fd) setFd;
  decltype(&acl_free) release;
};

template <class Function>
bool loadCall(void* library, const char* name, Function* call) {
  void* address = dlsym(library, name);
  std::memcpy(call, &address, sizeof address);
  return address != nullptr;
}

// Null when libacl.so.1 is not installed.
const AclCalls* aclCalls() {
  static const AclCalls* const calls = []() -> const AclCalls* {
    static AclCalls loaded;
    void* library = dlopen("libacl.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    if (!loadCall(library, "acl_get_file", &loaded.getFile) ||
        !loadCall(library, "acl_set_fd", &loaded.setFd) ||
        !loadCall(library, "acl_free", &loaded.release))
      return nullptr;
    return &loaded;
  }();
  return calls;
}

// Gives the file open as fd the access ACL of the file at path (the one
// its permission bits make when it has no ACL of its own).
bool copyAccessAcl(const std::string& path, int fd) {
  const AclCalls* acl = aclCalls();
  if (acl == nullptr) return false;
  acl_t entries = acl->getFile(path.c_str(), ACL_TYPE_ACCESS);
  if (entries == nullptr) return false;
  const bool copied = acl->setFd(fd, entries) == 0;
  acl->release(entries);
  return copied;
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
  static int close(void* cookie) {
    auto* self = static_cast<Temporary*>(cookie);
    const int result = ::close(self->fd);
    self->fd = -1;
    return result;
  }
};

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (temporaryFile_ && temporaryFile_->fd >= 0) ::close(temporaryFile_->fd);
  temporaryFile_.reset();
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
}

bool FileReplacement::open(const std::string& path) {
  abandon();
  Destination to = resolveLinks(path);
  folder_ = to.folder;
  target_ = to.name;
  targetPath_ = to.path;
  if (to.refused) {
    abandon();
    return false;
  }
  switch (startReplacement()) {
    case Outcome::kReplacing:
      return true;
    case Outcome::kFailed:
      abandon();
      return false;
    case Outcome::kInPlace:
      break;
  }
  abandon();
  stream_ = std::fopen(path.c_str(), "wb");
  return stream_ != nullptr;
}

FileReplacement::Outcome FileReplacement::startReplacement() {
  if (folder_ < 0 || target_.empty()) return Outcome::kInPlace;
  struct stat old, folder;
  const bool exists = fstatat(folder_, target_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return Outcome::kInPlace;
  if (exists) {
    // A file the process may not write is left to fopen to refuse, as
    // before: a rename would replace it regardless of its permission bits.
    if (!S_ISREG(old.st_mode) || faccessat(folder_, target_.c_str(), W_OK, AT_EACCESS) != 0)
      return Outcome::kInPlace;
    if (old.st_uid != geteuid() && fstat(folder_, &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0) {
      // Another user's file planted in /tmp would get our data.
      if (!usableInSharedSticky(folder, old)) return Outcome::kFailed;
      // Only the folder's owner may replace another's file there.
      if (folder.st_uid != geteuid() && geteuid() != 0) return Outcome::kInPlace;
    }
  }

  std::string name;
  const int fd = createTemporary(folder_, target_, exists ? 0600 : 0666, &name);
  if (fd < 0) {
    // A folder that takes no new file: in place, without the protection.
    // Anything else (no inode or quota left, no descriptor) fails, and the
    // old file stays whole.
    return errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::kInPlace
                                                               : Outcome::kFailed;
  }
  temporary_ = name;
  temporaryFile_ = std::make_unique<Temporary>(Temporary{fd});
  if (exists) {
    struct stat made;
    if (fstat(fd, &made) != 0) return Outcome::kFailed;
    bool ownerKept = made.st_uid == old.st_uid;
    bool groupKept = made.st_gid == old.st_gid;
    // The owner first: changing it clears the set-id bits. One call fails
    // whole, so the group alone is tried when the owner cannot be given.
    if (!ownerKept || !groupKept) {
      if (fchown(fd, old.st_uid, old.st_gid) == 0)
        ownerKept = groupKept = true;
      else if (!groupKept)
        groupKept = fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    }
    // Without its group, the file's users would lose their access; an ACL
    // names its entries' users beside an owner that would then be another.
    const bool oldAcl = getxattr(targetPath_.c_str(), kAccessAclAttribute, nullptr, 0) >= 0;
    if (!groupKept || (oldAcl && !ownerKept)) return Outcome::kInPlace;
    // The temporary may have taken its folder's default ACL.
    const bool madeAcl = fgetxattr(fd, kAccessAclAttribute, nullptr, 0) >= 0;
    if ((oldAcl || madeAcl) && !copyAccessAcl(targetPath_, fd)) return Outcome::kInPlace;
    // A new owner does not get the old owner's set-id bits.
    if (fchmod(fd, old.st_mode & (ownerKept ? 07777 : 0777)) != 0) return Outcome::kFailed;
  }
  stream_ = fopencookie(temporaryFile_.get(), "wb",
                        {nullptr, &Temporary::write, nullptr, &Temporary::close});
  return stream_ != nullptr ? Outcome::kReplacing : Outcome::kFailed;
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
  if (ok && renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) == 0) {
    temporary_.clear();
    abandon();
    return true;
  }
  abandon();
  return false;
}

}  // namespace io_stuff::internal
