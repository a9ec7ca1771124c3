#pragma once
// How a repository asks its diffs to be made: rename and copy detection, the
// rename limit and the line algorithm, from its configuration.
#include <cstdint>

#include "lorvo/git/line_counts.h"
#include "lorvo/git/repository.h"
#include "lorvo/result.h"

namespace lorvo::git {

enum class RenameMode : std::uint8_t { Off, Renames, Copies };

struct DiffSettings {
  RenameMode renames = RenameMode::Renames;
  // Pairing by likeness is skipped when the unpaired sources times the
  // unpaired destinations pass this number squared; 0 means no limit.
  std::uint64_t rename_limit = 1000;
  LineAlgorithm algorithm = LineAlgorithm::Myers;
};

// Reads diff.renames, diff.renameLimit and diff.algorithm from the repository's configuration.
Result<DiffSettings> read_diff_settings(const Repository& repo);

}  // namespace lorvo::git
