/*
 * Takes fontconfig's best match for a family and accepts it only if the matched font lists that
 * name itself; the fallback family goes through the same test, so it can come back empty too.
 */
#include "window/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include "core/commands.h"

namespace aqt {
namespace {

bool hasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  // A font can list several family names, so each index is tried until fontconfig reports no more.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

std::string findFontFile(const std::string& family) {
  if (family.empty() || !FcInit()) return {};
  // Built by hand rather than parsed, so that ':' or '-' in a name stay part
  // of the family.
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // FcFontMatch expects both substitutions to have been applied to the pattern first.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return {};
  std::string file;
  FcChar8* path = nullptr;
  if (hasFamily(match, family) && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    // The path belongs to match, so it is copied before match is destroyed.
    file = reinterpret_cast<const char*>(path);
  }
  FcPatternDestroy(match);
  return file;
}

std::string fontFileFor(const std::string& family) {
  std::string file = findFontFile(family);
  if (file.empty()) file = findFontFile(kFallbackFamily);
  return file;
}

}  // namespace aqt
