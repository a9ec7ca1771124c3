#pragma once
// What the two walks of the history from HEAD, the commits' (commit_walk.h)
// and the diffs' (diff_walk.h), take alike: how far they go and on how many
// workers.
#include <cstddef>
#include <cstdint>

namespace lorvo::git {

struct WalkOptions {
  // The walk ends after this many commits were handed over: a query that shows
  // only the first rows does not read the rest of the history.
  std::size_t row_budget = SIZE_MAX;
  // How many workers prepare or diff the commits; 0 for the walk's own default.
  unsigned threads = 0;
};

}  // namespace lorvo::git
