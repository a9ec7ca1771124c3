#pragma once
// A boxed text table: header, rows, borders, one blank of padding on each side of a
// cell, text aligned left. Widths are measured in terminal columns, so wide
// characters take two. Cell text is drawn as it is shown on a terminal (see
// shown_text.h), so no cell can move the cursor or send the terminal a command.
//
// The rows are read twice and never held: one pass measures the columns, the
// second draws the table row by row and writes it in pieces of bounded size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/cli/output_stream.h"
#include "lorvo/result.h"
#include "lorvo/terminal_color.h"

namespace lorvo::cli {

struct TableCell {
  std::string text;  // split at every line feed into the lines of the cell
  std::optional<TerminalColor> foreground;
  std::optional<TerminalColor> background;
};

struct TableStyle {
  std::string_view left_border;
  std::string_view right_border;
  std::string_view top_border;
  std::string_view bottom_border;
  std::string_view header_left;
  std::string_view header_line;
  std::string_view header_crossing;
  std::string_view header_right;
  std::string_view vertical_line;
  std::string_view horizontal_line;
  std::string_view row_crossing;
  std::string_view row_left;
  std::string_view row_right;
  std::string_view top_crossing;
  std::string_view bottom_crossing;
  std::string_view top_left_corner;
  std::string_view top_right_corner;
  std::string_view bottom_left_corner;
  std::string_view bottom_right_corner;
};

inline constexpr TableStyle kRoundedTableStyle{
    .left_border = "│",
    .right_border = "│",
    .top_border = "─",
    .bottom_border = "─",
    .header_left = "╞",
    .header_line = "═",
    .header_crossing = "╪",
    .header_right = "╡",
    .vertical_line = "┆",
    .horizontal_line = "╌",
    .row_crossing = "┼",
    .row_left = "├",
    .row_right = "┤",
    .top_crossing = "┬",
    .bottom_crossing = "┴",
    .top_left_corner = "╭",
    .top_right_corner = "╮",
    .bottom_left_corner = "╰",
    .bottom_right_corner = "╯",
};

enum class ContentArrangement : std::uint8_t {
  // Fit the table into the width the output imposes, wrapping text inside its column.
  Dynamic,
};

// Where the table will be written: colours are only written to a terminal, and the
// width, when there is one, is what a dynamic arrangement fits into.
struct RenderTarget {
  bool colors = false;
  std::optional<std::size_t> width;
};

// The body of a table, read once to measure and once to draw.
class TableRows {
 public:
  virtual ~TableRows() = default;
  virtual std::size_t size() const = 0;
  // Cells of row `row`; a row may have fewer than the table has columns.
  virtual std::size_t cell_count(std::size_t row) const = 0;
  // Sets `out` to the text of one cell.
  virtual void cell_text(std::size_t row, std::size_t column, std::string& out) const = 0;
};

// How a render ended: every row drawn, or stopped between two rows at a request to
// cancel the query. Stopped while measuring, it wrote nothing; while drawing, the rows
// drawn are closed by the bottom border, so the terminal is left a whole table.
enum class RenderEnd : std::uint8_t { Whole, Cancelled };

// What fitting a column into less than its natural width needs to know, in
// columns of the shown text.
struct ColumnMeasure {
  std::size_t natural = 0;           // the widest line
  std::size_t longest_word = 0;      // the widest run that a line cannot break inside
  std::size_t widest_character = 1;  // the least width that lets wrapping go on
  // The longest word of each cell of the body, summed, and the number of cells:
  // what tells a column of prose from one of ids or dates.
  std::size_t word_total = 0;
  std::size_t cells = 0;
};

// The width of each column so that together they take at most `available`
// columns (more only when not even one character per column fits).
std::vector<std::size_t> fit_column_widths(const std::vector<ColumnMeasure>& columns, std::size_t available);

class TableRenderer {
 public:
  TableRenderer(TableStyle style, ContentArrangement arrangement) : style_(style), arrangement_(arrangement) {}

  void set_header(std::vector<TableCell> cells) { header_ = std::move(cells); }

  // Writes the table, every line ended by a line feed. Answers the error text of
  // the first write that fails. A large table takes long to measure and to draw, so
  // a request to cancel (lorvo/cancellation.h) is looked at between rows.
  Result<RenderEnd> render(const TableRows& rows, const RenderTarget& target, OutputStream& out) const;

 private:
  // Nothing when a request to cancel came before every row was measured.
  std::optional<std::vector<ColumnMeasure>> measure(const TableRows& rows) const;

  TableStyle style_;
  ContentArrangement arrangement_;
  std::vector<TableCell> header_;
};

// Splits one line of text into pieces of at most `width` columns, breaking after
// a blank where one is at hand; a character wider than `width` stands alone.
std::vector<std::string> wrap_line(std::string_view line, std::size_t width);

}  // namespace lorvo::cli
