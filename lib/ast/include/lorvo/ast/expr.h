#pragma once
// Expression trees: the parser builds them bottom-up after each node's type check, and
// the engine evaluates them against rows. Nodes are plain records; readers ask `kind()`
// and then `as<T>()` to reach the fields.
//
// Two field names differ from the record descriptions because C++ reserves them: the
// operator of a node is `op` (`operator` is a keyword), and BETWEEN's kind is
// `between_kind` (it would hide `Expr::kind()`).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/ast/group_comparison.h"
#include "lorvo/ast/interval.h"
#include "lorvo/ast/source_location.h"
#include "lorvo/ast/types.h"

namespace lorvo::ast {

class Expr;
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr>;

enum class ExprKind : std::uint8_t {
  Assignment = 0,
  String = 1,
  Symbol = 2,
  Array = 3,
  GlobalVariable = 4,
  Number = 5,
  Boolean = 6,
  Interval = 7,
  Unary = 8,
  Index = 9,
  Slice = 10,
  Arithmetic = 11,
  Comparison = 12,
  GroupComparison = 13,
  Contains = 14,
  ContainedBy = 15,
  Like = 16,
  Regex = 17,
  Glob = 18,
  Logical = 19,
  Bitwise = 20,
  Call = 21,
  BenchmarkCall = 22,
  Between = 23,
  Case = 24,
  In = 25,
  IsNull = 26,
  Null = 27,
  Cast = 28,
  Column = 29,
  Row = 30,
  MemberAccess = 31,
  Subquery = 32,
};

// The engine dispatches on these values; they are part of the tree's contract.
enum class ArithmeticOperator : std::uint8_t {
  Plus = 0, Minus = 1, Star = 2, Slash = 3, Modulus = 4, Exponentiation = 5,
};
enum class BitwiseOperator : std::uint8_t { Or = 0, And = 1, Xor = 2, RightShift = 3, LeftShift = 4 };
enum class LogicalOperator : std::uint8_t { Or = 0, And = 1, Xor = 2 };
enum class ComparisonOperator : std::uint8_t {
  Greater = 0, GreaterEqual = 1, Less = 2, LessEqual = 3, Equal = 4, NotEqual = 5, NullSafeEqual = 6,
};
enum class PrefixUnaryOperator : std::uint8_t { Plus = 0, Minus = 1, Not = 2, BitwiseNot = 3 };
enum class BetweenKind : std::uint8_t { Symmetric = 0, Asymmetric = 1 };
enum class SymbolFlag : std::uint8_t { AggregationColumn = 0, WindowColumn = 1, None = 2 };

// A numeric literal: an integer or a float, told apart by `tag`.
struct Number {
  enum class Tag : std::uint8_t { Int = 0, Float = 1 };
  Tag tag = Tag::Int;
  std::int64_t int_value = 0;
  double float_value = 0.0;

  static Number make_int(std::int64_t v) { return Number{Tag::Int, v, 0.0}; }
  static Number make_float(double v) { return Number{Tag::Float, 0, v}; }
  bool is_int() const { return tag == Tag::Int; }
  bool is_float() const { return tag == Tag::Float; }
};

class Expr {
 public:
  virtual ~Expr() = default;
  // A deep copy that stands for the same text, so it keeps the location.
  ExprPtr clone_box() const;
  virtual ExprKind kind() const = 0;
  // A fresh copy of the node's result type on each call.
  virtual TypePtr expr_type() const = 0;

  // Where the node's text stands in the statement, so an error met while evaluating it
  // can be shown there. Nodes the parser builds have it; a node built later without a
  // text of its own has none, and its error is shown at the nearest node around it
  // that has one.
  std::optional<SourceLocation> location;

  bool is(ExprKind k) const { return kind() == k; }
  // Exact downcast after a kind test: `e.as<CallExpr>()`; every node has `kKind`.
  template <typename T>
  const T& as() const { return static_cast<const T&>(*this); }
  template <typename T>
  T& as() { return static_cast<T&>(*this); }
  template <typename T>
  const T* as_if() const { return kind() == T::kKind ? static_cast<const T*>(this) : nullptr; }
  template <typename T>
  T* as_if() { return kind() == T::kKind ? static_cast<T*>(this) : nullptr; }

 private:
  virtual ExprPtr clone_node() const = 0;
};

// Deep copies; an absent (null) node stays absent.
ExprPtr clone_expr(const ExprPtr& expr);
ExprList clone_exprs(const ExprList& exprs);

// Builds an ExprList from boxed nodes (a braced list cannot move unique_ptrs).
template <typename... Es>
ExprList make_expr_list(Es... exprs) {
  ExprList list;
  list.reserve(sizeof...(Es));
  (list.push_back(std::move(exprs)), ...);
  return list;
}

#define LORVO_EXPR_NODE(Name)                              \
  static constexpr ExprKind kKind = ExprKind::Name;        \
  ExprKind kind() const override { return kKind; }         \
  ExprPtr clone_node() const override;                     \
  TypePtr expr_type() const override;

struct AssignmentExpr final : Expr {
  LORVO_EXPR_NODE(Assignment)
  AssignmentExpr(std::string symbol, ExprPtr value) : symbol(std::move(symbol)), value(std::move(value)) {}
  std::string symbol;  // "@" included
  ExprPtr value;
};

struct StringExpr final : Expr {
  LORVO_EXPR_NODE(String)
  explicit StringExpr(std::string value) : value(std::move(value)) {}
  std::string value;
};

struct SymbolExpr final : Expr {
  LORVO_EXPR_NODE(Symbol)
  SymbolExpr(std::string value, TypePtr result_type, SymbolFlag flag)
      : value(std::move(value)), result_type(std::move(result_type)), flag(flag) {}
  std::string value;
  TypePtr result_type;
  SymbolFlag flag;
};

struct ArrayExpr final : Expr {
  LORVO_EXPR_NODE(Array)
  ArrayExpr(ExprList values, TypePtr element_type) : values(std::move(values)), element_type(std::move(element_type)) {}
  ExprList values;
  TypePtr element_type;
};

struct GlobalVariableExpr final : Expr {
  LORVO_EXPR_NODE(GlobalVariable)
  GlobalVariableExpr(std::string name, TypePtr result_type, std::optional<std::string> known_text = std::nullopt)
      : name(std::move(name)), result_type(std::move(result_type)), known_text(std::move(known_text)) {}
  std::string name;  // "@" included
  TypePtr result_type;
  // The text literal the variable was last set to, when the checker knows one: a text
  // that spells a date is then read as one where it meets a date, as the literal is.
  std::optional<std::string> known_text;
};

struct NumberExpr final : Expr {
  LORVO_EXPR_NODE(Number)
  explicit NumberExpr(Number value) : value(value) {}
  Number value;
};

struct BooleanExpr final : Expr {
  LORVO_EXPR_NODE(Boolean)
  explicit BooleanExpr(bool is_true) : is_true(is_true) {}
  bool is_true;
};

struct IntervalExpr final : Expr {
  LORVO_EXPR_NODE(Interval)
  explicit IntervalExpr(Interval interval) : interval(interval) {}
  Interval interval;
};

struct UnaryExpr final : Expr {
  LORVO_EXPR_NODE(Unary)
  UnaryExpr(ExprPtr right, TypePtr result_type, PrefixUnaryOperator op)
      : right(std::move(right)), result_type(std::move(result_type)), op(op) {}
  ExprPtr right;
  TypePtr result_type;
  PrefixUnaryOperator op;
};

struct IndexExpr final : Expr {
  LORVO_EXPR_NODE(Index)
  IndexExpr(ExprPtr collection, TypePtr element_type, ExprPtr index, TypePtr result_type)
      : collection(std::move(collection)), element_type(std::move(element_type)), index(std::move(index)),
        result_type(std::move(result_type)) {}
  ExprPtr collection;
  TypePtr element_type;  // AnyType when the collection is not an array
  ExprPtr index;
  TypePtr result_type;
};

struct SliceExpr final : Expr {
  LORVO_EXPR_NODE(Slice)
  SliceExpr(ExprPtr collection, ExprPtr start, ExprPtr end, TypePtr result_type)
      : collection(std::move(collection)), start(std::move(start)), end(std::move(end)),
        result_type(std::move(result_type)) {}
  ExprPtr collection;
  ExprPtr start;  // may be null
  ExprPtr end;    // may be null
  TypePtr result_type;
};

struct ArithmeticExpr final : Expr {
  LORVO_EXPR_NODE(Arithmetic)
  ArithmeticExpr(ExprPtr left, ExprPtr right, TypePtr result_type, ArithmeticOperator op)
      : left(std::move(left)), right(std::move(right)), result_type(std::move(result_type)), op(op) {}
  ExprPtr left;
  ExprPtr right;
  TypePtr result_type;
  ArithmeticOperator op;
};

struct ComparisonExpr final : Expr {
  LORVO_EXPR_NODE(Comparison)
  ComparisonExpr(ExprPtr left, ExprPtr right, ComparisonOperator op)
      : left(std::move(left)), right(std::move(right)), op(op) {}
  ExprPtr left;
  ExprPtr right;
  ComparisonOperator op;
};

struct GroupComparisonExpr final : Expr {
  LORVO_EXPR_NODE(GroupComparison)
  GroupComparisonExpr(ExprPtr left, ExprPtr right, ComparisonOperator comparison_operator,
                      GroupComparisonOperator group_operator)
      : left(std::move(left)), right(std::move(right)), comparison_operator(comparison_operator),
        group_operator(group_operator) {}
  ExprPtr left;
  ExprPtr right;  // the array operand
  ComparisonOperator comparison_operator;
  GroupComparisonOperator group_operator;
};

struct ContainsExpr final : Expr {
  LORVO_EXPR_NODE(Contains)
  ContainsExpr(ExprPtr left, ExprPtr right) : left(std::move(left)), right(std::move(right)) {}
  ExprPtr left;
  ExprPtr right;
};

// Left is contained by right: evaluated as right containing left.
struct ContainedByExpr final : Expr {
  LORVO_EXPR_NODE(ContainedBy)
  ContainedByExpr(ExprPtr left, ExprPtr right) : left(std::move(left)), right(std::move(right)) {}
  ExprPtr left;
  ExprPtr right;
};

struct LikeExpr final : Expr {
  LORVO_EXPR_NODE(Like)
  LikeExpr(ExprPtr input, ExprPtr pattern) : input(std::move(input)), pattern(std::move(pattern)) {}
  ExprPtr input;
  ExprPtr pattern;
};

struct RegexExpr final : Expr {
  LORVO_EXPR_NODE(Regex)
  RegexExpr(ExprPtr input, ExprPtr pattern) : input(std::move(input)), pattern(std::move(pattern)) {}
  ExprPtr input;
  ExprPtr pattern;
};

struct GlobExpr final : Expr {
  LORVO_EXPR_NODE(Glob)
  GlobExpr(ExprPtr input, ExprPtr pattern) : input(std::move(input)), pattern(std::move(pattern)) {}
  ExprPtr input;
  ExprPtr pattern;
};

struct LogicalExpr final : Expr {
  LORVO_EXPR_NODE(Logical)
  LogicalExpr(ExprPtr left, ExprPtr right, LogicalOperator op)
      : left(std::move(left)), right(std::move(right)), op(op) {}
  ExprPtr left;
  ExprPtr right;
  LogicalOperator op;
};

struct BitwiseExpr final : Expr {
  LORVO_EXPR_NODE(Bitwise)
  BitwiseExpr(ExprPtr left, ExprPtr right, TypePtr result_type, BitwiseOperator op)
      : left(std::move(left)), right(std::move(right)), result_type(std::move(result_type)), op(op) {}
  ExprPtr left;
  ExprPtr right;
  TypePtr result_type;
  BitwiseOperator op;
};

struct CallExpr final : Expr {
  LORVO_EXPR_NODE(Call)
  CallExpr(std::string function_name, ExprList arguments, TypePtr return_type)
      : function_name(std::move(function_name)), arguments(std::move(arguments)),
        return_type(std::move(return_type)) {}
  std::string function_name;
  ExprList arguments;
  TypePtr return_type;
};

struct BenchmarkCallExpr final : Expr {
  LORVO_EXPR_NODE(BenchmarkCall)
  BenchmarkCallExpr(ExprPtr expression, ExprPtr count) : expression(std::move(expression)), count(std::move(count)) {}
  ExprPtr expression;
  ExprPtr count;
};

struct BetweenExpr final : Expr {
  LORVO_EXPR_NODE(Between)
  BetweenExpr(ExprPtr value, ExprPtr range_start, ExprPtr range_end, BetweenKind between_kind)
      : value(std::move(value)), range_start(std::move(range_start)), range_end(std::move(range_end)),
        between_kind(between_kind) {}
  ExprPtr value;
  ExprPtr range_start;
  ExprPtr range_end;
  BetweenKind between_kind;
};

struct CaseExpr final : Expr {
  LORVO_EXPR_NODE(Case)
  CaseExpr(ExprList conditions, ExprList values, ExprPtr default_value, TypePtr values_type)
      : conditions(std::move(conditions)), values(std::move(values)), default_value(std::move(default_value)),
        values_type(std::move(values_type)) {}
  ExprList conditions;
  ExprList values;        // one per condition
  ExprPtr default_value;  // the ELSE branch; may be null
  TypePtr values_type;
};

struct InExpr final : Expr {
  LORVO_EXPR_NODE(In)
  InExpr(ExprPtr argument, ExprList values, TypePtr values_type, bool has_not_keyword)
      : argument(std::move(argument)), values(std::move(values)), values_type(std::move(values_type)),
        has_not_keyword(has_not_keyword) {}
  ExprPtr argument;
  ExprList values;
  TypePtr values_type;
  bool has_not_keyword;
};

struct IsNullExpr final : Expr {
  LORVO_EXPR_NODE(IsNull)
  IsNullExpr(ExprPtr argument, bool has_not) : argument(std::move(argument)), has_not(has_not) {}
  ExprPtr argument;
  bool has_not;
};

struct NullExpr final : Expr {
  LORVO_EXPR_NODE(Null)
  NullExpr() = default;
};

// CAST, `::`, and every implicit cast the type checker inserts.
struct CastExpr final : Expr {
  LORVO_EXPR_NODE(Cast)
  CastExpr(ExprPtr value, TypePtr result_type) : value(std::move(value)), result_type(std::move(result_type)) {}
  ExprPtr value;
  TypePtr result_type;  // the target type
};

struct ColumnExpr final : Expr {
  LORVO_EXPR_NODE(Column)
  explicit ColumnExpr(ExprPtr expr) : expr(std::move(expr)) {}
  ExprPtr expr;
};

struct RowExpr final : Expr {
  LORVO_EXPR_NODE(Row)
  RowExpr(ExprList exprs, RowType row_type) : exprs(std::move(exprs)), row_type(std::move(row_type)) {}
  ExprList exprs;
  RowType row_type;
};

struct MemberAccessExpr final : Expr {
  LORVO_EXPR_NODE(MemberAccess)
  MemberAccessExpr(ExprPtr composite, std::string member_name, TypePtr member_type)
      : composite(std::move(composite)), member_name(std::move(member_name)), member_type(std::move(member_type)) {}
  ExprPtr composite;
  std::string member_name;
  TypePtr member_type;
};

// The SELECT a subquery runs. The expression tree only carries it: the query records
// that define it sit above this library, and the engine that runs it above those.
struct QueryBody;

enum class SubqueryForm : std::uint8_t {
  Scalar = 0,  // the one value of its one row; Null without rows
  In = 1,      // `argument [NOT] IN (SELECT ...)`
  Exists = 2,  // `[NOT] EXISTS (SELECT ...)`
};

// A SELECT nested in an expression. It reads no column of the query around it, so it
// answers the same for every row and runs once. Copies share the one query.
struct SubqueryExpr final : Expr {
  LORVO_EXPR_NODE(Subquery)
  SubqueryExpr(std::shared_ptr<const QueryBody> query, SubqueryForm form, ExprPtr argument, bool negated,
               TypePtr result_type)
      : query(std::move(query)), form(form), argument(std::move(argument)), negated(negated),
        result_type(std::move(result_type)) {}
  std::shared_ptr<const QueryBody> query;
  SubqueryForm form;
  ExprPtr argument;  // the value looked for, with `In`
  bool negated;      // NOT IN, NOT EXISTS
  TypePtr result_type;  // the column's type for `Scalar`, Boolean otherwise
};

#undef LORVO_EXPR_NODE

}  // namespace lorvo::ast
