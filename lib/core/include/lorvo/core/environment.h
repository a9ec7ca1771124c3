#pragma once
// The state of one run shared by the front end and the engine: the schema, the three
// function families with their signatures, global variables, the names the current
// statement defined, and the type names CAST accepts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/core/signature.h"
#include "lorvo/core/value.h"
#include "lorvo/core/value_set.h"

namespace lorvo::core {

struct Schema {
  std::unordered_map<std::string, std::vector<std::string>> tables_fields_names;
  // The types of the fixed tables' columns: a name they share has one type in all.
  std::unordered_map<std::string, ast::TypePtr> tables_fields_types;
  // The types of the columns of tables a query defines for itself, by table: their
  // names may be those of fixed columns with other types.
  std::unordered_map<std::string, std::unordered_map<std::string, ast::TypePtr>> derived_types;
  // Table names in the order they were added, so suggestions and listings repeat.
  std::vector<std::string> table_order;

  void add_table(std::string name, std::vector<std::string> columns) {
    if (!tables_fields_names.contains(name)) table_order.push_back(name);
    tables_fields_names[std::move(name)] = std::move(columns);
  }
  std::vector<std::string> table_names() const { return table_order; }

  // Whether `table` has `column`.
  bool has_column(const std::string& table, const std::string& column) const;
  // The type of `table`'s `column`, or null when it has none.
  const ast::TypePtr* column_type(const std::string& table, const std::string& column) const;
  // A table defined by a query for as long as the query is read.
  void add_derived_table(const std::string& name, std::vector<std::pair<std::string, ast::TypePtr>> columns);
  void remove_table(const std::string& name);
};

// What one subquery answered: it runs once, before the rows of the query around it.
struct SubqueryAnswer {
  // The first column of every row, in the order the subquery gives them.
  std::vector<ValuePtr> values;
  bool has_rows = false;
  // `values` as a set, built when IN first looks a value up in them.
  std::optional<ValueSet> membership;
};

struct Environment {
  Schema schema;
  std::unordered_map<std::string, Signature> std_signatures;
  std::unordered_map<std::string, StandardFunction> std_functions;
  std::unordered_map<std::string, Signature> aggregation_signatures;
  std::unordered_map<std::string, AggregationFunction> aggregation_functions;
  // The running forms of those aggregations that have one, by the same names.
  std::unordered_map<std::string, FrameAccumulatorFactory> frame_accumulators;
  std::unordered_map<std::string, Signature> window_signatures;
  std::unordered_map<std::string, WindowFunction> window_functions;
  std::unordered_map<std::string, ValuePtr> globals;
  std::unordered_map<std::string, ast::TypePtr> globals_types;
  std::unordered_map<std::string, ast::TypePtr> scopes;
  std::unordered_map<std::string, ast::TypePtr> type_names;
  // The answers of the subqueries of the statement being run, by the query they run.
  std::unordered_map<const void*, SubqueryAnswer> subquery_answers;
  // The values of IN lists whose members are the same on every row, by the IN node
  // they belong to: built when the node is first evaluated, and forgotten when its
  // query ends (a later query's node may take the same address). A null entry marks a
  // list that is evaluated member by member on every row.
  std::unordered_map<const void*, std::unique_ptr<const OwnedValueSet>> constant_lists;

  std::optional<StandardFunction> find_std_function(std::string_view name) const;
  std::optional<AggregationFunction> find_aggregation_function(std::string_view name) const;
  std::optional<WindowFunction> find_window_function(std::string_view name) const;
  std::optional<FrameAccumulatorFactory> find_frame_accumulator(std::string_view name) const;
  const Signature* find_std_signature(std::string_view name) const;
  const Signature* find_aggregation_signature(std::string_view name) const;
  const Signature* find_window_signature(std::string_view name) const;
  void define_scope_type(std::string name, ast::TypePtr type);
  void clear_scopes();

  // Fills type_names with the eleven CAST type keywords.
  void register_type_names();
};

}  // namespace lorvo::core
