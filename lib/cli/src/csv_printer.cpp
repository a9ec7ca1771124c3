#include "lorvo/cli/csv_printer.h"

#include "lorvo/cli/shown_text.h"

namespace lorvo::cli {

namespace {

bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void append_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
  // A lone empty field would otherwise be a blank line, which readers skip.
  if (fields.size() == 1 && fields.front().empty()) {
    out.append("\"\"\n");
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_field(out, fields[i]);
  }
  out.push_back('\n');
}

PrintResult CsvPrinter::print(const core::ResultTable& table) {
  // Written in pieces, so a large result never exists twice (rows and their whole text).
  PieceWriter pieces(out_);
  std::string& text = pieces.text();
  auto failed = [](const std::string& error) { return std::unexpected(PrintFailure{error, 1}); };
  // CSV has no escapes, so into a file or a pipe every byte goes as it is. On a
  // terminal the controls would drive it; there they are shown as the table shows them.
  const bool terminal = out_.is_terminal();
  auto field_text = [terminal](std::string value) { return terminal ? shown_text(value) : value; };
  std::vector<std::string> fields;
  for (const std::string& title : table.titles) fields.push_back(field_text(title));
  append_csv_record(text, fields);
  if (!table.groups.empty()) {
    for (const core::Row& row : table.groups.front().rows) {
      fields.clear();
      for (std::size_t i = 0; i < row.size(); ++i) fields.push_back(field_text(row.literal(i)));
      append_csv_record(text, fields);
      if (auto written = pieces.write_full_piece(); !written) return failed(written.error());
    }
  }
  text.push_back('\n');
  if (auto written = pieces.write(); !written) return failed(written.error());
  if (auto flushed = out_.flush(); !flushed) return failed(flushed.error());
  return {};
}

}  // namespace lorvo::cli
