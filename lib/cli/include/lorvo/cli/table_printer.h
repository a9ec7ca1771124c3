#pragma once
// The default output: a boxed table, shown a page at a time on request.
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "lorvo/cli/output_printer.h"
#include "lorvo/cli/table_renderer.h"

namespace lorvo::cli {

class TablePrinter final : public OutputPrinter {
 public:
  // `replies` is where the pager reads the answers to its prompts.
  TablePrinter(OutputStream& out, std::istream& replies) : out_(out), replies_(replies) {}

  PrintResult print(const core::ResultTable& table) override;

  std::uint64_t page_size = 10;
  ContentArrangement content_arrangement = ContentArrangement::Dynamic;
  std::optional<TerminalColor> header_foreground = TerminalColor::Green;
  std::optional<TerminalColor> header_background;
  bool pagination = false;

 private:
  PrintResult render_table_page(const std::vector<TableCell>& header, std::size_t title_count,
                                const std::vector<core::Row>& rows, std::size_t begin, std::size_t end);
  PrintResult page(const std::vector<TableCell>& header, std::size_t title_count, const std::vector<core::Row>& rows);

  OutputStream& out_;
  std::istream& replies_;
};

}  // namespace lorvo::cli
