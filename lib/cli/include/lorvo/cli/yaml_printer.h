#pragma once
#include <string>
#include <string_view>

#include <cstddef>
#include <utility>
#include <vector>

#include "lorvo/cli/output_printer.h"
#include "lorvo/cli/row_format.h"

namespace lorvo::cli {

// A YAML document holding a sequence of mappings, one per row, in column order.
class YamlFormat final : public RowFormat {
 public:
  void open(std::string& out, const std::vector<std::string>& titles) override;
  void row(std::string& out, const core::Row& row) override;
  void close(std::string& out) override;

 private:
  std::vector<std::pair<std::string, std::size_t>> members_;  // key text, column
  std::size_t rows_ = 0;
};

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
