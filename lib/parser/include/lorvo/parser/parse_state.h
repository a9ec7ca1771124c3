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

struct QueryParseState {
  std::vector<std::string> selection_names;
  // May hold a name more than once.
  std::vector<std::string> implicit_columns;
  std::vector<std::string> from_tables;
  std::vector<std::string> referenced_columns;
  // Same index as referenced_columns.
  std::vector<SourceLocation> referenced_column_locations;

  InsertionOrderedMap<AggregateValue> aggregations;
  InsertionOrderedMap<WindowValue> window_calls;
  std::unordered_map<std::string, WindowDefinition> named_windows;
  std::unordered_map<std::string, std::string> alias_names;

  // Number of the next generated column name "column_{n}"; one counter per query.
  std::uint64_t generated_name_counter = 0;

  bool selection_has_aggregations = false;
  bool select_parsed = false;
  bool has_group_by = false;
  bool in_selection = false;
  bool in_having = false;
  // True while the QUALIFY condition is parsed: filtering on window results is what
  // that clause is for, so window values may be named there.
  bool in_qualify = false;
  bool in_order_by = false;
  bool in_over_clause = false;
  // True while a join's ON condition is parsed: its names must already be known, as in
  // the clauses after the selection.
  bool in_join_condition = false;

  // Current nesting of the expression parser, bounded so that deeply nested
  // input is rejected instead of overflowing the stack.
  std::uint32_t depth = 0;
};

}  // namespace lorvo::parser
