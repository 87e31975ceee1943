// A shared object with io_stuff linked into it.
#include <io_stuff/io_stuff.h>

#include <string>

int consumerPluginCheck(const char* folder) {
  const unsigned char bytes[2] = {0, 255};
  if (io_stuff::storeByteMatrix(std::string(folder) + "/u.txt", 1, 2, bytes)) return 1;
  return io_stuff::readDoubleMatrix(std::string(folder) + "/u.txt", 1, 2).values ==
                 std::vector<double>{0, 255}
             ? 0
             : 1;
}
