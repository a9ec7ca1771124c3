#pragma once
// A boxed text table: header, rows, borders, one blank of padding on each side of a
// cell, text aligned left. Widths are measured in terminal columns, so wide
// characters take two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class TableRenderer {
 public:
  TableRenderer(TableStyle style, ContentArrangement arrangement) : style_(style), arrangement_(arrangement) {}

  void set_header(std::vector<TableCell> cells) { header_ = std::move(cells); }
  void add_row(std::vector<TableCell> cells) { rows_.push_back(std::move(cells)); }

  // The lines of the table joined by line feeds, without a final line feed.
  std::string render(const RenderTarget& target) const;

 private:
  TableStyle style_;
  ContentArrangement arrangement_;
  std::vector<TableCell> header_;
  std::vector<std::vector<TableCell>> rows_;
};

// Splits one line of text into pieces of at most `width` columns, breaking after
// a blank where one is at hand; a character wider than `width` stands alone.
std::vector<std::string> wrap_line(std::string_view line, std::size_t width);

}  // namespace lorvo::cli
