#include <algorithm>
#include <cmath>
#include <limits>

#include "engine_test_support.h"
#include "lorvo/engine/engine_ordering.h"

namespace lorvo::engine::testing {
namespace {

using GroupOrderTest = EngineTest;

TEST_F(GroupOrderTest, GroupByReturnsOneRowPerGroupInOrderOfFirstMeeting) {
  EXPECT_EQ(table("SELECT name FROM people GROUP BY name"), "name\nann\nbob\ncid\ndan\n");
  EXPECT_EQ(table("SELECT city, tally() AS c FROM people GROUP BY city"), "city|c\nparis|3\nrome|1\nNull|1\n");
}

// Clauses that merge the groups still see one row per group.
TEST_F(GroupOrderTest, GroupByWithoutAggregationStaysOneRowPerGroupAfterMergingClauses) {
  EXPECT_EQ(table("SELECT name FROM people GROUP BY name ORDER BY name DESC"), "name\ndan\ncid\nbob\nann\n");
  EXPECT_EQ(table("SELECT name FROM people GROUP BY name LIMIT 3"), "name\nann\nbob\ncid\n");
  EXPECT_EQ(table("SELECT name FROM people GROUP BY name OFFSET 1"), "name\nbob\ncid\ndan\n");
}

TEST_F(GroupOrderTest, AggregationArgumentsFollowRowOrderWithinEachGroup) {
  EXPECT_EQ(table("SELECT city, trace(name, age) AS t FROM people GROUP BY city"),
            "city|t\nparis|ann,30|cid,Null|ann,30\nrome|bob,25\nNull|dan,41\n");
}

TEST_F(GroupOrderTest, WhereThatRemovesEveryRowLeavesNoGroup) {
  auto results = run("SELECT name, tally() FROM people WHERE name = 'zed' GROUP BY name");
  ASSERT_TRUE(results) << results.error();
  const auto& result = results->at(0).as<SelectedValuesResult>().table;
  EXPECT_EQ(result.titles, (std::vector<std::string>{"name", "column_0"}));
  EXPECT_TRUE(result.groups.empty());
}

TEST_F(GroupOrderTest, RollupOverOneExpressionAddsTheAllRowsGroupLast) {
  EXPECT_EQ(table("SELECT city, tally() AS c FROM people GROUP BY city WITH ROLLUP"),
            "city|c\nparis|3\nrome|1\nNull|1\nparis|5\n");
}

// Grouping sets [name], [name, city], [city] per row; no all-rows group.
TEST_F(GroupOrderTest, RollupOverTwoExpressionsFormsEveryNonEmptySubset) {
  EXPECT_EQ(table("SELECT name, city, trace(name) AS t FROM people GROUP BY name, city WITH ROLLUP"),
            "name|city|t\n"
            "ann|paris|ann|ann\n"
            "ann|paris|ann|ann\n"
            "ann|paris|ann|cid|ann\n"
            "bob|rome|bob\nbob|rome|bob\nbob|rome|bob\n"
            "cid|paris|cid\ncid|paris|cid\n"
            "dan|Null|dan\ndan|Null|dan\ndan|Null|dan\n");
}

// The grouping sets of ROLLUP double with every expression; past the limit the query
// fails at once instead of exhausting memory.
TEST_F(GroupOrderTest, RollupOverTooManyExpressionsIsRefused) {
  std::string expressions = "n";
  for (int i = 1; i < 21; ++i) expressions += ", n";
  EXPECT_EQ(error("SELECT n FROM nums GROUP BY " + expressions + " WITH ROLLUP"),
            "GROUP BY WITH ROLLUP takes at most 20 expressions but got 21");
  // Without ROLLUP the same list is one grouping set.
  EXPECT_EQ(table("SELECT n FROM nums GROUP BY " + expressions), "n\n3\nNull\n1\n2\n");
}

// Keys are texts: the Null value and the text "Null" share a group.
TEST_F(GroupOrderTest, GroupKeysAreTextForms) {
  provider.tables["people"].rows.push_back(values(T("eve"), I(50), T("Null"), I(1)));
  EXPECT_EQ(table("SELECT city, trace(name) AS t FROM people GROUP BY city"),
            "city|t\nparis|ann|cid|ann\nrome|bob\nNull|dan|eve\n");
}

TEST_F(GroupOrderTest, OrderByDirectionsAndNullPlacement) {
  struct Case {
    const char* order;
    const char* expected;
  };
  const Case cases[] = {
      {"n", "1\n2\n3\nNull\n"},
      {"n ASC", "1\n2\n3\nNull\n"},
      {"n DESC", "Null\n3\n2\n1\n"},
      {"n ASC NULLS FIRST", "Null\n1\n2\n3\n"},
      {"n DESC NULLS LAST", "3\n2\n1\nNull\n"},
      {"ratio DESC", "1\n2\nNull\n3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table(std::string("SELECT n FROM nums ORDER BY ") + c.order), std::string("n\n") + c.expected)
        << c.order;
  }
}

TEST_F(GroupOrderTest, OrderByIsStableAndLiteralArgumentsOrderNothing) {
  EXPECT_EQ(table("SELECT name, city FROM people ORDER BY city"),
            "name|city\nann|paris\ncid|paris\nann|paris\nbob|rome\ndan|Null\n");
  EXPECT_EQ(table("SELECT label FROM nums ORDER BY 1"), "label\nc\nn\na\nb\n");
  EXPECT_EQ(table("SELECT label FROM nums ORDER BY 'x', label"), "label\na\nb\nc\nn\n");
}

// Two Null keys tie on their argument and the next argument decides.
TEST_F(GroupOrderTest, NullTiesPassToTheNextArgument) {
  provider.tables["nums"].rows.push_back(values(N(), T("m"), F(9.5), B(true)));
  EXPECT_EQ(table("SELECT n, label FROM nums ORDER BY n, label"), "n|label\n1|a\n2|b\n3|c\nNull|m\nNull|n\n");
  EXPECT_EQ(table("SELECT n, label FROM nums ORDER BY n DESC, label DESC"),
            "n|label\nNull|n\nNull|m\n3|c\n2|b\n1|a\n");
}

TEST_F(GroupOrderTest, OrderByErrorEndsTheQuery) {
  EXPECT_EQ(error("SELECT label FROM nums ORDER BY n + 1"), "Unsupported operator for this type");
}

// Keys of different kinds and NaN have no ordering: such pairs tie on that argument,
// and the sort finishes with every row present whatever order results.
TEST_F(GroupOrderTest, UnorderableKeysTieAndNeverBreakTheSort) {
  core::ResultTable rows;
  rows.titles = {"k", "tie"};
  rows.groups.emplace_back();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 40; ++i) {
    core::ValuePtr key = i % 4 == 0 ? F(nan) : i % 4 == 1 ? T("t") : i % 4 == 2 ? I(40 - i) : F(i * 0.5);
    rows.groups[0].rows.emplace_back(values(std::move(key), I(i)));
  }
  parser::OrderByStatement order;
  order.arguments.push_back(std::make_unique<ast::SymbolExpr>("k", ast::make_any_type(), ast::SymbolFlag::None));
  order.sorting_orders.push_back(parser::SortingOrder::Ascending);
  order.nulls_order_policies.push_back(parser::NullsOrderPolicy::NullsLast);
  ASSERT_TRUE(execute_order_by(env, order, rows, 0));
  std::vector<bool> seen(40, false);
  for (const auto& row : rows.groups[0].rows) seen[static_cast<std::size_t>(row.at(1)->as<core::IntValue>().value)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 40);

  // Packed rows sort exactly as boxed ones: their integer keys carry no value, so
  // an integer met by another kind is compared through a value built for it.
  core::ResultTable packed;
  packed.titles = rows.titles;
  packed.groups.emplace_back();
  core::CompactRowBuilder builder;
  for (int i = 0; i < 40; ++i) {
    builder.add_value(i % 4 == 0 ? F(nan) : i % 4 == 1 ? T("t") : i % 4 == 2 ? I(40 - i) : F(i * 0.5));
    builder.add_int(i);
    packed.groups[0].rows.push_back(builder.finish());
  }
  ASSERT_TRUE(execute_order_by(env, order, packed, 0));
  ASSERT_EQ(packed.groups[0].rows.size(), 40u);
  for (std::size_t r = 0; r < 40; ++r) EXPECT_EQ(packed.groups[0].rows[r].literal(1), rows.groups[0].rows[r].literal(1)) << r;

  // A different kind on the first argument passes the decision to the second.
  const core::ValuePtr text = T("a"), one = I(1), two = I(2), three = I(3);
  order.arguments.push_back(std::make_unique<ast::SymbolExpr>("tie", ast::make_int_type(), ast::SymbolFlag::None));
  order.sorting_orders.push_back(parser::SortingOrder::Ascending);
  order.nulls_order_policies.push_back(parser::NullsOrderPolicy::NullsLast);
  const core::Value* a[] = {text.get(), three.get()};
  const core::Value* b[] = {one.get(), two.get()};
  EXPECT_FALSE(compare_rows(order, a, b));
  EXPECT_TRUE(compare_rows(order, b, a));

  // A group index past the groups changes nothing.
  EXPECT_TRUE(execute_order_by(env, order, rows, 5));
}

}  // namespace
}  // namespace lorvo::engine::testing
