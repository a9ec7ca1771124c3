/*
 * Tests the expression tree nodes by building small trees directly, without a parser. A table
 * checks that each node class reports its kind and the text of its result type, on the node and on
 * its `clone_box` copy. Further tests check that cloning deep-copies children and keeps null
 * children null, that `expr_type` builds a new type object on every call, and that `as_if` matches
 * only the exact node kind. The helpers above the tests build literal and column leaves, so the
 * tables can nest them as operands that are owned by their parents.
 */
#include <gtest/gtest.h>

#include <string>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"

namespace lorvo::ast {
namespace {

// Wraps an integer Number; the tables expect a node built here to report the type text "Int", and
// one built by `real` to report "Float".
ExprPtr num(std::int64_t v) { return std::make_unique<NumberExpr>(Number::make_int(v)); }
ExprPtr real(double v) { return std::make_unique<NumberExpr>(Number::make_float(v)); }
ExprPtr text(std::string v) { return std::make_unique<StringExpr>(std::move(v)); }
ExprPtr boolean(bool v) { return std::make_unique<BooleanExpr>(v); }
// The column's type is whatever the caller passes, so a case can give an operand any type without
// a schema. SymbolFlag::None keeps every symbol plain.
ExprPtr column(std::string name, TypePtr type) {
  return std::make_unique<SymbolExpr>(std::move(name), std::move(type), SymbolFlag::None);
}

TEST(ExprType, EveryNodeReportsItsResultType) {
  // Each row owns its node; `kind` and `type` are the answers expected from the node and from its
  // copy.
  struct Case {
    ExprPtr node;
    ExprKind kind;
    const char* type;
  };
  // Node constructors take their children as owning pointers, so one node can't be shared between
  // cases; each case that needs an array operand takes its own `clone_box` of this column.
  auto array_column = column("xs", make_array_type(make_int_type()));
  Case cases[] = {
      {std::make_unique<AssignmentExpr>("@x", real(1.5)), ExprKind::Assignment, "Float"},
      {text("a"), ExprKind::String, "Text"},
      {column("name", make_text_type()), ExprKind::Symbol, "Text"},
      {std::make_unique<ArrayExpr>(make_expr_list(num(1), num(2)), make_int_type()), ExprKind::Array, "Array(Int)"},
      {std::make_unique<GlobalVariableExpr>("@v", make_date_type()), ExprKind::GlobalVariable, "Date"},
      {num(1), ExprKind::Number, "Int"},
      {real(1.0), ExprKind::Number, "Float"},
      {boolean(true), ExprKind::Boolean, "Boolean"},
      {std::make_unique<IntervalExpr>(Interval{.days = 2}), ExprKind::Interval, "Interval"},
      {std::make_unique<UnaryExpr>(num(1), make_int_type(), PrefixUnaryOperator::Minus), ExprKind::Unary, "Int"},
      {std::make_unique<IndexExpr>(array_column->clone_box(), make_int_type(), num(1), make_int_type()),
       ExprKind::Index, "Int"},
      {std::make_unique<SliceExpr>(array_column->clone_box(), nullptr, num(2), make_array_type(make_int_type())),
       ExprKind::Slice, "Array(Int)"},
      {std::make_unique<ArithmeticExpr>(num(1), num(2), make_int_type(), ArithmeticOperator::Plus),
       ExprKind::Arithmetic, "Int"},
      {std::make_unique<ComparisonExpr>(num(1), num(2), ComparisonOperator::Less), ExprKind::Comparison, "Boolean"},
      {std::make_unique<ComparisonExpr>(num(1), num(2), ComparisonOperator::NullSafeEqual), ExprKind::Comparison,
       "Boolean"},
      {std::make_unique<GroupComparisonExpr>(num(1), array_column->clone_box(), ComparisonOperator::Equal,
                                             GroupComparisonOperator::Any),
       ExprKind::GroupComparison, "Boolean"},
      {std::make_unique<GroupComparisonExpr>(num(1), array_column->clone_box(), ComparisonOperator::NullSafeEqual,
                                             GroupComparisonOperator::All),
       ExprKind::GroupComparison, "Boolean"},
      {std::make_unique<ContainsExpr>(array_column->clone_box(), num(1)), ExprKind::Contains, "Boolean"},
      {std::make_unique<ContainedByExpr>(num(1), array_column->clone_box()), ExprKind::ContainedBy, "Boolean"},
      {std::make_unique<LikeExpr>(text("a"), text("%")), ExprKind::Like, "Boolean"},
      {std::make_unique<RegexExpr>(text("a"), text(".")), ExprKind::Regex, "Boolean"},
      {std::make_unique<GlobExpr>(text("a"), text("*")), ExprKind::Glob, "Boolean"},
      {std::make_unique<LogicalExpr>(boolean(true), boolean(false), LogicalOperator::Xor), ExprKind::Logical,
       "Boolean"},
      // Array `||` is the overlap test; its type comes from the array's own rule.
      {std::make_unique<LogicalExpr>(array_column->clone_box(), array_column->clone_box(), LogicalOperator::Or),
       ExprKind::Logical, "Boolean"},
      // A combination the checker would refuse answers the refusal, Null.
      {std::make_unique<LogicalExpr>(num(1), num(2), LogicalOperator::And), ExprKind::Logical, "Null"},
      {std::make_unique<BitwiseExpr>(num(1), num(2), make_int_type(), BitwiseOperator::LeftShift), ExprKind::Bitwise,
       "Int"},
      {std::make_unique<CallExpr>("lower", make_expr_list(text("A")), make_text_type()), ExprKind::Call, "Text"},
      {std::make_unique<BenchmarkCallExpr>(text("a"), num(3)), ExprKind::BenchmarkCall, "Int"},
      {std::make_unique<BetweenExpr>(num(1), num(0), num(2), BetweenKind::Symmetric), ExprKind::Between, "Boolean"},
      {std::make_unique<CaseExpr>(make_expr_list(boolean(true)), make_expr_list(text("a")), nullptr,
                                  make_text_type()),
       ExprKind::Case, "Text"},
      {std::make_unique<InExpr>(num(1), make_expr_list(num(1), num(2)), make_int_type(), false), ExprKind::In,
       "Boolean"},
      {std::make_unique<InExpr>(num(1), make_expr_list(num(1), num(2)), make_int_type(), true), ExprKind::In,
       "Boolean"},
      {std::make_unique<IsNullExpr>(num(1), true), ExprKind::IsNull, "Boolean"},
      {std::make_unique<NullExpr>(), ExprKind::Null, "Null"},
      {std::make_unique<CastExpr>(text("2024-01-01"), make_date_type()), ExprKind::Cast, "Date"},
      {std::make_unique<ColumnExpr>(real(2.0)), ExprKind::Column, "Float"},
      {std::make_unique<RowExpr>(make_expr_list(num(1), text("a")),
                                 RowType(make_type_list(make_int_type(), make_text_type()))),
       ExprKind::Row, "Row(Int, Text)"},
      {std::make_unique<MemberAccessExpr>(column("r", make_any_type()), "x", make_any_type()), ExprKind::MemberAccess,
       "Any"},
  };
  // Iterates by const reference because the rows hold unique pointers and can't be copied.
  for (const auto& c : cases) {
    EXPECT_EQ(c.node->kind(), c.kind) << c.type;
    // ExprKind is streamed as an int so that a failing row is named by its number, while the line
    // above names it by the expected type text.
    EXPECT_EQ(c.node->expr_type()->literal(), c.type) << static_cast<int>(c.kind);
    // A copy answers the same.
    auto copy = c.node->clone_box();
    // A copy that was rebuilt as some other node class would fail here even if its type text
    // happened to match.
    EXPECT_EQ(copy->kind(), c.kind);
    EXPECT_EQ(copy->expr_type()->literal(), c.type) << static_cast<int>(c.kind);
  }
}

TEST(ExprClone, CopiesOwnEveryChildAndKeepAbsentOnesAbsent) {
  // Start and end are both null, as in a slice with no bounds. The copy must keep them null rather
  // than follow or invent them.
  SliceExpr slice(column("xs", make_array_type(make_text_type())), nullptr, nullptr,
                  make_array_type(make_text_type()));
  auto copy = slice.clone_box();
  const auto& s = copy->as<SliceExpr>();
  EXPECT_EQ(s.start, nullptr);
  EXPECT_EQ(s.end, nullptr);
  // Different addresses show that the collection child was cloned, not shared. The name check
  // below shows it is still the same symbol.
  EXPECT_NE(s.collection.get(), slice.collection.get());
  EXPECT_EQ(s.collection->as<SymbolExpr>().value, "xs");

  // A RowExpr holds child expressions and a RowType with its own list of types. Both lists are
  // checked for fresh objects.
  RowExpr row(make_expr_list(num(1), text("a")), RowType(make_type_list(make_int_type(), make_text_type())));
  auto row_copy = row.clone_box();
  const auto& r = row_copy->as<RowExpr>();
  ASSERT_EQ(r.exprs.size(), 2u);
  EXPECT_NE(r.exprs[1].get(), row.exprs[1].get());
  EXPECT_EQ(r.exprs[1]->as<StringExpr>().value, "a");
  ASSERT_EQ(r.row_type.tuple.size(), 2u);
  EXPECT_NE(r.row_type.tuple[0].get(), row.row_type.tuple[0].get());

  // Two conditions, two values and a default of 3. The copy must keep both lists the same length
  // and keep the default present.
  CaseExpr case_expr(make_expr_list(boolean(true), boolean(false)), make_expr_list(num(1), num(2)), num(3),
                     make_int_type());
  auto case_copy = case_expr.clone_box();
  const auto& c = case_copy->as<CaseExpr>();
  ASSERT_EQ(c.conditions.size(), 2u);
  ASSERT_EQ(c.values.size(), 2u);
  ASSERT_NE(c.default_value, nullptr);
  EXPECT_EQ(c.default_value->as<NumberExpr>().value.int_value, 3);
  EXPECT_EQ(c.values[1]->as<NumberExpr>().value.int_value, 2);

  // The last argument sets `has_not_keyword`, so this is NOT IN. A copy that dropped the flag
  // would flip the test's meaning.
  InExpr not_in(text("a"), make_expr_list(text("b")), make_text_type(), true);
  EXPECT_TRUE(not_in.clone_box()->as<InExpr>().has_not_keyword);

  BetweenExpr between(num(1), num(0), num(2), BetweenKind::Asymmetric);
  EXPECT_EQ(between.clone_box()->as<BetweenExpr>().between_kind, BetweenKind::Asymmetric);

  // The second constructor argument becomes `element_type`. The copy reports Any, not the Null
  // given as the last argument, so the two type slots aren't swapped.
  IndexExpr index(column("t", make_text_type()), make_any_type(), num(0), make_null_type());
  EXPECT_EQ(index.clone_box()->as<IndexExpr>().element_type->literal(), "Any");

  // The float tag and the value 2.5 both have to survive a copy, so a float literal can't come
  // back as an integer one.
  NumberExpr f(Number::make_float(2.5));
  EXPECT_TRUE(f.clone_box()->as<NumberExpr>().value.is_float());
  EXPECT_EQ(f.clone_box()->as<NumberExpr>().value.float_value, 2.5);

  // The expected Interval is wrapped in parentheses because the comma inside its braces would
  // otherwise split the macro's arguments.
  IntervalExpr interval(Interval{.years = 1, .seconds = 0.5});
  EXPECT_EQ(interval.clone_box()->as<IntervalExpr>().interval, (Interval{.years = 1, .seconds = 0.5}));
}

// Only addresses are compared: two calls give different objects, and the array type's base is a
// copy of `element_type`, not the stored pointer.
TEST(ExprType, EachCallAnswersAFreshType) {
  ArrayExpr array(make_expr_list(num(1)), make_int_type());
  auto first = array.expr_type();
  auto second = array.expr_type();
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(first->as<ArrayType>().base_type.get(), array.element_type.get());
}

// A text literal is a StringExpr only. `as_if` answers null for SymbolExpr even though a symbol
// can also have type Text.
TEST(ExprKinds, AsIfIsAnExactKindTest) {
  ExprPtr e = text("x");
  EXPECT_NE(e->as_if<StringExpr>(), nullptr);
  EXPECT_EQ(e->as_if<SymbolExpr>(), nullptr);
}

}  // namespace
}  // namespace lorvo::ast
