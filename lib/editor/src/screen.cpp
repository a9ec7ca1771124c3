#include "lorvo/editor/screen.h"

#include <algorithm>

#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

struct Attributes {
  Style style;
  bool reverse = false;

  friend bool operator==(const Attributes&, const Attributes&) = default;
};

class Painter {
 public:
  explicit Painter(std::size_t width) : width_(std::max<std::size_t>(width, 1)) {}

  // Starts a new row when `c` would not fit on this one.
  void make_room(char32_t c) {
    const int columns = unicode::display_width(c);
    if (columns > 0 && column_ > 0 && column_ + static_cast<std::size_t>(columns) > width_) break_row();
  }

  void put(char32_t c, const Attributes& attributes) {
    make_room(c);
    const int columns = unicode::display_width(c);
    set_attributes(attributes);
    // Controls would move the terminal's cursor behind the layout's back.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = U'\uFFFD';
    unicode::append_utf8(bytes_, c);
    column_ += static_cast<std::size_t>(std::max(columns, 0));
    if (column_ >= width_) break_row();
  }

  void put_text(std::u32string_view text, const Attributes& attributes) {
    for (char32_t c : text) put(c, attributes);
  }

  void start_row() {
    if (column_ > 0) break_row();
  }

  void mark_cursor() {
    cursor_row_ = row_;
    cursor_column_ = column_;
  }

  Frame finish(std::size_t previous_cursor_row) {
    set_attributes({});
    std::string out;
    if (previous_cursor_row > 0) out += "\x1b[" + std::to_string(previous_cursor_row) + "A";
    out += "\r\x1b[J";
    out += bytes_;
    if (row_ > cursor_row_) out += "\x1b[" + std::to_string(row_ - cursor_row_) + "A";
    out += "\r";
    if (cursor_column_ > 0) out += "\x1b[" + std::to_string(cursor_column_) + "C";
    return Frame{std::move(out), cursor_row_, cursor_column_};
  }

 private:
  void break_row() {
    set_attributes({});
    bytes_ += "\r\n";
    ++row_;
    column_ = 0;
  }

  void set_attributes(const Attributes& attributes) {
    if (attributes == current_) return;
    bytes_ += kResetAll;
    if (attributes.style.foreground) bytes_ += foreground_sequence(*attributes.style.foreground);
    if (attributes.style.background) bytes_ += background_sequence(*attributes.style.background);
    if (attributes.reverse) bytes_ += "\x1b[7m";
    current_ = attributes;
  }

  std::size_t width_;
  std::string bytes_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  std::size_t cursor_row_ = 0;
  std::size_t cursor_column_ = 0;
  Attributes current_;
};

}  // namespace

Frame render(const View& view, std::size_t width, std::size_t previous_cursor_row) {
  Painter painter(width);
  painter.put_text(unicode::decode_utf8(view.prompt), {});

  const std::size_t length = view.line ? view.line->chars.size() : 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i == view.cursor) {
      painter.make_room(view.line->chars[i]);
      painter.mark_cursor();
    }
    const bool selected = view.selection && i >= view.selection->first && i < view.selection->second;
    // A highlighter may have left the styles short; the rest is drawn plain.
    const Style style = i < view.line->styles.size() ? view.line->styles[i] : Style{};
    painter.put(view.line->chars[i], Attributes{style, selected});
  }
  if (view.cursor >= length) painter.mark_cursor();

  if (view.hint) painter.put_text(unicode::decode_utf8(view.hint->text), Attributes{view.hint->style, false});

  if (!view.menu.empty()) {
    painter.start_row();
    for (std::size_t i = 0; i < view.menu.size(); ++i) {
      if (i > 0) painter.put_text(U"  ", {});
      painter.put_text(unicode::decode_utf8(view.menu[i]), Attributes{{}, view.menu_choice == i});
    }
  }
  return painter.finish(previous_cursor_row);
}

}  // namespace lorvo::editor
