// FULL JOIN keeps the unmatched rows of both sides, and `JOIN ... USING (...)` pairs
// rows on equal columns of both sides, shown once under a merged value. The refusals
// are the parser's (tests/unit/parser/select_test.cpp).
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

// Two tables sharing `owner` and `city`. Each has a Null owner, which pairs with
// nothing; `bob` shares an owner but not a city.
class FullJoinTest : public EngineTest {
 protected:
  FullJoinTest() {
    using namespace ast;
    add_table("keepers", {"owner", "city", "n"}, {{"n", make_int_type}});
    auto& keepers = provider.tables["keepers"].rows;
    keepers.push_back(values(T("ann"), T("paris"), I(1)));
    keepers.push_back(values(T("bob"), T("rome"), I(2)));
    keepers.push_back(values(N(), T("oslo"), I(3)));
    keepers.push_back(values(T("eve"), T("lyon"), I(4)));
    add_table("stays", {"owner", "city", "nights"}, {{"nights", make_int_type}});
    auto& stays = provider.tables["stays"].rows;
    stays.push_back(values(T("ann"), T("paris"), I(5)));
    stays.push_back(values(T("bob"), T("oslo"), I(6)));
    stays.push_back(values(N(), T("oslo"), I(7)));
    stays.push_back(values(T("zed"), T("rome"), I(8)));
    add_std_aggregations(env);
  }

  struct Case {
    const char* query;
    const char* expected;
  };

  void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
  }
};

// Pairs come left row by left row with the unmatched left rows in their place, then the
// unmatched right rows; a Null key matches nothing, not even another Null.
TEST_F(FullJoinTest, KeepsTheUnmatchedRowsOfBothSides) {
  expect_cases({
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.owner = s.owner",
       "n|nights\n1|5\n2|6\n3|Null\n4|Null\nNull|7\nNull|8\n"},
      {"SELECT k.n, s.nights FROM keepers k FULL OUTER JOIN stays s ON k.owner = s.owner AND k.city = s.city",
       "n|nights\n1|5\n2|Null\n3|Null\n4|Null\nNull|6\nNull|7\nNull|8\n"},
      // No pair at all: every row of each side, padded.
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.n = s.nights",
       "n|nights\n1|Null\n2|Null\n3|Null\n4|Null\nNull|5\nNull|6\nNull|7\nNull|8\n"},
      // A condition the hash cannot take: every pair is tried, with the same rows kept.
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.n + 4 = s.nights OR k.n = 4",
       "n|nights\n1|5\n2|6\n3|7\n4|5\n4|6\n4|7\n4|8\n"},
      {"SELECT pet, void_col FROM pets FULL JOIN nothing ON void_col = 1",
       "pet|void_col\nrex|Null\ntom|Null\nkit|Null\n"},
      {"SELECT void_col, pet FROM nothing FULL JOIN pets ON void_col = 1",
       "void_col|pet\nNull|rex\nNull|tom\nNull|kit\n"},
      // The rows a FULL join made go on through the next join.
      {"SELECT k.n, s.nights, country FROM keepers k FULL JOIN stays s ON k.owner = s.owner "
       "LEFT JOIN cities c ON s.city = c.city_name",
       "n|nights|country\n1|5|fr\n2|6|no\n3|Null|Null\n4|Null|Null\nNull|7|no\nNull|8|it\n"},
  });
}

// A WHERE or a one-sided ON conjunct over either side of a FULL join judges the joined
// rows: taken as a filter on a table's read, it would turn the rows it removed into
// unmatched rows of the other side.
TEST_F(FullJoinTest, ConditionsOnOneSideJudgeTheJoinedRows) {
  expect_cases({
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.owner = s.owner WHERE s.nights > 6",
       "n|nights\nNull|7\nNull|8\n"},
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.owner = s.owner WHERE k.city = 'rome'",
       "n|nights\n2|6\n"},
      {"SELECT k.n, s.nights FROM keepers k FULL JOIN stays s ON k.owner = s.owner AND s.nights > 5 AND k.n < 4",
       "n|nights\n1|Null\n2|6\n3|Null\n4|Null\nNull|5\nNull|7\nNull|8\n"},
  });
}

// Aggregating over a FULL join takes its pairs as they come and its unmatched rows of
// both sides as the whole join gives them.
TEST_F(FullJoinTest, GroupsOverAFullJoin) {
  expect_cases({
      {"SELECT k.city, count() AS c, sum(s.nights) AS total FROM keepers k FULL JOIN stays s "
       "ON k.owner = s.owner GROUP BY k.city",
       "city|c|total\nparis|1|5\nrome|1|6\noslo|1|Null\nlyon|1|Null\nNull|2|15\n"},
  });
}

// USING compares the named columns of both sides; `*` shows them once, first. A bare
// name reads the merged value, a qualified one its table's own column.
TEST_F(FullJoinTest, UsingMergesTheNamedColumns) {
  expect_cases({
      {"SELECT * FROM keepers JOIN stays USING (owner)",
       "owner|city|n|city|nights\nann|paris|1|paris|5\nbob|rome|2|oslo|6\n"},
      {"SELECT * FROM keepers k INNER JOIN stays s USING (owner, city)", "owner|city|n|nights\nann|paris|1|5\n"},
      {"SELECT * FROM keepers k FULL JOIN stays s USING (owner, city)",
       "owner|city|n|nights\nann|paris|1|5\nbob|rome|2|Null\nNull|oslo|3|Null\neve|lyon|4|Null\nbob|oslo|Null|6\n"
       "Null|oslo|Null|7\nzed|rome|Null|8\n"},
      {"SELECT owner, k.owner, s.owner FROM keepers k LEFT JOIN stays s USING (owner)",
       "owner|owner|owner\nann|ann|ann\nbob|bob|bob\nNull|Null|Null\neve|eve|Null\n"},
      {"SELECT owner, k.owner, s.owner FROM keepers k RIGHT JOIN stays s USING (owner)",
       "owner|owner|owner\nann|ann|ann\nbob|bob|bob\nNull|Null|Null\nzed|Null|zed\n"},
      {"SELECT owner, k.owner, s.owner FROM keepers k FULL JOIN stays s USING (owner)",
       "owner|owner|owner\nann|ann|ann\nbob|bob|bob\nNull|Null|Null\neve|eve|Null\nNull|Null|Null\nzed|Null|zed\n"},
      // Shown under an alias, and read by its own name elsewhere.
      {"SELECT owner AS who, nights FROM keepers FULL JOIN stays USING (owner) WHERE nights > 6",
       "who|nights\nNull|7\nzed|8\n"},
      {"SELECT owner AS who FROM keepers FULL JOIN stays USING (owner) WHERE owner = 'zed'", "who\nzed\n"},
      // WHERE, GROUP BY and ORDER BY read the merged value too.
      {"SELECT owner, nights FROM keepers FULL JOIN stays USING (owner) WHERE owner = 'zed' OR owner = 'eve'",
       "owner|nights\neve|Null\nzed|8\n"},
      {"SELECT city, count() AS c FROM keepers FULL JOIN stays USING (city) GROUP BY city ORDER BY city",
       "city|c\nlyon|1\noslo|2\nparis|1\nrome|1\n"},
      // A later USING of a merged column compares the merged value.
      {"SELECT owner, k.n, s.nights, p.pet FROM keepers k FULL JOIN stays s USING (owner) "
       "JOIN pets p USING (owner)",
       "owner|n|nights|pet\nann|1|5|tom\nbob|2|6|rex\nzed|Null|8|kit\n"},
  });
}

}  // namespace
}  // namespace lorvo::engine::testing
