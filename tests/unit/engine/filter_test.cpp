/*
 * Tests the row-filtering steps WHERE, HAVING, QUALIFY, OFFSET/LIMIT and DISTINCT, mostly as whole
 * queries over the fixture tables nums, people and pets. It also checks step order: DISTINCT runs
 * before OFFSET and LIMIT, and QUALIFY runs after the window step. execute_offset is also called
 * directly on a hand-built ResultTable to reach Null counts and empty groups.
 */
#include "engine_test_support.h"
#include "engine_executor.h"

namespace lorvo::engine::testing {
namespace {

using FilterTest = EngineTest;

TEST_F(FilterTest, WhereKeepsOnlyTrueRows) {
  // ok is true, Null, false, true: the Null row goes with the false one.
  EXPECT_EQ(table("SELECT label FROM nums WHERE ok"), "label\nc\nb\n");
  // label = label is true on every row, so the negation keeps none and only the header remains.
  EXPECT_EQ(table("SELECT label FROM nums WHERE NOT (label = label)"), "label\n");
}

TEST_F(FilterTest, WhereErrorEndsTheQuery) {
  // n - n is 0, so the error ends the whole query and no partial table comes back.
  EXPECT_EQ(error("SELECT label FROM nums WHERE 1 / (n - n) = 1"), "Can't perform `/` operator with 0 value");
}

TEST_F(FilterTest, HavingFiltersGroupedRows) {
  // The alias c is readable in HAVING, and only ann has more than one row.
  EXPECT_EQ(table("SELECT name, tally() AS c FROM people GROUP BY name HAVING c > 1"), "name|c\nann|2\n");
  EXPECT_EQ(table("SELECT name FROM people GROUP BY name HAVING name != 'bob'"), "name\nann\ncid\ndan\n");
}

TEST_F(FilterTest, OffsetAndLimit) {
  struct Case {
    const char* clause;
    const char* labels;
  };
  // The text order of OFFSET and LIMIT does not matter: rows are skipped first and the rest are
  // then limited. A negative or oversized offset leaves no rows.
  const Case cases[] = {
      {"LIMIT 2", "c\nn\n"},
      {"LIMIT 0", ""},
      {"LIMIT 10", "c\nn\na\nb\n"},
      {"OFFSET 0", "c\nn\na\nb\n"},
      {"OFFSET 3", "b\n"},
      {"OFFSET 9", ""},
      {"OFFSET -1", ""},
      {"LIMIT 2 OFFSET 1", "n\na\n"},
      {"OFFSET 1 LIMIT 2", "n\na\n"},
  };
  for (const auto& c : cases) {
    // The header is always present, even when no row survives.
    EXPECT_EQ(table(std::string("SELECT label FROM nums ") + c.clause), std::string("label\n") + c.labels)
        << c.clause;
  }
}

// n - 2 gives 3 - 2 = 1, so only the first row, c, is dropped.
TEST_F(FilterTest, OffsetCountIsEvaluatedAgainstTheFirstRow) {
  // n of the first row is 3.
  EXPECT_EQ(table("SELECT label FROM nums OFFSET n - 2"), "label\nn\na\nb\n");
}

TEST_F(FilterTest, NullOffsetRemovesNothingAndEmptyGroupsAreLeftAlone) {
  core::ResultTable rows;
  rows.titles = {"x"};
  rows.groups.emplace_back();
  rows.groups[0].rows.emplace_back(values(I(1)));
  rows.groups[0].rows.emplace_back(values(I(2)));
  parser::OffsetStatement null_offset{std::make_unique<ast::NullExpr>()};
  // A Null count is accepted and removes nothing.
  ASSERT_TRUE(execute_offset(env, null_offset, rows));
  EXPECT_EQ(render(rows), "x\n1\n2\n");

  // No row to evaluate a failing count against: nothing is evaluated.
  core::ResultTable empty;
  empty.titles = {"x"};
  empty.groups.emplace_back();
  parser::OffsetStatement failing{std::make_unique<ast::GlobalVariableExpr>("@unset", ast::make_int_type())};
  // The group holds no row, so the failing count is never evaluated and the call succeeds. The
  // same statement on rows does fail.
  EXPECT_TRUE(execute_offset(env, failing, empty));
  EXPECT_EQ(execute_offset(env, failing, rows).error(), "The value of `@unset` may be not exists or calculated yet");
}

TEST_F(FilterTest, DistinctKeepsTheFirstRowOfEachKeyInOrder) {
  // Null is a key value like any other, so dan's row stays as the one Null city.
  EXPECT_EQ(table("SELECT DISTINCT name, city FROM people"),
            "name|city\nann|paris\nbob|rome\ncid|paris\ndan|Null\n");
  EXPECT_EQ(table("SELECT DISTINCT city FROM people"), "city\nparis\nrome\nNull\n");
}

TEST_F(FilterTest, DistinctComparesWholeKeysNotTheirConcatenation) {
  provider.tables["pets"].rows.push_back(values(T("ab"), T("c")));
  provider.tables["pets"].rows.push_back(values(T("a"), T("bc")));
  // "ab"+"c" and "a"+"bc" join to the same text but are different keys, so both rows stay. The
  // WHERE drops the table's other pets.
  EXPECT_EQ(table("SELECT DISTINCT pet, owner FROM pets WHERE pet != 'rex' AND pet != 'tom' AND pet != 'kit'"),
            "pet|owner\nab|c\na|bc\n");
}

TEST_F(FilterTest, DistinctOnUsesTheNamedFields) {
  // Only city forms the key, so cid's paris row is dropped after ann's.
  EXPECT_EQ(table("SELECT DISTINCT ON (city) name, city FROM people"), "name|city\nann|paris\nbob|rome\ndan|Null\n");
}

// The key is built from visible values only, so a hidden column that differs
// between rows does not keep duplicates apart.
TEST_F(FilterTest, DistinctIgnoresHiddenColumns) {
  // name is read only by WHERE, not shown.
  EXPECT_EQ(table("SELECT DISTINCT city FROM people WHERE name != 'x'"), "city\nparis\nrome\nNull\n");
}

// DISTINCT runs before OFFSET and LIMIT, so they count distinct rows.
TEST_F(FilterTest, DistinctBeforeOffsetAndLimit) {
  EXPECT_EQ(table("SELECT DISTINCT name FROM people LIMIT 3"), "name\nann\nbob\ncid\n");
  EXPECT_EQ(table("SELECT DISTINCT name FROM people LIMIT 2 OFFSET 2"), "name\ncid\ndan\n");
  // The rows are sorted by name descending before LIMIT cuts them.
  EXPECT_EQ(table("SELECT DISTINCT name FROM people ORDER BY name DESC LIMIT 2"), "name\ndan\ncid\n");
}

// DISTINCT compares the rows of every group, not only those of the first one.
TEST_F(FilterTest, DistinctAfterGroupByComparesAcrossGroups) {
  // One row per name group, so paris shows twice.
  EXPECT_EQ(table("SELECT city FROM people GROUP BY name"), "city\nparis\nrome\nparis\nNull\n");
  EXPECT_EQ(table("SELECT DISTINCT city FROM people GROUP BY name"), "city\nparis\nrome\nNull\n");
  // OFFSET and LIMIT count the three distinct cities, skipping paris.
  EXPECT_EQ(table("SELECT DISTINCT city FROM people GROUP BY name LIMIT 2 OFFSET 1"), "city\nrome\nNull\n");
}

TEST_F(FilterTest, QualifyFiltersAfterTheWindowStep) {
  // position() numbers the rows by label: a 1, b 2, c 3, n 4. The alias p is readable in QUALIFY.
  EXPECT_EQ(table("SELECT label, position() OVER (ORDER BY label) AS p FROM nums QUALIFY p > 2"),
            "label|p\nc|3\nn|4\n");
}

}  // namespace
}  // namespace lorvo::engine::testing
