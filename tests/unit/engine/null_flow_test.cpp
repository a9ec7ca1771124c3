// Null flowing through operators, conditions, memberships, CASE and aggregations, as SQL
// decides them. nums: (n, label, ratio, ok) = (3, c, 0.5, true), (Null, n, 1.5, Null),
// (1, a, Null, false), (2, b, 2.5, true); people.score is 10, Null, 7, 10, 3.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

// Adds the standard aggregations and window functions to the environment EngineTest builds, so
// that sum, bool_and, group_concat, array_agg and the OVER clauses below resolve against the
// tables described at the top of the file.
class NullFlowTest : public EngineTest {
 protected:
  NullFlowTest() {
    add_std_aggregations(env);
    for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
    // The signature map is built for this loop alone, so each signature is moved out of it rather
    // than copied.
    for (auto& [name, signature] : stdlib::build_window_signatures()) env.window_signatures[name] = std::move(signature);
  }
};

// A query and the whole text table() must render for it: the titles, then one line per row, with
// cells joined by `|`.
struct Case {
  const char* query;
  const char* expected;
};


// Row n has n Null, so every column but label is Null. The others show the arithmetic; for bits, 3
// | 4 = 7, 1 | 4 = 5 and 2 | 4 = 6.
TEST_F(NullFlowTest, OperatorsGiveNullForANullOperand) {
  const Case cases[] = {
      {"SELECT label, n + 1 AS m, -n AS neg, n * 2 > 3 AS gt, n = 3 AS eq, n | 4 AS bits FROM nums",
       "label|m|neg|gt|eq|bits\nc|4|-3|true|true|7\nn|Null|Null|Null|Null|Null\na|2|-1|false|false|5\nb|3|-2|true|false|6\n"},
      {"SELECT label, ratio::Int AS i, label LIKE 'a%' AS l FROM nums WHERE n IS NULL OR ratio IS NULL",
       "label|i|l\nn|1|false\na|Null|true\n"},
      // Division by a Null is Null, not an error.
      {"SELECT label, 6 / n AS q FROM nums", "label|q\nc|2\nn|Null\na|6\nb|3\n"},
  };
  // Each failure is reported with its query, so a failing case can be told apart from the others
  // in the array.
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// With ok Null, a known operand that decides the answer alone still wins: Null AND false is false
// and Null OR true is true. Every other combination stays Null.
TEST_F(NullFlowTest, LogicFollowsTheThreeValuedTables) {
  // The row `n` has ok Null.
  EXPECT_EQ(table("SELECT label, ok AND false AS f, ok AND true AS t, ok OR true AS o, ok OR false AS u, NOT ok AS x, "
                  "ok XOR true AS y FROM nums WHERE label = 'n'"),
            "label|f|t|o|u|x|y\nn|false|Null|true|Null|Null|Null\n");
  // The same tables hold with the Null on the right, so operand order does not change the answer.
  EXPECT_EQ(table("SELECT label, false AND ok AS f, true OR ok AS o FROM nums WHERE label = 'n'"),
            "label|f|o\nn|false|true\n");
}

// WHERE, HAVING and QUALIFY keep a row only when the condition is true, so row n, whose n and ok
// are Null, is dropped by both `ok` and `NOT ok`.
TEST_F(NullFlowTest, ConditionsKeepOnlyTrueRows) {
  const Case cases[] = {
      {"SELECT label FROM nums WHERE ok", "label\nc\nb\n"},
      {"SELECT label FROM nums WHERE NOT ok", "label\na\n"},
      {"SELECT label FROM nums WHERE n > 1", "label\nc\nb\n"},
      {"SELECT label FROM nums WHERE NOT (n > 1)", "label\na\n"},
      {"SELECT label FROM nums WHERE n > 1 OR ok", "label\nc\nb\n"},
      {"SELECT city, count() AS c FROM people GROUP BY city HAVING min(score) > 5", "city|c\nparis|3\n"},
      {"SELECT label FROM nums QUALIFY n > 1", "label\nc\nb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Row c (n = 3) traced: 3 IN (1, NULL) finds no match beside a Null member, so it is Null, while 3
// NOT IN (1, 2) is true.
TEST_F(NullFlowTest, MembershipWithANullIsUnknown) {
  const Case cases[] = {
      {"SELECT label, n IN (1, NULL) AS i, n NOT IN (1, 2) AS o FROM nums",
       "label|i|o\nc|Null|true\nn|Null|Null\na|true|false\nb|Null|false\n"},
      {"SELECT label FROM nums WHERE n NOT IN (1, NULL)", "label\n"},
      {"SELECT label FROM nums WHERE n IN (1, NULL)", "label\na\n"},
      // A list evaluated row by row decides alike.
      {"SELECT label FROM nums WHERE 1 NOT IN (n, 5)", "label\nc\nb\n"},
      {"SELECT label FROM nums WHERE 3 IN (n, 5)", "label\nc\n"},
      // The scores hold a Null: NOT IN keeps no row, IN keeps the matches.
      {"SELECT label FROM nums WHERE n NOT IN (SELECT score FROM people)", "label\n"},
      {"SELECT label FROM nums WHERE n IN (SELECT score FROM people)", "label\nc\n"},
      {"SELECT label FROM nums WHERE n NOT IN (SELECT score FROM people WHERE score IS NOT NULL)", "label\na\nb\n"},
      // An Int looked for among Floats, and Floats among Ints.
      {"SELECT label FROM nums WHERE n IN (SELECT ratio * 2.0 FROM nums WHERE ratio IS NOT NULL)", "label\nc\na\n"},
      {"SELECT label FROM nums WHERE ratio * 2.0 IN (SELECT n FROM nums WHERE n IS NOT NULL)", "label\nc\nn\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

TEST_F(NullFlowTest, BetweenWithANullIsDecidedByTheOtherBound) {
  // ratio is 0.5, 1.5, Null, 2.5.
  EXPECT_EQ(table("SELECT label, n BETWEEN 2 AND 3 AS b, 1.0 BETWEEN ratio AND 2.0 AS lo, "
                  "3.0 BETWEEN ratio AND 2.0 AS out, 1.0 BETWEEN SYMMETRIC 2.0 AND ratio AS s FROM nums"),
            "label|b|lo|out|s\nc|true|true|false|true\nn|Null|false|false|false\na|false|Null|false|Null\n"
            "b|true|false|false|false\n");
}

// In the sum, rows c and b give Null, while rows n and a fall to ELSE 1, so s is 2. In the last
// case, Int and Float THEN values share one column, and rows matching no WHEN are Null.
TEST_F(NullFlowTest, CaseTakesTheTypeOfItsValuesAndIsNullWithoutElse) {
  const Case cases[] = {
      {"SELECT label, CASE WHEN n > 1 THEN 1 ELSE NULL END + 1 AS x FROM nums",
       "label|x\nc|2\nn|Null\na|Null\nb|2\n"},
      {"SELECT sum(CASE WHEN n > 1 THEN NULL ELSE 1 END) AS s FROM nums", "s\n2\n"},
      {"SELECT count(CASE WHEN n > 1 THEN 1 END) AS c FROM nums", "c\n2\n"},
      {"SELECT label, CASE WHEN ok THEN 'yes' END AS y FROM nums", "label|y\nc|yes\nn|Null\na|Null\nb|yes\n"},
      {"SELECT label, CASE WHEN n = 1 THEN 1 WHEN n = 2 THEN 2.5 END AS w FROM nums",
       "label|w\nc|Null\nn|Null\na|1\nb|2.5\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Null inputs are skipped, and a group with only Nulls answers Null rather than zero or an empty
// text. bob's single Null score sums to Null, and ann's two 10s sum to 20. array_agg keeps the
// Null as an element.
TEST_F(NullFlowTest, AggregationsPassNullOver) {
  const Case cases[] = {
      {"SELECT sum(score) AS s, bool_and(ok) AS ba, bool_or(ok) AS bo, group_concat(label) AS g FROM people "
       "JOIN nums ON name = label WHERE score IS NULL",
       "s|ba|bo|g\nNull|Null|Null|Null\n"},
      {"SELECT sum(score) AS s FROM people WHERE score IS NULL", "s\nNull\n"},
      {"SELECT name, sum(score) AS s FROM people GROUP BY name ORDER BY name",
       "name|s\nann|20\nbob|Null\ncid|7\ndan|3\n"},
      {"SELECT name, sum(score) OVER (PARTITION BY name) AS s FROM people ORDER BY name",
       "name|s\nann|20\nann|20\nbob|Null\ncid|7\ndan|3\n"},
      {"SELECT name, sum(score) OVER (ORDER BY name ROWS BETWEEN CURRENT ROW AND CURRENT ROW) AS s, "
       "bool_or(score > 5) OVER (ORDER BY name ROWS BETWEEN CURRENT ROW AND CURRENT ROW) AS b FROM people "
       "ORDER BY name",
       "name|s|b\nann|10|true\nann|10|true\nbob|Null|Null\ncid|7|true\ndan|3|false\n"},
      {"SELECT group_concat(city, ',') AS g FROM people", "g\nparis,rome,paris,paris,\n"},
      {"SELECT array_agg(score) AS a FROM people", "a\n[10, Null, 7, 10, 3]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// A scalar subquery that finds no row yields Null, and Null + 1 stays Null instead of failing.
TEST_F(NullFlowTest, ScalarSubqueryWithoutRowsFlowsAsNull) {
  EXPECT_EQ(table("SELECT (SELECT max(score) FROM people WHERE name = 'zed') + 1 AS x"), "x\nNull\n");
}

// Unmatched pets get a Null age from the LEFT JOIN, and `age > 26` is then Null, so WHERE drops
// those rows.
TEST_F(NullFlowTest, LeftJoinConditionsDropTheUnmatchedRows) {
  // zed owns kit but is nobody; bob and ann are people.
  EXPECT_EQ(table("SELECT pet, age FROM pets LEFT JOIN people ON owner = name WHERE age > 26 ORDER BY pet"),
            "pet|age\ntom|30\ntom|30\n");
  // Adding a second LEFT JOIN to cities must leave the pets and scores, and their order, exactly
  // as the single join gives them.
  EXPECT_EQ(table("SELECT pet, score FROM pets LEFT JOIN people ON owner = name LEFT JOIN cities ON city = "
                  "city_name ORDER BY pet"),
            table("SELECT pet, score FROM pets LEFT JOIN people ON owner = name ORDER BY pet"));
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif
