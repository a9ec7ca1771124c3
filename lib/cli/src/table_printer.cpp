/*
 * Prints a result table as a rendered table on the output stream. It prints one whole table or,
 * when pagination is on and the rows exceed a page, one page at a time. Each page is rendered
 * alone by a TableRenderer, which reads row texts through a view over that page's slice of rows.
 * Between pages the printer prompts, reads a reply line from its reply stream, and then moves to
 * another page, notes a bad reply or stops. Stream failures end with exit code 101.
 */
#include "lorvo/cli/table_printer.h"

#include <algorithm>
#include <string>

#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

constexpr int kOutputFailureExitCode = 101;

// Wraps a stream error as a print failure with exit code 101.
PrintFailure write_failure(const std::string& error) {
  return PrintFailure{"failed printing to stdout: " + error, kOutputFailureExitCode};
}

// Trims Unicode white space from both ends of a reply, so a reply typed with blanks around it
// still matches.
std::string trim_white_space(std::string_view text) {
  std::u32string chars = unicode::decode_utf8(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && unicode::is_white_space(chars[begin])) ++begin;
  while (end > begin && unicode::is_white_space(chars[end - 1])) --end;
  return unicode::encode_utf8(std::u32string_view(chars).substr(begin, end - begin));
}

// The rows of one page as the renderer reads them: the values' texts, at most one
// per title, read afresh on each pass instead of kept.
class PageRows final : public TableRows {
 public:
  PageRows(const std::vector<core::Row>& rows, std::size_t begin, std::size_t end, std::size_t title_count)
      : rows_(rows), begin_(begin), end_(end), title_count_(title_count) {}

  std::size_t size() const override { return end_ - begin_; }
  // A row with more values than titles shows only as many cells as there are titles; a shorter row
  // shows fewer cells, and the renderer lays out the rest empty.
  std::size_t cell_count(std::size_t row) const override {
    return std::min(rows_[begin_ + row].size(), title_count_);
  }
  void cell_text(std::size_t row, std::size_t column, std::string& out) const override {
    out = rows_[begin_ + row].literal(column);
  }

 private:
  const std::vector<core::Row>& rows_;
  std::size_t begin_;
  std::size_t end_;
  std::size_t title_count_;
};

}  // namespace

PrintResult TablePrinter::print(const core::ResultTable& table) {
  // With no groups or an empty first group nothing is printed, not even the header; only the first
  // group is ever shown.
  if (table.groups.empty() || table.groups.front().rows.empty()) return {};
  const std::vector<core::Row>& rows = table.groups.front().rows;

  std::vector<TableCell> header;
  header.reserve(table.titles.size());
  for (const std::string& title : table.titles) {
    header.push_back(TableCell{title, header_foreground, header_background});
  }

  // A page of no rows would only repeat the header forever, so size 0 means one table.
  if (!pagination || page_size == 0 || rows.size() <= page_size) {
    return render_table_page(header, table.titles.size(), rows, 0, rows.size());
  }
  return page(header, table.titles.size(), rows);
}

PrintResult TablePrinter::page(const std::vector<TableCell>& header, std::size_t title_count,
                               const std::vector<core::Row>& rows) {
  const std::uint64_t row_count = rows.size();
  // Ceiling division, e.g. 25 rows at page size 10 give 2 + 1 = 3 pages.
  const std::uint64_t page_count = row_count / page_size + (row_count % page_size != 0 ? 1 : 0);

  auto write = [&](std::string_view text) -> PrintResult {
    if (auto written = out_.write(text); !written) return std::unexpected(write_failure(written.error()));
    return {};
  };

  std::uint64_t current = 1;
  bool show_page = true;
  while (true) {
    if (show_page) {
      if (auto r = write(format_message("Page {}/{}\n", current, page_count)); !r) return r;
      // Page 3 of 25 rows at size 10 covers rows 20 to 25, the end clamped to the row count.
      const std::uint64_t begin = (current - 1) * page_size;
      const std::uint64_t end = std::min(row_count, current * page_size);
      if (auto r = render_table_page(header, title_count, rows, begin, end); !r) return r;
    }
    std::string_view prompt = "Enter 'n' for next page, 'p' for previous page, or 'q' to quit:\n";
    // The first page offers no 'p' and the last no 'n'; paging only runs with more rows than a
    // page, so page_count is at least 2 and the two never coincide.
    if (current == 1) {
      prompt = "Enter 'n' for next page, or 'q' to quit:\n";
    } else if (current == page_count) {
      prompt = "'p' for previous page, or 'q' to quit:\n";
    }
    if (auto r = write(prompt); !r) return r;
    if (!out_.flush()) return std::unexpected(PrintFailure{"flush failed!", kOutputFailureExitCode});

    // Without a reply to come, asking again would never end: stop as "q" does.
    std::string line;
    if (!std::getline(replies_, line)) return {};
    const std::string reply = trim_white_space(line);

    // Only a move to another page redraws; a refused move or an invalid reply prints a note and
    // prompts again without the table.
    show_page = false;
    if (reply == "n") {
      if (current == page_count) {
        if (auto r = write("Already on the last page\n"); !r) return r;
      } else {
        ++current;
        show_page = true;
      }
    } else if (reply == "p") {
      if (current == 1) {
        if (auto r = write("Already on the first page\n"); !r) return r;
      } else {
        --current;
        show_page = true;
      }
    } else if (reply == "q") {
      return {};
    } else {
      if (auto r = write("Invalid input\n"); !r) return r;
    }
  }
}

PrintResult TablePrinter::render_table_page(const std::vector<TableCell>& header, std::size_t title_count,
                                            const std::vector<core::Row>& rows, std::size_t begin, std::size_t end) {
  TableRenderer renderer(kRoundedTableStyle, content_arrangement);
  renderer.set_header(header);
  // Into a file or a pipe the table keeps its natural width and no colours.
  const bool terminal = out_.is_terminal();
  const RenderTarget target{.colors = terminal, .width = terminal ? out_.terminal_width() : std::nullopt};
  const auto rendered = renderer.render(PageRows(rows, begin, end, title_count), target, out_);
  if (!rendered) return std::unexpected(write_failure(rendered.error()));
  // The renderer checks for cancellation between rows and still writes the bottom border before
  // reporting it, so a cancelled page ends framed.
  if (*rendered == RenderEnd::Cancelled) return std::unexpected(print_cancelled());
  return {};
}

}  // namespace lorvo::cli
