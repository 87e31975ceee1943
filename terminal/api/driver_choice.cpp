/*
 * Finds a driver by exact name when one is requested, else takes the first acceptable one in table
 * order, and words a failure as one message. The result points into the table, and *problem is
 * written only when the result is null.
 */
#include "api/driver_choice.h"

#include <cstring>
#include <vector>

namespace aqt {
namespace {

// "a", "a or b", "a, b or c" (with conjunction " or ").
std::string listOf(const std::vector<std::string>& items, const char* conjunction) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With three items, i = 1 puts ", " before the second and i = 2 the conjunction before the
    // third; a single item gets neither.
    if (i > 0) out += i + 1 == items.size() ? conjunction : ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string> names(DriverTable table) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table.count; ++i) out.push_back(table.drivers[i]->name);
  return out;
}

}  // namespace

const Driver* chooseDriver(const char* requested, DriverTable table,
                           const std::function<Offer(const Driver&)>& offerOf,
                           std::string* problem) {
  const std::string variable = "YUV_VIEWER_TERMINAL";
  if (requested != nullptr && *requested != '\0') {
    for (std::size_t i = 0; i < table.count; ++i) {
      const Driver* driver = table.drivers[i];
      if (std::strcmp(requested, driver->name) != 0) continue;
      const Offer offer = offerOf(*driver);
      // A named driver is taken on anything short of a refusal, while the unnamed search below
      // insists on kOffered.
      if (offer.kind != Offer::Kind::kRefused) return driver;
      *problem = variable + " is \"" + requested + "\" but " + offer.why;
      return nullptr;
    }
    *problem = variable + " is \"" + requested + "\"; it must be " + listOf(names(table), " or ") +
               " (or unset to choose)";
    return nullptr;
  }
  // Both gain an entry for each driver asked but not taken; skipped drivers appear only in the
  // closing list of names.
  std::vector<std::string> missing;
  std::vector<std::string> ways;
  for (std::size_t i = 0; i < table.count; ++i) {
    const Driver* driver = table.drivers[i];
    // A driver that tells nothing missing is never chosen on its own.
    if (driver->missing == nullptr) continue;
    if (offerOf(*driver).kind == Offer::Kind::kOffered) return driver;
    missing.push_back(driver->missing);
    ways.push_back(driver->howToGet);
  }
  *problem = listOf(missing, " and ") + "; run it " + listOf(ways, " or ") + ", or choose with " +
             variable + "=" + listOf(names(table), " or ");
  return nullptr;
}

}  // namespace aqt
