#pragma once
#include <string>
#include <string_view>

#include "lorvo/cli/output_printer.h"

namespace lorvo::cli {

// A YAML document holding a sequence of mappings, one per row, in column order.
class YamlPrinter final : public OutputPrinter {
 public:
  explicit YamlPrinter(OutputStream& out) : out_(out) {}
  PrintResult print(const core::ResultTable& table) override;

 private:
  OutputStream& out_;
};

// A YAML scalar that reads back as the same string: plain where that is safe,
// double-quoted with escapes otherwise.
std::string yaml_scalar(std::string_view text);

}  // namespace lorvo::cli
