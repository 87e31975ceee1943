// The writers replace a file rather than overwrite it: a failure keeps the
// old bytes, the permission bits stay, a symbolic link is written through,
// and devices are written in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io_stuff.h"
#include "test_files.h"

namespace {

using ::testing::ExitedWithCode;

// Each writer, recoverable and process-ending, on data of more than 1 MiB.
struct Writer {
  const char* name;
  std::function<io_stuff::Error(const std::string&)> write;
  std::function<void(const std::string&)> writeOrExit;
  const char* writeMessage;
};

const std::vector<unsigned char>& pixels() {
  static const std::vector<unsigned char> p(3 * 700 * 700, 0x5a);
  return p;
}
const std::vector<double>& doubles() {
  static const std::vector<double> d(400 * 400, -1.25);
  return d;
}
const std::vector<unsigned char>& bytes() {
  static const std::vector<unsigned char> b(600 * 600, 200);
  return b;
}

const Writer kWriters[] = {
    {"WritePPM",
     [](const std::string& p) { return io_stuff::writeImage(p, pixels().data(), 700, 700); },
     [](const std::string& p) { WritePPM(pixels().data(), 700, 700, p); },
     "cannot write image data to file"},
    {"StoreDoubleFile",
     [](const std::string& p) {
       return io_stuff::storeDoubleMatrix(p, 400, 400, doubles().data());
     },
     [](const std::string& p) { StoreDoubleFile(400, 400, p, doubles().data()); },
     "cannot write matrix data to file"},
    {"StoreUCFile",
     [](const std::string& p) { return io_stuff::storeByteMatrix(p, 600, 600, bytes().data()); },
     [](const std::string& p) { StoreUCFile(600, 600, p, bytes().data()); },
     "cannot write matrix data to file"},
};

class ReplaceTest : public TempDirTest {
 protected:
  // The names in the test's folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The file size capped below the new contents: the write fails (SIGXFSZ
// ignored, as a shell's trap would), and the old file is whole.
TEST_F(ReplaceTest, FailedRewriteKeepsTheOldBytes) {
  const std::string old = "P6\n1 1\n255\nold";
  const auto capped = [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    writeFile(path("keep"), old);
    EXPECT_EXIT((capped(), w.writeOrExit(path("keep"))), ExitedWithCode(1),
                ::testing::Eq(w.writeMessage));
    EXPECT_EQ(readFile(path("keep")), old);
    EXPECT_EXIT(
        {
          capped();
          const io_stuff::Error error = w.write(path("keep"));
          std::fputs(error.message.c_str(), stderr);
          std::exit(error ? 3 : 0);
        },
        ExitedWithCode(3), ::testing::Eq(w.writeMessage));
    EXPECT_EQ(readFile(path("keep")), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep"});
    // Uncapped, the same call replaces it.
    EXPECT_FALSE(w.write(path("keep")));
    EXPECT_GT(std::filesystem::file_size(path("keep")), std::uintmax_t{1} << 20);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep"});
  }
}

// A real full disk: a small tmpfs, where root may mount one.
TEST_F(ReplaceTest, FullDiskKeepsTheOldBytes) {
  const std::string mount = path("mnt");
  ASSERT_TRUE(std::filesystem::create_directory(mount));
  if (geteuid() != 0 ||
      std::system(("mount -t tmpfs -o size=512k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string where;
    ~Unmount() { (void)!std::system(("umount '" + where + "'").c_str()); }
  } unmount{mount};
  const std::string target = mount + "/keep";
  const std::string old(100000, 'k');
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    writeFile(target, old);
    EXPECT_EQ(w.write(target).message, w.writeMessage);
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mount),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(ReplaceTest, KeepsPermissionBitsAndLeavesNoTemporary) {
  const mode_t saved = umask(022);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    // A new file: 0666 less the umask, as fopen makes it.
    ASSERT_FALSE(w.write(path("new")));
    EXPECT_EQ(std::filesystem::status(path("new")).permissions(),
              static_cast<std::filesystem::perms>(0644));
    for (mode_t mode : {0600, 0755, 0640, 0604}) {
      SCOPED_TRACE(mode);
      writeFile(path("old"), "old");
      ASSERT_EQ(chmod(path("old").c_str(), mode), 0);
      ASSERT_FALSE(w.write(path("old")));
      struct stat st;
      ASSERT_EQ(stat(path("old").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_NE(readFile(path("old")), "old");
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"new", "old"}));
    std::filesystem::remove(path("new"));
    std::filesystem::remove(path("old"));
  }
  umask(saved);
}

TEST_F(ReplaceTest, SymbolicLinksAreWrittenThrough) {
  std::filesystem::create_directory(path("real"));
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    // A relative link to a link, and a link whose target is not there yet.
    writeFile(path("real/target"), "old");
    std::filesystem::create_symlink("real/target", path("link"));
    std::filesystem::create_symlink("link", path("link2"));
    std::filesystem::create_symlink("real/fresh", path("dangling"));
    ASSERT_FALSE(w.write(path("link2")));
    ASSERT_FALSE(w.write(path("dangling")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link2")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("dangling")));
    EXPECT_NE(readFile(path("real/target")), "old");
    EXPECT_EQ(readFile(path("real/fresh")), readFile(path("real/target")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"dangling", "link", "link2", "real"}));
    std::filesystem::remove_all(path("real"));
    for (const char* name : {"link", "link2", "dangling"}) std::filesystem::remove(path(name));
    std::filesystem::create_directory(path("real"));
  }
}

// A name too long to take the temporary's prefix and suffix (up to the
// 255-byte limit) is still replaced, through a short temporary name.
TEST_F(ReplaceTest, LongNamesAreReplaced) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    for (std::size_t length : {200, 254, 255}) {
      SCOPED_TRACE(length);
      const std::string name(length, 'n');
      writeFile(path(name), "old");
      std::filesystem::create_hard_link(path(name), path("other"));
      ASSERT_FALSE(w.write(path(name)));
      EXPECT_GT(std::filesystem::file_size(path(name)), std::uintmax_t{1} << 20);
      EXPECT_EQ(readFile(path("other")), "old");  // a new inode: replaced, not overwritten
      EXPECT_EQ(entries(), (std::vector<std::string>{name, "other"}));
      std::filesystem::remove(path(name));
      std::filesystem::remove(path("other"));
    }
  }
}

// The replacement is a new file: another hard link keeps the old contents.
TEST_F(ReplaceTest, HardLinksKeepTheOldContents) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    writeFile(path("a"), "old");
    std::filesystem::create_hard_link(path("a"), path("b"));
    ASSERT_FALSE(w.write(path("a")));
    EXPECT_NE(readFile(path("a")), "old");
    EXPECT_EQ(readFile(path("b")), "old");
    std::filesystem::remove(path("a"));
    std::filesystem::remove(path("b"));
  }
}

// A file its user may not write stays refused, although its folder would
// take the replacement (root writes any file, so the check runs as nobody).
TEST_F(ReplaceTest, ReadOnlyFileIsRefused) {
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    writeFile(path("locked"), "old");
    ASSERT_EQ(chmod(path("locked").c_str(), 0444), 0);
    EXPECT_EXIT(
        {
          if (geteuid() == 0 && setuid(65534) != 0) std::exit(5);
          const io_stuff::Error error = w.write(path("locked"));
          std::fputs(error.message.c_str(), stderr);
          std::exit(error ? 3 : 0);
        },
        ExitedWithCode(3), ::testing::Eq("cannot open file for writing"));
    EXPECT_EQ(readFile(path("locked")), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"locked"});
    std::filesystem::remove(path("locked"));
  }
}

// A device is written in place, never renamed over (the tests run as root).
TEST_F(ReplaceTest, DevicesAreWrittenInPlace) {
  std::filesystem::create_symlink("/dev/null", path("null"));
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    EXPECT_FALSE(w.write("/dev/null"));
    EXPECT_FALSE(w.write(path("null")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_symlink(path("null")));
    EXPECT_EQ(w.write("/dev/full").message, w.writeMessage);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"null"});
}

}  // namespace
