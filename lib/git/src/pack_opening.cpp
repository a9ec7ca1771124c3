#include "pack_opening.h"

#include <cerrno>
#include <cstring>

#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

PackOpening refused(std::string error) {
  PackOpening opening;
  opening.outcome = PackOpening::Outcome::Refused;
  opening.error = std::move(error);
  return opening;
}

// A file that is not there is no fault of the store (a pack being written or
// removed beside us); any other failure to map it is what the user must hear,
// since every object in it would otherwise look missing.
PackOpening unmappable(const char* what, const std::string& path, int error) {
  if (error == ENOENT) {
    PackOpening opening;
    opening.outcome = PackOpening::Outcome::Missing;
    return opening;
  }
  return refused(format_message("Could not map {} {}: {}", what, debug_string(path), std::strerror(error)));
}

}  // namespace lorvo::git::detail
