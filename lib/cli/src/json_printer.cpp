#include "lorvo/cli/json_printer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace lorvo::cli {

PrintResult JsonPrinter::print(const core::ResultTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  if (!table.groups.empty()) {
    for (const core::Row& row : table.groups.front().rows) {
      // A std::map object keeps keys in byte order, and a title given twice keeps
      // the later column's value.
      nlohmann::json object = nlohmann::json::object();
      const std::size_t count = std::min(row.values.size(), table.titles.size());
      for (std::size_t i = 0; i < count; ++i) object[table.titles[i]] = row.values[i]->literal();
      rows.push_back(std::move(object));
    }
  }
  // Texts from repositories are already valid UTF-8; replacing guards against a
  // stray byte ending the whole output in an exception.
  std::string text = rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  if (auto written = out_.write(text); !written) return std::unexpected(PrintFailure{written.error(), 1});
  if (auto flushed = out_.flush(); !flushed) return std::unexpected(PrintFailure{flushed.error(), 1});
  return {};
}

}  // namespace lorvo::cli
