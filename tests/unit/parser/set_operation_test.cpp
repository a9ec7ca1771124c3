// Queries combined by UNION, INTERSECT and EXCEPT: how they group, what the clauses
// after the last query belong to, the columns of the result, and the faults reported.
#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

// A query as the shape of its set operations: a SELECT by the title of its first
// column, a set operation in brackets with its steps between its queries.
std::string shape(const SelectQuery& query) {
  // A query with no set operation is a leaf and prints the title of its first selected expression;
  // "?" stands for a query that has no SELECT statement or selects nothing, so even a malformed
  // tree still yields a string to compare.
  if (!query.set_operation) {
    return query.select && !query.select->selected_expr_titles.empty() ? query.select->selected_expr_titles.front()
                                                                       : std::string("?");
  }
  const SetOperation& operation = *query.set_operation;
  // The loop places step i between operand i and operand i + 1, so it expects one more operand
  // than steps: "SELECT 1 AS a UNION SELECT 2 AS b" prints as "[a UNION b]". A set operation with
  // one operand and no steps prints as a lone bracket such as "[a]".
  std::string text = "[" + shape(operation.operands.front()->query);
  for (std::size_t i = 0; i < operation.steps.size(); ++i) {
    text += " " + set_step_text(operation.steps[i]) + " " + shape(operation.operands[i + 1]->query);
  }
  return text + "]";
}

class SetOperationTest : public QueryTest {};

// INTERSECT is grouped into its own bracket before anything else. UNION and EXCEPT chains stay in
// one flat bracket in written order instead of nesting, as "[a EXCEPT b UNION ALL c]" shows.
// INTERSECT DISTINCT prints as plain INTERSECT, and redundant parentheses around a whole query
// vanish.
TEST_F(SetOperationTest, IntersectBindsTighterAndTheOthersGoLeftToRight) {
  struct Case {
    const char* text;
    const char* shape;
  };
  const Case cases[] = {
      {"SELECT 1 AS a UNION SELECT 2 AS b", "[a UNION b]"},
      {"SELECT 1 AS a UNION SELECT 2 AS b INTERSECT SELECT 3 AS c", "[a UNION [b INTERSECT c]]"},
      {"SELECT 1 AS a INTERSECT SELECT 2 AS b UNION SELECT 3 AS c", "[[a INTERSECT b] UNION c]"},
      {"SELECT 1 AS a EXCEPT SELECT 2 AS b UNION ALL SELECT 3 AS c", "[a EXCEPT b UNION ALL c]"},
      {"SELECT 1 AS a UNION SELECT 2 AS b EXCEPT ALL SELECT 3 AS c INTERSECT SELECT 4 AS d",
       "[a UNION b EXCEPT ALL [c INTERSECT d]]"},
      {"SELECT 1 AS a INTERSECT ALL SELECT 2 AS b INTERSECT DISTINCT SELECT 3 AS c", "[a INTERSECT ALL b INTERSECT c]"},
      {"(SELECT 1 AS a UNION SELECT 2 AS b) INTERSECT SELECT 3 AS c", "[[a UNION b] INTERSECT c]"},
      {"SELECT 1 AS a EXCEPT (SELECT 2 AS b EXCEPT SELECT 3 AS c)", "[a EXCEPT [b EXCEPT c]]"},
      {"((SELECT 1 AS a)) UNION ((SELECT 2 AS b))", "[a UNION b]"},
      // A query in parentheses with nothing after it is that query.
      {"((SELECT 1 AS a))", "a"},
      {"(SELECT 1 AS a) LIMIT 1", "[a]"},
      {"WITH t AS (SELECT 1 AS x) SELECT x FROM t UNION SELECT 2 AS y", "[x UNION y]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(select(c.text)), c.shape) << c.text;
}

// Clauses written after the last operand refer to the result columns. ORDER BY b resolves by name
// to the second column, set_column_title(1). ORDER BY 1 resolves by its 1-based position to the
// first, set_column_title(0). The item written without a direction defaults to Ascending.
TEST_F(SetOperationTest, TheClausesAfterTheLastQueryTakeTheWholeResult) {
  const SelectQuery& query = select("SELECT 1 AS a, 'x' AS b UNION SELECT 2, 'y' ORDER BY b DESC, 1 LIMIT 3 OFFSET 1");
  ASSERT_TRUE(query.set_operation);
  ASSERT_TRUE(query.order_by);
  ASSERT_EQ(query.order_by->arguments.size(), 2U);
  EXPECT_EQ(query.order_by->arguments[0]->as<ast::SymbolExpr>().value, set_column_title(1));
  EXPECT_EQ(query.order_by->arguments[1]->as<ast::SymbolExpr>().value, set_column_title(0));
  EXPECT_EQ(query.order_by->sorting_orders, (std::vector{SortingOrder::Descending, SortingOrder::Ascending}));
  ASSERT_TRUE(query.limit);
  EXPECT_EQ(query.limit->count, 3U);
  EXPECT_TRUE(query.offset);
  // Each operand holds only its SELECT statement, which shows that none of the trailing clauses
  // went to the last operand.
  for (const auto& operand : query.set_operation->operands) {
    EXPECT_EQ(keys_of(operand->query), (std::vector<std::string>{"select"}));
  }

  // In parentheses a query keeps its own, and the whole takes what follows.
  const SelectQuery& nested = select("(SELECT 1 AS a UNION SELECT 2 ORDER BY a LIMIT 1) ORDER BY a DESC");
  ASSERT_TRUE(nested.set_operation);
  // The parenthesized group becomes a set operation with a single operand. The inner union keeps
  // its own ORDER BY and LIMIT, while the outer query gets the ORDER BY DESC and no LIMIT.
  ASSERT_EQ(nested.set_operation->operands.size(), 1U);
  EXPECT_FALSE(nested.limit);
  const SelectQuery& inner = nested.set_operation->operands.front()->query;
  EXPECT_TRUE(inner.set_operation);
  EXPECT_TRUE(inner.limit);
  EXPECT_TRUE(inner.order_by);

  // INTO OUTFILE after the last operand is likewise taken by the whole result rather than by that
  // operand.
  const SelectQuery& written = select("SELECT 1 AS a UNION SELECT 2 INTO OUTFILE 'out.csv'");
  ASSERT_TRUE(written.into);
  EXPECT_EQ(written.into->file_path, "out.csv");
}

// Names come from the first operand, and each column's type is reconciled across operands. NULL
// with 'x' gives Text, 1 with 2.5 and 2.5 with 3 both give Float, and title with name gives Text.
// The second operand's values and column names do not appear among the result's names.
TEST_F(SetOperationTest, TheResultHasTheFirstQuerysNamesAndOneTypePerColumn) {
  const SelectQuery& query =
      select("SELECT NULL AS n, 1 AS i, 2.5 AS f, title FROM commits UNION ALL SELECT 'x', 2.5, 3, name FROM tags");
  ASSERT_TRUE(query.set_operation);
  const auto& columns = query.set_operation->columns;
  ASSERT_EQ(columns.size(), 4U);
  const char* names[] = {"n", "i", "f", "title"};
  const char* types[] = {"Text", "Float", "Float", "Text"};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].name, names[i]);
    EXPECT_EQ(columns[i].type->literal(), types[i]) << names[i];
  }
}

// Each text only has to parse; no tree is inspected. The texts place a set operation inside IN,
// EXISTS, a scalar subquery, a derived table, a WITH entry and a correlated EXISTS, and they put
// parenthesized operands inside IN.
TEST_F(SetOperationTest, SetOperationsStandWhereAQueryMay) {
  const char* texts[] = {
      "SELECT title FROM commits WHERE title IN (SELECT name FROM branches UNION SELECT name FROM tags)",
      "SELECT title FROM commits WHERE EXISTS (SELECT name FROM branches EXCEPT SELECT name FROM tags)",
      "SELECT (SELECT name FROM branches INTERSECT SELECT name FROM tags) AS n",
      "SELECT n FROM (SELECT name AS n FROM branches EXCEPT SELECT name FROM tags) AS t",
      "WITH t AS (SELECT name FROM branches UNION ALL SELECT name FROM tags) SELECT name FROM t",
      "SELECT title FROM commits AS c WHERE EXISTS (SELECT name FROM branches WHERE name = c.title UNION "
      "SELECT name FROM tags WHERE name = c.author_name)",
      "SELECT title FROM commits WHERE title IN ((SELECT name FROM tags) UNION (SELECT name FROM branches))",
      // An expression in parentheses that starts with a subquery is still an expression.
      "SELECT ((SELECT 1) + 2) AS x",
  };
  for (const char* text : texts) select(text);

  // EXPLAIN takes the whole set operation, its parenthesized first operand included, as one
  // statement rather than stopping after the parentheses.
  const auto& explained = queries("EXPLAIN (SELECT 1 AS a) UNION SELECT 2");
  ASSERT_EQ(explained.size(), 1U);
  ASSERT_TRUE(explained.front().is<ExplainQuery>());
  EXPECT_TRUE(explained.front().as<ExplainQuery>().query->set_operation);
}

TEST_F(SetOperationTest, AQueryReadsTheColumnsOfTheQueryAroundOnlyWhereItStands) {
  // A correlated set operation makes the query around it fetch the column it reads.
  const SelectQuery& query = select(
      "SELECT title FROM commits AS c WHERE EXISTS (SELECT name FROM tags UNION SELECT name FROM branches WHERE "
      "name = c.author_name)");
  // c.author_name is read only in the second operand, yet it is recorded under the outer alias c.
  const auto& hidden = query.hidden_selections.at("c");
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), "c.author_name"), hidden.end());

  // The names one query defines are not the next one's.
  failure("SELECT 1 AS a UNION SELECT a FROM commits", "Unknown column `a`");
}

// Each case names the token the diagnostic must point at and which occurrence of it, counted from
// zero. In "SELECT 1 AS a UNION SELECT 2 ORDER BY 2" the second "2", nth 1, is the ORDER BY
// position. Column numbers and ORDER BY positions in the messages count from one, so positions 0
// and 2 both fall outside a one-column result.
TEST_F(SetOperationTest, FaultsAreReportedWhereTheyStand) {
  struct Case {
    const char* text;
    const char* message;
    const char* token;
    std::size_t nth;
  };
  const Case cases[] = {
      {"SELECT 1 UNION SELECT 1, 2",
       "Each query of `UNION` must select as many columns as the first one: it selects 1, this one selects 2",
       "SELECT", 1},
      {"SELECT 1, 2 INTERSECT ALL (SELECT 1)",
       "Each query of `INTERSECT ALL` must select as many columns as the first one: it selects 2, this one "
       "selects 1",
       "(", 0},
      {"SELECT 1 AS a UNION SELECT 'b'", "Column 1 of this query has type Text, but Int in the queries before `UNION`",
       "SELECT", 1},
      {"SELECT title, 1 FROM commits EXCEPT SELECT name, is_head FROM branches",
       "Column 2 of this query has type Boolean, but Int in the queries before `EXCEPT`", "SELECT", 1},
      {"SELECT 1 AS a ORDER BY a UNION SELECT 2", "`ORDER BY` must follow the last query of the set operation",
       "ORDER", 0},
      {"SELECT 1 AS a UNION SELECT 2 LIMIT 1 UNION SELECT 3",
       "`LIMIT` must follow the last query of the set operation", "LIMIT", 0},
      {"SELECT 1 AS a UNION", "Expect `SELECT` or a query in parentheses after `UNION`", "UNION", 0},
      {"(SELECT 1 AS a", "Expect `)` at the end of the query in parentheses", "$", 0},
      {"SELECT 1 AS a UNION ((SELECT 2) + 1)", "Expect `)` at the end of the query in parentheses", "+", 0},
      {"SELECT 1 AS a EXCEPT ALL WITH t AS (SELECT 1 AS b) SELECT b FROM t",
       "Expect `SELECT` or a query in parentheses after `EXCEPT`", "EXCEPT", 0},
      {"SELECT 1 AS a UNION SELECT 2 ORDER BY b", "Unknown column `b`", "b", 0},
      {"SELECT 1 AS a UNION SELECT 2 ORDER BY 0", "`ORDER BY` position 0 is not a column of the result", "0", 0},
      {"SELECT 1 AS a UNION SELECT 2 ORDER BY 2", "`ORDER BY` position 2 is not a column of the result", "2", 1},
      {"SELECT 1 AS a UNION SELECT 2 ORDER BY a + 1",
       "`ORDER BY` after a set operation takes the names or positions of its columns", "a", 1},
      {"SELECT 'a' AS a UNION SELECT 'b' ORDER BY lower(a)",
       "`ORDER BY` after a set operation takes the names or positions of its columns", "lower", 0},
      {"SELECT 1 AS a UNION SELECT 2 ORDER BY a ORDER BY a", "You already used `ORDER BY` statement", "ORDER", 1},
      {"SELECT 1 AS a UNION SELECT 2 LIMIT 1 WHERE a = 1", "`WHERE` cannot follow the queries of a set operation",
       "WHERE", 0},
      {"(SELECT 1 AS a INTO OUTFILE 'x') UNION SELECT 2", "A query in parentheses cannot write its result to a file",
       "(", 0},
      {"SELECT a FROM (SELECT 1 AS a UNION SELECT 2 INTO OUTFILE 'f') AS t",
       "A subquery cannot write its result to a file", "(", 0},
  };
  for (const Case& c : cases) {
    const Diagnostic& diagnostic = failure(c.text, c.message);
    // The location is compared only when result is unset and the diagnostic carries a location.
    // Otherwise the case rests on the call to failure with its message alone. Only the line and
    // start column are checked.
    if (result || !diagnostic.location) continue;
    const SourceLocation expected = at(c.token, c.nth);
    EXPECT_EQ(diagnostic.location->first_line, expected.first_line) << c.text;
    EXPECT_EQ(diagnostic.location->start_column, expected.start_column) << c.text;
  }
}

// nested(n) wraps the text in n parenthesized layers, each followed by "UNION SELECT 2". For
// example, nested(2) is "((SELECT 1 AS a) UNION SELECT 2) UNION SELECT 2". Thirty-two layers parse
// and thirty-three are refused, which pins the depth limit exactly.
TEST_F(SetOperationTest, QueriesInParenthesesNestOnlySoDeep) {
  auto nested = [](int levels) {
    std::string text = "SELECT 1 AS a";
    for (int level = 0; level < levels; ++level) text = "(" + text + ") UNION SELECT 2";
    return text;
  };
  select(nested(32));
  failure(nested(33), "Queries in parentheses are nested too deeply");
}

}  // namespace
}  // namespace lorvo::parser::testing
