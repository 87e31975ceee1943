// How FILE starts, for the command line's Y4M probe. A stream's bytes can be
// read only once: it is opened here, its first bytes are looked at and left
// in it, and the player or --psnr then take the stream whole, those bytes
// first.
#ifndef VIEWER_INPUT_START_H_
#define VIEWER_INPUT_START_H_

#include <memory>
#include <string>

#include "byte_stream.h"
#include "command_line.h"

namespace viewer {

class InputStart {
 public:
  // The probe: a regular file's first bytes; a stream opened (waiting for a
  // FIFO's writer) and as many of its bytes as a Y4M header needs when it
  // starts as one. A stream that cannot be opened is said to be none, with
  // the errno of why.
  FileStart operator()(const std::string& path);
  // The stream opened for path; null when none was.
  std::unique_ptr<frames::ByteStream> take(const std::string& path);

 private:
  std::string path_;
  std::unique_ptr<frames::ByteStream> stream_;
  int error_ = 0;  // why stream_ could not be opened
};

}  // namespace viewer

#endif  // VIEWER_INPUT_START_H_
