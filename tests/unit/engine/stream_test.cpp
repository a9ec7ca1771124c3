// A streamed SELECT hands over the rows and the error of the whole-table run, and a
// stream that wants no more rows ends the provider's read.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

// Keeps what a stream is handed; stops taking rows after `wanted` of them.
class KeptRows final : public RowStream {
 public:
  explicit KeptRows(std::size_t wanted = SIZE_MAX) : wanted_(wanted) { table.groups.emplace_back(); }
  void titles(const std::vector<std::string>& titles) override {
    EXPECT_TRUE(table.titles.empty()) << "titles came twice";
    EXPECT_TRUE(table.groups.front().rows.empty()) << "titles came after a row";
    table.titles = titles;
  }
  bool row(core::Row row) override {
    table.groups.front().rows.push_back(std::move(row));
    return table.groups.front().rows.size() < wanted_;
  }
  core::ResultTable table;

 private:
  std::size_t wanted_;
};

class StreamTest : public EngineTest {
 protected:
  parser::QueryList parse(std::string_view text) {
    auto tokens = parser::tokenize(text);
    EXPECT_TRUE(tokens.has_value()) << text;
    auto queries = parser::parse_queries(*tokens, env);
    EXPECT_TRUE(queries.has_value()) << text;
    return queries ? std::move(*queries) : parser::QueryList{};
  }

  // Whether the text's last query handed its rows to the stream (its titles come before
  // anything can fail, so a query that then fails counts too).
  bool streamable(std::string_view text) {
    KeptRows kept;
    std::vector<EvaluationResult> results;
    auto status = evaluate_queries(env, provider, parse(text), results, kept);
    return status ? *status : !kept.table.titles.empty();
  }

  // The streamed result rendered as `table` renders the whole one, or "error: <text>".
  std::string streamed(std::string_view text) {
    auto queries = parse(text);
    if (queries.size() != 1) return "<not one query>";
    KeptRows kept;
    std::vector<EvaluationResult> results;
    auto status = evaluate_queries(env, provider, std::move(queries), results, kept);
    if (!status) return "error: " + status.error();
    if (!*status) return "<not streamed>";
    if (!results.empty()) return "<a result besides the stream>";
    return render(kept.table);
  }
};

TEST_F(StreamTest, GivesTheRowsAndErrorsOfTheWholeTableRun) {
  const std::vector<std::string> queries = {
      "SELECT * FROM people",
      "SELECT name, age FROM people WHERE age > 26",
      // Aliases, also one the WHERE reads; a WHERE on a column that is not shown.
      "SELECT name AS who, age AS years FROM people WHERE years > 26",
      "SELECT name FROM people WHERE city = 'paris'",
      "SELECT age FROM people WHERE name = 'ann' LIMIT 1",
      "SELECT age FROM people WHERE name LIKE 'b%' OR name = 'dan' OFFSET 1",
      "SELECT n FROM nums WHERE label IN ('a', 'b') AND n > 1",
      "SELECT city AS town, name FROM people WHERE town = 'rome' OR name = 'ann'",
      // Computed selections, for the rows the WHERE keeps; Null conditions keep rows.
      "SELECT name, age + 1 AS next FROM people WHERE score > 5",
      "SELECT name, 10 / (age - 31) AS q FROM people WHERE age < 30",
      // OFFSET and LIMIT, literal or computed, negative, past the end.
      "SELECT name FROM people LIMIT 2 OFFSET 1",
      "SELECT name FROM people WHERE age > 20 OFFSET 1 + 1 LIMIT 1",
      "SELECT name FROM people OFFSET -1",
      "SELECT name FROM people OFFSET 9",
      "SELECT name FROM people LIMIT 0",
      "SELECT n, label FROM nums WHERE ok OFFSET 1",
      "SELECT name FROM people WHERE age > 26 OFFSET 1 / 0",
      // Literals, a column named with its table, a hidden column of the same name as
      // a shown one.
      "SELECT 1 AS one, name FROM people LIMIT 2",
      "SELECT people.age, name FROM people WHERE people.city = 'rome' OR age < 30",
      "SELECT name, city AS name FROM people WHERE name > 'b'",
      // No rows at all.
      "SELECT void_col FROM nothing",
      "SELECT name FROM people WHERE name = 'nobody'",
      // Errors: of the WHERE, of a selection, of both (the WHERE's comes first in the
      // whole-table run, whatever row it is on).
      "SELECT name FROM people WHERE 10 / (age - 25) > 0",
      "SELECT name, 10 / (30 - age) AS q FROM people",
      "SELECT name, 10 % (41 - age) AS q FROM people WHERE 10 / (age - 25) > 0",
      // The selection fails on the first row, the WHERE only on the last.
      "SELECT name, 10 % (age - 30) AS q FROM people WHERE 100 / (41 - age) > 0",
  };
  // The same rows from tables a query defines for itself, whose rows do not flow: the
  // query runs a step at a time over the whole table.
  const std::string whole_table =
      "WITH people AS (SELECT * FROM people), nums AS (SELECT * FROM nums), nothing AS (SELECT * FROM nothing) ";
  for (const bool never_null : {false, true}) {
    // With columns that are never Null, conditions go down to the provider and a WHERE
    // may stream through the read itself.
    if (never_null) mark_never_null({"people.name", "nums.label"});
    for (const auto& query : queries) {
      SCOPED_TRACE(query);
      ASSERT_TRUE(streamable(query));
      ASSERT_FALSE(streamable(whole_table + query));
      const std::string expected = table(whole_table + query);
      EXPECT_EQ(table(query), expected);
      EXPECT_EQ(streamed(query), expected);
    }
  }
}

TEST_F(StreamTest, OnlyWalkOrderQueriesWithoutSideEffectsStream) {
  for (const std::string query : {"SELECT * FROM people", "SELECT name FROM people WHERE age > 1 OFFSET 1 LIMIT 2",
                                  "SELECT twice(age) AS d FROM people"}) {
    EXPECT_TRUE(streamable(query)) << query;
  }
  for (const std::string query : {
           "SELECT name FROM people ORDER BY name",
           "SELECT city FROM people GROUP BY city",
           "SELECT DISTINCT name FROM people",
           "SELECT tally() AS total FROM people",
           "SELECT name, position() OVER () AS place FROM people",
           "SELECT * FROM people JOIN pets",
           "SELECT name FROM people INTO OUTFILE '/tmp/never-written'",
           "SELECT 1 AS one",
           // An assignment's value is read by later evaluations, in the whole-table order.
           "SELECT name, (@last := name) AS kept FROM people",
           // The WHERE reads a computed selection: it is computed for every row first.
           "SELECT name, twice(age) AS doubled FROM people WHERE doubled > 55",
       }) {
    EXPECT_FALSE(streamable(query)) << query;
  }
}

TEST_F(StreamTest, AStreamThatHasEnoughEndsTheRead) {
  KeptRows kept(2);
  std::vector<EvaluationResult> results;
  auto status = evaluate_queries(env, provider, parse("SELECT name FROM people"), results, kept);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_TRUE(*status);
  EXPECT_EQ(render(kept.table), "name\nann\nbob\n");
  EXPECT_EQ(provider.handed, 2u);
  ASSERT_EQ(provider.streamed.size(), 1u);
  EXPECT_TRUE(provider.streamed.front());
}

// A subquery that needs only its first row ends the read there only where no row left
// unread could have made the whole read fail.
TEST_F(StreamTest, ASubqueryEndsTheReadOnlyWhereNoUnreadRowCouldFail) {
  struct Case {
    std::string query;
    std::string expected;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"SELECT label FROM nums WHERE EXISTS (SELECT name, 'x' FROM people LIMIT 3)", "label\nc\nn\na\nb\n", true},
      // A computed value fails on the last row, past the first one that answers.
      {"SELECT label FROM nums WHERE EXISTS (SELECT name, 10 % (age - 41) AS q FROM people)",
       "error: Can't perform `%` operator with 0 value", false},
      // The rows of a query with a subquery do not flow, yet its read ends as early.
      {"SELECT label FROM nums WHERE EXISTS (SELECT name FROM people WHERE name IN (SELECT owner FROM pets))",
       "label\nc\nn\na\nb\n", true},
      // The OFFSET is read on a row; the rows flow, all of them.
      {"SELECT label FROM nums WHERE EXISTS (SELECT name FROM people OFFSET 4)", "label\nc\nn\na\nb\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    provider.row_budgets.clear();
    provider.streamed.clear();
    EXPECT_EQ(table(c.query), c.expected);
    const bool stopped = !provider.row_budgets.empty() ||
                         std::find(provider.streamed.begin(), provider.streamed.end(), true) != provider.streamed.end();
    EXPECT_EQ(stopped, c.stops);
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
