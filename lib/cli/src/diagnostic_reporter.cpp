#include "lorvo/cli/diagnostic_reporter.h"

#include <string>
#include <vector>

#include "lorvo/cli/shown_text.h"

namespace lorvo::cli {

namespace {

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

// Columns that the escapes among characters [from, to) of `line` add to what
// those characters would take one column each, so the marker stays under the
// span however the line is shown.
std::size_t escape_widening(std::string_view line, std::size_t from, std::size_t to) {
  std::size_t index = 0;
  std::size_t extra = 0;
  for_each_shown(line, [&](std::string_view, std::size_t width, bool escaped) {
    if (escaped && index >= from && index < to) extra += width - 1;
    ++index;
  });
  return extra;
}

}  // namespace

DiagnosticReporter DiagnosticReporter::make_default() { return DiagnosticReporter(standard_output()); }

void DiagnosticReporter::set_color(TerminalColor color) {
  std::string sequence = kResetAll;
  sequence.append(basic_foreground_sequence(color));
  (void)out_.write(sequence);
}

Result<void> DiagnosticReporter::report_diagnostic(std::string_view source, const parser::Diagnostic& diagnostic) {
  Result<void> status;
  auto text = [&](std::string_view piece) {
    if (status) status = out_.write(piece);
  };

  // Query text and messages can hold text from the repository or stray keys; only
  // the reporter's own colours may reach the terminal.
  auto shown = [&](std::string_view piece) {
    if (status) status = out_.write(shown_text(piece));
  };

  set_color(TerminalColor::Red);
  text("[");
  shown(diagnostic.label);
  text("]: ");
  shown(diagnostic.message);
  text("\n");

  const auto& location = diagnostic.location;
  if (location) {
    text("  --> Location " + std::to_string(location->first_line) + ":" + std::to_string(location->start_column) +
         "\n");
  }

  // Without a place in the source there is nothing to show under the message.
  if (!source.empty() && location) {
    text("   |\n");
    const std::vector<std::string_view> lines = split_source_lines(source);
    // Line 0 does not exist, so such a location shows no line at all.
    const bool shown_lines = location->first_line > 0 && location->first_line <= lines.size();
    if (shown_lines) {
      for (std::uint64_t k = location->first_line; k <= location->last_line && k <= lines.size(); ++k) {
        text("-> | ");
        shown(lines[k - 1]);
        text("\n");
      }
    }
    const std::string_view first = shown_lines ? lines[location->first_line - 1] : std::string_view();
    const std::size_t start = location->start_column;
    const std::size_t end = location->end_column;
    text("   | \n");
    text("   | " + std::string(start + escape_widening(first, 0, start), '-'));
    set_color(TerminalColor::Yellow);
    std::size_t markers = end > start ? end - start : 1;
    if (end > start && location->first_line == location->last_line) markers += escape_widening(first, start, end);
    text(std::string(markers, '^') + "\n");
    set_color(TerminalColor::Red);
    text("   |\n");
  }

  set_color(TerminalColor::Cyan);
  for (const std::string& help : diagnostic.helps) {
    text(" = Help: ");
    shown(help);
    text("\n");
  }
  set_color(TerminalColor::Yellow);
  for (const std::string& note : diagnostic.notes) {
    text(" = Note: ");
    shown(note);
    text("\n");
  }
  set_color(TerminalColor::Blue);
  if (diagnostic.docs) {
    text(" = Docs: ");
    shown(*diagnostic.docs);
    text("\n");
  }
  (void)out_.write(kResetAll);
  if (status) status = out_.flush();
  return status;
}

}  // namespace lorvo::cli
