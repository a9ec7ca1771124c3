#pragma once
// The text of a result in one of the data formats (CSV, JSON, YAML), a piece at a
// time: what stands before the rows, each row, what stands after them. The printer of
// a whole result and the output of a streamed one both write through it, so a result
// reads the same byte for byte however it was made.
#include <memory>
#include <string>
#include <vector>

#include "lorvo/cli/arguments.h"
#include "lorvo/cli/output_printer.h"
#include "lorvo/core/result_table.h"

namespace lorvo::cli {

class RowFormat {
 public:
  virtual ~RowFormat() = default;
  // Appends what stands before the first row of a result with these titles.
  virtual void open(std::string& out, const std::vector<std::string>& titles) = 0;
  // Appends one row; rows come after open, in order.
  virtual void row(std::string& out, const core::Row& row) = 0;
  // Appends what stands after the last row.
  virtual void close(std::string& out) = 0;
};

// Nothing for the rendered table, which is laid out from the whole result. On a
// terminal CSV shows control characters as the table shows them.
std::unique_ptr<RowFormat> make_row_format(OutputFormat format, bool terminal);

// Writes a whole result in `format` to `out`, a piece at a time; a failure is the
// stream's own error text.
PrintResult print_rows(RowFormat& format, const core::ResultTable& table, OutputStream& out);

}  // namespace lorvo::cli
