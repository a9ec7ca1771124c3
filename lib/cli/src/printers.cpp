/*
 * Picks the printer for the output format. JSON, CSV and YAML get printers that only write to the
 * stream; a rendered table gets a table printer that also reads page replies.
 */
#include "lorvo/cli/printers.h"

namespace lorvo::cli {

OutputPrinterPtr make_output_printer(const Arguments& arguments, OutputStream& out, std::istream& replies) {
  switch (arguments.output_format) {
    case OutputFormat::Json:
      return std::make_unique<JsonPrinter>(out);
    case OutputFormat::Csv:
      return std::make_unique<CsvPrinter>(out);
    case OutputFormat::Yaml:
      return std::make_unique<YamlPrinter>(out);
    case OutputFormat::Render:
      break;
  }
  auto printer = std::make_unique<TablePrinter>(out, replies);
  printer->page_size = arguments.page_size;
  printer->pagination = arguments.pagination;
  // With dynamic arrangement, columns may wrap to fit the terminal width.
  printer->content_arrangement = ContentArrangement::Dynamic;
  printer->header_foreground = TerminalColor::Green;
  printer->header_background = std::nullopt;
  return printer;
}

}  // namespace lorvo::cli
