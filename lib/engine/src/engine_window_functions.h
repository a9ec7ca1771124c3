#pragma once
// The window step, and the helpers it shares with the aggregation step.
#include <cstddef>
#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "engine_executor.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// The column a generated name (or its alias) fills.
Result<std::size_t> find_target_column(const std::vector<std::string>& titles, const std::string& generated_name,
                                       const AliasTable& alias_table);

// One argument list per row, in row order.
Result<std::vector<core::ValueList>> build_argument_lists(core::Environment& env, const ast::ExprList& arguments,
                                                          const std::vector<std::string>& titles,
                                                          const std::vector<core::Row>& rows);

// Stores `value` at `column`, appending when the row is shorter.
void store_value(core::Row& row, std::size_t column, core::ValuePtr value);

Result<void> execute_window_functions(core::Environment& env, const parser::WindowFunctionsStatement& statement,
                                      core::ResultTable& table, const AliasTable& alias_table);

}  // namespace lorvo::engine
