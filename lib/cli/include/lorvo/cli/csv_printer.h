#pragma once
#include <string>
#include <vector>

#include "lorvo/cli/output_printer.h"
#include "lorvo/cli/row_format.h"

namespace lorvo::cli {

// A header record of the titles, one record per row, then an empty line. CSV has no
// escapes, so into a file or a pipe every byte goes as it is; on a terminal the
// controls would drive it, and there they are shown as the table shows them.
class CsvFormat final : public RowFormat {
 public:
  explicit CsvFormat(bool terminal) : terminal_(terminal) {}
  void open(std::string& out, const std::vector<std::string>& titles) override;
  void row(std::string& out, const core::Row& row) override;
  void close(std::string& out) override { out.push_back('\n'); }

 private:
  std::string field_text(std::string value) const;
  bool terminal_;
  std::vector<std::string> fields_;
};

class CsvPrinter final : public OutputPrinter {
 public:
  explicit CsvPrinter(OutputStream& out) : out_(out) {}
  PrintResult print(const core::ResultTable& table) override;

 private:
  OutputStream& out_;
};

// Appends one record and its "\n": fields quoted only where a reader needs it.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

}  // namespace lorvo::cli
