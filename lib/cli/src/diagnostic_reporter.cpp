#include "lorvo/cli/diagnostic_reporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lorvo/cli/shown_text.h"

namespace lorvo::cli {

namespace {

// A query line wider than this is shown as a window of this many columns around the
// cause: a one-line query of a hundred kilobytes would otherwise bury the report.
constexpr std::size_t kWindowColumns = 200;
// How much of the window stands before the cause, so what leads up to it is seen.
constexpr std::size_t kColumnsBeforeCause = 80;
constexpr std::string_view kCutMark = "...";

// Lines end at a line feed, which takes one carriage return before it along; a
// final line feed opens no further line.
std::vector<std::string_view> split_source_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Query lines are walked as for_each_shown_in_line draws them, a tab as its blanks:
// the terminal's own tab stops, which the gutter shifts, play no part and the marker
// can be placed by counting.
struct LineColumns {
  std::size_t width = 0;  // of the whole line
  std::size_t start = 0;  // where the character at the location's start column begins
  std::size_t end = 0;    // where the one at its end column begins
};

// Columns are counted in characters by the tokenizer; a place past the end of the
// line counts one column per missing character.
LineColumns measure(std::string_view line, std::size_t start_char, std::size_t end_char) {
  LineColumns columns;
  std::size_t index = 0;
  bool start_seen = false, end_seen = false;
  for_each_shown_in_line(line, [&](std::string_view, std::size_t column, std::size_t width) {
    if (index == start_char) {
      columns.start = column;
      start_seen = true;
    }
    if (index == end_char) {
      columns.end = column;
      end_seen = true;
    }
    columns.width = column + width;
    ++index;
  });
  if (!start_seen) columns.start = columns.width + (start_char - index);
  if (!end_seen) columns.end = columns.width + (end_char - index);
  return columns;
}

// The columns [from, to) of `line`, with a cut mark on each side where text is left
// out. A wide character that straddles an edge is left out whole; blanks keep what
// follows in its column.
std::string windowed_line(std::string_view line, std::size_t from, std::size_t to) {
  std::string out;
  if (line.empty()) return out;
  if (from > 0) out.append(kCutMark);
  std::size_t at = from;
  bool cut_right = false;
  for_each_shown_in_line(line, [&](std::string_view shown, std::size_t column, std::size_t width) {
    if (cut_right || column < from) return;
    if (column + width > to) {
      cut_right = true;
      return;
    }
    out.append(column - at, ' ');
    out.append(shown);
    at = column + width;
  });
  if (cut_right) out.append(kCutMark);
  return out;
}

void append_color(std::string& out, TerminalColor color) {
  out.append(kResetAll);
  out.append(basic_foreground_sequence(color));
}

// The gutter, the covered lines and the marker line of a located diagnostic.
void append_source_lines(std::string& out, std::string_view source, const parser::SourceLocation& location) {
  out.append("   |\n");
  const std::vector<std::string_view> lines = split_source_lines(source);
  // Line 0 does not exist, so such a location shows no line at all.
  std::vector<std::string_view> shown_lines;
  if (location.first_line > 0 && location.first_line <= lines.size()) {
    for (std::uint64_t k = location.first_line; k <= location.last_line && k <= lines.size(); ++k) {
      shown_lines.push_back(lines[k - 1]);
    }
  }
  const std::string_view first = shown_lines.empty() ? std::string_view() : shown_lines.front();
  const bool one_line = location.first_line == location.last_line;
  const LineColumns columns = measure(first, location.start_column, location.end_column);
  const std::size_t mark_from = columns.start;
  // Over several lines the end column belongs to another line: the marker then
  // counts characters, as many as the columns between start and end.
  std::size_t mark_width = location.end_column > location.start_column
                               ? (one_line ? columns.end - columns.start : location.end_column - location.start_column)
                               : 1;
  mark_width = std::max<std::size_t>(mark_width, 1);

  std::size_t extent = mark_from + mark_width;
  for (std::string_view line : shown_lines) {
    std::size_t width = 0;
    for_each_shown_in_line(line, [&](std::string_view, std::size_t column, std::size_t w) { width = column + w; });
    extent = std::max(extent, width);
  }
  std::size_t from = 0, to = extent;
  if (extent > kWindowColumns) {
    from = std::min(mark_from > kColumnsBeforeCause ? mark_from - kColumnsBeforeCause : 0, extent - kWindowColumns);
    to = from + kWindowColumns;
  }

  for (std::string_view line : shown_lines) {
    out.append("-> | ");
    out.append(windowed_line(line, from, to));
    out.append("\n");
  }
  out.append("   | \n");
  out.append("   | ");
  out.append((from > 0 ? kCutMark.size() : 0) + (mark_from - from), '-');
  append_color(out, TerminalColor::Yellow);
  out.append(std::max<std::size_t>(std::min(mark_from + mark_width, to) - std::min(mark_from, to), 1), '^');
  out.append("\n");
  append_color(out, TerminalColor::Red);
  out.append("   |\n");
}

}  // namespace

parser::Diagnostic engine_error_diagnostic(std::string message, const core::Environment& env) {
  parser::Diagnostic diagnostic = parser::Diagnostic::exception(std::move(message));
  if (env.error_place && env.error_place->text == diagnostic.message) diagnostic.with_location(env.error_place->location);
  return diagnostic;
}

DiagnosticReporter DiagnosticReporter::make_default() { return DiagnosticReporter(standard_output()); }

void DiagnosticReporter::set_color(TerminalColor color) {
  std::string sequence;
  append_color(sequence, color);
  (void)out_.write(sequence);
}

Result<void> DiagnosticReporter::report_diagnostic(std::string_view source, const parser::Diagnostic& diagnostic) {
  // The report is made whole and written at once; query text and messages can hold
  // text from the repository or stray keys, so only the reporter's own colours may
  // reach the terminal.
  std::string out;
  append_color(out, TerminalColor::Red);
  out.append("[");
  append_shown(out, diagnostic.label);
  out.append("]: ");
  append_shown(out, diagnostic.message);
  out.append("\n");

  const auto& location = diagnostic.location;
  if (location) {
    out.append("  --> Location " + std::to_string(location->first_line) + ":" +
               std::to_string(location->start_column) + "\n");
  }
  // Without a place in the source there is nothing to show under the message.
  if (!source.empty() && location) append_source_lines(out, source, *location);

  // A colour is switched on only for text that follows it.
  if (!diagnostic.helps.empty()) append_color(out, TerminalColor::Cyan);
  for (const std::string& help : diagnostic.helps) {
    out.append(" = Help: ");
    append_shown(out, help);
    out.append("\n");
  }
  if (!diagnostic.notes.empty()) append_color(out, TerminalColor::Yellow);
  for (const std::string& note : diagnostic.notes) {
    out.append(" = Note: ");
    append_shown(out, note);
    out.append("\n");
  }
  if (diagnostic.docs) {
    append_color(out, TerminalColor::Blue);
    out.append(" = Docs: ");
    append_shown(out, *diagnostic.docs);
    out.append("\n");
  }
  // The colour ends before the last line feed: what follows the report, a prompt or
  // the next line of a file, starts clean on a line of its own.
  out.pop_back();
  out.append(kResetAll);
  out.append("\n");

  if (auto written = out_.write(out); !written) return written;
  return out_.flush();
}

}  // namespace lorvo::cli
