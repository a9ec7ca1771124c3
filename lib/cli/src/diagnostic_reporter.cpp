#include "lorvo/cli/diagnostic_reporter.h"

#include <string>
#include <vector>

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

  set_color(TerminalColor::Red);
  text("[" + diagnostic.label + "]: " + diagnostic.message + "\n");

  const auto& location = diagnostic.location;
  if (location) {
    text("  --> Location " + std::to_string(location->first_line) + ":" + std::to_string(location->start_column) +
         "\n");
  }

  if (!source.empty()) {
    text("   |\n");
    if (location) {
      const std::vector<std::string_view> lines = split_source_lines(source);
      // Line 0 does not exist, so such a location shows no line at all.
      if (location->first_line > 0) {
        for (std::uint64_t k = location->first_line; k <= location->last_line && k <= lines.size(); ++k) {
          text("-> | ");
          text(lines[k - 1]);
          text("\n");
        }
      }
      text("   | \n");
      text("   | " + std::string(location->start_column, '-'));
      set_color(TerminalColor::Yellow);
      const std::uint32_t markers =
          location->end_column > location->start_column ? location->end_column - location->start_column : 1;
      text(std::string(markers, '^') + "\n");
      set_color(TerminalColor::Red);
    }
    text("   |\n");
  }

  set_color(TerminalColor::Cyan);
  for (const std::string& help : diagnostic.helps) text(" = Help: " + help + "\n");
  set_color(TerminalColor::Yellow);
  for (const std::string& note : diagnostic.notes) text(" = Note: " + note + "\n");
  set_color(TerminalColor::Blue);
  if (diagnostic.docs) text(" = Docs: " + *diagnostic.docs + "\n");
  (void)out_.write(kResetAll);
  if (status) status = out_.flush();
  return status;
}

}  // namespace lorvo::cli
