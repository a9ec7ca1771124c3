#include "lorvo/cli/row_format.h"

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
  if (!table.groups.empty()) {
    for (const core::Row& row : table.groups.front().rows) {
      format.row(pieces.text(), row);
      if (auto written = pieces.write_full_piece(); !written) return failed(written.error());
    }
  }
  format.close(pieces.text());
  if (auto written = pieces.write(); !written) return failed(written.error());
  if (auto flushed = out.flush(); !flushed) return failed(flushed.error());
  return {};
}

}  // namespace lorvo::cli
