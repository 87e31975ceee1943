// The PPM parser on any bytes, checked against the stream reader: both must
// agree on the status and the header, and an accepted raster lies inside the
// input.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ppm.h"

using namespace io_stuff::internal;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kMaxInput = 1 << 16;
  if (size > kMaxInput) return 0;

  PpmHeader fromMemory;
  const PpmStatus memoryStatus = parsePpm(data, size, &fromMemory);
  if (memoryStatus == PpmStatus::kOk &&
      (fromMemory.width < 1 || fromMemory.height < 1 ||
       fromMemory.rasterOffset + fromMemory.rasterBytes > size ||
       fromMemory.rasterBytes !=
           std::size_t(fromMemory.width) * std::size_t(fromMemory.height) * 3)) {
    __builtin_trap();
  }

  // fmemopen on an empty buffer is refused; tmpfile works for every size.
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return 0;
  if (size > 0 && std::fwrite(data, 1, size, stream) != size) __builtin_trap();
  std::rewind(stream);
  PpmHeader fromStream;
  PpmStatus streamStatus = readPpmHeader(stream, &fromStream);
  std::vector<unsigned char> pixels;
  if (streamStatus == PpmStatus::kOk) streamStatus = readPpmRaster(stream, fromStream, &pixels);
  std::fclose(stream);

  if (streamStatus != memoryStatus) __builtin_trap();
  if (memoryStatus == PpmStatus::kOk &&
      (fromStream.width != fromMemory.width || fromStream.height != fromMemory.height ||
       fromStream.rasterOffset != fromMemory.rasterOffset ||
       pixels.size() != fromMemory.rasterBytes ||
       std::memcmp(pixels.data(), data + fromMemory.rasterOffset, pixels.size()) != 0)) {
    __builtin_trap();
  }
  return 0;
}
