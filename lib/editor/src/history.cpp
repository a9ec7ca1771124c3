/*
 * Records entered lines and walks back and forth through them. When position_ equals the entry
 * count it stands for the line being typed; previous saves that text in draft_ on its first step
 * back, and next gives it back on reaching the end again.
 */
#include "lorvo/editor/history.h"

#include <algorithm>

#include "lorvo/unicode.h"

namespace lorvo::editor {

void History::add(std::u32string line) {
  reset_walk();
  if (std::all_of(line.begin(), line.end(), [](char32_t c) { return unicode::is_white_space(c); })) return;
  // Lines of only white space are not stored, and neither is a repeat of the last entry.
  if (!entries_.empty() && entries_.back() == line) return;
  entries_.push_back(std::move(line));
  position_ = entries_.size();
}

void History::reset_walk() {
  position_ = entries_.size();
  draft_.clear();
}

std::optional<std::u32string> History::previous(const std::u32string& current) {
  if (position_ == 0) return std::nullopt;
  if (position_ == entries_.size()) draft_ = current;
  --position_;
  return entries_[position_];
}

std::optional<std::u32string> History::next() {
  if (position_ >= entries_.size()) return std::nullopt;
  ++position_;
  if (position_ == entries_.size()) return draft_;
  return entries_[position_];
}

}  // namespace lorvo::editor
