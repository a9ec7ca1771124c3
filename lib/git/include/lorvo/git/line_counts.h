#pragma once
// What a line count answers, and the line-diff algorithms that may answer it.
#include <cstdint>

namespace lorvo::git {

struct LineCounts {
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
};

// The line-diff algorithm a repository asks for with diff.algorithm. All four
// count what git counts for the same texts. Myers leaves lines without a
// partner, and frequent lines among those, out of the search, and settles for a
// good split once the search grows costly, so it may count more than a shortest
// script; minimal counts a shortest script. Histogram anchors on lines that are
// rare on the old side, and counts a range where none is rare enough as Myers
// counts it. Patience matches the lines found once on each side, in the longest
// order both sides agree on, and counts a range without such a line as Myers
// counts it.
enum class LineAlgorithm : std::uint8_t { Myers, Minimal, Histogram, Patience };

}  // namespace lorvo::git
