/*
 * Builds the map from replaced object ids to their replacements. Entries under refs/replace/ in
 * packed-refs are read first, then the loose files of that directory, so a loose reference
 * overwrites a packed one for the same id.
 */
#include "replace_refs.h"

#include <filesystem>
#include <fstream>

#include "packed_refs.h"

namespace lorvo::git::detail {

namespace {

constexpr std::string_view kPrefix = "refs/replace/";

}  // namespace

Replacements read_replace_refs(const std::string& common_dir) {
  Replacements replacements;
  if (auto packed = shared_packed_refs(common_dir + "packed-refs")) {
    (*packed)->for_each([&](const PackedRef& ref) {
      ObjectId original;
      if (ref.name.starts_with(kPrefix) && ObjectId::parse_hex(ref.name.substr(kPrefix.size()), original)) {
        replacements[original] = ref.id;
      }
    });
  }
  std::error_code ec;
  // A missing directory sets `ec`, and the loop never runs; an error while stepping also ends it.
  std::filesystem::directory_iterator dir(common_dir + std::string(kPrefix), ec);
  for (; !ec && dir != std::filesystem::directory_iterator(); dir.increment(ec)) {
    ObjectId original;
    if (!ObjectId::parse_hex(dir->path().filename().string(), original)) continue;
    std::ifstream in(dir->path(), std::ios::binary);
    std::string line;
    ObjectId replacement;
    // Only the file's first line is parsed; a file it cannot parse adds nothing.
    if (std::getline(in, line) && ObjectId::parse_hex(line, replacement)) replacements[original] = replacement;
  }
  return replacements;
}

}  // namespace lorvo::git::detail
