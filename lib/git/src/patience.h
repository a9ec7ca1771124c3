#pragma once
// Patience diff for the changed lines of two texts.
#include <string_view>

#include "line_scratch.h"
#include "lorvo/git/line_counts.h"

namespace lorvo::git::detail {

// The changed lines of two texts by patience diff.
LineCounts patience_counts(std::string_view old_text, std::string_view new_text, Scratch& s);

}  // namespace lorvo::git::detail
