#pragma once
// Counting-only line diff: how many lines a change removes and inserts, without
// building the edit script.
#include <cstdint>
#include <string_view>

namespace lorvo::git {

struct LineCounts {
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
};

// The line-diff algorithm a repository asks for with diff.algorithm. All three
// count what git counts for the same texts. Myers leaves lines without a
// partner, and frequent lines among those, out of the search, and settles for a
// good split once the search grows costly, so it may count more than a shortest
// script; minimal counts a shortest script. Histogram anchors on lines that are
// rare on the old side, and counts a range where none is rare enough as Myers
// counts it.
enum class LineAlgorithm : std::uint8_t { Myers, Minimal, Histogram };

// A NUL byte within the first 8000 bytes marks a side as binary.
bool looks_binary(std::string_view bytes);

// Lines end at "\n"; the "\n" and a "\r" right before it are not part of the
// line, so CRLF and LF endings of the same text compare equal, and so do a last
// line with and without its line end.
LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text,
                               LineAlgorithm algorithm = LineAlgorithm::Myers);

}  // namespace lorvo::git
