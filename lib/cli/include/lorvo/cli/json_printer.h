#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "lorvo/cli/output_printer.h"
#include "lorvo/cli/row_format.h"

namespace lorvo::cli {

// One compact JSON array of objects; every value is the string of its literal.
class JsonFormat final : public RowFormat {
 public:
  void open(std::string& out, const std::vector<std::string>& titles) override;
  void row(std::string& out, const core::Row& row) override;
  void close(std::string& out) override { out.append("]\n"); }

 private:
  // One member of every row object: the quoted key with its colon, and the column
  // whose value it takes.
  struct Member {
    std::string key;
    std::size_t column;
  };
  std::vector<Member> members_;
  bool first_row_ = true;
};

class JsonPrinter final : public OutputPrinter {
 public:
  explicit JsonPrinter(OutputStream& out) : out_(out) {}
  PrintResult print(const core::ResultTable& table) override;

 private:
  OutputStream& out_;
};

}  // namespace lorvo::cli
