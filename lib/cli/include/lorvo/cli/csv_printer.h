#pragma once
#include <string>
#include <vector>

#include "lorvo/cli/output_printer.h"

namespace lorvo::cli {

// A header record of the titles, then one record per row.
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
