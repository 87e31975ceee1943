/*
 * Finds the names and addresses a browser may use for this machine, and keeps a text in a file of
 * the owner's own. The file is written in full under a temporary name and then renamed, so a
 * reader of the final path meets the old file or the whole new one. Failures travel as errno until
 * the message is built, which sets the order of the steps. The functions share no state.
 */
#include "web/machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace aqt {
namespace web {

namespace {

// Letters, digits, '-' and '.', as a URL's host takes a name unescaped.
bool urlName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    // ASCII ranges rather than isalnum, whose answer depends on the locale: box-1.lan passes,
    // box_1 does not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The folder the file goes in, or empty when the environment names none.
std::string baseFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache";
  return {};
}

// Makes the folder (0700) when missing; false with errno when it cannot be
// had or is not a folder of ours.
bool ownFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  // EEXIST says only that something has the name. lstat does not follow a link, so a symbolic link
  // is refused even when it leads to a folder of ours.
  if (lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    // lstat succeeded, so errno would otherwise hold a stale reason for the caller's message.
    errno = EPERM;
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure, so that the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

MachineNames machineNames() {
  MachineNames names;
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero, as gethostname may leave a cut name unterminated.
  if (gethostname(host, sizeof host - 1) == 0 && urlName(host)) names.hostName = host;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  std::vector<std::string> loop4, loop6;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr) continue;
      (loopback ? loop4 : names.ipv4).push_back(text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
      if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) == nullptr) continue;
      (loopback ? loop6 : names.ipv6).push_back(text);
    }
  }
  freeifaddrs(list);
  names.ipv4.insert(names.ipv4.end(), loop4.begin(), loop4.end());
  names.ipv6.insert(names.ipv6.end(), loop6.begin(), loop6.end());
  return names;
}

std::string keepAddress(const std::string& text, std::string* problem) {
  const std::string base = baseFolder();
  // *problem stays untouched here, which tells this case from the failures below.
  if (base.empty()) return {};
  const std::string folder = base + "/yuv-viewer";
  const std::string path = folder + "/" + std::to_string(getpid()) + "-open.html";
  auto fail = [&](const std::string& what) {
    *problem = "cannot keep the address in " + path + ": " + what + ": " + std::strerror(errno);
    return std::string();
  };
  // ~/.cache may be missing on a fresh account; the runtime folder never is.
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot make " + base);
  if (!ownFolder(folder)) return fail(folder);
  // In the same folder as path, since rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);  // 0600
  if (fd < 0) return fail("cannot make a file there");
  // fsync comes before the rename, so that a system crash does not leave the final name on a file
  // whose bytes never reached the disk.
  bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  // Taken before close and unlink, which may overwrite errno; it matters only when ok is false.
  int reason = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = reason;
    return fail("cannot write it");
  }
  return path;
}

}  // namespace web
}  // namespace aqt
