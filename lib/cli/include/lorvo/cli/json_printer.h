#pragma once
#include "lorvo/cli/output_printer.h"

namespace lorvo::cli {

// One compact JSON array of objects; every value is the string of its literal.
class JsonPrinter final : public OutputPrinter {
 public:
  explicit JsonPrinter(OutputStream& out) : out_(out) {}
  PrintResult print(const core::ResultTable& table) override;

 private:
  OutputStream& out_;
};

}  // namespace lorvo::cli
