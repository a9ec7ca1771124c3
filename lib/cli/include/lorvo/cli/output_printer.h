#pragma once
// The output formats of a result table. A printer answers how it failed instead of
// ending the process itself, so the caller decides and tests can look.
#include <expected>
#include <memory>
#include <string>

#include "lorvo/cancellation.h"
#include "lorvo/cli/arguments.h"
#include "lorvo/cli/output_stream.h"
#include "lorvo/core/result_table.h"

namespace lorvo::cli {

struct PrintFailure {
  // The text for standard error (without the line feed).
  std::string message;
  int exit_code = 1;
  // The print stopped between two rows at a request to cancel the query (Ctrl-C);
  // what it wrote is closed as a whole table or document. The caller reports the
  // query as cancelled instead of `message`.
  bool cancelled = false;
};

inline PrintFailure print_cancelled() { return PrintFailure{std::string(kQueryCancelled), 1, true}; }

using PrintResult = std::expected<void, PrintFailure>;

class OutputPrinter {
 public:
  virtual ~OutputPrinter() = default;
  virtual PrintResult print(const core::ResultTable& table) = 0;
};

using OutputPrinterPtr = std::unique_ptr<OutputPrinter>;

}  // namespace lorvo::cli
