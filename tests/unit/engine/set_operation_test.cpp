// UNION, INTERSECT and EXCEPT over the fixture tables. The expected rows were worked
// out by hand from the rows the fixture holds:
//   people: (ann 30 paris 10) (bob 25 rome Null) (cid Null paris 7) (ann 30 paris 10) (dan 41 Null 3)
//   cities: paris fr, rome it, oslo no      pets: rex bob, tom ann, kit zed
//   nums: (3 c 0.5 true) (Null n 1.5 Null) (1 a Null false) (2 b 2.5 true)
#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using SetOperationTest = EngineTest;

TEST_F(SetOperationTest, EachStepKeepsTheRowsItsCountsSay) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each expected table was traced from the fixture rows. For EXCEPT ALL, people gives ann bob cid
  // ann dan and the owners are bob ann zed, so the first bob and the first ann are removed,
  // leaving cid ann dan. With the operators mixed, the right side's INTERSECT (ann, bob) is taken
  // first, and then 'x' is placed before it. The case 1 UNION 1.0 shows that an int and an equal
  // float are one row.
  const Case cases[] = {
      // Each row once, at its first place; Null is one value with Null.
      {"SELECT city FROM people UNION SELECT city_name FROM cities", "city\nparis\nrome\nNull\noslo\n"},
      {"SELECT owner FROM pets UNION ALL SELECT name FROM people WHERE age > 28",
       "owner\nbob\nann\nzed\nann\nann\ndan\n"},
      {"SELECT name FROM people INTERSECT SELECT owner FROM pets", "name\nann\nbob\n"},
      {"SELECT name FROM people INTERSECT ALL (SELECT 'ann' UNION ALL SELECT 'ann' UNION ALL SELECT 'ann')",
       "name\nann\nann\n"},
      {"SELECT name, city FROM people INTERSECT ALL SELECT name, city FROM people WHERE age = 30",
       "name|city\nann|paris\nann|paris\n"},
      {"SELECT city FROM people EXCEPT SELECT city_name FROM cities WHERE country = 'it'", "city\nparis\nNull\n"},
      // Each row of the right takes one copy away, the first ones met.
      {"SELECT name FROM people EXCEPT ALL SELECT owner FROM pets", "name\ncid\nann\ndan\n"},
      {"SELECT score FROM people WHERE name = 'bob' INTERSECT SELECT NULL", "score\nNull\n"},
      {"SELECT age FROM people EXCEPT SELECT NULL", "age\n30\n25\n41\n"},
      // Whole rows are compared: (ann, paris) and (ann, rome) are two rows.
      {"SELECT name, city FROM people UNION SELECT 'ann', 'rome'",
       "name|city\nann|paris\nbob|rome\ncid|paris\ndan|Null\nann|rome\n"},
      // INTERSECT first, then left to right.
      {"SELECT 'x' AS v UNION SELECT name FROM people INTERSECT SELECT owner FROM pets", "v\nx\nann\nbob\n"},
      {"SELECT name FROM people EXCEPT SELECT 'ann' UNION SELECT 'ann'", "name\nbob\ncid\ndan\nann\n"},
      {"SELECT name FROM people EXCEPT (SELECT 'ann' UNION SELECT 'ann')", "name\nbob\ncid\ndan\n"},
      {"SELECT 1 AS x UNION SELECT 1.0", "x\n1\n"},
  };
  // The text is streamed with each failure so the failing query is named.
  for (const Case& c : cases) EXPECT_EQ(table(c.text), c.expected) << c.text;
}

TEST_F(SetOperationTest, AnIntBesideAFloatIsReadAsAFloat) {
  // The union yields 3 Null 1 2 0.5 1.5 2.5, with the second Null dropped as a duplicate, all
  // under the left title n. Sorted ascending, Null comes last.
  EXPECT_EQ(table("SELECT n FROM nums UNION SELECT ratio FROM nums ORDER BY n"), "n\n0.5\n1\n1.5\n2\n2.5\n3\nNull\n");
  // Only n = 1 and ratio 2.5 pass the filters, so both rows must be Float even though 1 comes from
  // the int column.
  auto results = run("SELECT n FROM nums WHERE n = 1 UNION ALL SELECT ratio FROM nums WHERE ratio > 2");
  ASSERT_TRUE(results) << results.error();
  const auto& rows = results->back().as<SelectedValuesResult>().table.groups.front().rows;
  ASSERT_EQ(rows.size(), 2U);
  for (const auto& row : rows) EXPECT_TRUE(row.at(0)->is(core::ValueKind::Float)) << row.literal(0);
}

TEST_F(SetOperationTest, OrderOffsetAndLimitTakeTheWholeResult) {
  // UNION drops the second (ann, 30). Ordered by age descending with Nulls last and then by name,
  // the rows are dan ann bob, then cid kit rex tom. OFFSET 1 skips dan, and LIMIT 4 keeps ann bob
  // cid kit.
  EXPECT_EQ(table("SELECT name, age FROM people UNION SELECT pet, NULL FROM pets ORDER BY 2 DESC NULLS LAST, name "
                  "LIMIT 4 OFFSET 1"),
            "name|age\nann|30\nbob|25\ncid|Null\nkit|Null\n");
  // The ORDER BY of a query in parentheses is its own; the whole is ordered by its own.
  EXPECT_EQ(table("(SELECT name FROM people ORDER BY name DESC LIMIT 2) UNION ALL (SELECT pet FROM pets ORDER BY pet "
                  "LIMIT 1)"),
            "name\ndan\ncid\nkit\n");
  // The parenthesized part yields dan and cid. The trailing ORDER BY 1 LIMIT 3 then applies to the
  // whole union with rex, tom and kit, giving cid dan kit.
  EXPECT_EQ(table("(SELECT name FROM people ORDER BY name DESC LIMIT 2) UNION ALL SELECT pet FROM pets ORDER BY 1 "
                  "LIMIT 3"),
            "name\ncid\ndan\nkit\n");
  // The six names ann bob kit rex tom zed appear under the left title pet, and an OFFSET taken
  // from the variable @skip skips the first two.
  EXPECT_EQ(table("SET @skip = 2; SELECT pet FROM pets UNION SELECT owner FROM pets ORDER BY pet OFFSET @skip"),
            "pet\nkit\nrex\ntom\nzed\n");
}

TEST_F(SetOperationTest, AResultWithoutRowsIsOneGroupWithoutRows) {
  const char* texts[] = {
      "SELECT void_col FROM nothing UNION SELECT void_col FROM nothing",
      "SELECT name FROM people EXCEPT SELECT name FROM people",
      "SELECT name FROM people INTERSECT SELECT pet FROM pets ORDER BY name",
      "SELECT 1 AS x UNION SELECT 2 LIMIT 0",
  };
  for (const char* text : texts) {
    // Every one of these yields exactly one group, even with no rows in it.
    EXPECT_EQ(group_counts(text).first, 1) << text;
    const std::string shown = table(text);
    // The only newline is the last character, so the output is the title line alone.
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << text << ": " << shown;
  }
}

TEST_F(SetOperationTest, SetOperationsRunWhereverAQueryRuns) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // In the EXISTS case the subquery is correlated on owner, and only tom's owner, ann, meets
  // 'ann'. In the scalar case kit's owner, zed, has no age, so 99 is the least value. The two
  // derived tables hold 4 and 5 distinct values.
  const Case cases[] = {
      {"SELECT name FROM people WHERE name IN (SELECT owner FROM pets EXCEPT SELECT 'bob')", "name\nann\nann\n"},
      {"SELECT pet FROM pets WHERE EXISTS (SELECT name FROM people WHERE name = owner INTERSECT SELECT 'ann')",
       "pet\ntom\n"},
      {"SELECT pet, (SELECT age FROM people WHERE name = owner UNION SELECT 99 ORDER BY 1 LIMIT 1) AS a FROM pets",
       "pet|a\nrex|25\ntom|30\nkit|99\n"},
      {"SELECT tally() AS c FROM (SELECT city FROM people UNION SELECT city_name FROM cities) AS u", "c\n4\n"},
      {"WITH p AS (SELECT name FROM people) SELECT name FROM p INTERSECT SELECT owner FROM pets ORDER BY name DESC",
       "name\nbob\nann\n"},
      {"WITH u AS (SELECT owner AS who FROM pets UNION SELECT name FROM people) SELECT tally() AS c FROM u",
       "c\n5\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(table(c.text), c.expected) << c.text;
}

TEST_F(SetOperationTest, IntoWritesTheWholeResult) {
  std::string written;
  // The capture records the file path, the titles and the first cell of every row, so the test
  // sees what the INTO step was handed.
  provider.into = [&](const parser::IntoStatement& statement, const core::ResultTable& table) -> Result<void> {
    written = statement.file_path + ":";
    for (const auto& title : table.titles) written += " " + title;
    for (const auto& group : table.groups) {
      for (const auto& row : group.rows) written += " " + row.literal(0);
    }
    return {};
  };
  auto results = run("SELECT owner FROM pets UNION SELECT name FROM people ORDER BY owner INTO OUTFILE 'all.csv'");
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE(results->back().is<SelectedToFileResult>());
  // This is the deduplicated and sorted union of owners and people names, under the left side's
  // title owner.
  EXPECT_EQ(written, "all.csv: owner ann bob cid dan zed");
}

TEST_F(SetOperationTest, AnErrorOfAnyQueryIsTheStatementsError) {
  // A division by zero in either operand query surfaces as the error of the whole statement,
  // whichever side it is on.
  EXPECT_EQ(error("SELECT age FROM people UNION SELECT 1 / 0"), "Can't perform `/` operator with 0 value");
  EXPECT_EQ(error("SELECT 1 / 0 AS x INTERSECT SELECT 1"), "Can't perform `/` operator with 0 value");
}

TEST_F(SetOperationTest, ThePlanShowsTheQueriesUnderTheSteps) {
  // The plan puts Limit above Sort above the set steps, and INTERSECT nests under Except's right
  // side. The shared-read note appears under both scans of pets, which the statement reads twice,
  // and under neither scan of people.
  EXPECT_EQ(table("EXPLAIN SELECT name FROM people UNION ALL SELECT pet FROM pets EXCEPT SELECT owner FROM pets "
                  "INTERSECT SELECT 'bob' ORDER BY name DESC LIMIT 2"),
            "plan\n"
            "Limit 2\n"
            "  Sort by name DESC\n"
            "    Except\n"
            "      Union all\n"
            "        Select name\n"
            "          Scan people\n"
            "        Select pet\n"
            "          Scan pets\n"
            "            one read of pets for every read of all its rows in the statement\n"
            "      Intersect\n"
            "        Select owner\n"
            "          Scan pets\n"
            "            one read of pets for every read of all its rows in the statement\n"
            "        Select 'bob' AS column_0\n"
            "          One row without a table\n");
  const std::string analyzed = table("EXPLAIN ANALYZE SELECT name FROM people UNION SELECT owner FROM pets");
  // The counts are 5 people rows and 3 pets rows, and the union keeps 5 distinct names: ann bob
  // cid dan zed.
  EXPECT_NE(analyzed.find("Union (rows: 5, time: "), std::string::npos) << analyzed;
  EXPECT_NE(analyzed.find("  Scan people (rows: 5, "), std::string::npos) << analyzed;
  EXPECT_NE(analyzed.find("  Scan pets (rows: 3, "), std::string::npos) << analyzed;
}

}  // namespace
}  // namespace lorvo::engine::testing
