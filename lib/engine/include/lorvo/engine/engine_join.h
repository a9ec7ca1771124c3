#pragma once
// Joining the fetched tables of a selection.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// One fetched table: its titles (hidden ones first) and rows.
struct FetchedTable {
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
  std::vector<core::Row> rows;
};

// The rows and titles of a join result. A row holds the hidden values of every joined
// table first, in join order, then their visible values; `titles` follow that layout.
struct JoinedRows {
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
  std::vector<core::Row> rows;
};

// Runs the joins in order. `find_table` answers the fetched table of a name. LEFT and
// RIGHT joins keep a row without a partner once, padded with Null for the other side.
Result<JoinedRows> execute_joins(core::Environment& env, const std::vector<parser::Join>& joins,
                                 const std::function<FetchedTable*(const std::string&)>& find_table);

}  // namespace lorvo::engine
