/*
 * Decides whether the walk cache is used and which directory holds it, from a disabling flag, an
 * explicit directory and environment variables; the cache is enabled only once a directory has
 * been found.
 */
#include "lorvo/git/walk_cache.h"

#include <cstdlib>
#include <string_view>

#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

// A variable's value; nothing when it is unset or empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so an empty LORVO_CACHE_DIR falls through to XDG_CACHE_HOME.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool turned_off(std::string_view value) {
  const std::string lower = unicode::to_lower(value);
  // Case-insensitive: "OFF" or "False" disable; any other value, such as "1", leaves the cache on.
  return lower == "off" || lower == "0" || lower == "no" || lower == "false";
}

}  // namespace

WalkCacheSettings resolve_walk_cache_settings(bool disabled, const std::optional<std::string>& directory) {
  WalkCacheSettings settings;
  if (disabled) return settings;
  if (auto setting = variable("LORVO_CACHE"); setting && turned_off(*setting)) return settings;
  // Order of precedence: explicit directory, then LORVO_CACHE_DIR, then XDG_CACHE_HOME plus
  // "/lorvo" (e.g. "/tmp/c" gives "/tmp/c/lorvo"), then HOME plus "/.cache/lorvo".
  if (directory && !directory->empty()) {
    settings.directory = *directory;
  } else if (auto chosen = variable("LORVO_CACHE_DIR")) {
    settings.directory = std::move(*chosen);
  } else if (auto xdg = variable("XDG_CACHE_HOME")) {
    settings.directory = *xdg + "/lorvo";
  } else if (auto home = variable("HOME")) {
    settings.directory = *home + "/.cache/lorvo";
  } else {
    return settings;
  }
  settings.enabled = true;
  return settings;
}

}  // namespace lorvo::git
