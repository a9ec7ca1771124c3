#pragma once
// Rows, groups and the working/final table of one query.
#include <string>
#include <vector>

#include "lorvo/core/value.h"

namespace lorvo::core {

struct Row {
  ValueList values;
  Row() = default;
  explicit Row(ValueList v) : values(std::move(v)) {}
  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;
  Row clone() const { return Row(clone_values(values)); }
};

struct Group {
  std::vector<Row> rows;
  bool is_empty() const { return rows.empty(); }
  std::size_t len() const { return rows.size(); }
};

struct ResultTable {
  std::vector<std::string> titles;
  std::vector<Group> groups;
  bool is_empty() const { return groups.empty(); }
};

}  // namespace lorvo::core
