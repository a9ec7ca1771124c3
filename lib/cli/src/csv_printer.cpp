#include "lorvo/cli/csv_printer.h"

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
  // Written in pieces of about this size, so a large result never exists twice
  // (rows and their whole text) and the text is never copied to grow.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string text;
  text.reserve(kPiece + 4096);
  auto write_out = [&]() -> PrintResult {
    if (auto written = out_.write(text); !written) return std::unexpected(PrintFailure{written.error(), 1});
    text.clear();
    return {};
  };
  append_csv_record(text, table.titles);
  if (!table.groups.empty()) {
    std::vector<std::string> fields;
    for (const core::Row& row : table.groups.front().rows) {
      fields.clear();
      for (std::size_t i = 0; i < row.size(); ++i) fields.push_back(row.literal(i));
      append_csv_record(text, fields);
      if (text.size() >= kPiece) {
        if (auto written = write_out(); !written) return written;
      }
    }
  }
  text.push_back('\n');
  if (auto written = write_out(); !written) return written;
  if (auto flushed = out_.flush(); !flushed) return std::unexpected(PrintFailure{flushed.error(), 1});
  return {};
}

}  // namespace lorvo::cli
