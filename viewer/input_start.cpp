/*
 * Gets a path's first bytes for the Y4M probe and holds an opened stream, those bytes still unread
 * in it, until take hands it over.
 */
#include "input_start.h"

#include "video_source.h"
#include "y4m.h"

namespace viewer {

FileStart InputStart::operator()(const std::string& path) {
  FileStart start;
  if (frames::inputKind(path) != frames::InputKind::kStream) {
    start.bytes = frames::regularFileStart(path, frames::kMaxY4mHeaderBytes);
    return start;
  }
  if (!stream_ || path_ != path) {
    stream_ = frames::ByteStream::open(path, &error_);
    path_ = path;
  }
  if (!stream_) {
    start.error = error_;
    return start;
  }
  start.stream = true;
  start.bytes = std::string(stream_->peek(frames::kY4mMagic.size()));
  if (frames::looksLikeY4m(reinterpret_cast<const unsigned char*>(start.bytes.data()),
                           start.bytes.size())) {
    start.bytes = std::string(stream_->peekUntil('\n', frames::kMaxY4mHeaderBytes));
  }
  return start;
}

std::unique_ptr<frames::ByteStream> InputStart::take(const std::string& path) {
  // The move leaves stream_ null but path_ set: a second take returns null, and another probe
  // opens the path again.
  if (path != path_) return nullptr;
  return std::move(stream_);
}

}  // namespace viewer
