#pragma once
// One changed entry of a commit, as the diff tables and the git functions see it.
#include <cstdint>
#include <string>
#include <vector>

namespace lorvo::core {

enum class DiffChangeKind : std::uint8_t { Added = 0, Deleted = 1, Modified = 2, Renamed = 3, Copied = 4 };

struct DiffChange {
  std::string path;     // new-side path for renames and copies; valid UTF-8
  std::string content;  // blob bytes of the entry's current side (diffs table only)
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
  DiffChangeKind kind = DiffChangeKind::Modified;
};

using DiffChangeList = std::vector<DiffChange>;

}  // namespace lorvo::core
