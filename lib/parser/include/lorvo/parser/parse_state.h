#pragma once
// What the parse of one statement has met so far: names, columns, aggregation and
// window calls, named windows and aliases, plus flags telling the parser functions
// in which part of the query they stand. One state per statement, never shared.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// A table a query reads: the name the query reads it by (its alias, or its own name)
// and the table itself.
struct QuerySource {
  std::string name;
  std::string table;
};

// A subquery of FROM or JOIN, read before the selection so that the selection may
// name its columns: where it stands, up to the token after its name.
struct DerivedSpan {
  std::string name;
  std::size_t end = 0;
};

// An alias of the selection and the text of the expression it names, read ahead of the
// selection so that every clause knows them, the selection itself included.
struct SelectionAlias {
  std::string name;
  std::string expression;
};

// The clause an expression is read in. What a name may mean there follows from it: WHERE
// and GROUP BY read a table's column before an alias of the selection; the value of an
// aggregation stands only in the selection, HAVING and ORDER BY, a window's value only in
// the selection, QUALIFY and ORDER BY; an ON condition names only the tables joined so
// far. A window's ORDER BY is an ORDER BY wherever the window stands.
enum class Clause : std::uint8_t { Other, Selection, JoinCondition, Where, GroupBy, Having, Qualify, OrderBy };

inline bool aggregation_value_may_stand(Clause clause) {
  return clause == Clause::Selection || clause == Clause::Having || clause == Clause::OrderBy;
}
inline bool window_value_may_stand(Clause clause) {
  return clause == Clause::Selection || clause == Clause::Qualify || clause == Clause::OrderBy;
}

// Gives a field of the parse state a value for as long as it lives, then puts back the one
// it had: a clause read inside another (a window's ORDER BY in the selection) leaves the
// outer one as it found it.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~ScopedValue() { slot_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& slot_;
  T saved_;
};

// A name and the place it is written at.
struct NamedAt {
  std::string name;
  SourceLocation location;
  bool operator==(const NamedAt&) const = default;
};

struct QueryParseState {
  std::vector<std::string> selection_names;
  // May hold a name more than once.
  std::vector<std::string> implicit_columns;
  // The names the tables of FROM and JOIN are read by, as they are parsed.
  std::vector<std::string> from_tables;
  // The same tables, known before the selection is read.
  std::vector<QuerySource> sources;
  // Subqueries of FROM and JOIN by the position of their `(`.
  std::unordered_map<std::size_t, DerivedSpan> derived_spans;
  // The query this one is nested in: its columns are out of this one's reach.
  const QueryParseState* outer = nullptr;
  // Columns named with their table (`c.title` is carried as the whole name) and their
  // own names.
  std::unordered_map<std::string, std::string> qualified_columns;
  // The tables this query defines, and the names it added to the schema for as long
  // as it is read.
  std::vector<DerivedTable> derived_tables;
  std::vector<std::string> defined_tables;
  // Running a query runs the queries it holds inside it, and a WITH table is run
  // inside each query that reads it, so both count as nesting. `reach` is how
  // many levels run below this query; `table_levels` the levels each WITH table
  // it defines takes to run (on the state that reads the entries); a query's
  // WITH entries are found through `with_entries`.
  std::uint32_t reach = 0;
  std::vector<std::pair<std::string, std::uint32_t>> table_levels;
  const QueryParseState* with_entries = nullptr;
  // Whether the query names its tables: aliases, qualified names, derived tables, USING.
  bool names_tables = false;
  // The columns every `JOIN ... USING` of the query merges, join after join: `*` shows
  // each once, first, and neither side's own copy.
  std::vector<UsingColumn> using_columns;
  // The names the SELECT clause reads, each where it is written: a name no table of the
  // query has is refused there once every table is known.
  std::vector<NamedAt> referenced_columns;
  // The columns of this query's tables that its subqueries read by their own names: one
  // the selection shows under an alias is fetched once more, hidden, under its name.
  std::vector<std::string> subquery_columns;

  InsertionOrderedMap<AggregateValue> aggregations;
  InsertionOrderedMap<WindowValue> window_calls;
  std::unordered_map<std::string, WindowDefinition> named_windows;
  std::unordered_map<std::string, std::string> alias_names;
  std::vector<SelectionAlias> selection_aliases;
  // A column of the query's tables whose name an alias of the selection takes. Where a
  // clause means the column (the selection, ON, WHERE, GROUP BY, a call's arguments, a
  // window), it is read under the name its table's qualified name travels under, so the
  // working table never holds two values under one title.
  std::unordered_map<std::string, std::string> shadowed_columns;

  // Number of the next generated column name "column_{n}"; one counter per query.
  std::uint64_t generated_name_counter = 0;

  // Whether the SELECT clause, its FROM and JOINs with it, has been read: the clauses
  // after it may name what the selection computes.
  bool select_parsed = false;
  bool has_group_by = false;
  // The clause the expression being read stands in.
  Clause clause = Clause::Other;
  // Inside `OVER (...)`: a window is defined over the rows before the selection computes
  // anything.
  bool in_over_clause = false;
  // The arguments of an aggregation or window call read the rows, not the selection.
  bool in_call_arguments = false;

  // Current nesting of the expression parser, bounded so that deeply nested
  // input is rejected instead of overflowing the stack. A subquery goes on counting
  // from the depth it stands at.
  std::uint32_t depth = 0;
  // The depth an item of the selection is read from: a compound over aggregation or
  // window values nested deeper (a CASE condition, a call's argument) is no item of its
  // own, so the rows must carry its column.
  std::uint32_t selection_item_depth = 0;

  // The source a query reads by `name`, if any.
  const QuerySource* find_source(const std::string& name) const {
    for (const auto& source : sources) {
      if (source.name == name) return &source;
    }
    return nullptr;
  }
  // The table read by the name `source`: a name without a source is a table's own.
  const std::string& table_of(const std::string& source) const {
    const QuerySource* found = find_source(source);
    return found ? found->table : source;
  }
};

}  // namespace lorvo::parser
