#include "lorvo/cli/row_format.h"

#include "lorvo/cancellation.h"
#include "lorvo/cli/csv_printer.h"
#include "lorvo/cli/json_printer.h"
#include "lorvo/cli/yaml_printer.h"

namespace lorvo::cli {

std::unique_ptr<RowFormat> make_row_format(OutputFormat format, bool terminal) {
  switch (format) {
    case OutputFormat::Csv: return std::make_unique<CsvFormat>(terminal);
    case OutputFormat::Json: return std::make_unique<JsonFormat>();
    case OutputFormat::Yaml: return std::make_unique<YamlFormat>();
    case OutputFormat::Render: break;
  }
  return nullptr;
}

PrintResult print_rows(RowFormat& format, const core::ResultTable& table, OutputStream& out) {
  // Written in pieces, so a large result never exists twice (rows and their whole text).
  PieceWriter pieces(out);
  auto failed = [](const std::string& error) { return std::unexpected(PrintFailure{error, 1}); };
  format.open(pieces.text(), table.titles);
  // A request to cancel stops the rows; the text ends as the format ends it, so what
  // was written stays whole, and nothing is written when nothing was handed over yet.
  bool handed_over = false;
  if (!table.groups.empty()) {
    for (const core::Row& row : table.groups.front().rows) {
      if (cancel_requested()) {
        if (!handed_over) return std::unexpected(print_cancelled());
        format.close(pieces.text());
        if (auto written = pieces.write(); !written) return failed(written.error());
        return std::unexpected(print_cancelled());
      }
      format.row(pieces.text(), row);
      if (auto written = pieces.write_full_piece(); !written) return failed(written.error());
      handed_over = handed_over || pieces.text().empty();
    }
  }
  format.close(pieces.text());
  if (auto written = pieces.write(); !written) return failed(written.error());
  if (auto flushed = out.flush(); !flushed) return failed(flushed.error());
  return {};
}

}  // namespace lorvo::cli
