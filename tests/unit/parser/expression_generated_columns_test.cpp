// Compound expressions over aggregation and window calls become generated columns of
// their own; everything else comes back unchanged.
#include <algorithm>

#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

// Adds two things to the base columns: an aggregation signature for count, taking Any and
// answering Int, and a window function row_number, taking nothing and answering Int. This lets
// COUNT(x) and ROW_NUMBER() OVER () parse.
class GeneratedColumnTest : public ExpressionTest {
 protected:
  GeneratedColumnTest() {
    ast::TypeList count_parameters;
    count_parameters.push_back(std::make_unique<ast::AnyType>());
    env.aggregation_signatures.emplace("count",
                                       core::Signature(std::move(count_parameters), std::make_unique<ast::IntType>()));
    env.window_functions.emplace("row_number", nullptr);
    env.window_signatures.emplace("row_number", core::Signature({}, std::make_unique<ast::IntType>()));
  }

  // Tells apart the three ways a generated name can stand in state.aggregations. An absent name
  // gives "<missing>". An entry that stores an expression gives that expression rendered. Any
  // other entry, such as the bare call, gives "<a function call>".
  std::string aggregation_expression(const std::string& name) const {
    const AggregateValue* value = state.aggregations.find(name);
    if (value == nullptr) return "<missing>";
    const auto* expression = value->as_if<AggregateValue::Expression>();
    return expression != nullptr ? render(*expression->expression) : "<a function call>";
  }
};

TEST_F(GeneratedColumnTest, CompoundAggregationBecomesASymbolOfItsOwnColumn) {
  // COUNT(x) is registered first as column_0. The compound that uses it then becomes column_1, and
  // the returned tree is only a symbol naming column_1.
  Parsed parsed = parse("COUNT(x) + 1");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const auto* symbol = (*parsed.result)->as_if<ast::SymbolExpr>();
  ASSERT_NE(symbol, nullptr) << parsed.shape();
  EXPECT_EQ(symbol->value, "column_1");
  EXPECT_EQ(symbol->flag, ast::SymbolFlag::None);
  EXPECT_EQ(parsed.type(), "Int");

  // There are two entries: the bare call, and the compound that refers to the call by its
  // generated name.
  EXPECT_EQ(state.aggregations.size(), 2u);
  EXPECT_EQ(aggregation_expression("column_0"), "<a function call>");
  EXPECT_EQ(aggregation_expression("column_1"), "(+ column_0 1)");
  ASSERT_TRUE(env.scopes.contains("column_1"));
  EXPECT_EQ(env.scopes.at("column_1")->literal(), "Int");
  // The counter counts the names handed out. Two registrations leave it at 2, so the next name
  // would be column_2.
  EXPECT_EQ(state.generated_name_counter, 2u);
}

TEST_F(GeneratedColumnTest, PlainExpressionsAndBareCallsTakeNoExtraName) {
  Parsed plain = parse("x + 1");
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(plain.shape(), "(+ x 1)");
  EXPECT_EQ(state.generated_name_counter, 0u);

  // This parse reuses the fixture's state, so a bare call does take a name; it is still column_0
  // only because the plain parse before it took none.
  Parsed bare = parse("COUNT(x)");
  ASSERT_TRUE(bare.ok()) << bare.message();
  EXPECT_EQ(bare.shape(), "column_0");
  EXPECT_EQ(state.generated_name_counter, 1u);
  EXPECT_EQ(state.aggregations.size(), 1u);
}

TEST_F(GeneratedColumnTest, InnerCompoundIsRegisteredFirstAndReferredToByName) {
  // The inner group becomes column_1 over column_0. The outer product becomes column_2, and it
  // refers to column_1 inside braces because the parentheses produce a column node.
  Parsed parsed = parse("(COUNT(x) + 1) * 2");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed.shape(), "column_2");
  EXPECT_EQ(aggregation_expression("column_1"), "(+ column_0 1)");
  EXPECT_EQ(aggregation_expression("column_2"), "(* {column_1} 2)");
  // The map keeps registration order, which is the order the engine computes them in.
  std::vector<std::string> keys;
  // Iterating the map yields entries in insertion order, not sorted order.
  for (const auto& entry : state.aggregations) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"column_0", "column_1", "column_2"}));
}

TEST_F(GeneratedColumnTest, AssignmentOverAnAggregationIsStoredWhole) {
  // COUNT(x) takes column_0, and the whole assignment takes column_1. The variable's type is still
  // recorded, here as Int from the count signature.
  Parsed parsed = parse("@n := COUNT(x)");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed.shape(), "column_1");
  EXPECT_EQ(aggregation_expression("column_1"), "(:= @n column_0)");
  EXPECT_EQ(env.globals_types.at("@n")->literal(), "Int");
}

TEST_F(GeneratedColumnTest, AfterGroupByTheNameIsFetchedOnce) {
  state.has_group_by = true;
  Parsed parsed = parse("COUNT(x) * 2");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  // The count must be exactly 1, which shows the name is appended once and not again for each use.
  EXPECT_EQ(std::count(state.implicit_columns.begin(), state.implicit_columns.end(), "column_1"), 1);

  // In the selection without GROUP BY, the selected column itself carries the value.
  state.has_group_by = false;
  state.clause = Clause::Selection;
  // The counter carries on from the first parse: COUNT(y) takes column_2 and the compound takes
  // column_3.
  ASSERT_TRUE(parse("COUNT(y) * 2").ok());
  EXPECT_EQ(std::count(state.implicit_columns.begin(), state.implicit_columns.end(), "column_3"), 0);

  // Outside the selection (QUALIFY, ORDER BY) no selected column does: it is fetched.
  state.clause = Clause::OrderBy;
  // Names continue to grow: ROW_NUMBER takes column_4 and the compound takes column_5.
  ASSERT_TRUE(parse("ROW_NUMBER() OVER () + 1").ok());
  EXPECT_EQ(std::count(state.implicit_columns.begin(), state.implicit_columns.end(), "column_5"), 1);
}

TEST_F(GeneratedColumnTest, CompoundWindowUseGoesToTheWindowCalls) {
  state.clause = Clause::Selection;
  Parsed parsed = parse("ROW_NUMBER() OVER () + 1");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed.shape(), "column_1");
  // A window compound is kept apart from the aggregations. Its name and expression go only to
  // state.window_calls.
  EXPECT_TRUE(state.aggregations.empty());
  const WindowValue* value = state.window_calls.find("column_1");
  ASSERT_NE(value, nullptr);
  const auto* expression = value->as_if<WindowValue::Expression>();
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(render(*expression->expression), "(+ column_0 1)");
}

}  // namespace
}  // namespace lorvo::parser::testing
