#pragma once
// The text being edited: code points, a cursor between them and an optional
// selection that runs from an anchor to the cursor. A statement may span lines, so
// the text may hold line feeds.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvo::editor {

class EditBuffer {
 public:
  const std::u32string& text() const { return text_; }
  std::string utf8() const;
  std::size_t cursor() const { return cursor_; }
  bool empty() const { return text_.empty(); }
  bool cursor_at_end() const { return cursor_ == text_.size(); }

  // The selected characters [first, second); nothing when no character is selected.
  std::optional<std::pair<std::size_t, std::size_t>> selection() const;

  // Replaces the whole text, cursor at its end, no selection.
  void set_text(std::u32string text);
  void set_text(std::u32string text, std::size_t cursor);
  void clear() { set_text({}); }

  // Typing replaces the selection.
  void insert(std::u32string_view chars);
  // Replaces [start, end) (clamped) and puts the cursor after the new text.
  void replace(std::size_t start, std::size_t end, std::u32string_view chars);

  // A plain move ends the selection; Left and Right first collapse it to its edge.
  void move_left();
  void move_right();
  // Home and End stay on the cursor's line.
  void move_home();
  void move_end();
  void move_to_text_end();
  // To the same character of the line above or below (or that line's end); false,
  // and nothing moves, on the first or the last line.
  bool move_line_up();
  bool move_line_down();
  void move_word_left();
  void move_word_right();

  void select_left();
  void select_right();
  void select_all();
  void clear_selection() { anchor_.reset(); }

  // Both delete the selection when there is one.
  void delete_before();
  void delete_at();

 private:
  bool delete_selection();
  std::size_t line_start(std::size_t at) const;
  std::size_t line_end(std::size_t at) const;

  std::u32string text_;
  std::size_t cursor_ = 0;
  std::optional<std::size_t> anchor_;
};

// Characters that make up a word for the word moves.
bool is_word_char(char32_t c);

}  // namespace lorvo::editor
