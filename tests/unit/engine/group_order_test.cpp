#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_evaluator.h"
#include "engine_ordering.h"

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

// A grouping over no rows makes no group; the result is one group without rows, as
// for any query that keeps none, so that every format writes a document for it.
TEST_F(GroupOrderTest, WhereThatRemovesEveryRowLeavesAResultWithoutRows) {
  auto results = run("SELECT name, tally() FROM people WHERE name = 'zed' GROUP BY name");
  ASSERT_TRUE(results) << results.error();
  const auto& result = results->at(0).as<SelectedValuesResult>().table;
  EXPECT_EQ(result.titles, (std::vector<std::string>{"name", "column_0"}));
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_TRUE(result.groups.front().rows.empty());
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

// Sets [name], [name, name], [name]: the two sets of one expression alike are still
// two groups each, with only their own rows.
TEST_F(GroupOrderTest, RollupKeepsTheGroupsOfEachSetApartWhenTheirValuesAreAlike) {
  EXPECT_EQ(table("SELECT name, tally() AS c FROM people GROUP BY name, name WITH ROLLUP"),
            "name|c\nann|2\nann|2\nann|2\nbob|1\nbob|1\nbob|1\ncid|1\ncid|1\ncid|1\ndan|1\ndan|1\ndan|1\n");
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

// Keys are values, not their texts: the Null value and the text "Null" print alike
// and form two groups.
TEST_F(GroupOrderTest, GroupKeysAreValuesNotTexts) {
  provider.tables["people"].rows.push_back(values(T("eve"), I(50), T("Null"), I(1)));
  EXPECT_EQ(table("SELECT city, trace(name) AS t FROM people GROUP BY city"),
            "city|t\nparis|ann|cid|ann\nrome|bob\nNull|dan\nNull|eve\n");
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
  EXPECT_EQ(error("SELECT label FROM nums ORDER BY n / 0"), "Can't perform `/` operator with 0 value");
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

  // Keys without one order: the first rows wanted are still those the whole sort puts
  // first.
  core::ResultTable first_rows;
  first_rows.titles = rows.titles;
  first_rows.groups.emplace_back();
  for (int i = 0; i < 40; ++i) {
    first_rows.groups[0].rows.emplace_back(
        values(i % 4 == 0 ? F(nan) : i % 4 == 1 ? T("t") : i % 4 == 2 ? I(40 - i) : F(i * 0.5), I(i)));
  }
  ASSERT_TRUE(execute_order_by(env, order, first_rows, 0, 7));
  ASSERT_EQ(first_rows.groups[0].rows.size(), 7u);
  for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(first_rows.groups[0].rows[r].literal(1), rows.groups[0].rows[r].literal(1)) << r;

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

// The first rows wanted are picked as the rows are read, and still answer as the whole
// sort when a key met late leaves the keys without one order (a NaN, another kind), or
// when a key is built from the row (a text kept as an object id's bytes).
TEST_F(GroupOrderTest, FirstRowsWantedAreThoseOfTheWholeSort) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto key_of = [&](int i, int late) -> core::ValuePtr {
    if (i == late) return i % 2 == 0 ? F(nan) : T("late");
    return F((i * 7) % 11 * 0.5);
  };
  parser::OrderByStatement order;
  order.arguments.push_back(std::make_unique<ast::SymbolExpr>("k", ast::make_any_type(), ast::SymbolFlag::None));
  order.sorting_orders.push_back(parser::SortingOrder::Descending);
  order.nulls_order_policies.push_back(parser::NullsOrderPolicy::NullsFirst);
  for (const int late : {-1, 3, 30, 31}) {
    const auto rows_of = [&] {
      core::ResultTable table;
      table.titles = {"k", "i"};
      table.groups.emplace_back();
      for (int i = 0; i < 40; ++i) table.groups[0].rows.emplace_back(values(key_of(i, late), I(i)));
      return table;
    };
    core::ResultTable whole = rows_of();
    ASSERT_TRUE(execute_order_by(env, order, whole, 0));
    for (const std::size_t keep : {1, 6, 39}) {
      core::ResultTable first = rows_of();
      ASSERT_TRUE(execute_order_by(env, order, first, 0, keep));
      ASSERT_EQ(first.groups[0].rows.size(), keep);
      for (std::size_t r = 0; r < keep; ++r) {
        EXPECT_EQ(first.groups[0].rows[r].literal(1), whole.groups[0].rows[r].literal(1)) << late << " " << keep;
      }
    }
  }

  core::ResultTable ids;
  ids.titles = {"id", "i"};
  ids.groups.emplace_back();
  core::CompactRowBuilder builder;
  for (int i = 0; i < 30; ++i) {
    std::array<unsigned char, 20> bytes{};
    bytes[0] = static_cast<unsigned char>((i * 37) % 256);
    bytes[19] = static_cast<unsigned char>(i % 3);
    builder.add_hex_text(bytes);
    builder.add_int(i);
    ids.groups[0].rows.push_back(builder.finish());
  }
  parser::OrderByStatement by_id;
  by_id.arguments.push_back(std::make_unique<ast::SymbolExpr>("id", ast::make_text_type(), ast::SymbolFlag::None));
  by_id.sorting_orders.push_back(parser::SortingOrder::Ascending);
  by_id.nulls_order_policies.push_back(parser::NullsOrderPolicy::NullsLast);
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& row : ids.groups[0].rows) expected.emplace_back(row.literal(0), row.literal(1));
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_TRUE(execute_order_by(env, by_id, ids, 0, 4));
  ASSERT_EQ(ids.groups[0].rows.size(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(ids.groups[0].rows[r].literal(0), expected[r].first);
    EXPECT_EQ(ids.groups[0].rows[r].literal(1), expected[r].second);
  }
}

// What the ordering of two single keys must be: Value::compare's answer, with Null
// placed by the policy and everything unordered (NaN, different kinds) tying.
bool reference_before(const core::Value& a, const core::Value& b, parser::SortingOrder order,
                      parser::NullsOrderPolicy nulls) {
  const bool a_null = a.is(core::ValueKind::Null), b_null = b.is(core::ValueKind::Null);
  if (a_null && b_null) return false;
  if (a_null) return nulls == parser::NullsOrderPolicy::NullsFirst;
  if (b_null) return nulls == parser::NullsOrderPolicy::NullsLast;
  const core::Ordering ordering = a.compare(b);
  const bool descending = order == parser::SortingOrder::Descending;
  if (ordering == core::Ordering::Less) return !descending;
  if (ordering == core::Ordering::Greater) return descending;
  return false;
}

parser::OrderByStatement order_by(const std::vector<std::string>& names, parser::SortingOrder order,
                                  parser::NullsOrderPolicy nulls) {
  parser::OrderByStatement statement;
  for (const auto& name : names) {
    statement.arguments.push_back(std::make_unique<ast::SymbolExpr>(name, ast::make_any_type(), ast::SymbolFlag::None));
    statement.sorting_orders.push_back(order);
    statement.nulls_order_policies.push_back(nulls);
  }
  return statement;
}

const parser::SortingOrder kOrders[] = {parser::SortingOrder::Ascending, parser::SortingOrder::Descending};
const parser::NullsOrderPolicy kNulls[] = {parser::NullsOrderPolicy::NullsFirst, parser::NullsOrderPolicy::NullsLast};

// Every pair of keys, of every ordered kind and a few without an order, is ordered
// exactly as Value::compare orders their values; since the sort only asks this
// question, it then places rows as comparing values would.
TEST_F(GroupOrderTest, KeysOrderEveryPairAsValueCompare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  core::ValueList keys = values(
      N(), I(-1), I(0), I(5), I(std::numeric_limits<std::int64_t>::min()), F(-0.0), F(0.0), F(1.5), F(nan),
      F(-infinity), B(false), B(true), std::make_unique<core::DateValue>(0),
      std::make_unique<core::DateValue>(86400), std::make_unique<core::DateTimeValue>(0),
      std::make_unique<core::DateTimeValue>(5), std::make_unique<core::TimeValue>("9:00:00"),
      std::make_unique<core::TimeValue>("10:00:00"), T(""), T("a"), T("b"), T("\xc3\xa9"), T("5"),
      std::make_unique<core::IntervalValue>(ast::Interval{}),
      std::make_unique<core::ArrayValue>(values(I(1)), ast::make_int_type()));
  for (auto order : kOrders) {
    for (auto nulls : kNulls) {
      const auto statement = order_by({"k"}, order, nulls);
      for (const auto& a : keys) {
        for (const auto& b : keys) {
          const core::Value* left[] = {a.get()};
          const core::Value* right[] = {b.get()};
          EXPECT_EQ(compare_rows(statement, left, right), reference_before(*a, *b, order, nulls))
              << a->literal() << " vs " << b->literal() << " order " << static_cast<int>(order) << " nulls "
              << static_cast<int>(nulls);
        }
      }
    }
  }
}

// A sort by each kind's column, and by two columns, gives the rows in the order a
// stable sort by Value::compare gives, from boxed rows and from packed ones (whose
// texts are built per read and kept for the keys).
TEST_F(GroupOrderTest, SortByEveryKindEqualsStableSortByValueCompare) {
  const std::vector<std::string> titles = {"i", "f", "b", "d", "t", "dt", "s", "id"};
  auto make_row = [](int r) {
    const int m = r % 7;
    auto or_null = [&](core::ValuePtr value) { return m == 3 ? N() : std::move(value); };
    return values(or_null(I(m - 2)), or_null(F(m == 1 ? -0.0 : m == 4 ? 0.0 : m * 0.25 - 1)), or_null(B(m % 2 == 0)),
                  or_null(std::make_unique<core::DateValue>((r % 5) * 86400)),
                  or_null(std::make_unique<core::TimeValue>(std::to_string(8 + r % 4) + ":00:00")),
                  or_null(std::make_unique<core::DateTimeValue>(1'700'000'000 + (r % 6) * 3600)),
                  or_null(T(m == 5 ? "\xc3\xa9t\xc3\xa9" : std::string(static_cast<std::size_t>(r % 3), 'x') +
                                                                   std::to_string(r % 4))),
                  I(r));
  };
  const int count = 60;
  const std::vector<std::vector<std::string>> sorts = {{"i"}, {"f"}, {"b"}, {"d"}, {"t"}, {"dt"}, {"s"}, {"b", "s"},
                                                       {"t", "dt"}};
  for (const auto& names : sorts) {
    for (auto order : kOrders) {
      for (auto nulls : kNulls) {
        const auto statement = order_by(names, order, nulls);
        std::vector<core::ValueList> source;
        for (int r = 0; r < count; ++r) source.push_back(make_row(r));
        std::vector<std::size_t> positions;
        for (const auto& name : names) positions.push_back(*find_title(titles, name));
        std::vector<int> expected(count);
        for (int r = 0; r < count; ++r) expected[static_cast<std::size_t>(r)] = r;
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
          for (std::size_t p : positions) {
            const auto& x = *source[static_cast<std::size_t>(a)][p];
            const auto& y = *source[static_cast<std::size_t>(b)][p];
            if (reference_before(x, y, order, nulls)) return true;
            if (reference_before(y, x, order, nulls)) return false;
          }
          return false;
        });
        // Only the first rows wanted: exactly the first rows of the whole sort.
        for (const std::size_t keep : {SIZE_MAX, std::size_t{0}, std::size_t{5}, std::size_t{count - 1}})
        for (bool packed : {false, true}) {
          core::ResultTable table;
          table.titles = titles;
          table.groups.emplace_back();
          core::CompactRowBuilder builder;
          for (const auto& row : source) {
            if (packed) {
              for (const auto& value : row) builder.add_value(value->clone_box());
              table.groups[0].rows.push_back(builder.finish());
            } else {
              table.groups[0].rows.emplace_back(core::clone_values(row));
            }
          }
          ASSERT_TRUE(keep == SIZE_MAX ? execute_order_by(env, statement, table, 0)
                                       : execute_order_by(env, statement, table, 0, keep));
          std::vector<int> sorted;
          for (const auto& row : table.groups[0].rows) {
            sorted.push_back(static_cast<int>(row.at(titles.size() - 1)->as<core::IntValue>().value));
          }
          const std::vector<int> first(expected.begin(),
                                       expected.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(keep, count)));
          EXPECT_EQ(sorted, first) << names.front() << " order " << static_cast<int>(order) << " nulls "
                                   << static_cast<int>(nulls) << (packed ? " packed" : " boxed") << " keep " << keep;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
