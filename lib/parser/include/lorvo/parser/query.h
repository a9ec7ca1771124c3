#pragma once
// The records through which the front end hands a parsed text to the engine: one
// Query per statement; for a SELECT, one field per clause.
// The parser builds them, the engine only reads them. Records own their expressions,
// so they move but do not copy; `clone()` exists where the parser must duplicate.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "lorvo/ast/expr.h"

namespace lorvo::parser {

// A map from name to value that iterates in insertion order. The maps of generated
// columns use it because an inner compound expression is registered before the
// outer one that refers to it, and the engine must compute them in that order.
template <class V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  V* find(std::string_view key) {
    for (auto& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  const V* find(std::string_view key) const {
    for (const auto& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }

  // Replaces the value of an existing key in place (keeping its position),
  // otherwise appends. Answers true when a new entry was added.
  bool insert_or_assign(std::string key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return false;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }

  bool erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  void clear() { entries_.clear(); }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<value_type> entries_;
};

// A record that is one of several kinds: `is<T>()`, `as<T>()`, `as_if<T>()` and
// `value` (a std::variant) for std::visit.
template <class... Ts>
struct OneOf {
  std::variant<Ts...> value;

  template <class T>
    requires(std::is_same_v<std::remove_cvref_t<T>, Ts> || ...)
  OneOf(T&& v) : value(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  std::size_t index() const { return value.index(); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  template <class T>
  T& as() { return std::get<T>(value); }
  template <class T>
  const T& as() const { return std::get<T>(value); }
  template <class T>
  T* as_if() { return std::get_if<T>(&value); }
  template <class T>
  const T* as_if() const { return std::get_if<T>(&value); }
};

// ---- ORDER BY ----

enum class SortingOrder : std::uint8_t { Ascending = 0, Descending = 1 };
enum class NullsOrderPolicy : std::uint8_t { NullsFirst = 0, NullsLast = 1 };

// Three parallel lists: entry i of each belongs to the i-th expression.
struct OrderByStatement {
  ast::ExprList arguments;
  std::vector<SortingOrder> sorting_orders;
  std::vector<NullsOrderPolicy> nulls_order_policies;

  OrderByStatement clone() const;
};

// ---- aggregation and window calls ----

// One end of a window frame. `offset` counts rows and is used by the two bounds that
// name a number (`n PRECEDING`, `n FOLLOWING`).
struct FrameBound {
  enum class Kind : std::uint8_t { UnboundedPreceding, Preceding, CurrentRow, Following, UnboundedFollowing };
  Kind kind = Kind::CurrentRow;
  std::uint64_t offset = 0;
};

// ROWS counts rows; RANGE takes the current row together with its peers, the rows
// equal to it in the window's ORDER BY.
enum class FrameUnit : std::uint8_t { Rows, Range };

struct WindowFrame {
  FrameUnit unit = FrameUnit::Range;
  FrameBound start;
  FrameBound end;
};

struct WindowDefinition {
  // Set when OVER names a window of the WINDOW clause; resolved at the end of the query.
  std::optional<std::string> name;
  std::optional<OrderByStatement> ordering;
  ast::ExprPtr partition_by;  // null: no PARTITION BY
  // As written; none: the whole partition without ORDER BY, and from the partition's
  // start to the current row and its peers with it.
  std::optional<WindowFrame> frame;

  WindowDefinition clone() const;
};

enum class WindowCallKind : std::uint8_t { Aggregation = 0, Window = 1 };

// One aggregation call.
struct AggregateFunctionValue {
  std::string function_name;
  ast::ExprList arguments;
  // `f(DISTINCT x)`: each value other than Null once.
  bool distinct = false;
};
// An expression over the generated columns of aggregation calls, computed after them.
struct AggregateExpressionValue {
  ast::ExprPtr expression;
};

struct AggregateValue : OneOf<AggregateFunctionValue, AggregateExpressionValue> {
  using Function = AggregateFunctionValue;
  using Expression = AggregateExpressionValue;
  using OneOf::OneOf;
  AggregateValue clone() const;
};

struct WindowFunctionValue {
  std::string function_name;
  ast::ExprList arguments;
  WindowDefinition window;
  WindowCallKind kind = WindowCallKind::Window;
};
struct WindowExpressionValue {
  ast::ExprPtr expression;
};

struct WindowValue : OneOf<WindowFunctionValue, WindowExpressionValue> {
  using Function = WindowFunctionValue;
  using Expression = WindowExpressionValue;
  using OneOf::OneOf;
  WindowValue clone() const;
};

// ---- SELECT clause ----

struct TableSelection {
  std::string table_name;  // empty: the clause has no FROM
  std::vector<std::string> columns_names;
  // The name the query reads the table by: its alias, or its own name.
  std::string source_name;
};

struct NoDistinct {};
struct DistinctAll {};
struct DistinctOn {
  std::vector<std::string> fields;  // as written, at least one
};

struct Distinct : OneOf<NoDistinct, DistinctAll, DistinctOn> {
  using NoDistinct = parser::NoDistinct;
  using DistinctAll = parser::DistinctAll;
  using DistinctOn = parser::DistinctOn;
  using OneOf::OneOf;
  Distinct() : OneOf(NoDistinct{}) {}
};

// The first JOIN of a clause: the FROM table and the joined table, by the names the
// query reads them by.
struct OuterAndInnerJoinOperand {
  std::string left;
  std::string right;
};
// Every later JOIN: its left side is the result of the joins before it.
struct InnerJoinOperand {
  std::string table;
};

struct JoinOperand : OneOf<OuterAndInnerJoinOperand, InnerJoinOperand> {
  using OuterAndInner = OuterAndInnerJoinOperand;
  using Inner = InnerJoinOperand;
  using OneOf::OneOf;
};

enum class JoinKind : std::uint8_t { Cross = 0, Inner = 1, Left = 2, Right = 3, Plain = 4, Full = 5 };

// A column named in `JOIN ... USING (...)`: its bare name, and the names of the two
// columns the join's condition compares: the left side's (the qualified name of the
// first table joined before that has it, or the bare name, which reads the merged value,
// where an earlier USING merged the column) and the joined table's, qualified.
struct UsingColumn {
  std::string name;
  std::string left;
  std::string right;
  // The alias the selection shows the bare name under, if any: the rows hold the merged
  // value under that title too.
  std::string shown;
};

struct Join {
  JoinOperand operand;
  ast::ExprPtr predicate;  // null: no ON; for USING, the equalities of its columns
  JoinKind kind = JoinKind::Plain;
  // Empty unless the join is written with USING.
  std::vector<UsingColumn> using_columns;
};

struct SelectStatement {
  std::vector<TableSelection> table_selections;
  std::vector<Join> joins;
  std::vector<std::string> selected_expr_titles;
  ast::ExprList selected_exprs;  // empty for `*`
  Distinct distinct;
};

// ---- the other clauses ----

struct WhereStatement {
  ast::ExprPtr condition;
};
struct HavingStatement {
  ast::ExprPtr condition;
};
struct LimitStatement {
  std::uint64_t count = 0;
};
struct OffsetStatement {
  ast::ExprPtr count;  // of type Int
};
struct GroupByStatement {
  ast::ExprList values;
  bool has_with_rollup = false;
};
struct AggregationsStatement {
  InsertionOrderedMap<AggregateValue> aggregations;
};
struct WindowFunctionsStatement {
  InsertionOrderedMap<WindowValue> window_values;
};
struct QualifyStatement {
  ast::ExprPtr condition;
};
struct IntoStatement {
  std::string file_path;
  std::string lines_terminated;
  std::string fields_terminated;
  std::string enclosed;
};

enum class StatementKind : std::uint8_t {
  Select = 0,
  Where = 1,
  Having = 2,
  Limit = 3,
  Offset = 4,
  OrderBy = 5,
  GroupBy = 6,
  AggregateFunctions = 7,
  WindowFunctions = 8,
  Qualify = 9,
  Into = 10,
};

struct Statement
    : OneOf<SelectStatement, WhereStatement, HavingStatement, LimitStatement, OffsetStatement,
            OrderByStatement, GroupByStatement, AggregationsStatement, WindowFunctionsStatement,
            QualifyStatement, IntoStatement> {
  using Select = SelectStatement;
  using Where = WhereStatement;
  using Having = HavingStatement;
  using Limit = LimitStatement;
  using Offset = OffsetStatement;
  using OrderBy = OrderByStatement;
  using GroupBy = GroupByStatement;
  using AggregateFunctions = AggregationsStatement;
  using WindowFunctions = WindowFunctionsStatement;
  using Qualify = QualifyStatement;
  using Into = IntoStatement;
  using OneOf::OneOf;

  StatementKind kind() const { return static_cast<StatementKind>(index()); }
};

// ---- set operations ----

enum class SetOperator : std::uint8_t { Union = 0, Intersect = 1, Except = 2 };

// One step of a set operation: what becomes of the rows so far and the next query's.
struct SetStep {
  SetOperator op = SetOperator::Union;
  // With ALL a row stays as often as it is counted on each side (UNION: the sum,
  // INTERSECT: the smaller count, EXCEPT: the difference); without it, once.
  bool all = false;
};

struct SetOperation;

// ---- queries ----

// A table a query defines for itself: the result of a SELECT under a name.
struct DerivedTable {
  std::string name;
  std::shared_ptr<const ast::QueryBody> body;
};

struct SelectQuery {
  // One field per clause; an absent clause is empty. The aggregation and window
  // statements are made by the parser from the calls it met in the other clauses.
  std::optional<SelectStatement> select;
  std::optional<WhereStatement> where;
  std::optional<GroupByStatement> group_by;
  std::optional<AggregationsStatement> aggregations;
  std::optional<HavingStatement> having;
  std::optional<WindowFunctionsStatement> window_functions;
  std::optional<QualifyStatement> qualify;
  std::optional<OrderByStatement> order_by;
  std::optional<OffsetStatement> offset;
  std::optional<LimitStatement> limit;
  std::optional<IntoStatement> into;

  std::unordered_map<std::string, std::string> alias_table;
  // Every table the query reads has an entry under the name it reads it by, possibly
  // with an empty list.
  std::unordered_map<std::string, std::vector<std::string>> hidden_selections;
  bool has_aggregation_function = false;

  // The tables the query defines for itself, WITH entries and subqueries in FROM, in
  // the order they are defined: each may read those before it.
  std::vector<DerivedTable> derived_tables;
  // A column named with its table, as `c.title`, is carried under that whole name; this
  // maps it to the column's own name, which the table is asked for and the result shows.
  std::unordered_map<std::string, std::string> qualified_columns;
  // Whether the result's columns stand in the order of the selection. Queries that name
  // their tables (aliases, qualified names, derived tables) do; the others show a
  // join's columns table by table, as they always have.
  bool selection_order = false;
  // Set where queries are combined by UNION, INTERSECT or EXCEPT: their results make the
  // rows, which ORDER BY, OFFSET, LIMIT and INTO then take, and no other clause is
  // present. The tables a WITH before them defines are `derived_tables`.
  std::shared_ptr<const SetOperation> set_operation;

  // Whether the clause of that kind is present.
  bool has(StatementKind kind) const;
  // Puts a parsed clause into its field, replacing one already there.
  void set(Statement clause);
  // Whether no clause is present but those of the listed kinds.
  bool only(std::initializer_list<StatementKind> allowed) const;
};

struct SetGlobalQuery {
  std::string name;  // with its leading "@", lower case
  ast::ExprPtr value;
};
struct DoQuery {
  ast::ExprList expressions;  // at least one
};
struct DescribeQuery {
  std::string table_name;
};
struct ShowTablesQuery {};
// `EXPLAIN SELECT ...`: the plan of the query, which is not run; `EXPLAIN ANALYZE
// SELECT ...` runs it and shows what each step counted.
struct ExplainQuery {
  std::shared_ptr<const SelectQuery> query;
  bool analyze = false;
};

enum class QueryKind : std::uint8_t { Select = 0, SetGlobal = 1, Do = 2, Describe = 3, ShowTables = 4, Explain = 5 };

struct Query : OneOf<SelectQuery, SetGlobalQuery, DoQuery, DescribeQuery, ShowTablesQuery, ExplainQuery> {
  using Select = SelectQuery;
  using SetGlobal = SetGlobalQuery;
  using Do = DoQuery;
  using Describe = DescribeQuery;
  using ShowTables = ShowTablesQuery;
  using Explain = ExplainQuery;
  using OneOf::OneOf;

  QueryKind kind() const { return static_cast<QueryKind>(index()); }
};

using QueryList = std::vector<Query>;

// Calls `visit` with every expression tree the query's clauses hold (not those of the
// queries nested in them).
void for_each_expression(const SelectQuery& query, const std::function<void(const ast::Expr&)>& visit);

// A column of a query's result: the name it shows and its type.
struct ResultColumn {
  std::string name;
  ast::TypePtr type;
};

}  // namespace lorvo::parser

namespace lorvo::ast {

// A nested SELECT and the columns it answers.
struct QueryBody {
  parser::SelectQuery query;
  std::vector<parser::ResultColumn> columns;
};

}  // namespace lorvo::ast

namespace lorvo::parser {

// Queries combined left to right: `steps[i]` combines the rows of the operands before
// `i + 1` with those of operand `i + 1`. A query in parentheses that only orders or cuts
// its rows is one operand without steps.
struct SetOperation {
  std::vector<std::shared_ptr<const ast::QueryBody>> operands;
  std::vector<SetStep> steps;
  // The result's columns: the names the first operand shows, each with the one type its
  // column has in every operand (an Int beside a Float makes a Float column).
  std::vector<ResultColumn> columns;
};

// The title under which the ORDER BY of a set operation reads column `index` of the
// result: no name a query can write, so two columns of one name stay apart.
std::string set_column_title(std::size_t index);

// "UNION", "INTERSECT ALL", ... as the query writes the step.
std::string set_step_text(SetStep step);

}  // namespace lorvo::parser
