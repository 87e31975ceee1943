// A program outside the tree using the installed io_stuff: a round trip
// through both interfaces, and a failure that the recoverable one reports.
#include <io_stuff/io_stuff.h>

#include <cstdio>
#include <string>
#include <vector>

int consumerPluginCheck(const char* folder);  // plugin.cpp, when linked

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const unsigned char pixels[6] = {1, 2, 3, 4, 5, 6};
  WritePPM(pixels, 1, 2, folder + "/a.ppm");
  const io_stuff::Image image = io_stuff::readImage(folder + "/a.ppm");
  if (image.error || image.width != 2 || image.height != 1 ||
      image.pixels != std::vector<unsigned char>(pixels, pixels + 6))
    return 3;
  const double values[2] = {1.5, -2};
  if (io_stuff::storeDoubleMatrix(folder + "/m.txt", 1, 2, values)) return 4;
  if (OpenDoubleFile(1, 2, folder + "/m.txt") != std::vector<double>(values, values + 2)) return 5;
  const io_stuff::Matrix missing = io_stuff::readDoubleMatrix(folder + "/none", 1, 1);
  if (missing.error.message.find("Can't find the file") == std::string::npos) return 6;
#ifdef CONSUMER_WITH_PLUGIN
  if (consumerPluginCheck(folder.c_str()) != 0) return 7;
#endif
  std::puts("consumer ok");
  return 0;
}
