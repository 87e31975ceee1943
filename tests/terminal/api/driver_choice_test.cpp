// The choice of driver from YUV_VIEWER_TERMINAL and what each device offers.
#include "api/driver_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace aqt {
namespace {

// Stand-ins with the product drivers' names and texts; their offers come from
// the table row.
const Driver kWindow = {"window", "no display (DISPLAY and WAYLAND_DISPLAY are not set)",
                        "with a display for the window", nullptr, nullptr};
// Its first text is the reason given when nothing is offered, its second the advice that follows
// "run it".
const Driver kText = {"text", "no text terminal (/dev/tty is not a terminal)",
                      "in a terminal for the text terminal", nullptr, nullptr};
// Never chosen on its own: it tells nothing missing.
const Driver kPage = {"browser", nullptr, nullptr, nullptr, nullptr};
// The order is the order of preference: with both a display and a terminal, the window is taken.
const Driver* const kDrivers[] = {&kWindow, &kText, &kPage};
const DriverTable kTable = {kDrivers, 3};

TEST(DriverChoice, TheVariableNamesADriverElseTheFirstOfferedIsTaken) {
  struct Row {
    const char* requested;
    bool display;
    bool tty;
    const char* expected;  // the driver's name, or null
    // Only a prefix is compared, so the empty string in the rows that find a driver matches
    // whatever problem holds.
    const char* problemStart;
  } rows[] = {
      {nullptr, true, true, "window", ""},
      {nullptr, false, true, "text", ""},
      {"", false, true, "text", ""},
      {nullptr, false, false, nullptr, "no display (DISPLAY and WAYLAND_DISPLAY"},
      {"window", false, true, "window", ""},
      {"text", true, true, "text", ""},
      {"browser", false, false, "browser", ""},
      {"text", true, false, nullptr, "YUV_VIEWER_TERMINAL is \"text\" but /dev/tty"},
      {"sdl", true, true, nullptr, "YUV_VIEWER_TERMINAL is \"sdl\"; it must be"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.requested ? row.requested : "(unset)") +
                 (row.display ? " display" : "") + (row.tty ? " tty" : ""));
    std::vector<std::string> asked;
    // Plays the devices and records who was asked. The window without a display is still available
    // by name, so "window" succeeds with display false, while the text driver without a terminal
    // is refused even when named.
    auto offerOf = [&](const Driver& d) -> Offer {
      asked.push_back(d.name);
      if (&d == &kWindow) {
        return {row.display ? Offer::Kind::kOffered : Offer::Kind::kWhenNamedOnly, {}};
      }
      if (&d == &kText) {
        if (row.tty) return {Offer::Kind::kOffered, {}};
        return {Offer::Kind::kRefused, "/dev/tty is not a terminal"};
      }
      return {Offer::Kind::kWhenNamedOnly, {}};
    };
    std::string problem;
    const Driver* chosen = chooseDriver(row.requested, kTable, offerOf, &problem);
    // EXPECT_STREQ accepts null: two nulls are equal, and a null differs from every string.
    EXPECT_STREQ(chosen != nullptr ? chosen->name : nullptr, row.expected);
    EXPECT_EQ(problem.compare(0, std::strlen(row.problemStart), row.problemStart), 0) << problem;
    // /dev/tty is looked at only when the answer can depend on it.
    if (row.display && (row.requested == nullptr || *row.requested == '\0')) {
      // Exactly one question: once the window is offered, asking about the text driver as well
      // would fail here.
      EXPECT_EQ(asked, std::vector<std::string>{"window"});
    }
  }
}

TEST(DriverChoice, WithNoneOfferedTheMessageNamesEveryWayAndTheVariable) {
  std::string problem;
  chooseDriver(
      nullptr, kTable,
      [](const Driver&) {
        return Offer{Offer::Kind::kWhenNamedOnly, {}};
      },
      &problem);
  // The sentence is joined from the table's texts. The browser driver has null for both, so it
  // appears only among the names at the end.
  EXPECT_EQ(problem,
            "no display (DISPLAY and WAYLAND_DISPLAY are not set) and no text terminal (/dev/tty "
            "is not a terminal); run it with a display for the window or in a terminal for the "
            "text terminal, or choose with YUV_VIEWER_TERMINAL=window, text or browser");
}

}  // namespace
}  // namespace aqt
