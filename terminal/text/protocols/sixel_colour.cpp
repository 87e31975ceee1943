#include "text/protocols/sixel_colour.h"

#include <array>

#include "text/protocols/encoders.h"

namespace aqt {
namespace {

struct CubeTables {
  // Channel value -> its nearest level's share of the register index.
  std::array<std::uint8_t, 256> red{};
  std::array<std::uint8_t, 256> green{};
  std::array<std::uint8_t, 256> blue{};
  std::array<std::uint32_t, kSixelCubeRed * kSixelCubeGreen * kSixelCubeBlue> palette{};
};

// Level k of n spans 255 in n - 1 even steps; the nearest to v is
// round(v x (n - 1) / 255).
constexpr int nearestLevel(int v, int levels) { return (v * (levels - 1) + 127) / 255; }
constexpr std::uint32_t levelValue(int k, int levels) {
  return static_cast<std::uint32_t>((k * 255 + (levels - 1) / 2) / (levels - 1));
}

CubeTables makeCubeTables() {
  CubeTables t;
  for (int v = 0; v < 256; ++v) {
    t.red[v] = static_cast<std::uint8_t>(nearestLevel(v, kSixelCubeRed) * kSixelCubeGreen *
                                         kSixelCubeBlue);
    t.green[v] = static_cast<std::uint8_t>(nearestLevel(v, kSixelCubeGreen) * kSixelCubeBlue);
    t.blue[v] = static_cast<std::uint8_t>(nearestLevel(v, kSixelCubeBlue));
  }
  for (int r = 0; r < kSixelCubeRed; ++r) {
    for (int g = 0; g < kSixelCubeGreen; ++g) {
      for (int b = 0; b < kSixelCubeBlue; ++b) {
        t.palette[static_cast<std::size_t>((r * kSixelCubeGreen + g) * kSixelCubeBlue + b)] =
            levelValue(r, kSixelCubeRed) << 16 | levelValue(g, kSixelCubeGreen) << 8 |
            levelValue(b, kSixelCubeBlue);
      }
    }
  }
  return t;
}

const CubeTables& cubeTables() {
  static const CubeTables tables = makeCubeTables();
  return tables;
}

struct GrayTables {
  // Gray level -> its register, the percentage sixel says it in.
  std::array<std::uint8_t, 256> percent{};
  // Register k -> a gray whose percentage is k.
  std::array<std::uint32_t, kSixelGrayRegisters> palette{};
};

const GrayTables& grayTables() {
  static const GrayTables tables = [] {
    GrayTables t;
    for (int p = 0; p < 256; ++p) t.percent[p] = static_cast<std::uint8_t>(sixelPercent(p));
    for (int k = 0; k < kSixelGrayRegisters; ++k) {
      t.palette[k] = static_cast<std::uint32_t>((k * 255 + 50) / 100) * 0x010101u;
    }
    return t;
  }();
  return tables;
}

bool allGray(const std::uint32_t* pixels, std::size_t count) {
  // Accumulated without a branch a pixel, so the loop vectorises; the
  // answer is needed only for the whole frame.
  std::uint32_t differs = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    differs |= ((p >> 16) ^ p) & 0xFF;
    differs |= ((p >> 8) ^ p) & 0xFF;
  }
  return differs == 0;
}

}  // namespace

std::uint8_t sixelCubeRegister(std::uint32_t rgb) {
  const CubeTables& t = cubeTables();
  return static_cast<std::uint8_t>(t.red[(rgb >> 16) & 0xFF] + t.green[(rgb >> 8) & 0xFF] +
                                   t.blue[rgb & 0xFF]);
}

void quantiseSixelColours(const std::uint32_t* pixels, std::size_t count, SixelColours* out) {
  out->registers.resize(count);
  std::uint8_t* registers = out->registers.data();
  out->gray = allGray(pixels, count);
  if (out->gray) {
    const GrayTables& t = grayTables();
    out->palette.assign(t.palette.begin(), t.palette.end());
    for (std::size_t i = 0; i < count; ++i) registers[i] = t.percent[pixels[i] & 0xFF];
    return;
  }
  const CubeTables& t = cubeTables();
  out->palette.assign(t.palette.begin(), t.palette.end());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    registers[i] = static_cast<std::uint8_t>(t.red[(p >> 16) & 0xFF] + t.green[(p >> 8) & 0xFF] +
                                             t.blue[p & 0xFF]);
  }
}

}  // namespace aqt
