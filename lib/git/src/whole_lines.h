#pragma once
// The whole texts' lines as histogram and patience diff see them: both choose
// their anchors over the whole texts, without setting the shared ends aside
// first, and count what they cannot anchor with the default search on parts
// of the texts.
#include <cstdint>
#include <string_view>
#include <vector>

#include "line_scratch.h"
#include "myers.h"

namespace lorvo::git::detail {

// Splits both texts into `s.whole_old_lines` and `s.whole_new_lines` and numbers
// their lines into `s.whole_old_ids` and `s.whole_new_ids`; answers how many
// distinct lines there are (every id is below it).
std::size_t number_whole_lines(std::string_view old_text, std::string_view new_text, Scratch& s);

// Lines [begin, end) of `text`, split into `lines`, as a text of their own:
// from the first one's start to where the next line (or the text) starts, line
// ends included.
std::string_view whole_lines_part(std::string_view text, const std::vector<std::string_view>& lines,
                                  std::size_t begin, std::size_t end);

// The counts of an anchoring diff: `Counter` chooses its anchors over the whole
// texts' numbered lines, and what lies between two anchors is counted by the
// default search.
template <typename Counter>
LineCounts anchored_counts(std::string_view old_text, std::string_view new_text, Scratch& s) {
  const std::size_t ids = number_whole_lines(old_text, new_text, s);
  const auto& a = s.whole_old_lines;
  const auto& b = s.whole_new_lines;
  return Counter(s.whole_old_ids, s.whole_new_ids, ids)
      .run([&](std::size_t a_begin, std::size_t a_end, std::size_t b_begin, std::size_t b_end) {
        return myers_counts(whole_lines_part(old_text, a, a_begin, a_end),
                            whole_lines_part(new_text, b, b_begin, b_end), false, s);
      });
}

}  // namespace lorvo::git::detail
