#pragma once
// The buffers the searches that count changed lines (myers.h, histogram.h,
// patience.h) reuse from one count to the next.
#include <cstdint>
#include <string_view>
#include <vector>

#include "line_table.h"

namespace lorvo::git::detail {

// The occurrences of each line id between the common head and tail, on the
// old (count[0]) and the new side, and in the head and tail (on each side).
struct Occurrences {
  std::uint32_t count[2] = {0, 0};
  std::uint32_t shared = 0;
};

// Buffers one thread reuses from one count to the next: the counting runs on
// many workers at once, and allocating per call made them contend.
struct Scratch {
  std::vector<std::string_view> old_lines, new_lines;
  // The whole texts' lines for histogram and patience, their ids and their
  // numbering, kept apart from the ones below: their fallback counts parts of
  // them with the default search, which fills those while these are still read.
  std::vector<std::string_view> whole_old_lines, whole_new_lines;
  std::vector<std::uint32_t> whole_old_ids, whole_new_ids;
  LineNumbering whole_numbering;
  std::vector<std::uint32_t> old_ids, new_ids;
  std::vector<std::uint64_t> hashes;
  std::vector<Occurrences> occurrences;
  std::vector<std::uint8_t> keep;
  // Line ids as the search compares them: four bytes each keep a long text's
  // ids in the nearer caches.
  std::vector<std::uint32_t> old_kept, new_kept;
  std::vector<std::int64_t> diagonals;
  LineNumbering numbering;
  LineFilter middle;
  std::size_t claimed = 0;  // this thread's part of lines_kept_by_all

  Scratch() = default;
  Scratch(Scratch&&) = default;
  Scratch& operator=(Scratch&&) = default;
  ~Scratch();

  // Buffers for up to a few thousand lines are always kept; larger ones only
  // while the threads' common allowance lasts.
  void release_if_large();
};

}  // namespace lorvo::git::detail
