#pragma once
// Counting-only line diff: how many lines a change removes and inserts, without
// building the edit script.
#include <string_view>

#include "lorvo/git/line_counts.h"

namespace lorvo::git {

// A NUL byte within the first 8000 bytes marks a side as binary.
bool looks_binary(std::string_view bytes);

// Lines end at "\n"; the "\n" and a "\r" right before it are not part of the
// line, so CRLF and LF endings of the same text compare equal, and so do a last
// line with and without its line end.
LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text,
                               LineAlgorithm algorithm = LineAlgorithm::Myers);

}  // namespace lorvo::git
