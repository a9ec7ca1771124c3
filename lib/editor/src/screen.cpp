#include "lorvo/editor/screen.h"

#include <algorithm>
#include <cstdint>

#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

struct Attributes {
  Style style;
  bool reverse = false;

  friend bool operator==(const Attributes&, const Attributes&) = default;
};

// Rows count from the prompt's row, columns from the left edge. Narrow, because a
// long line holds one for each of its characters.
struct Position {
  std::uint32_t row = 0;
  std::uint32_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
  friend auto operator<=>(const Position&, const Position&) = default;
};

// One character as it is drawn, where the layout puts it.
struct Cell {
  char32_t ch = 0;
  std::uint8_t columns = 0;
  Attributes attributes;
  Position at;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Controls would move the terminal's cursor behind the layout's back.
char32_t drawable(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? U'\uFFFD' : c; }

int columns_of(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;  // most of any line, without a property lookup
  return std::max(unicode::display_width(c), 0);
}

struct Layout {
  std::vector<Cell> cells;
  Position end;  // where writing every cell leaves the terminal's cursor
  Position cursor;
};

class LayoutBuilder {
 public:
  // Builds into `layout`, whose cells keep their room from an earlier frame.
  LayoutBuilder(Layout& layout, std::size_t width)
      : layout_(layout), width_(static_cast<std::uint32_t>(std::clamp<std::size_t>(width, 1, 0xFFFF))) {
    layout_.cells.clear();
  }

  void put(char32_t c, const Attributes& attributes) {
    c = drawable(c);
    const int columns = columns_of(c);
    make_room(columns);
    layout_.cells.push_back(Cell{c, static_cast<std::uint8_t>(columns), attributes, at_});
    at_.column += static_cast<std::uint32_t>(columns);
    wrapped_ = false;
    if (at_.column >= width_) {
      break_row();
      wrapped_ = true;
    }
  }

  void put_text(std::u32string_view text, const Attributes& attributes) {
    for (char32_t c : text) put(c, attributes);
  }

  void start_row() {
    if (at_.column > 0) break_row();
  }

  // A line feed of the text starts a row, unless a line that filled its last row
  // has just started one.
  void new_line() {
    if (!wrapped_) break_row();
    wrapped_ = false;
  }

  // The cursor sits on the next character, so it moves to a new row with it.
  void mark_cursor_before(char32_t next) {
    make_room(columns_of(drawable(next)));
    layout_.cursor = at_;
  }

  void mark_cursor() { layout_.cursor = at_; }

  void finish() { layout_.end = at_; }

 private:
  // Starts a new row when a character this wide would not fit on this one.
  void make_room(int columns) {
    if (columns > 0 && at_.column > 0 && at_.column + static_cast<std::uint32_t>(columns) > width_) break_row();
  }

  void break_row() {
    ++at_.row;
    at_.column = 0;
  }

  Layout& layout_;
  std::uint32_t width_;
  Position at_;
  bool wrapped_ = false;  // the last character filled its row
};

void lay_out(const View& view, std::size_t width, Layout& layout) {
  LayoutBuilder builder(layout, width);
  const std::size_t length = view.line ? view.line->chars.size() : 0;
  builder.put_text(unicode::decode_utf8(view.prompt), {});
  const std::u32string continuation = unicode::decode_utf8(view.continuation_prompt);

  for (std::size_t i = 0; i < length; ++i) {
    if (view.line->chars[i] == U'\n') {
      // The cursor before a line feed stands at the end of its line.
      if (i == view.cursor) builder.mark_cursor();
      builder.new_line();
      builder.put_text(continuation, {});
      continue;
    }
    if (i == view.cursor) builder.mark_cursor_before(view.line->chars[i]);
    const bool selected = view.selection && i >= view.selection->first && i < view.selection->second;
    // A highlighter may have left the styles short; the rest is drawn plain.
    const Style style = i < view.line->styles.size() ? view.line->styles[i] : Style{};
    builder.put(view.line->chars[i], Attributes{style, selected});
  }
  if (view.cursor >= length) builder.mark_cursor();

  if (view.hint) builder.put_text(unicode::decode_utf8(view.hint->text), Attributes{view.hint->style, false});

  if (!view.menu.empty()) {
    builder.start_row();
    for (std::size_t i = 0; i < view.menu.size(); ++i) {
      if (i > 0) builder.put_text(U"  ", {});
      builder.put_text(unicode::decode_utf8(view.menu[i]), Attributes{{}, view.menu_choice == i});
    }
  }
  builder.finish();
}

void append_move(std::string& out, std::size_t count, char direction) {
  out += "\x1b[";
  out += std::to_string(count);
  out += direction;
}

// Moves the terminal's cursor between two places that are both on screen.
void move_cursor(std::string& out, Position from, Position to) {
  if (from == to) return;
  if (from.row > to.row) append_move(out, from.row - to.row, 'A');
  if (to.row > from.row) append_move(out, to.row - from.row, 'B');
  out += '\r';
  if (to.column > 0) append_move(out, to.column, 'C');
}

// Writes the cells from `first` on, the terminal's cursor being at `from` with plain
// attributes, and leaves the cursor where the layout puts it, attributes plain again.
void write_cells(std::string& out, const Layout& layout, std::size_t first, Position from) {
  Attributes current;
  Position at = from;
  auto set_attributes = [&](const Attributes& attributes) {
    if (attributes == current) return;
    out += kResetAll;
    if (attributes.style.foreground) out += foreground_sequence(*attributes.style.foreground);
    if (attributes.style.background) out += background_sequence(*attributes.style.background);
    if (attributes.reverse) out += "\x1b[7m";
    current = attributes;
  };
  // Rows are started with a line feed, which scrolls at the bottom of the screen
  // where a cursor movement would not.
  auto advance_to = [&](Position target) {
    if (target.row > at.row) {
      set_attributes({});
      for (std::uint32_t row = at.row; row < target.row; ++row) out += "\r\n";
      at = Position{target.row, 0};
    }
    if (target.column > at.column) {
      append_move(out, target.column - at.column, 'C');
      at.column = target.column;
    }
  };

  for (std::size_t i = first; i < layout.cells.size(); ++i) {
    const Cell& cell = layout.cells[i];
    advance_to(cell.at);
    set_attributes(cell.attributes);
    unicode::append_utf8(out, cell.ch);
    at.column += cell.columns;
  }
  advance_to(layout.end);
  set_attributes({});
  move_cursor(out, layout.end, layout.cursor);
}

// With `height` rows on the screen (0: unknown), the rows above the last `height`
// would only scroll past: they are left out, and the rows written fill the screen
// from wherever the prompt's row was, as writing every row would have left it.
std::string whole_frame(const Layout& layout, std::size_t previous_cursor_row, std::size_t height = 0) {
  std::string out;
  if (previous_cursor_row > 0) append_move(out, previous_cursor_row, 'A');
  out += "\r\x1b[J";
  std::size_t first = 0;
  Position from;
  if (height > 0 && layout.end.row >= height) {
    const auto top = static_cast<std::uint32_t>(layout.end.row + 1 - height);
    first = static_cast<std::size_t>(
        std::lower_bound(layout.cells.begin(), layout.cells.end(), top,
                         [](const Cell& cell, std::uint32_t row) { return cell.at.row < row; }) -
        layout.cells.begin());
    from = Position{top, 0};
  }
  write_cells(out, layout, first, from);
  return out;
}

}  // namespace

Frame render(const View& view, std::size_t width, std::size_t previous_cursor_row) {
  Layout layout;
  lay_out(view, width, layout);
  return Frame{whole_frame(layout, previous_cursor_row), layout.cursor.row, layout.cursor.column};
}

struct Screen::Drawn {
  std::size_t width = 0;
  Layout layout;
  // The layout before, kept for its room: a long line's cells are not allocated
  // (and their pages not faulted in) anew for every frame.
  Layout spare;
};

Screen::Screen() = default;
Screen::~Screen() = default;
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;

void Screen::redraw_whole() {
  if (drawn_) drawn_->width = 0;
}

Frame Screen::draw(const View& view, std::size_t width, std::size_t height) {
  const bool first_frame = !drawn_;
  if (first_frame) drawn_ = std::make_unique<Drawn>();
  Layout& next = drawn_->spare;
  lay_out(view, width, next);
  std::string out;
  if (first_frame || drawn_->width != width) {
    out = whole_frame(next, first_frame ? 0 : drawn_->layout.cursor.row, height);
  } else {
    const Layout& before = drawn_->layout;
    const std::size_t common = std::min(before.cells.size(), next.cells.size());
    std::size_t first = 0;
    while (first < common && before.cells[first] == next.cells[first]) ++first;
    // A mark that takes no column is drawn onto the character before it, so it is
    // redrawn with that character, never on its own.
    auto is_mark = [&first](const Layout& layout) {
      return first < layout.cells.size() && layout.cells[first].columns == 0;
    };
    while (first > 0 && (is_mark(before) || is_mark(next))) --first;
    // Everything before `first` is on screen already, in the same places; both
    // frames go on from the end of that part, one of them perhaps on a new row.
    auto place = [first](const Layout& layout) {
      return first < layout.cells.size() ? layout.cells[first].at : layout.end;
    };
    if (first == before.cells.size() && first == next.cells.size() && before.end == next.end) {
      move_cursor(out, before.cursor, next.cursor);  // only the cursor moved, if anything
    } else {
      const Position from = std::min(place(before), place(next));
      move_cursor(out, before.cursor, from);
      if (first < before.cells.size() || from < before.end) out += "\x1b[J";
      write_cells(out, next, first, from);
    }
  }
  Frame frame{std::move(out), next.cursor.row, next.cursor.column};
  drawn_->width = width;
  std::swap(drawn_->layout, drawn_->spare);
  return frame;
}

}  // namespace lorvo::editor
