#include "lorvo/cli/table_renderer.h"

#include <algorithm>
#include <numeric>

#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

// Columns that the widest single character of a text needs, so wrapping always
// makes progress.
std::size_t widest_character(std::string_view text) {
  int widest = 0;
  for (char32_t c : unicode::decode_utf8(text)) widest = std::max(widest, unicode::display_width(c));
  return static_cast<std::size_t>(widest);
}

// Columns whose natural width fits a fair share keep it; the others split what is
// left evenly.
std::vector<std::size_t> fit_widths(const std::vector<std::size_t>& natural, const std::vector<std::size_t>& minimum,
                                    std::size_t available) {
  const std::size_t total = std::accumulate(natural.begin(), natural.end(), std::size_t{0});
  if (total <= available) return natural;
  const std::size_t n = natural.size();
  std::vector<std::size_t> widths(n, 0);
  std::vector<bool> fixed(n, false);
  std::size_t remaining = available;
  std::size_t open = n;
  bool changed = true;
  while (changed && open > 0) {
    changed = false;
    const std::size_t share = remaining / open;
    for (std::size_t i = 0; i < n; ++i) {
      if (fixed[i] || natural[i] > share) continue;
      widths[i] = natural[i];
      fixed[i] = true;
      remaining -= natural[i];
      --open;
      changed = true;
    }
  }
  if (open > 0) {
    const std::size_t share = remaining / open;
    std::size_t extra = remaining % open;
    for (std::size_t i = 0; i < n; ++i) {
      if (fixed[i]) continue;
      widths[i] = share;
      if (extra > 0) {
        ++widths[i];
        --extra;
      }
      widths[i] = std::max(widths[i], minimum[i]);
    }
  }
  return widths;
}

}  // namespace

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

std::string TableRenderer::render(const RenderTarget& target) const {
  std::size_t columns = header_.size();
  for (const auto& row : rows_) columns = std::max(columns, row.size());

  // Every cell as its lines, header first.
  std::vector<std::vector<std::vector<std::string>>> cells;  // [row][column][line]
  auto collect = [&](const std::vector<TableCell>& row) {
    std::vector<std::vector<std::string>> lines(columns);
    for (std::size_t c = 0; c < row.size(); ++c) {
      // A stray byte is drawn as U+FFFD, which is also what the widths count, so
      // the borders stay in line on every terminal.
      for (std::string_view line : split_lines(row[c].text)) lines[c].push_back(unicode::to_valid_utf8(line));
    }
    for (auto& cell : lines) {
      if (cell.empty()) cell.emplace_back();
    }
    cells.push_back(std::move(lines));
  };
  collect(header_);
  for (const auto& row : rows_) collect(row);

  std::vector<std::size_t> natural(columns, 0);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < columns; ++c) {
      for (const std::string& line : row[c]) natural[c] = std::max(natural[c], unicode::display_width(line));
    }
  }

  std::vector<std::size_t> widths = natural;
  const std::size_t frame = 3 * columns + 1;  // borders, separators and padding
  const std::size_t natural_total = std::accumulate(natural.begin(), natural.end(), frame);
  if (arrangement_ == ContentArrangement::Dynamic && target.width && natural_total > *target.width) {
    std::vector<std::size_t> minimum(columns, 1);
    for (const auto& row : cells) {
      for (std::size_t c = 0; c < columns; ++c) {
        for (const std::string& line : row[c]) minimum[c] = std::max(minimum[c], widest_character(line));
      }
    }
    const std::size_t available = *target.width > frame ? *target.width - frame : 0;
    widths = fit_widths(natural, minimum, available);
    for (auto& row : cells) {
      for (std::size_t c = 0; c < columns; ++c) {
        std::vector<std::string> wrapped;
        for (const std::string& line : row[c]) {
          for (std::string& piece : wrap_line(line, widths[c])) wrapped.push_back(std::move(piece));
        }
        row[c] = std::move(wrapped);
      }
    }
  }

  auto border = [&](std::string_view left, std::string_view fill, std::string_view crossing, std::string_view right) {
    std::string line(left);
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) line.append(crossing);
      line.append(repeat(fill, widths[c] + 2));
    }
    line.append(right);
    return line;
  };

  // The separators are the same for every row, so they are drawn once.
  const std::string row_separator =
      border(style_.row_left, style_.horizontal_line, style_.row_crossing, style_.row_right);

  std::string out = border(style_.top_left_corner, style_.top_border, style_.top_crossing, style_.top_right_corner);
  auto content = [&](const std::vector<std::vector<std::string>>& row, const std::vector<TableCell>& source) {
    std::size_t height = 1;
    for (const auto& cell : row) height = std::max(height, cell.size());
    for (std::size_t k = 0; k < height; ++k) {
      out.push_back('\n');
      out.append(style_.left_border);
      for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) out.append(style_.vertical_line);
        const std::string_view text = k < row[c].size() ? std::string_view(row[c][k]) : std::string_view();
        const TableCell* cell = c < source.size() ? &source[c] : nullptr;
        const bool foreground = target.colors && cell && cell->foreground && !text.empty();
        const bool background = target.colors && cell && cell->background && !text.empty();
        out.push_back(' ');
        if (foreground) out.append(foreground_sequence(*cell->foreground));
        if (background) out.append(background_sequence(*cell->background));
        out.append(text);
        if (background) out.append(kResetBackground);
        if (foreground) out.append(kResetForeground);
        const std::size_t used = unicode::display_width(text);
        out.append(widths[c] > used ? widths[c] - used : 0, ' ');
        out.push_back(' ');
      }
      out.append(style_.right_border);
    }
  };

  content(cells.front(), header_);
  out.push_back('\n');
  out.append(border(style_.header_left, style_.header_line, style_.header_crossing, style_.header_right));
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (r > 0) {
      out.push_back('\n');
      out.append(row_separator);
    }
    content(cells[r + 1], rows_[r]);
  }
  out.push_back('\n');
  out.append(
      border(style_.bottom_left_corner, style_.bottom_border, style_.bottom_crossing, style_.bottom_right_corner));
  return out;
}

}  // namespace lorvo::cli
