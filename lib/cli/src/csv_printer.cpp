/*
 * Turns a result table into CSV records. print builds a CsvFormat that knows whether output is a
 * terminal and hands it to print_rows, which calls open for the title record and row for each row.
 * Both refill the reused fields_ buffer, passing each text through shown_text when writing to a
 * terminal. append_csv_record then joins the fields with commas and ends the line.
 */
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
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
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

std::string CsvFormat::field_text(std::string value) const { return terminal_ ? shown_text(value) : value; }

void CsvFormat::open(std::string& out, const std::vector<std::string>& titles) {
  fields_.clear();
  for (const std::string& title : titles) fields_.push_back(field_text(title));
  append_csv_record(out, fields_);
}

void CsvFormat::row(std::string& out, const core::Row& row) {
  fields_.clear();
  for (std::size_t i = 0; i < row.size(); ++i) fields_.push_back(field_text(row.literal(i)));
  append_csv_record(out, fields_);
}

PrintResult CsvPrinter::print(const core::ResultTable& table) {
  CsvFormat format(out_.is_terminal());
  return print_rows(format, table, out_);
}

}  // namespace lorvo::cli
