// The home directory that anchors every tool's store.
#include "discovery/home.h"

#include <cstdlib>
#include <string>

#include "base/result.h"
#include "base/text.h"
#include "json/json.h"

namespace driftbox {

namespace {

// Why a variable cannot serve: absent, or not UTF-8 (shown with its value).
std::string lookup_failure(const char* value) {
  if (value == nullptr) return "NotPresent";
  return "NotUnicode(\"" + display_text(value) + "\")";
}

}  // namespace

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && is_valid_utf8(home)) return home;
  const char* profile = std::getenv("USERPROFILE");
  if (profile != nullptr && is_valid_utf8(profile)) return profile;
  die("driftbox: neither HOME nor USERPROFILE set: " + lookup_failure(profile));
}

}  // namespace driftbox
