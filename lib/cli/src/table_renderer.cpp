#include "lorvo/cli/table_renderer.h"

#include <algorithm>
#include <numeric>

#include "lorvo/cancellation.h"
#include "lorvo/cli/shown_text.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

// A column of prose narrower than this reads as a list of syllables; rather than
// that, the words of other columns break too.
constexpr std::size_t kNarrowestProse = 4;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

// Appends one line of a cell (no line feed in it) as it is shown and answers the
// columns it takes. A tab goes as its blanks: raw, it would carry the rest of the row
// past the border.
std::size_t append_cell_line(std::string& out, std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return append_shown(out, line);
  std::size_t end = 0;
  for_each_shown_in_line(line, [&](std::string_view shown, std::size_t column, std::size_t width) {
    out.append(shown);
    end = column + width;
  });
  return end;
}

// Folds the shown text of one cell into the measure of its column and answers
// the cell's longest word. Blanks at the start of a line belong to the first
// word, since wrapping never breaks there.
std::size_t measure_cell(std::string_view text, ColumnMeasure& column) {
  std::size_t line = 0;
  std::size_t word = 0;
  std::size_t longest = 0;
  bool in_words = false;  // past the blanks that open the line
  auto end_word = [&] {
    longest = std::max(longest, word);
    word = 0;
  };
  for_each_shown(text, [&](std::string_view shown, std::size_t width, bool escaped) {
    const char single = !escaped && shown.size() == 1 ? shown.front() : '\0';
    if (single == '\n') {
      column.natural = std::max(column.natural, line);
      end_word();
      line = 0;
      in_words = false;
      return;
    }
    // The blanks a tab stands for break like any others.
    const bool blank = single == ' ' || single == '\t';
    if (single == '\t') width = tab_width(line);
    line += width;
    if (single != '\t') column.widest_character = std::max(column.widest_character, width);
    if (blank && in_words) {
      end_word();
      return;
    }
    in_words = in_words || !blank;
    word += width;
  });
  column.natural = std::max(column.natural, line);
  end_word();
  column.longest_word = std::max(column.longest_word, longest);
  return longest;
}

// The highest level in [0, top] at which `total(level)`, which grows with the
// level, stays within `available`; `total(0)` must.
template <typename Total>
std::size_t highest_fitting(std::size_t top, const Total& total, std::size_t available) {
  std::size_t low = 0;
  std::size_t high = top;
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (total(middle) <= available) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

std::vector<std::size_t> fit_column_widths(const std::vector<ColumnMeasure>& columns, std::size_t available) {
  const std::size_t n = columns.size();
  std::vector<std::size_t> natural(n);
  std::vector<std::size_t> least(n);
  std::vector<std::size_t> base(n);
  for (std::size_t i = 0; i < n; ++i) {
    natural[i] = columns[i].natural;
    least[i] = std::min(natural[i], columns[i].widest_character);
    base[i] = std::min(natural[i], std::max(columns[i].longest_word, least[i]));
  }
  if (std::accumulate(natural.begin(), natural.end(), std::size_t{0}) <= available) return natural;

  // Every column first gets its longest word, so ids, dates and addresses stay
  // whole. When even those do not fit, words break where it hurts least: in the
  // columns whose cells mostly hold shorter words than the longest (prose, or a
  // long title over short values; ids and dates have one length throughout).
  // Their longest words are cut to one common width, down to a few columns. Only
  // when that is not enough do the longest words of every column break alike.
  if (std::accumulate(base.begin(), base.end(), std::size_t{0}) > available) {
    const std::vector<std::size_t> words = base;
    // Cuts the words of the columns in `which` to the widest common width at
    // which the table fits, none below its `floor`; false when even that is too wide.
    auto cut_words = [&](const std::vector<bool>& which, const std::vector<std::size_t>& floor) {
      auto cut = [&](std::size_t i, std::size_t width) {
        return which[i] ? std::min(words[i], std::max(width, floor[i])) : words[i];
      };
      auto total_cut = [&](std::size_t width) {
        std::size_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += cut(i, width);
        return sum;
      };
      if (total_cut(0) > available) return false;
      const std::size_t width = highest_fitting(*std::max_element(words.begin(), words.end()), total_cut, available);
      for (std::size_t i = 0; i < n; ++i) base[i] = cut(i, width);
      return true;
    };
    std::vector<bool> prose(n, false);
    std::vector<std::size_t> prose_floor(n);
    for (std::size_t i = 0; i < n; ++i) {
      const ColumnMeasure& column = columns[i];
      prose[i] = column.cells > 0 && column.word_total < words[i] * column.cells;
      prose_floor[i] = std::min(words[i], std::max(least[i], kNarrowestProse));
    }
    if (!cut_words(prose, prose_floor) && !cut_words(std::vector<bool>(n, true), least)) return least;
  }

  // What is left raises the columns that still need more to one common level,
  // each capped at its natural width: the highest level that fits, then one more
  // column each for the first columns that can take it.
  auto at_level = [&](std::size_t i, std::size_t level) { return std::clamp(level, base[i], natural[i]); };
  auto total_at = [&](std::size_t level) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += at_level(i, level);
    return sum;
  };
  const std::size_t low = highest_fitting(*std::max_element(natural.begin(), natural.end()), total_at, available);
  std::vector<std::size_t> widths(n);
  std::size_t left = available - total_at(low);
  for (std::size_t i = 0; i < n; ++i) {
    widths[i] = at_level(i, low);
    if (left > 0 && base[i] <= low && low < natural[i]) {
      ++widths[i];
      --left;
    }
  }
  return widths;
}

std::vector<std::string> wrap_line(std::string_view line, std::size_t width) {
  if (width == 0 || unicode::display_width(line) <= width) return {std::string(line)};
  std::vector<std::string> pieces;
  std::u32string current;
  std::size_t current_width = 0;
  auto measure = [](std::u32string_view text) {
    std::size_t w = 0;
    for (char32_t c : text) w += static_cast<std::size_t>(unicode::display_width(c));
    return w;
  };
  // Blanks at a break would only pad the line they end.
  auto break_line = [&](std::u32string_view piece) {
    while (!piece.empty() && piece.back() == U' ') piece.remove_suffix(1);
    if (!piece.empty()) pieces.push_back(unicode::encode_utf8(piece));
  };
  for (char32_t c : unicode::decode_utf8(line)) {
    const auto w = static_cast<std::size_t>(unicode::display_width(c));
    if (c == U' ' && current_width + w > width) {
      // The blank that overflows is where the line breaks.
      break_line(current);
      current.clear();
      current_width = 0;
      continue;
    }
    if (current_width + w > width && !current.empty()) {
      const std::size_t blank = current.rfind(U' ');
      if (blank != std::u32string::npos && blank > 0) {
        break_line(std::u32string_view(current).substr(0, blank));
        current.erase(0, blank + 1);
        current_width = measure(current);
      }
      if (current_width + w > width && !current.empty()) {
        break_line(current);
        current.clear();
        current_width = 0;
      }
    }
    // A blank where a line was broken would only shift the next line right.
    if (c == U' ' && current.empty() && !pieces.empty()) continue;
    current.push_back(c);
    current_width += w;
  }
  if (!current.empty() || pieces.empty()) pieces.push_back(unicode::encode_utf8(current));
  return pieces;
}

std::optional<std::vector<ColumnMeasure>> TableRenderer::measure(const TableRows& rows) const {
  std::size_t columns = header_.size();
  for (std::size_t r = 0; r < rows.size(); ++r) columns = std::max(columns, rows.cell_count(r));
  std::vector<ColumnMeasure> measures(columns);
  for (std::size_t c = 0; c < header_.size(); ++c) measure_cell(header_[c].text, measures[c]);
  std::string text;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (cancel_requested()) return std::nullopt;
    const std::size_t count = rows.cell_count(r);
    for (std::size_t c = 0; c < count; ++c) {
      rows.cell_text(r, c, text);
      measures[c].word_total += measure_cell(text, measures[c]);
      ++measures[c].cells;
    }
  }
  return measures;
}

Result<RenderEnd> TableRenderer::render(const TableRows& rows, const RenderTarget& target,
                                        OutputStream& out) const {
  const std::optional<std::vector<ColumnMeasure>> measured = measure(rows);
  if (!measured) return RenderEnd::Cancelled;
  const std::vector<ColumnMeasure>& measures = *measured;
  const std::size_t columns = measures.size();

  std::vector<std::size_t> widths(columns);
  for (std::size_t c = 0; c < columns; ++c) widths[c] = measures[c].natural;
  const std::size_t frame = 3 * columns + 1;  // borders, separators and padding
  const std::size_t natural_total = std::accumulate(widths.begin(), widths.end(), frame);
  const bool wrapping =
      arrangement_ == ContentArrangement::Dynamic && target.width && natural_total > *target.width;
  if (wrapping) widths = fit_column_widths(measures, *target.width > frame ? *target.width - frame : 0);

  auto border = [&](std::string_view left, std::string_view fill, std::string_view crossing, std::string_view right) {
    std::string line(left);
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) line.append(crossing);
      line.append(repeat(fill, widths[c] + 2));
    }
    line.append(right);
    line.push_back('\n');
    return line;
  };
  // The separators are the same for every row, so they are drawn once.
  const std::string row_separator =
      border(style_.row_left, style_.horizontal_line, style_.row_crossing, style_.row_right);

  PieceWriter pieces(out);
  std::string& buffer = pieces.text();

  // One row's cells as shown, each line with the columns it takes; kept for the
  // next row so their room is reused.
  struct Line {
    std::size_t offset;
    std::size_t size;
    std::size_t width;
  };
  struct CellLines {
    std::string text;
    std::vector<Line> lines;
  };
  std::vector<CellLines> cells(columns);
  auto lay_out = [&](std::size_t c, std::string_view raw) {
    CellLines& cell = cells[c];
    cell.text.clear();
    cell.lines.clear();
    std::size_t start = 0;
    while (true) {
      const std::size_t end = raw.find('\n', start);
      const std::string_view line = raw.substr(start, end == std::string_view::npos ? raw.size() - start : end - start);
      const std::size_t offset = cell.text.size();
      const std::size_t width = append_cell_line(cell.text, line);
      if (wrapping && width > widths[c]) {
        const std::string shown = cell.text.substr(offset);
        cell.text.resize(offset);
        for (const std::string& piece : wrap_line(shown, widths[c])) {
          cell.lines.push_back(Line{cell.text.size(), piece.size(), unicode::display_width(piece)});
          cell.text.append(piece);
        }
      } else {
        cell.lines.push_back(Line{offset, cell.text.size() - offset, width});
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  };
  auto draw = [&](const std::vector<TableCell>* source) {
    std::size_t height = 1;
    for (const CellLines& cell : cells) height = std::max(height, cell.lines.size());
    for (std::size_t k = 0; k < height; ++k) {
      buffer.append(style_.left_border);
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) buffer.append(style_.vertical_line);
        const CellLines& cell = cells[c];
        const Line line = k < cell.lines.size() ? cell.lines[k] : Line{0, 0, 0};
        const std::string_view text = std::string_view(cell.text).substr(line.offset, line.size);
        const TableCell* colored = source && c < source->size() ? &(*source)[c] : nullptr;
        const bool foreground = target.colors && colored && colored->foreground && !text.empty();
        const bool background = target.colors && colored && colored->background && !text.empty();
        buffer.push_back(' ');
        if (foreground) buffer.append(foreground_sequence(*colored->foreground));
        if (background) buffer.append(background_sequence(*colored->background));
        buffer.append(text);
        if (background) buffer.append(kResetBackground);
        if (foreground) buffer.append(kResetForeground);
        buffer.append(widths[c] > line.width ? widths[c] - line.width : 0, ' ');
        buffer.push_back(' ');
      }
      buffer.append(style_.right_border);
      buffer.push_back('\n');
    }
  };

  buffer.append(border(style_.top_left_corner, style_.top_border, style_.top_crossing, style_.top_right_corner));
  for (std::size_t c = 0; c < columns; ++c) lay_out(c, c < header_.size() ? std::string_view(header_[c].text) : "");
  draw(&header_);
  buffer.append(border(style_.header_left, style_.header_line, style_.header_crossing, style_.header_right));
  std::string text;
  RenderEnd end = RenderEnd::Whole;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (cancel_requested()) {
      end = RenderEnd::Cancelled;
      break;
    }
    if (r > 0) buffer.append(row_separator);
    const std::size_t count = rows.cell_count(r);
    for (std::size_t c = 0; c < columns; ++c) {
      if (c < count) {
        rows.cell_text(r, c, text);
        lay_out(c, text);
      } else {
        lay_out(c, "");
      }
    }
    draw(nullptr);
    if (auto written = pieces.write_full_piece(); !written) return make_error(std::move(written.error()));
  }
  buffer.append(
      border(style_.bottom_left_corner, style_.bottom_border, style_.bottom_crossing, style_.bottom_right_corner));
  if (auto written = pieces.write(); !written) return make_error(std::move(written.error()));
  return end;
}

}  // namespace lorvo::cli
