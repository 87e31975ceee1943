// Writing a file so that a failure keeps the old one.
#ifndef IO_REPLACE_FILE_H_
#define IO_REPLACE_FILE_H_

#include <cstdio>
#include <memory>
#include <string>

namespace io_stuff::internal {

// An output file. A regular file, or a path where nothing is yet, is written
// as a temporary file in the same folder (the target's folder when the path
// is a symbolic link), flushed to disk and renamed over the target on
// commit: until then, and after any failure, the old file stays as it was
// and the temporary is removed. The temporary's write-back starts while it is
// written, so that the final fsync has little left to wait for.
//
// The replacement carries the old file's group, permission bits and access
// ACL, and its owner where the process may set it (see the README's "How
// files are written" for the whole rule). Where it cannot carry them (the
// group, or an ACL on a file the process does not own), where the folder
// takes no new file, and for anything but a regular file (a device, a
// FIFO), the file is written in place. A file the process may not write is
// opened in place too, and so refused as before. In a sticky world-writable
// folder a symbolic link or a file of another user (but the folder's owner)
// is refused, as the kernel's fs.protected_symlinks and fs.protected_regular
// would.
class FileReplacement {
 public:
  FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Abandons an uncommitted replacement.
  ~FileReplacement();

  // False when the file cannot be opened for writing; the old file is then
  // untouched.
  bool open(const std::string& path);
  // The stream to write to, after a successful open.
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs, closes and renames into place; false on any failure, and
  // then the old file is left as it was (unless written in place).
  bool commit();

 private:
  enum class Outcome { kReplacing, kInPlace, kFailed };
  Outcome startReplacement();
  void abandon();

  struct Temporary;
  std::unique_ptr<Temporary> temporaryFile_;
  std::FILE* stream_ = nullptr;
  int folder_ = -1;        // the target's folder, which every name below is in
  std::string temporary_;  // empty when writing in place
  std::string target_;     // the target's name in folder_
  std::string targetPath_;
};

}  // namespace io_stuff::internal

#endif  // IO_REPLACE_FILE_H_
