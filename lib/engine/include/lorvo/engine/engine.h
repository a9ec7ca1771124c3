#pragma once
// The engine's entry: runs the parsed queries of one text in order against the run's
// environment and a data provider, one result per query.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// A condition that every row a query can show satisfies, on one Text column of its
// table (or, for a time range, one DateTime column); handed down with the table so that
// a provider may skip what no row needs.
struct TextCondition {
  enum class Kind : std::uint8_t {
    // The value is one of `texts`, byte for byte.
    OneOf,
    // The value is LIKE `texts[0]` followed by one `%`: LIKE ignores case and may match
    // at the start of any line of the value. The prefix holds only ASCII characters
    // that stand for themselves in a pattern.
    LikePrefix,
    // The column is a DateTime between `earliest` and `latest`, both included.
    TimeRange,
    // `is_ancestor(column, texts[0])` is true: the commit the column names is reachable
    // from the revision `texts[0]`.
    AncestorOf,
    // `NOT is_ancestor(column, texts[0])` is true.
    NotAncestorOf,
  };
  std::string column;
  Kind kind = Kind::OneOf;
  std::vector<std::string> texts;
  // Seconds since 1970, for a time range.
  std::int64_t earliest = INT64_MIN;
  std::int64_t latest = INT64_MAX;
  // The one conjunct of the query's WHERE that states this condition: where the
  // provider served the condition, the engine takes that conjunct as true.
  const ast::Expr* conjunct = nullptr;

  // Whether `value` satisfies the condition, exactly as the query would decide it.
  bool holds(std::string_view value) const;
  bool holds_time(std::int64_t seconds) const {
    return kind == Kind::TimeRange && earliest <= seconds && seconds <= latest;
  }
  // Makes `holds` look a value up in a sorted copy of the texts instead of comparing it
  // with each: a provider may ask once per row, and a list from a subquery runs to
  // thousands. Called once the texts are final; copies of the condition share the copy.
  void index_texts();

  std::shared_ptr<const std::vector<std::string>> sorted_texts = nullptr;
};

// Conditions that all hold for every row a query can show. A provider may apply any of
// them or none; the engine checks every one the provider does not report served.
struct RowFilter {
  std::vector<TextCondition> conditions;
  bool empty() const { return conditions.empty(); }
};

// Takes one row; answers false once it needs no more.
using RowSink = std::function<bool(core::Row)>;

// A row budget that asks for every row.
inline constexpr std::size_t kEveryRow = SIZE_MAX;

// What the engine asks of a table: the values of `columns` for its rows, in the
// provider's order.
struct ScanRequest {
  std::string table;
  // Each row holds exactly one value per name, in this order; a name that is not a
  // column of the table yields Null in its place (computed selections and generated
  // names of aggregation and window calls are requested this way and filled in later).
  std::vector<std::string> columns;
  // Conditions the provider may serve: leave out the rows that fail them.
  RowFilter filter;
  // How many rows handed over are enough: nothing needs the rows after them, so the
  // provider stops there. The engine cuts no row from what it gets: a provider that
  // hands over more only does work the query's OFFSET and LIMIT throw away.
  std::size_t row_budget = kEveryRow;
  // Whether the caller needs `ScanOutcome::table_has_rows` when the filter leaves no
  // row: telling a table the filter emptied from one without rows may cost a read.
  bool needs_table_has_rows = false;
};

// What a scan tells besides its rows.
struct ScanOutcome {
  // Whether the table has any row, whether handed over or ruled out by the filter. A
  // scan that handed over no row may have had rows that the filter ruled out, or none
  // at all: a WHERE that removes every row leaves no group under GROUP BY, while a
  // table without rows ends in one empty group, so the engine must know which it got.
  // Unless the request needs it, it may tell only whether a row was handed over.
  bool table_has_rows = false;
  // The positions in the request's filter of the conditions the provider served: each
  // holds, as `TextCondition::holds` decides, on every row handed over.
  std::vector<std::size_t> served;
};

// Where the rows of a table come from.
class DataProvider {
 public:
  virtual ~DataProvider() = default;
  // Hands the rows the request asks for to `sink` one at a time, until it answers
  // false or the row budget is spent, and fills `outcome`: `served` before the first
  // row reaches the sink (which may count on it), `table_has_rows` by the end.
  // Whatever makes a read of every row fail makes this fail before any row is handed
  // over.
  virtual Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) = 0;
  // The positions in the request's filter of the conditions a scan of it would serve,
  // told without reading anything, for a plan shown to the user.
  virtual std::vector<std::size_t> serves(const ScanRequest& request) {
    (void)request;
    return {};
  }
  // Whether a scan of it takes the changes of commits from a cache kept by earlier runs,
  // where the cache has them, told without reading anything, for a plan shown to the user.
  virtual bool reads_cache(const ScanRequest& request) const {
    (void)request;
    return false;
  }
  // Whether a scan of it takes its rows from one read of the table that the statement's
  // other reads of every row share, told without reading anything, for a plan shown to
  // the user.
  virtual bool shares_read(const ScanRequest& request) {
    (void)request;
    return false;
  }
  // Writes a result where `SELECT ... INTO` names: files are the program's around the
  // engine to write, as tables are its to read.
  virtual Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) {
    (void)statement;
    (void)table;
    return make_error("Writing a result to a file is not possible here");
  }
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

// Where the rows of a SELECT go one at a time as they are known, instead of into a
// table once the whole result exists: a reader of a pipe sees rows while the walk goes
// on, and a reader that has had enough ends the walk.
class RowStream {
 public:
  virtual ~RowStream() = default;
  // The result's titles, once, before any row.
  virtual void titles(const std::vector<std::string>& titles) = 0;
  // One row of the result; answers false once no more rows are wanted.
  virtual bool row(core::Row row) = 0;
};

// One result per query in query order, or the first error text (earlier results are
// dropped; globals already set stay set).
Result<std::vector<EvaluationResult>> evaluate_queries(core::Environment& env, DataProvider& provider,
                                                       parser::QueryList queries);

// The same run, each result pushed onto `results` as its query ends. Where the last
// query is a SELECT whose rows flow (one table read in the provider's order, each row of
// it a row of the result as it comes), its titles and rows go to `last` instead and it
// adds no result; the rows and the error are those of the run above, the error perhaps
// after some rows. A stream that wants no more rows ends the run without error. Answers
// whether the last query's rows went to `last`.
Result<bool> evaluate_queries(core::Environment& env, DataProvider& provider, parser::QueryList queries,
                              std::vector<EvaluationResult>& results, RowStream& last);

}  // namespace lorvo::engine
