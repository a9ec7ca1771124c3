#pragma once
// An output that keeps the bytes and plays a terminal or a pipe, and small
// builders of result tables.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/cancellation.h"
#include "lorvo/cli/output_stream.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/values.h"

namespace lorvo::cli::testing {

class MemoryOutput final : public OutputStream {
 public:
  Result<void> write(std::string_view data) override {
    if (fail_with) return make_error(*fail_with);
    bytes.append(data);
    return {};
  }
  Result<void> flush() override {
    if (fail_flush) return make_error("flush refused");
    return {};
  }
  bool is_terminal() const override { return terminal; }
  std::optional<std::size_t> terminal_width() const override { return width; }

  std::string bytes;
  bool terminal = false;
  std::optional<std::size_t> width;
  std::optional<std::string> fail_with;
  bool fail_flush = false;
};

// Asks the running query to stop once a write holds `trigger` (any write when it is
// empty), as Ctrl-C would while that output is being printed, and keeps every byte.
class CancellingOutput final : public OutputStream {
 public:
  explicit CancellingOutput(std::string trigger = "") : trigger_(std::move(trigger)) {}
  ~CancellingOutput() override { clear_cancel(); }  // no request outlives the test
  Result<void> write(std::string_view data) override {
    if (data.find(trigger_) != std::string_view::npos) request_cancel();
    bytes.append(data);
    return {};
  }
  std::string bytes;

 private:
  std::string trigger_;
};

inline core::ValuePtr text(std::string s) { return std::make_unique<core::TextValue>(std::move(s)); }
inline core::ValuePtr integer(std::int64_t n) { return std::make_unique<core::IntValue>(n); }
inline core::ValuePtr null() { return std::make_unique<core::NullValue>(); }

// Builds rows from literals in place, since a braced list cannot hold move-only values.
template <typename... Values>
core::Row make_row(Values&&... values) {
  core::ValueList list;
  (list.push_back(std::forward<Values>(values)), ...);
  return core::Row(std::move(list));
}

inline core::ResultTable make_table(std::vector<std::string> titles, std::vector<core::Row> rows) {
  core::ResultTable table;
  table.titles = std::move(titles);
  core::Group group;
  group.rows = std::move(rows);
  table.groups.push_back(std::move(group));
  return table;
}

// A single-column table of texts "1".."count".
inline core::ResultTable numbered_table(int count) {
  std::vector<core::Row> rows;
  for (int i = 1; i <= count; ++i) rows.push_back(make_row(text(std::to_string(i))));
  return make_table({"n"}, std::move(rows));
}

}  // namespace lorvo::cli::testing
