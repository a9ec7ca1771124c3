/*
 * Implements EditBuffer over a UTF-32 string, with the cursor as an index in [0, size]. A
 * selection exists only while the anchor is set and differs from the cursor. Plain moves clear the
 * anchor. The select moves set it once and then move only the cursor. Typing and deleting first
 * remove any selection through delete_selection. Lines are the runs between line feeds, found by
 * scanning from an index, so line moves keep a column counted in characters.
 */
#include "lorvo/editor/edit_buffer.h"

#include <algorithm>

#include "lorvo/unicode.h"

namespace lorvo::editor {

bool is_word_char(char32_t c) { return c == U'_' || unicode::is_alphanumeric(c); }

std::string EditBuffer::utf8() const { return unicode::encode_utf8(text_); }

std::optional<std::pair<std::size_t, std::size_t>> EditBuffer::selection() const {
  if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
  // Example: anchor 5 and cursor 2 give [2, 5).
  return std::pair{std::min(*anchor_, cursor_), std::max(*anchor_, cursor_)};
}

void EditBuffer::set_text(std::u32string text) {
  text_ = std::move(text);
  cursor_ = text_.size();
  anchor_.reset();
}

void EditBuffer::set_text(std::u32string text, std::size_t cursor) {
  set_text(std::move(text));
  // The cursor is clamped to the text, so "abc" with cursor 10 ends at 3.
  cursor_ = std::min(cursor, text_.size());
}

bool EditBuffer::delete_selection() {
  const auto range = selection();
  // The anchor is cleared even when nothing was selected, so a zero-width anchor never lingers.
  anchor_.reset();
  if (!range) return false;
  text_.erase(range->first, range->second - range->first);
  cursor_ = range->first;
  return true;
}

void EditBuffer::insert(std::u32string_view chars) {
  // Example: "abcd" with [1, 3) selected, typing X, gives "aXd" with the cursor at 2.
  delete_selection();
  text_.insert(cursor_, chars);
  cursor_ += chars.size();
}

void EditBuffer::replace(std::size_t start, std::size_t end, std::u32string_view chars) {
  anchor_.reset();
  end = std::min(end, text_.size());
  // Example: on a text of 4, start 5 and end 2 both become 2, so the call is a pure insert at 2.
  start = std::min(start, end);
  text_.replace(start, end - start, chars);
  cursor_ = start + chars.size();
}

void EditBuffer::move_left() {
  if (const auto range = selection()) {
    // A selection collapses to its left edge without moving one further.
    cursor_ = range->first;
  } else if (cursor_ > 0) {
    --cursor_;
  }
  anchor_.reset();
}

void EditBuffer::move_right() {
  if (const auto range = selection()) {
    cursor_ = range->second;
  } else if (cursor_ < text_.size()) {
    ++cursor_;
  }
  anchor_.reset();
}

std::size_t EditBuffer::line_start(std::size_t at) const {
  while (at > 0 && text_[at - 1] != U'\n') --at;
  return at;
}

std::size_t EditBuffer::line_end(std::size_t at) const {
  while (at < text_.size() && text_[at] != U'\n') ++at;
  return at;
}

void EditBuffer::move_home() {
  cursor_ = line_start(cursor_);
  anchor_.reset();
}

void EditBuffer::move_end() {
  cursor_ = line_end(cursor_);
  anchor_.reset();
}

void EditBuffer::move_to_text_end() {
  cursor_ = text_.size();
  anchor_.reset();
}

bool EditBuffer::move_line_up() {
  const std::size_t start = line_start(cursor_);
  if (start == 0) return false;
  const std::size_t column = cursor_ - start;
  const std::size_t above = line_start(start - 1);
  // Example: on "ab\ncdef" with the cursor at 6 (start 3, column 3), above is 0 and the cursor
  // becomes min(3, 2) = 2, the end of "ab".
  cursor_ = std::min(above + column, start - 1);
  anchor_.reset();
  return true;
}

bool EditBuffer::move_line_down() {
  const std::size_t end = line_end(cursor_);
  if (end == text_.size()) return false;
  const std::size_t column = cursor_ - line_start(cursor_);
  // Example: on "abcd\nx" with the cursor at 3, end is 4 and the cursor becomes min(8, 6) = 6, the
  // end of "x".
  cursor_ = std::min(end + 1 + column, line_end(end + 1));
  anchor_.reset();
  return true;
}

void EditBuffer::move_word_left() {
  anchor_.reset();
  while (cursor_ > 0 && !is_word_char(text_[cursor_ - 1])) --cursor_;
  while (cursor_ > 0 && is_word_char(text_[cursor_ - 1])) --cursor_;
}

void EditBuffer::move_word_right() {
  anchor_.reset();
  while (cursor_ < text_.size() && !is_word_char(text_[cursor_])) ++cursor_;
  while (cursor_ < text_.size() && is_word_char(text_[cursor_])) ++cursor_;
}

void EditBuffer::select_left() {
  // The anchor is set only on the first press, so repeated presses extend the same selection.
  if (!anchor_) anchor_ = cursor_;
  if (cursor_ > 0) --cursor_;
}

void EditBuffer::select_right() {
  if (!anchor_) anchor_ = cursor_;
  if (cursor_ < text_.size()) ++cursor_;
}

void EditBuffer::select_all() {
  // On an empty text the anchor equals the cursor, which leaves no selection.
  anchor_ = 0;
  cursor_ = text_.size();
}

void EditBuffer::delete_before() {
  // A selection is deleted instead of the character before the cursor.
  if (delete_selection()) return;
  if (cursor_ == 0) return;
  text_.erase(cursor_ - 1, 1);
  --cursor_;
}

void EditBuffer::delete_at() {
  if (delete_selection()) return;
  // At the end of the text nothing is deleted.
  if (cursor_ < text_.size()) text_.erase(cursor_, 1);
}

}  // namespace lorvo::editor
