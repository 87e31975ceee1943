// File utilities: raw PPM (P6, maxval 255) images and matrices stored as
// white-space-separated numbers in text files. Every failure prints its
// message on standard error and ends the process with status 1.
#ifndef IO_IO_STUFF_H_
#define IO_IO_STUFF_H_

#include <cstdio>
#include <string>
#include <vector>

// Reads a P6 header, leaving stream at the first raster byte.
int ReadHeader(std::FILE* stream, int* width, int* height);
// The raster (width x height x 3 bytes) of a P6 file.
std::vector<unsigned char> ReadPPM(const std::string& path);
// Writes a P6 file of cols x rows pixels.
void WritePPM(const unsigned char* pixels, int rows, int cols, const std::string& path);

// Reads rows x cols doubles in row-major order.
std::vector<double> OpenDoubleFile(int rows, int cols, const std::string& path);
// Writes a double matrix, "%8.8lf " per element and a line end per row.
void StoreDoubleFile(int rows, int cols, const std::string& path, const double* array);
// Writes a byte matrix, "%d " per element and a line end per row.
void StoreUCFile(int rows, int cols, const std::string& path, const unsigned char* array);

#endif  // IO_IO_STUFF_H_
