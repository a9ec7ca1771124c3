/*
 * Numbers both texts' lines so that equal lines share one id, and cuts a run of lines back out of
 * its text as one view, line ends included.
 */
#include "whole_lines.h"

namespace lorvo::git::detail {

std::size_t number_whole_lines(std::string_view old_text, std::string_view new_text, Scratch& s) {
  split_lines(old_text, s.whole_old_lines);
  split_lines(new_text, s.whole_new_lines);
  LineNumbering& ids = s.whole_numbering;
  ids.reset(s.whole_old_lines.size() + s.whole_new_lines.size());
  s.whole_old_ids.clear();
  s.whole_new_ids.clear();
  for (auto line : s.whole_old_lines) s.whole_old_ids.push_back(ids.id_of(line));
  for (auto line : s.whole_new_lines) s.whole_new_ids.push_back(ids.id_of(line));
  return ids.size();
}

std::string_view whole_lines_part(std::string_view text, const std::vector<std::string_view>& lines,
                                  std::size_t begin, std::size_t end) {
  // The offsets come from pointer differences, so `lines` must be views into `text` itself, and
  // `begin` must be below `lines.size()`.
  const std::size_t from = static_cast<std::size_t>(lines[begin].data() - text.data());
  const std::size_t to = end < lines.size() ? static_cast<std::size_t>(lines[end].data() - text.data()) : text.size();
  return text.substr(from, to - from);
}

}  // namespace lorvo::git::detail
