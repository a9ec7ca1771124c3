#pragma once
// The state of one run shared by the front end and the engine: the schema, the three
// function families with their signatures, global variables, the names the current
// statement defined, and the type names CAST accepts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/ast/source_location.h"
#include "lorvo/core/signature.h"
#include "lorvo/core/value.h"
#include "lorvo/core/value_set.h"

namespace lorvo::core {

struct SchemaColumn {
  std::string name;
  ast::TypePtr type;
  // Every row holds a value of `type` here, never Null; otherwise a row holds a value
  // of `type` or Null.
  bool never_null = false;
};

struct SchemaTable {
  std::string name;
  std::vector<SchemaColumn> columns;
  // Defined by a query for as long as the query is read (a WITH entry or a FROM
  // subquery): its column names may be those of fixed columns with other types.
  bool derived = false;

  // The column of that name, or null.
  const SchemaColumn* find(std::string_view column) const;
  std::vector<std::string> column_names() const;
};

struct Schema {
  // In the order they were added, so suggestions and listings repeat.
  std::vector<SchemaTable> tables;

  // The table of that name, or null.
  const SchemaTable* find_table(std::string_view name) const;
  bool has_table(std::string_view name) const { return find_table(name) != nullptr; }
  std::vector<std::string> table_names() const;

  // Whether `table` has `column`.
  bool has_column(std::string_view table, std::string_view column) const;
  // The type of `table`'s `column`, or null when it has none.
  const ast::TypePtr* column_type(std::string_view table, std::string_view column) const;
  // Whether every row of `table` holds a value in `column`.
  bool never_null(std::string_view table, std::string_view column) const;
  // Whether a fixed table has a column of that name.
  bool has_fixed_column(std::string_view column) const;
  // The type of a column of that name in the first fixed table that has it typed: a
  // name the fixed tables share has one type in all.
  const ast::TypePtr* fixed_column_type(std::string_view column) const;

  // Adds the table, or replaces the one of the same name where it stands.
  void add_table(SchemaTable table);
  // Adds the table; one of the same name is hidden behind it until it is removed.
  void shadow_table(SchemaTable table);
  // Removes the table, and brings back the one it hid, if any, where it stood.
  void remove_table(std::string_view name);

  // The tables others hide, the latest last.
  std::vector<SchemaTable> shadowed;
};

// What one subquery answered. One that reads no column of the queries around it runs
// once, before the rows of the query around it; one that does answers for each tuple of
// the outer values it reads.
struct SubqueryAnswer {
  // The first column of every row, in the order the subquery gives them.
  std::vector<ValuePtr> values;
  bool has_rows = false;
  // `values` as a set, built when IN first looks a value up in them.
  std::optional<ValueSet> membership;
};

// A subquery that reads columns of the queries around it, as the engine answers it.
class CorrelatedSubquery {
 public:
  virtual ~CorrelatedSubquery() = default;
  // The names it reads the outer values by, in the order `answer` takes their values.
  virtual const std::vector<std::string>& parameters() const = 0;
  // Its answer for these values of the parameters; the answer stays valid until the
  // query around it ends.
  virtual Result<SubqueryAnswer*> answer(const ValueList& values) = 0;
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
  // The text literal each variable was last set to, for the variables whose latest
  // assignment the checker has seen set one: such a text reads as a date where it meets one.
  std::unordered_map<std::string, std::string> globals_texts;
  std::unordered_map<std::string, ast::TypePtr> scopes;
  std::unordered_map<std::string, ast::TypePtr> type_names;
  // The answers of the subqueries of the statement being run, by the query they run.
  std::unordered_map<const void*, SubqueryAnswer> subquery_answers;
  // The values of IN lists whose members are the same on every row, by the IN node
  // they belong to: built when the node is first evaluated, and forgotten when its
  // query ends (a later query's node may take the same address). A null entry marks a
  // list that is evaluated member by member on every row.
  std::unordered_map<const void*, std::unique_ptr<const OwnedValueSet>> constant_lists;
  // The subqueries that read columns of the queries around them, by the query they run,
  // for as long as the query around them runs.
  std::unordered_map<const void*, std::unique_ptr<CorrelatedSubquery>> correlated_subqueries;
  // The outer values the subquery being run reads, by the names it reads them by.
  std::unordered_map<std::string, ValuePtr> outer_values;
  // How deeply the query being run is nested in the statement; the statement's own
  // query is 0.
  std::uint32_t query_depth = 0;

  // Where the last error met while evaluating an expression arose: its text and the
  // place in the statement of the innermost node that has one and answered it. The
  // command line shows the place only beside that very text, so an error that was
  // answered otherwise (a read tried again, a plan given up) lends its place to no other.
  struct ErrorPlace {
    std::string text;
    ast::SourceLocation location;
  };
  std::optional<ErrorPlace> error_place;
  // Counts the places recorded, so a node can tell whether one inside it placed its error.
  std::uint64_t error_places_recorded = 0;

  // Records `location` as the place of the error `text`.
  void place_error(const std::string& text, const ast::SourceLocation& location);
  // Records it unless a node inside this one already placed this very error since
  // `recorded_before` was read from error_places_recorded.
  void place_error_outside(std::uint64_t recorded_before, const std::string& text,
                           const ast::SourceLocation& location);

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
