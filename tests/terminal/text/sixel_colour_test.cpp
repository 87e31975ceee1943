// The sixel palette: gray canvases on the exact gray registers, colour ones
// on the cube, each channel at its nearest level.
#include "text/protocols/sixel_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/protocols/encoders.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

TEST(SixelColour, GrayCanvasesKeepTheGrayRegistersAndColourOnesTakeTheCube) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> pixels;
    bool gray;
    std::vector<std::uint8_t> registers;
  } kCases[] = {
      // Grays go to their percentages: 127 is 49.8 %, 16 is 6.3 %, 32 12.5 %.
      {"black, white and a mid gray", {0x000000, 0xFFFFFF, 0x7F7F7F}, true, {0, 100, 50}},
      {"the top byte is ignored", {kOpaque | 0x101010, 0x00202020}, true, {6, 13}},
      // One colour pixel puts the whole frame on the cube: gray 127 is then
      // level 2 of 6 in red and blue (102) and level 3 of 7 in green (128).
      {"one red pixel among grays",
       {0x7F7F7F, 0xFF0000, 0x000000, 0xFFFFFF},
       false,
       {(2 * 7 + 3) * 6 + 2, 5 * 7 * 6, 0, (5 * 7 + 6) * 6 + 5}},
      // 100 -> red level 2 (102), 150 -> green level 4 (170), 200 -> blue
      // level 4 (204).
      {"a mid colour", {0x6496C8}, false, {(2 * 7 + 4) * 6 + 4}},
      {"green alone differs", {0x00FF00, 0x0000FF}, false, {6 * 6, 5}},
      {"no pixels", {}, true, {}},
  };
  aqt::SixelColours colours;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    aqt::quantiseSixelColours(c.pixels.data(), c.pixels.size(), &colours);
    EXPECT_EQ(colours.gray, c.gray);
    EXPECT_EQ(colours.registers, c.registers);
    ASSERT_EQ(colours.palette.size(), c.gray ? 101u : 252u);
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      const std::uint32_t rgb = c.pixels[i] & 0xFFFFFF;
      EXPECT_EQ(colours.registers[i],
                c.gray ? aqt::sixelPercent(rgb & 0xFF) : aqt::sixelCubeRegister(rgb));
    }
  }
}

// Each gray register's colour is said in its own percentage, so every gray
// shows as sixel can show it.
TEST(SixelColour, EachGrayRegisterIsSaidInItsOwnPercentage) {
  std::vector<std::uint32_t> ramp(256);
  for (std::uint32_t p = 0; p < 256; ++p) ramp[p] = p * 0x010101u;
  aqt::SixelColours colours;
  aqt::quantiseSixelColours(ramp.data(), ramp.size(), &colours);
  ASSERT_TRUE(colours.gray);
  for (int k = 0; k < aqt::kSixelGrayRegisters; ++k) {
    const std::uint32_t rgb = colours.palette[k];
    EXPECT_EQ(rgb, (rgb & 0xFF) * 0x010101u) << k;
    EXPECT_EQ(aqt::sixelPercent(rgb & 0xFF), k);
  }
}

// Every channel value lands on a level no farther than any other level, and
// the cube's corners are exact, so black and white labels stay exact beside
// a colour picture.
TEST(SixelColour, EachChannelTakesItsNearestLevel) {
  aqt::SixelColours colours;
  const std::uint32_t probe = 0x010203;  // not gray: the cube's palette
  aqt::quantiseSixelColours(&probe, 1, &colours);
  const std::vector<std::uint32_t> palette = colours.palette;
  const struct {
    const char* name;
    int shift;
    int levels;
  } kChannels[] = {{"red", 16, 6}, {"green", 8, 7}, {"blue", 0, 6}};
  for (const auto& ch : kChannels) {
    SCOPED_TRACE(ch.name);
    std::vector<int> levels;
    for (int k = 0; k < ch.levels; ++k)
      levels.push_back((k * 255 + (ch.levels - 1) / 2) / (ch.levels - 1));
    for (int v = 0; v < 256; ++v) {
      const std::uint32_t rgb = static_cast<std::uint32_t>(v) << ch.shift;
      const std::uint32_t shown = palette[aqt::sixelCubeRegister(rgb)];
      const int got = static_cast<int>((shown >> ch.shift) & 0xFF);
      int best = 255;
      for (int level : levels) best = std::min(best, std::abs(level - v));
      EXPECT_EQ(std::abs(got - v), best) << "value " << v;
      // The other two channels stay at 0.
      EXPECT_EQ(shown & ~(0xFFu << ch.shift), 0u) << "value " << v;
    }
  }
  EXPECT_EQ(palette[aqt::sixelCubeRegister(0xFFFFFF)], 0xFFFFFFu);
  EXPECT_EQ(palette[aqt::sixelCubeRegister(0x000000)], 0x000000u);
}

}  // namespace
