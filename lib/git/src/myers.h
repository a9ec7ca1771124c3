#pragma once
// Myers' search for the changed lines of two texts.
#include <string_view>

#include "line_scratch.h"
#include "lorvo/git/line_counts.h"

namespace lorvo::git::detail {

// The changed lines of two texts by Myers' search, as git's default and
// minimal algorithms count them.
LineCounts myers_counts(std::string_view old_text, std::string_view new_text, bool minimal, Scratch& s);

}  // namespace lorvo::git::detail
