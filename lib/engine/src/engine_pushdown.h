#pragma once
// What a SELECT asks of the provider for its one table: only the first rows, the
// conditions of its WHERE that rule rows out, or rows that stream through the WHERE
// until enough passed. None of it changes a result or an error.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::engine {

// The columns one table selection has its table read, as the working table holds them:
// first the hidden copies (columns a clause reads by a name the selection does not show
// them under), then the columns the selection shows. `names` are the names the query
// reads them by (`c.title` for a column named with its table), `columns` the table's own
// names, and `titles` the working table's: a column shown under an alias is titled by
// the alias, which is only the name it is shown by.
struct FetchedColumns {
  std::vector<std::string> names;
  std::vector<std::string> columns;
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
};
FetchedColumns fetched_columns(const parser::SelectQuery& query, const parser::TableSelection& selection);

// The titles of the working table a whole selection makes: every table's hidden titles
// first, in the statement's order, then the titles each table shows.
struct WorkingTitles {
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
};
WorkingTitles working_titles(const parser::SelectQuery& query, const parser::SelectStatement& select);

// The tables a query defines for itself (WITH entries, FROM subqueries) are known to the
// schema while the query is planned and run, by the columns their queries answer: a plan
// then reads them as they are, and never as a repository table they hide.
class QueryTablesInSchema {
 public:
  QueryTablesInSchema(core::Schema& schema, const std::vector<parser::DerivedTable>& tables);

 private:
  std::vector<std::string> names_;
  parser::DefinedTables defined_;  // takes them out again, the latest first
};

struct FetchPlan {
  // Conditions every row that reaches the WHERE's result satisfies.
  RowFilter filter;
  // How many rows are enough: of the table, or with `stream_condition`, of the rows
  // that pass it.
  std::size_t row_budget = kEveryRow;
  const ast::Expr* stream_condition = nullptr;
  // Conjuncts of the WHERE that read this table alone: a row they rule out is dropped
  // as it is read, before it meets the other tables of a join.
  std::vector<const ast::Expr*> row_conditions;
  // Whether every condition above comes from a join's ON, or from keys a table narrowed
  // that way hands on: the rows left out are rows no pair keeps, not rows the WHERE
  // removed.
  bool join_only = false;
};

// The values one table of a join reads in a key column are handed to the scan of the
// table it is joined with as a condition on that table's column: a row whose column
// holds none of them pairs with nothing.
struct KeyHandoff {
  // Positions in the statement's table selections.
  std::size_t from = 0;
  std::size_t to = 0;
  // The name the key is read by among the first table's working titles.
  std::string from_title;
  // The second table's own column.
  std::string to_column;
};

// Whether a condition of a join's ON can fail on a pair of rows of the query's tables;
// when it cannot, pairs that the keys of a hash rule out need not be tried.
class JoinConditionCheck {
 public:
  virtual ~JoinConditionCheck() = default;
  virtual bool never_fails(const ast::Expr& condition) const = 0;
};

// What a query with joins asks of each of its tables, and in which order it reads them:
// a table that hands its keys on is read before the one it hands them to.
struct JoinPlan {
  // One per table selection, in the statement's order.
  std::vector<FetchPlan> tables;
  std::vector<std::size_t> read_order;
  std::vector<KeyHandoff> handoffs;
  // Tells the joins which conditions may be checked on the pairs of equal keys alone.
  std::unique_ptr<const JoinConditionCheck> conditions;
};


// Whether `condition` answers true or false (or Null, which a WHERE drops as it drops
// false), and never fails, on every row of the one table `query` reads (type errors,
// division by zero and patterns that do not compile are what could fail). Parts that
// are the same on every row are evaluated once to tell.
bool always_boolean(const parser::SelectQuery& query, const parser::SelectStatement& select, core::Environment& env,
                    const ast::Expr& condition);

// The request that reads `columns` of `table` as the plan says: its filter, and its
// row budget where the provider can apply it.
// OFFSET plus LIMIT, when both are plain numbers: no row past that many is shown.
std::optional<std::size_t> offset_plus_limit(core::Environment& env, const parser::SelectQuery& query);

ScanRequest scan_request(const FetchPlan& plan, const std::string& table, const std::vector<std::string>& columns);

FetchPlan plan_fetch(core::Environment& env, const parser::SelectQuery& query, const parser::SelectStatement& select);

// The plan of a query that joins its tables: each WHERE conjunct that reads one table
// alone filters that table as it is read, where no table an outer join pads with Null is
// concerned, and the keys of a table so narrowed narrow the table it is joined with.
// Nothing is narrowed unless neither the WHERE, the ON conditions nor a selected
// expression computed before the WHERE can fail on the rows left out.
JoinPlan plan_joins(core::Environment& env, const parser::SelectQuery& query, const parser::SelectStatement& select);

// Gives up the keys handed to each table `keep_whole` marks, and reads the tables in the
// statement's order where no keys are handed on any more: such a table's read is one
// the statement makes of all its rows for another read anyway, and keys would make it a
// walk of its own. The join still pairs only rows with equal keys.
void give_up_keys(JoinPlan& plan, const std::vector<char>& keep_whole);

// The positions of the tables whose columns an expression reads, each once in the
// statement's order; nothing when one of its names is no column of exactly one table.
std::optional<std::vector<std::size_t>> tables_read(core::Environment& env, const parser::SelectQuery& query,
                                                    const parser::SelectStatement& select, const ast::Expr& expr);



}  // namespace lorvo::engine
