// The window's own pure parts: the stack of windows on a display and the
// font lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/commands.h"
#include "window/font_lookup.h"
#include "window/window_stack.h"

namespace aqt {
namespace {

TEST(StackPlace, TakesTheLowestIndexNotHeldOnTheDisplay) {
  // A display name no real session uses, so that real windows do not count.
  const std::string display = "terminal-units-test-" + std::to_string(getpid());
  StackPlace first(display);
  StackPlace second(display);
  StackPlace elsewhere(display + "-other");
  EXPECT_EQ(first.index(), 0);
  EXPECT_EQ(second.index(), 1);
  EXPECT_EQ(elsewhere.index(), 0);
  first = StackPlace();  // gives index 0 back
  StackPlace third(display);
  EXPECT_EQ(third.index(), 0);
  StackPlace moved(std::move(second));
  StackPlace fourth(display);
  EXPECT_EQ(moved.index(), 1);
  EXPECT_EQ(fourth.index(), 2);
}

TEST(FontLookup, FindsInstalledFamiliesAndFallsBackToDejaVuSans) {
  const std::string dejavu = findFontFile("DejaVu Sans");
  ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
  EXPECT_EQ(findFontFile("dejavu sans"), dejavu);
  // Fontconfig would offer a substitute; that is not the named font.
  EXPECT_EQ(findFontFile("No Such Family 7f3a"), "");
  EXPECT_EQ(fontFileFor("No Such Family 7f3a"), dejavu);
  EXPECT_EQ(fontFileFor(""), dejavu);
}

}  // namespace
}  // namespace aqt
