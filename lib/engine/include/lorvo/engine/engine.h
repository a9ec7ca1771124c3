#pragma once
// The engine's entry: runs the parsed queries of one text in order against the run's
// environment and a data provider, one result per query.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// A condition that every row a query can show satisfies, on one Text column of its
// table; handed down with the table so that a provider may skip what no row needs.
struct TextCondition {
  enum class Kind : std::uint8_t {
    // The value is one of `texts`, byte for byte.
    OneOf,
    // The value is LIKE `texts[0]` followed by one `%`: LIKE ignores case and may match
    // at the start of any line of the value. The prefix holds only ASCII characters
    // that stand for themselves in a pattern.
    LikePrefix,
  };
  std::string column;
  Kind kind = Kind::OneOf;
  std::vector<std::string> texts;

  // Whether `value` satisfies the condition, exactly as the query would decide it.
  bool holds(std::string_view value) const;
};

// Conditions that all hold for every row a query can show. The engine still checks its
// whole condition on every row it gets, so a provider may apply any of them or none.
struct RowFilter {
  std::vector<TextCondition> conditions;
  bool empty() const { return conditions.empty(); }
};

// Takes one row; answers false once it needs no more.
using RowSink = std::function<bool(core::Row)>;

// What a read narrowed by a filter tells besides its rows. A read that handed over no
// row may have had rows that the filter ruled out, or none at all: a WHERE that removes
// every row leaves no group under GROUP BY, while a table without rows ends in one
// empty group, so the engine must know which of the two it got.
struct ScanOutcome {
  // Whether the table has any row, whether handed over or ruled out by the filter.
  bool table_has_rows = false;
};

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
  // Whether every row holds a value of the column's schema type (never Null) in
  // `column` of `table`. Only then may the engine count on a comparison of it with a
  // literal never failing.
  virtual bool never_null(const std::string& table_name, const std::string& column) const;
  // The rows `provide` answers, in its order, handed to `sink` one at a time until it
  // answers false; rows that fail `filter` may be left out. Whatever would make
  // `provide` fail makes this fail before any row is handed over. `ends_early` tells
  // that the sink may have enough long before the last row.
  virtual Result<ScanOutcome> provide_each(const std::string& table_name,
                                           const std::vector<std::string>& selected_columns, const RowFilter& filter,
                                           bool ends_early, const RowSink& sink);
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
