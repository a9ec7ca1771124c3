#pragma once
// Submitted lines, walked with Up and Down. The line being typed when the walk
// starts is kept and comes back when the walk returns past the newest entry.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lorvo::editor {

class History {
 public:
  // Blank lines and a repeat of the newest entry are not kept.
  void add(std::u32string line);
  // Ends any walk, so the next Up starts again from the newest entry.
  void reset_walk();

  // The older entry, or nothing at the oldest one. `current` is what the line holds now.
  std::optional<std::u32string> previous(const std::u32string& current);
  // The newer entry, the kept line after the newest, or nothing when not walking.
  std::optional<std::u32string> next();

  const std::vector<std::u32string>& entries() const { return entries_; }

 private:
  std::vector<std::u32string> entries_;
  std::size_t position_ = 0;  // entries_.size() when not walking
  std::u32string draft_;
};

}  // namespace lorvo::editor
