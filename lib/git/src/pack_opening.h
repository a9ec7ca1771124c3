#pragma once
// What became of an attempt to open one pack: its index and the pack file both
// report through this, so a store hears one answer for the two files.
#include <memory>
#include <string>

namespace lorvo::git::detail {

class PackFile;

struct PackOpening {
  enum class Outcome {
    Opened,        // `pack` is set
    ForeignIndex,  // an index version this reader does not read: left to the library
    Missing,       // a file is not there (a pack being written or removed beside us)
    Refused,       // damaged, inconsistent or unmappable: `error` says why
  };
  Outcome outcome = Outcome::Refused;
  std::shared_ptr<PackFile> pack;
  std::string error;
};

// Refused for `error`.
PackOpening refused(std::string error);

// `what` at `path` could not be mapped for `error` (an errno): missing when the
// file is not there, refused otherwise.
PackOpening unmappable(const char* what, const std::string& path, int error);

}  // namespace lorvo::git::detail
