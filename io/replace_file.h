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
// and the temporary is removed. The replacement keeps the old file's
// permission bits (and its owner where the process may set it); a new file
// gets 0666 less the umask, as fopen gives it. The temporary's write-back
// starts while it is written, so that the final fsync has little left to
// wait for. Anything else (a device, a FIFO) is written in place, as is a
// file whose folder does not let a temporary be created beside it; a file
// the process may not write is opened in place too, and so refused as
// before.
class FileReplacement {
 public:
  FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Abandons an uncommitted replacement.
  ~FileReplacement();

  // False when the file cannot be opened for writing.
  bool open(const std::string& path);
  // The stream to write to, after a successful open.
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs, closes and renames into place; false on any failure, and
  // then the old file is left as it was (unless written in place).
  bool commit();

 private:
  void abandon();

  struct Temporary;
  std::unique_ptr<Temporary> temporaryFile_;
  std::FILE* stream_ = nullptr;
  std::string temporary_;  // empty when writing in place
  std::string target_;
};

}  // namespace io_stuff::internal

#endif  // IO_REPLACE_FILE_H_
