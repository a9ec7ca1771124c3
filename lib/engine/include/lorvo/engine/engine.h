#pragma once
// The engine's entry: runs the parsed queries of one text in order against the run's
// environment and a data provider, one result per query.
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Where the rows of a table come from. Each returned row holds exactly one value per
// requested name, in the requested order; a name that is not a column of the table
// yields Null in its place (computed selections and generated names of aggregation
// and window calls are requested this way and filled in later).
class DataProvider {
 public:
  virtual ~DataProvider() = default;
  virtual Result<std::vector<core::Row>> provide(const std::string& table_name,
                                                 const std::vector<std::string>& selected_columns) = 0;
  // The first `count` rows that `provide` answers, in its order. Asked for when nothing
  // in the query needs the rest; a provider that can stop early overrides it.
  virtual Result<std::vector<core::Row>> provide_first(const std::string& table_name,
                                                       const std::vector<std::string>& selected_columns,
                                                       std::size_t count);
};

struct DoResult {};
struct SelectedValuesResult {
  core::ResultTable table;
};
struct SelectedToFileResult {};
struct SetGlobalVariableResult {};

// The outcome of one query; only SelectedValues is printed.
struct EvaluationResult
    : parser::OneOf<DoResult, SelectedValuesResult, SelectedToFileResult, SetGlobalVariableResult> {
  using Do = DoResult;
  using SelectedValues = SelectedValuesResult;
  using SelectedToFile = SelectedToFileResult;
  using SetGlobalVariable = SetGlobalVariableResult;
  using OneOf::OneOf;
};

// The error text of a query that ran out of memory.
inline constexpr std::string_view kOutOfMemory = "Out of memory while running the query";

// One result per query in query order, or the first error text (earlier results are
// dropped; globals already set stay set).
Result<std::vector<EvaluationResult>> evaluate_queries(core::Environment& env, DataProvider& provider,
                                                       parser::QueryList queries);

}  // namespace lorvo::engine
