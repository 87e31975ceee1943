/*
 * Builds a constant table of raw pixel formats and answers questions about it from the descriptors
 * alone. One constexpr helper per storage family turns a name, a depth and byte offsets into a
 * descriptor; the few formats that fit no family are spelled out in the table. Name lookup,
 * listing and suggestions walk that table, while the layout functions take one descriptor and a
 * picture size and derive planes, line sizes and offsets. Nothing here changes after start-up, so
 * pointers and names taken from the table stay valid for the whole run. An unknown name gives
 * null, and a size that is bad or too large gives a status.
 */
#include "pixel_formats.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sample_reader.h"

namespace frames {
namespace {

// The families below differ only in these columns; each row still names its
// format, its subsampling and its depth, as FFmpeg's table does.
constexpr ComponentDescriptor comp(int plane, int step, int offset, int shift, int depth) {
  // The argument order is that of ComponentDescriptor's fields: plane, step and offset in bytes,
  // then shift and depth in bits.
  return {plane, step, offset, shift, depth};
}

// Fills the entries beyond `components`. The loops here stop at that count, so a zero step or
// depth is not taken for a real sample.
constexpr ComponentDescriptor kNone{0, 0, 0, 0, 0};

// Storage is whole 1, 2 or 4 byte words: 8 bits take one byte, 9 to 16 take two, and the 32-bit
// floats take four.
constexpr int bytesOf(int depth) { return depth > 16 ? 4 : (depth > 8 ? 2 : 1); }

// Three planes, Y then U then V, one sample a pixel, a byte or two a sample.
constexpr PixelFormat yuvPlanar(std::string_view name, int log2W, int log2H, int depth,
                                unsigned flags = 0) {
  // With a plane to itself, a component's next sample follows directly, so the step equals the
  // sample size: 1 for yuv420p, 2 for yuv420p10le.
  const int step = bytesOf(depth);
  // Chroma subsampling does not show in the components, which are alike apart from their plane;
  // frameLayout applies the two log2 values to planes 1 and 2.
  return {
      name,
      3,
      log2W,
      log2H,
      kPlanar | flags,
      {comp(0, step, 0, 0, depth), comp(1, step, 0, 0, depth), comp(2, step, 0, 0, depth), kNone}};
}

// yuvPlanar and a fourth plane, alpha, at the picture's size.
constexpr PixelFormat yuva(std::string_view name, int log2W, int log2H, int depth,
                           unsigned endian = 0) {
  // yuvPlanar leaves three components and kNone in the fourth entry, so the alpha flag, the count
  // and the entry have to be set together; a count left at 3 would hide the alpha plane from
  // planeCount and shorten the frame.
  PixelFormat format = yuvPlanar(name, log2W, log2H, depth, endian | kAlpha);
  format.components = 4;
  format.component[3] = comp(3, bytesOf(depth), 0, 0, depth);
  return format;
}

constexpr PixelFormat gray(std::string_view name, int depth, unsigned flags = 0) {
  // kPlanar stays unset because the only plane is plane 0. The float formats come through here
  // too, with depth 32 and so a step of 4 bytes.
  return {name, 1, 0, 0, flags, {comp(0, bytesOf(depth), 0, 0, depth), kNone, kNone, kNone}};
}

// Gray and alpha interleaved.
constexpr PixelFormat grayAlpha(std::string_view name, int depth, unsigned endian = 0) {
  // Both components share plane 0, so each steps over the other: in ya16le a pixel is 4 bytes,
  // gray at 0 and alpha at 2.
  const int bytes = bytesOf(depth);
  return {name,
          2,
          0,
          0,
          kAlpha | endian,
          {comp(0, 2 * bytes, 0, 0, depth), comp(0, 2 * bytes, bytes, 0, depth), kNone, kNone}};
}

// Y in plane 0, U and V interleaved in plane 1 at the given byte offsets.
constexpr PixelFormat semiPlanar(std::string_view name, int log2W, int log2H, int uOffset,
                                 int vOffset) {
  // Plane 1 advances 2 bytes for each U, V pair. The offsets alone tell nv12 (U at 0, V at 1) from
  // nv21 (U at 1, V at 0).
  return {
      name,    3,
      log2W,   log2H,
      kPlanar, {comp(0, 1, 0, 0, 8), comp(1, 2, uOffset, 0, 8), comp(1, 2, vOffset, 0, 8), kNone}};
}

// The same in 16-bit words, the value `shift` bits up (P010's 10 bits at the top).
constexpr PixelFormat semiPlanar16(std::string_view name, int log2W, int log2H, int shift,
                                   int depth, unsigned endian = 0) {
  // A Y word is 2 bytes and a U, V pair 4, with V in the pair's second word. For p010 the shift of
  // 6 and the depth of 10 fill the 16 bits, so the value 1023 is stored as 65472; nv20 has shift 0
  // and keeps its value in the low bits.
  return {name,
          3,
          log2W,
          log2H,
          kPlanar | endian,
          {comp(0, 2, 0, shift, depth), comp(1, 4, 0, shift, depth), comp(1, 4, 2, shift, depth),
           kNone}};
}

// One plane of 4-byte pixel pairs, Y at yOffset and yOffset + 2.
constexpr PixelFormat packed422(std::string_view name, int yOffset, int uOffset, int vOffset) {
  // Y comes every 2 bytes, but U and V every 4, once for two pixels. That larger chroma step is
  // what makes frameLayout count a line in whole pairs.
  return {name,
          3,
          1,
          0,
          0,
          {comp(0, 2, yOffset, 0, 8), comp(0, 4, uOffset, 0, 8), comp(0, 4, vOffset, 0, 8), kNone}};
}

// Packed RGB of 8-bit or 16-bit samples at these byte offsets in a pixel of
// `step` bytes; alpha when alphaOffset is not negative.
constexpr PixelFormat rgbPacked(std::string_view name, int step, int r, int g, int b,
                                int alphaOffset = -1, int depth = 8, unsigned endian = 0) {
  // The step is passed in, not derived from the components, since rgb0 and its kin have a fourth
  // byte that no component names: step 4 with three components.
  PixelFormat format{
      name,
      3,
      0,
      0,
      kRgb | endian,
      {comp(0, step, r, 0, depth), comp(0, step, g, 0, depth), comp(0, step, b, 0, depth), kNone}};
  // Offset 0 is a real place for alpha, as in argb and abgr, so absence is marked by -1 and the
  // test has to include zero.
  if (alphaOffset >= 0) {
    format.components = 4;
    format.flags |= kAlpha;
    format.component[3] = comp(0, step, alphaOffset, 0, depth);
  }
  return format;
}

// Packed RGB with the channels as bit fields of a word: FFmpeg's (offset,
// shift, depth) of each, R then G then B.
struct Field {
  // In the table, {1, 3, 5} thus reads as byte 1, shifted down by 3, 5 bits wide: the red of
  // rgb565le, bits 11 to 15 of its word.
  int offset, shift, depth;
};
constexpr PixelFormat rgbFields(std::string_view name, int step, Field r, Field g, Field b,
                                unsigned endian = 0) {
  // The fields of a pixel share one step and may overlap in the bytes they are read from:
  // rgb565le's green is bits 5 to 10 of the word at offset 0, whose low byte also holds blue.
  return {name,
          3,
          0,
          0,
          kRgb | endian,
          {comp(0, step, r.offset, r.shift, r.depth), comp(0, step, g.offset, g.shift, g.depth),
           comp(0, step, b.offset, b.shift, b.depth), kNone}};
}

// Planar G, B, R (and A) planes, read as R, G, B, A.
constexpr PixelFormat gbrPlanar(std::string_view name, int depth, unsigned flags = 0) {
  const int step = bytesOf(depth);
  // Components are listed as R, G, B although the planes are stored G, B, R, so red points at
  // plane 2, green at 0 and blue at 1. kAlpha is held back here because only three components
  // exist so far.
  PixelFormat format{
      name,
      3,
      0,
      0,
      kRgb | kPlanar | (flags & ~kAlpha),
      {comp(2, step, 0, 0, depth), comp(0, step, 0, 0, depth), comp(1, step, 0, 0, depth), kNone}};
  // The flag goes in together with the fourth component, so a format marked kAlpha does have alpha
  // as its last entry.
  if ((flags & kAlpha) != 0) {
    format.components = 4;
    format.flags |= kAlpha;
    format.component[3] = comp(3, step, 0, 0, depth);
  }
  return format;
}

constexpr unsigned kBe = kBigEndian;

// Row order is visible to callers: pixelFormatListing prints it and nearestPixelFormats breaks
// ties by it. Names have to differ by more than letter case, since findPixelFormat returns the
// first match. A new row needs its flags, steps and log2 sizes right and nothing else, as the
// functions below read only the descriptor.
constexpr PixelFormat kFormats[] = {
    yuvPlanar("yuv420p", 1, 1, 8),
    yuvPlanar("yuv422p", 1, 0, 8),
    yuvPlanar("yuv444p", 0, 0, 8),
    yuvPlanar("yuv440p", 0, 1, 8),
    yuvPlanar("yuv411p", 2, 0, 8),
    yuvPlanar("yuv410p", 2, 2, 8),

    yuvPlanar("yuv420p9le", 1, 1, 9),
    yuvPlanar("yuv420p9be", 1, 1, 9, kBe),
    yuvPlanar("yuv420p10le", 1, 1, 10),
    yuvPlanar("yuv420p10be", 1, 1, 10, kBe),
    yuvPlanar("yuv420p12le", 1, 1, 12),
    yuvPlanar("yuv420p12be", 1, 1, 12, kBe),
    yuvPlanar("yuv420p14le", 1, 1, 14),
    yuvPlanar("yuv420p14be", 1, 1, 14, kBe),
    yuvPlanar("yuv420p16le", 1, 1, 16),
    yuvPlanar("yuv420p16be", 1, 1, 16, kBe),

    yuvPlanar("yuv422p9le", 1, 0, 9),
    yuvPlanar("yuv422p9be", 1, 0, 9, kBe),
    yuvPlanar("yuv422p10le", 1, 0, 10),
    yuvPlanar("yuv422p10be", 1, 0, 10, kBe),
    yuvPlanar("yuv422p12le", 1, 0, 12),
    yuvPlanar("yuv422p12be", 1, 0, 12, kBe),
    yuvPlanar("yuv422p14le", 1, 0, 14),
    yuvPlanar("yuv422p14be", 1, 0, 14, kBe),
    yuvPlanar("yuv422p16le", 1, 0, 16),
    yuvPlanar("yuv422p16be", 1, 0, 16, kBe),

    yuvPlanar("yuv444p9le", 0, 0, 9),
    yuvPlanar("yuv444p9be", 0, 0, 9, kBe),
    yuvPlanar("yuv444p10le", 0, 0, 10),
    yuvPlanar("yuv444p10be", 0, 0, 10, kBe),
    yuvPlanar("yuv444p12le", 0, 0, 12),
    yuvPlanar("yuv444p12be", 0, 0, 12, kBe),
    yuvPlanar("yuv444p14le", 0, 0, 14),
    yuvPlanar("yuv444p14be", 0, 0, 14, kBe),
    yuvPlanar("yuv444p16le", 0, 0, 16),
    yuvPlanar("yuv444p16be", 0, 0, 16, kBe),

    // FFmpeg has 4:4:0 at 10 and 12 bits only.
    yuvPlanar("yuv440p10le", 0, 1, 10),
    yuvPlanar("yuv440p10be", 0, 1, 10, kBe),
    yuvPlanar("yuv440p12le", 0, 1, 12),
    yuvPlanar("yuv440p12be", 0, 1, 12, kBe),

    // The JPEG names: the same planes, always full range.
    yuvPlanar("yuvj420p", 1, 1, 8, kFullRange),
    yuvPlanar("yuvj422p", 1, 0, 8, kFullRange),
    yuvPlanar("yuvj444p", 0, 0, 8, kFullRange),
    yuvPlanar("yuvj440p", 0, 1, 8, kFullRange),
    yuvPlanar("yuvj411p", 2, 0, 8, kFullRange),

    yuva("yuva420p", 1, 1, 8),
    yuva("yuva422p", 1, 0, 8),
    yuva("yuva444p", 0, 0, 8),
    yuva("yuva420p9le", 1, 1, 9),
    yuva("yuva420p9be", 1, 1, 9, kBe),
    yuva("yuva422p9le", 1, 0, 9),
    yuva("yuva422p9be", 1, 0, 9, kBe),
    yuva("yuva444p9le", 0, 0, 9),
    yuva("yuva444p9be", 0, 0, 9, kBe),
    yuva("yuva420p10le", 1, 1, 10),
    yuva("yuva420p10be", 1, 1, 10, kBe),
    yuva("yuva422p10le", 1, 0, 10),
    yuva("yuva422p10be", 1, 0, 10, kBe),
    yuva("yuva444p10le", 0, 0, 10),
    yuva("yuva444p10be", 0, 0, 10, kBe),
    yuva("yuva422p12le", 1, 0, 12),
    yuva("yuva422p12be", 1, 0, 12, kBe),
    yuva("yuva444p12le", 0, 0, 12),
    yuva("yuva444p12be", 0, 0, 12, kBe),
    yuva("yuva420p16le", 1, 1, 16),
    yuva("yuva420p16be", 1, 1, 16, kBe),
    yuva("yuva422p16le", 1, 0, 16),
    yuva("yuva422p16be", 1, 0, 16, kBe),
    yuva("yuva444p16le", 0, 0, 16),
    yuva("yuva444p16be", 0, 0, 16, kBe),

    gray("gray", 8),
    gray("gray9le", 9),
    gray("gray9be", 9, kBe),
    gray("gray10le", 10),
    gray("gray10be", 10, kBe),
    gray("gray12le", 12),
    gray("gray12be", 12, kBe),
    gray("gray14le", 14),
    gray("gray14be", 14, kBe),
    gray("gray16le", 16),
    gray("gray16be", 16, kBe),
    gray("grayf32le", 32, kFloat),
    gray("grayf32be", 32, kFloat | kBe),
    grayAlpha("ya8", 8),
    grayAlpha("ya16le", 16),
    grayAlpha("ya16be", 16, kBe),

    semiPlanar("nv12", 1, 1, 0, 1),
    semiPlanar("nv21", 1, 1, 1, 0),
    semiPlanar("nv16", 1, 0, 0, 1),
    semiPlanar("nv24", 0, 0, 0, 1),
    semiPlanar("nv42", 0, 0, 1, 0),
    semiPlanar16("nv20le", 1, 0, 0, 10),
    semiPlanar16("nv20be", 1, 0, 0, 10, kBe),
    semiPlanar16("p010le", 1, 1, 6, 10),
    semiPlanar16("p010be", 1, 1, 6, 10, kBe),
    semiPlanar16("p016le", 1, 1, 0, 16),
    semiPlanar16("p016be", 1, 1, 0, 16, kBe),
    semiPlanar16("p210le", 1, 0, 6, 10),
    semiPlanar16("p210be", 1, 0, 6, 10, kBe),
    semiPlanar16("p216le", 1, 0, 0, 16),
    semiPlanar16("p216be", 1, 0, 0, 16, kBe),
    semiPlanar16("p410le", 0, 0, 6, 10),
    semiPlanar16("p410be", 0, 0, 6, 10, kBe),
    semiPlanar16("p416le", 0, 0, 0, 16),
    semiPlanar16("p416be", 0, 0, 0, 16, kBe),

    packed422("yuyv422", 0, 1, 3),
    packed422("uyvy422", 1, 0, 2),
    packed422("yvyu422", 0, 3, 1),
    // YUYV in 16-bit words, the 10 bits at the top.
    {"y210le",
     3,
     1,
     0,
     0,
     {comp(0, 4, 0, 6, 10), comp(0, 8, 2, 6, 10), comp(0, 8, 6, 6, 10), kNone}},
    {"v210",
     3,
     1,
     0,
     kV210,
     {comp(0, 16, 0, 0, 10), comp(0, 16, 0, 0, 10), comp(0, 16, 0, 0, 10), kNone}},
    // A, Y, U, V words.
    {"ayuv64le",
     4,
     0,
     0,
     kAlpha,
     {comp(0, 8, 2, 0, 16), comp(0, 8, 4, 0, 16), comp(0, 8, 6, 0, 16), comp(0, 8, 0, 0, 16)}},
    {"xyz12le",
     3,
     0,
     0,
     kXyz,
     {comp(0, 6, 0, 4, 12), comp(0, 6, 2, 4, 12), comp(0, 6, 4, 4, 12), kNone}},
    {"xyz12be",
     3,
     0,
     0,
     kXyz | kBe,
     {comp(0, 6, 0, 4, 12), comp(0, 6, 2, 4, 12), comp(0, 6, 4, 4, 12), kNone}},

    rgbPacked("rgb24", 3, 0, 1, 2),
    rgbPacked("bgr24", 3, 2, 1, 0),
    rgbPacked("rgba", 4, 0, 1, 2, 3),
    rgbPacked("bgra", 4, 2, 1, 0, 3),
    rgbPacked("argb", 4, 1, 2, 3, 0),
    rgbPacked("abgr", 4, 3, 2, 1, 0),
    rgbPacked("rgb0", 4, 0, 1, 2),
    rgbPacked("bgr0", 4, 2, 1, 0),
    rgbPacked("0rgb", 4, 1, 2, 3),
    rgbPacked("0bgr", 4, 3, 2, 1),
    rgbPacked("rgb48le", 6, 0, 2, 4, -1, 16),
    rgbPacked("rgb48be", 6, 0, 2, 4, -1, 16, kBe),
    rgbPacked("bgr48le", 6, 4, 2, 0, -1, 16),
    rgbPacked("bgr48be", 6, 4, 2, 0, -1, 16, kBe),
    rgbPacked("rgba64le", 8, 0, 2, 4, 6, 16),
    rgbPacked("rgba64be", 8, 0, 2, 4, 6, 16, kBe),
    rgbPacked("bgra64le", 8, 4, 2, 0, 6, 16),
    rgbPacked("bgra64be", 8, 4, 2, 0, 6, 16, kBe),

    // Bit fields of a 16-bit word. A field within one byte is read from that
    // byte (offset 1 of a little-endian word is its high byte; a big-endian
    // word's high byte is offset -1 plus the one byte FFmpeg's reader adds).
    rgbFields("rgb565le", 2, {1, 3, 5}, {0, 5, 6}, {0, 0, 5}),
    rgbFields("rgb565be", 2, {-1, 3, 5}, {0, 5, 6}, {0, 0, 5}, kBe),
    rgbFields("bgr565le", 2, {0, 0, 5}, {0, 5, 6}, {1, 3, 5}),
    rgbFields("bgr565be", 2, {0, 0, 5}, {0, 5, 6}, {-1, 3, 5}, kBe),
    rgbFields("rgb555le", 2, {1, 2, 5}, {0, 5, 5}, {0, 0, 5}),
    rgbFields("rgb555be", 2, {-1, 2, 5}, {0, 5, 5}, {0, 0, 5}, kBe),
    rgbFields("bgr555le", 2, {0, 0, 5}, {0, 5, 5}, {1, 2, 5}),
    rgbFields("bgr555be", 2, {0, 0, 5}, {0, 5, 5}, {-1, 2, 5}, kBe),
    rgbFields("rgb444le", 2, {1, 0, 4}, {0, 4, 4}, {0, 0, 4}),
    rgbFields("rgb444be", 2, {-1, 0, 4}, {0, 4, 4}, {0, 0, 4}, kBe),
    rgbFields("bgr444le", 2, {0, 0, 4}, {0, 4, 4}, {1, 0, 4}),
    rgbFields("bgr444be", 2, {0, 0, 4}, {0, 4, 4}, {-1, 0, 4}, kBe),
    // 2-10-10-10 in a little-endian 32-bit word, each field read from the
    // 16-bit word that holds it.
    rgbFields("x2rgb10le", 4, {2, 4, 10}, {1, 2, 10}, {0, 0, 10}),
    rgbFields("x2bgr10le", 4, {0, 0, 10}, {1, 2, 10}, {2, 4, 10}),
    // 3-3-2 and 1-2-1 in a byte. rgb8's red is its top three bits as
    // FFmpeg's scaler writes it, not the 2-3-3 of FFmpeg's descriptor.
    rgbFields("bgr8", 1, {0, 0, 3}, {0, 3, 3}, {0, 6, 2}),
    rgbFields("rgb8", 1, {0, 5, 3}, {0, 2, 3}, {0, 0, 2}),
    rgbFields("bgr4_byte", 1, {0, 0, 1}, {0, 1, 2}, {0, 3, 1}),
    rgbFields("rgb4_byte", 1, {0, 3, 1}, {0, 1, 2}, {0, 0, 1}),

    gbrPlanar("gbrp", 8),
    gbrPlanar("gbrp9le", 9),
    gbrPlanar("gbrp9be", 9, kBe),
    gbrPlanar("gbrp10le", 10),
    gbrPlanar("gbrp10be", 10, kBe),
    gbrPlanar("gbrp12le", 12),
    gbrPlanar("gbrp12be", 12, kBe),
    gbrPlanar("gbrp14le", 14),
    gbrPlanar("gbrp14be", 14, kBe),
    gbrPlanar("gbrp16le", 16),
    gbrPlanar("gbrp16be", 16, kBe),
    gbrPlanar("gbrap", 8, kAlpha),
    gbrPlanar("gbrap10le", 10, kAlpha),
    gbrPlanar("gbrap10be", 10, kAlpha | kBe),
    gbrPlanar("gbrap12le", 12, kAlpha),
    gbrPlanar("gbrap12be", 12, kAlpha | kBe),
    gbrPlanar("gbrap16le", 16, kAlpha),
    gbrPlanar("gbrap16be", 16, kAlpha | kBe),
    gbrPlanar("gbrpf32le", 32, kFloat),
    gbrPlanar("gbrpf32be", 32, kFloat | kBe),
    gbrPlanar("gbrapf32le", 32, kFloat | kAlpha),
    gbrPlanar("gbrapf32be", 32, kFloat | kAlpha | kBe),
};

// Only A to Z are changed, whatever the locale; digits and other bytes pass through.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  // Equal lengths make b[i] valid in the loop below, and keep yuv420p from matching yuv420p10le.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Levenshtein distance, letters compared in any case.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // Keeps a single row of the distance table: after round i, row[j] is the distance between the
  // first i letters of a and the first j of b. It starts as the cost of building b's prefixes from
  // nothing.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The previous round's row[j - 1] is needed for a changed letter, but the inner loop
    // overwrites it, so it is carried along separately.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is replaced; it becomes the diagonal of the next column.
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      // The cheapest of dropping a's letter, inserting b's letter, or keeping or changing the
      // letter. For nv13 against nv12 only the last letter costs, so the result is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// A view of the static table; no format is copied.
PixelFormatTable pixelFormats() { return {kFormats, std::size(kFormats)}; }

const PixelFormat* findPixelFormat(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kFormats), std::end(kFormats),
                   [&](const PixelFormat& format) { return sameName(format.name, name); });
  // The iterators over the array are plain pointers, so the match is handed out directly as a
  // pointer into the table. The caller does not own it.
  return found == std::end(kFormats) ? nullptr : found;
}

int bitsPerPixel(const PixelFormat& format) {
  // A chroma sample serves a block of 2^both pixels, so the sum is taken over one block:
  // components at full size count once per pixel, chroma once per block.
  const int both = format.log2ChromaWidth + format.log2ChromaHeight;
  int bits = 0;
  for (int c = 0; c < format.components; ++c) {
    bits += format.component[c].depth << (isChromaComponent(format, c) ? 0 : both);
  }
  // For yuv420p the block of 4 pixels has 4 x 8 + 8 + 8 = 48 bits, which gives 12. The shift
  // rounds down: yuv420p9le has 54 bits in 4 pixels and is reported as 13.
  return bits >> both;
}

std::string pixelFormatListing() {
  std::string text;
  for (const PixelFormat& format : kFormats) {
    std::string line(format.name);
    // Pads the name to 16 columns; a name of 16 letters or more would still get one space, so it
    // cannot run into the component count. yuv420p's row goes on with 3, 12 and 8-8-8.
    line.resize(std::max<std::size_t>(line.size() + 1, 16), ' ');
    line += std::to_string(format.components) + "  " + std::to_string(bitsPerPixel(format)) + "  ";
    for (int c = 0; c < format.components; ++c) {
      if (c > 0) line += '-';
      line += std::to_string(format.component[c].depth);
    }
    text += line + '\n';
  }
  return text;
}

std::vector<std::string_view> nearestPixelFormats(std::string_view name, std::size_t count) {
  std::vector<std::pair<std::size_t, std::string_view>> ranked;
  for (const PixelFormat& format : kFormats) {
    // Every format is ranked, since the distance to one name says nothing about the next.
    ranked.emplace_back(editDistance(name, format.name), format.name);
  }
  // The sort has to be stable: names at the same distance then keep table order, as the header
  // promises.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> nearest;
  for (const auto& [distance, known] : ranked) {
    // The one-third limit is tested by multiplying, so no division rounds it. For nv13, nv12 at
    // distance 1 passes (3 against 4 letters), while a four-letter name at distance 2 fails (6
    // against 4). An empty name is as far from each entry as that entry is long, so it yields
    // nothing.
    if (nearest.size() == count || 3 * distance > std::max(name.size(), known.size())) break;
    nearest.push_back(known);
  }
  return nearest;
}

int planeCount(const PixelFormat& format) {
  int planes = 0;
  for (int c = 0; c < format.components; ++c) {
    // Planes are numbered from 0, hence the + 1. Components can share a plane: nv12 has three
    // components but a highest plane of 1, so two planes.
    planes = std::max(planes, format.component[c].plane + 1);
  }
  return planes;
}

LayoutResult frameLayout(const PixelFormat& format, std::int64_t width, std::int64_t height) {
  LayoutResult result;
  // The result starts as kBadSize with a zero layout, so returning it untouched is the refusal.
  if (width <= 0 || height <= 0) return result;
  // Set ahead of the arithmetic so that each early return below reports an overflow. The layout is
  // built in a local and copied into the result only on success, which keeps it all zero on
  // failure.
  result.status = LayoutStatus::kTooLarge;
  FrameLayout layout;
  layout.planes = planeCount(format);
  if ((format.flags & kV210) != 0) {
    // 128 bytes for every 48 pixels begun.
    const std::int64_t blocks = width / 48 + (width % 48 != 0 ? 1 : 0);
    std::int64_t planeBytes = 0;
    // Checks the line first, then the plane. A width of 1280 begins 27 blocks, so a line is 3456
    // bytes although 1280 is not a multiple of 48; 1920 is exactly 40 blocks and 5120 bytes.
    if (__builtin_mul_overflow(blocks, std::int64_t{128}, &layout.lineBytes[0]) ||
        __builtin_mul_overflow(layout.lineBytes[0], height, &planeBytes)) {
      return result;
    }
    layout.width[0] = width;
    layout.height[0] = height;
    layout.frameBytes = planeBytes;
    result.status = LayoutStatus::kOk;
    result.layout = layout;
    return result;
  }
  std::int64_t at = 0;
  for (int p = 0; p < layout.planes; ++p) {
    // The plane's largest step, and the first component that has it (as
    // av_image_fill_max_pixsteps picks it).
    int maxStep = 0;
    int maxStepComponent = 0;
    for (int c = 0; c < format.components; ++c) {
      // The strict comparison keeps the first component on a tie. In nv12's plane 1 that is U, in
      // yuyv422's only plane it is U again, whose step of 4 beats Y's 2.
      if (format.component[c].plane == p && format.component[c].step > maxStep) {
        maxStep = format.component[c].step;
        maxStepComponent = c;
      }
    }
    // Two separate questions: whether the plane holds chroma decides the width reported in pixels,
    // and whether the largest step belongs to chroma decides how many steps a line has. They
    // differ for packed 4:2:2: yuyv422 at width 5 reports 5 pixels but takes 3 steps of 4 bytes,
    // 12 in all.
    const bool chromaPlane = (format.flags & kRgb) == 0 && (p == 1 || p == 2);
    const bool chromaStep = maxStepComponent == 1 || maxStepComponent == 2;
    layout.width[p] = chromaPlane ? ceilShift(width, format.log2ChromaWidth) : width;
    // No RGB test is needed for the height, because the RGB formats in the table have a
    // log2ChromaHeight of 0 and so keep full-height planes.
    layout.height[p] = (p == 1 || p == 2) ? ceilShift(height, format.log2ChromaHeight) : height;
    const std::int64_t lineWidth = chromaStep ? ceilShift(width, format.log2ChromaWidth) : width;
    std::int64_t planeBytes = 0;
    if (__builtin_mul_overflow(lineWidth, std::int64_t{maxStep}, &layout.lineBytes[p]) ||
        __builtin_mul_overflow(layout.lineBytes[p], layout.height[p], &planeBytes)) {
      return result;
    }
    // Each plane starts where the one before ended. For yuv420p at 1920x1080 the offsets are 0,
    // 2073600 and 2592000, and the running sum ends as the frame size, 3110400.
    layout.offset[p] = at;
    if (__builtin_add_overflow(at, planeBytes, &at)) return result;
  }
  layout.frameBytes = at;
  result.status = LayoutStatus::kOk;
  result.layout = layout;
  return result;
}

bool isFormatsOwnLayout(const PixelFormat& format, const FrameLayout& layout) {
  // Plane 0 has the picture's own size in every layout frameLayout builds, so it is enough to
  // rebuild the expected one. A default, all-zero layout is refused here as a bad size.
  const LayoutResult expected = frameLayout(format, layout.width[0], layout.height[0]);
  if (!expected) return false;
  const FrameLayout& e = expected.layout;
  // The arrays are compared whole, entries of unused planes included; those are zero in
  // frameLayout's result, so they have to be zero in the layout given too.
  return e.planes == layout.planes && e.width == layout.width && e.height == layout.height &&
         e.lineBytes == layout.lineBytes && e.offset == layout.offset &&
         e.frameBytes == layout.frameBytes;
}

std::int64_t frameOffset(std::int64_t frameIndex, std::int64_t frameBytes) {
  std::int64_t offset = 0;
  // Negative inputs are refused before multiplying, since two of them would give a positive offset
  // that looks valid.
  if (frameIndex < 0 || frameBytes < 0) return -1;
  if (__builtin_mul_overflow(frameIndex, frameBytes, &offset)) return -1;
  return offset;
}

}  // namespace frames
