// Which conditions of a WHERE go down to the provider with the table, and when rows
// stream through the WHERE: neither may change a result, whatever the provider does
// with what it gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

class PushdownTest : public EngineTest {
 protected:
  PushdownTest() {
    // A table like pets without rows: the WHERE over it removes nothing.
    add_table("strays", {"pet", "owner"}, {{"pet", ast::make_text_type}, {"owner", ast::make_text_type}});
    mark_never_null({"pets.pet", "pets.owner", "cities.city_name", "cities.country", "nums.label", "people.name",
                     "strays.pet", "strays.owner"});
    // One more pet, so that a stream that stops early leaves rows behind.
    provider.tables["pets"].rows.push_back(values(T("Tab"), T("bob")));
    // Counts that are never Null; one sum wraps past the largest Int, one quotient
    // divides by zero.
    add_table("changes", {"path", "added", "removed"},
              {{"path", ast::make_text_type}, {"added", ast::make_int_type}, {"removed", ast::make_int_type}});
    auto& changes = provider.tables["changes"].rows;
    changes.push_back(values(T("a"), I(1), I(2)));
    changes.push_back(values(T("b"), I(0), I(0)));
    changes.push_back(values(T("c"), I(INT64_MAX), I(1)));
    changes.push_back(values(T("a"), I(0), I(5)));
    mark_never_null({"changes.path", "changes.added", "changes.removed"});
    add_std_functions(env, {"lower", "concat", "rand"});
  }
};

TEST_F(PushdownTest, ConditionsHandedDownAndStreams) {
  struct Case {
    std::string query;
    std::optional<std::string> filter;  // none: the fetch goes the usual way
    bool streamed = false;
  };
  const std::vector<Case> cases = {
      {"SELECT pet FROM pets WHERE owner = 'bob'", "owner=bob"},
      {"SELECT pet FROM pets WHERE 'ann' = owner AND pet LIKE 'T%'", "owner=ann;pet~T"},
      {"SELECT pet FROM pets WHERE (owner IN ('bob', 'zed')) AND pet != 'rex'", "owner=bob|zed"},
      {"SELECT pet FROM pets WHERE owner = 'Bob'", "owner=Bob"},
      {"SELECT pet FROM pets WHERE pet LIKE 'tA%' ORDER BY pet", "pet~tA"},
      {"SELECT tally() AS total FROM pets WHERE owner = 'nobody'", "owner=nobody"},
      {"SELECT DISTINCT owner FROM pets WHERE owner = 'bob'", "owner=bob"},
      // Only a conjunct of the whole condition, on a column as it is, against a text.
      {"SELECT pet FROM pets WHERE owner = 'bob' OR pet = 'kit'", std::nullopt},
      {"SELECT pet FROM pets WHERE NOT (owner = 'bob')", std::nullopt},
      {"SELECT pet FROM pets WHERE owner NOT IN ('bob')", std::nullopt},
      {"SELECT pet FROM pets WHERE owner = pet", std::nullopt},
      {"SELECT pet FROM pets WHERE pet LIKE 'k_t%'", std::nullopt},
      {"SELECT pet FROM pets WHERE pet LIKE 'k%t%'", std::nullopt},
      {"SELECT pet FROM pets WHERE pet LIKE '%t'", std::nullopt},
      {"SELECT pet FROM pets WHERE pet LIKE 'r.%'", std::nullopt},
      {"SELECT pet FROM pets WHERE pet LIKE 'r[e]%'", std::nullopt},
      // A column shown under an alias is still the column: a condition on it is served
      // as on the column, whichever name it is read by.
      {"SELECT pet AS p FROM pets WHERE p = 'rex'", "pet=rex"},
      {"SELECT owner AS who FROM pets WHERE pet = 'rex'", "pet=rex"},
      {"SELECT owner AS who FROM pets WHERE who = 'bob'", "owner=bob"},
      {"SELECT twice(n) AS d FROM nums WHERE d = 4", std::nullopt},
      // A column that may hold Null makes a comparison Null there, which the WHERE drops
      // as it drops false: nothing fails on the rows left out.
      {"SELECT name FROM people WHERE city = 'paris'", "city=paris"},
      {"SELECT label FROM nums WHERE label = 'a' AND n > 1", "label=a"},
      {"SELECT name FROM people WHERE city LIKE 'p%' AND NOT (age > 26 OR score < 0)", "city~p"},
      {"SELECT name FROM people WHERE (city IN ('rome', 'x')) AND (score IN (10, 7)) IS NULL", "city=rome|x"},
      // A column of a table the query defines holds what its query answers: no kind is
      // known of it.
      {"WITH t AS (SELECT name, city FROM people) SELECT name FROM t WHERE city = 'paris'", std::nullopt},
      // A selection is computed only for the rows the WHERE keeps, so one that may fail
      // leaves the conditions to go down, unless the WHERE reads it by its name: then it
      // is computed for every row first. A function answers a value or Null, never an
      // error.
      {"SELECT 10 / n AS d FROM nums WHERE label = 'a'", "label=a"},
      {"SELECT 10 / n AS d FROM nums WHERE label = 'a' AND d > 1", std::nullopt},
      {"SELECT twice(n) AS d FROM nums WHERE label = 'a'", "label=a"},
      {"SELECT path, added * 2 - removed AS d FROM changes WHERE path = 'c'", "path=c"},
      // Neighbours that cannot fail leave the conditions to go down: Int arithmetic
      // wraps, comparisons of values of one kind (or Null), membership and IS NULL
      // whatever the values, and parts that are the same on every row.
      {"SELECT path FROM changes WHERE path IN ('a', 'c') AND added + removed > 0", "path=a|c"},
      {"SELECT path FROM changes WHERE path = 'a' AND -added < removed AND NOT (added * removed = 3)", "path=a"},
      {"SELECT path FROM changes WHERE path = 'a' AND lower(path) IN ('a', 'b')", "path=a"},
      {"SELECT path FROM changes WHERE path IN ('a', 'b') AND path = concat('a', '') AND path LIKE lower('A%')",
       "path=a|b"},
      {"SELECT name FROM people WHERE name = 'ann' AND city IS NULL", "name=ann"},
      // Division, remainder, a function's value
      // compared (it may be Null), a function that varies, a pattern that differs by row.
      {"SELECT path FROM changes WHERE path = 'a' AND added / removed > 0", std::nullopt},
      {"SELECT path FROM changes WHERE path = 'a' AND added % removed = 0", std::nullopt},
      {"SELECT path FROM changes WHERE path = 'a' AND lower(path) = 'a'", std::nullopt},
      {"SELECT path FROM changes WHERE path = 'a' AND rand() < 2.0", std::nullopt},
      {"SELECT path FROM changes WHERE path = 'a' AND path LIKE path", std::nullopt},
      {"SELECT path FROM changes WHERE path = 'a' AND 1 / 0 = 1", std::nullopt},
      // Grouped, aggregated, windowed: every clause after the WHERE sees the rows it
      // leaves. GROUP BY leaves no group when the WHERE removed every row, one empty
      // group when the table had none, whatever was handed down.
      {"SELECT owner, tally() AS total FROM pets WHERE owner = 'nobody' GROUP BY owner", "owner=nobody"},
      {"SELECT owner, tally() AS total FROM strays WHERE owner = 'nobody' GROUP BY owner", "owner=nobody"},
      {"SELECT owner, tally() AS total FROM pets WHERE (owner IN ('bob', 'ann')) GROUP BY owner ORDER BY owner",
       "owner=bob|ann"},
      {"SELECT owner, trace(pet) AS pets FROM pets WHERE pet LIKE 't%' GROUP BY owner ORDER BY pets DESC",
       "pet~t"},
      {"SELECT owner, tally() AS total FROM pets WHERE pet != 'rex' AND owner = 'bob' GROUP BY owner "
       "HAVING total > 1",
       "owner=bob"},
      {"SELECT tally() AS total FROM strays WHERE owner = 'bob'", "owner=bob"},
      {"SELECT tally() AS c, position() OVER () AS r FROM pets WHERE owner = 'nobody' QUALIFY r = 1",
       "owner=nobody"},
      {"SELECT pet, position() OVER (ORDER BY pet) AS p FROM pets WHERE owner = 'bob' QUALIFY p > 1",
       "owner=bob"},
      {"SELECT pet, frame_trace(pet) OVER (PARTITION BY owner) AS f FROM pets WHERE owner = 'nobody'",
       "owner=nobody"},
      {"SELECT DISTINCT owner FROM pets WHERE owner IN ('bob', 'nobody') GROUP BY owner, pet", "owner=bob|nobody"},
      {"SELECT owner, tally() AS total FROM pets WHERE owner = 'bob' GROUP BY owner WITH ROLLUP", "owner=bob"},
      // The grouping runs on the fetched rows only after the WHERE, and so does a
      // selected key it reads.
      {"SELECT twice(n) AS d, tally() AS c FROM nums WHERE label = 'a' GROUP BY d", "label=a"},
      {"SELECT 10 / n AS d, tally() AS c FROM nums WHERE label = 'a' GROUP BY d", "label=a"},
      // A join reads each table through the conjuncts of the WHERE that read it alone.
      {"SELECT * FROM pets JOIN cities WHERE pet = 'rex'", "pet=rex"},
      // WHERE followed only by OFFSET and LIMIT streams, with or without conditions.
      {"SELECT pet FROM pets WHERE owner = 'bob' LIMIT 1", "owner=bob", true},
      {"SELECT pet FROM pets WHERE pet != 'rex' LIMIT 1 OFFSET 1", "", true},
      // A budget of no rows is the provider's to apply: nothing reaches the sink.
      {"SELECT pet FROM pets WHERE pet != 'rex' LIMIT 0", std::nullopt},
      {"SELECT pet FROM pets WHERE owner = 'bob' ORDER BY pet LIMIT 1", "owner=bob", false},
      {"SELECT name FROM people WHERE age > 26 LIMIT 1", "", true},
  };
  for (const auto& c : cases) {
    provider.filters.clear();
    provider.streamed.clear();
    const std::string result = table(c.query);
    if (c.filter) {
      EXPECT_EQ(provider.filters, std::vector<std::string>{*c.filter}) << c.query;
      EXPECT_EQ(provider.streamed, std::vector<bool>{c.streamed}) << c.query;
    } else {
      EXPECT_TRUE(provider.filters.empty()) << c.query;
    }
    EXPECT_EQ(result, table_from_all_rows(c.query)) << c.query;
    const auto [groups, groups_from_all_rows] = group_counts(c.query);
    EXPECT_EQ(groups, groups_from_all_rows) << c.query;
  }
}

TEST_F(PushdownTest, StreamStopsOnceEnoughRowsPassed) {
  // rex(bob), tom(ann), kit(zed), Tab(bob): the second row owned by bob is the last one.
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner != 'bob' LIMIT 1"), "pet\ntom\n");
  EXPECT_EQ(provider.handed, 2u);
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'ann' OR owner = 'zed' LIMIT 1 OFFSET 1"), "pet\nkit\n");
  EXPECT_EQ(provider.handed, 3u);
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob' LIMIT 5 OFFSET 1"), "pet\nTab\n");
  EXPECT_EQ(provider.handed, 2u);
}

// A provider that serves what it applies, one that applies the same but serves
// nothing (so the engine decides every conjunct again) and one that hands over every
// row all answer alike: the same rows, the same groups, the same errors.
TEST_F(PushdownTest, ServedConditionsAnswerAsConditionsDecidedAgain) {
  const std::vector<std::string> queries = {
      // Served alone, served beside conjuncts the engine decides, nested ANDs.
      "SELECT pet FROM pets WHERE owner = 'bob'",
      "SELECT pet FROM pets WHERE owner = 'bob' AND pet != 'rex'",
      "SELECT pet FROM pets WHERE pet != 'rex' AND owner IN ('bob', 'zed') AND pet LIKE 'K%'",
      "SELECT pet FROM pets WHERE (owner = 'bob' AND (pet = 'Tab' AND TRUE)) AND NOT (pet = 'rex')",
      "SELECT pet FROM pets WHERE owner = 'bob' AND owner = 'ann'",
      "SELECT pet FROM pets WHERE owner = 'bob' AND FALSE",
      "SELECT pet FROM pets WHERE owner LIKE 'b%' AND pet IS NOT NULL",
      "SELECT pet FROM pets WHERE owner = 'bob' AND (pet = 'rex' OR pet = 'kit')",
      "SELECT pet FROM pets WHERE owner = 'nobody'",
      "SELECT pet FROM strays WHERE owner = 'bob'",
      // Conjuncts that may be Null or fail keep the WHERE from going down at all.
      "SELECT name FROM people WHERE name = 'ann' AND age > 1",
      "SELECT name FROM people WHERE name != 'ann' AND city = 'paris'",
      "SELECT pet FROM pets WHERE owner = 'bob' AND 1 / 0 = 1",
      "SELECT label FROM nums WHERE label = 'a' AND ok",
      // Computed neighbours that cannot fail, and ones that fail on a row the
      // conditions rule out: the whole read fails.
      "SELECT path FROM changes WHERE path IN ('a', 'c') AND added + removed > 0",
      "SELECT path, added * 2 - removed AS d FROM changes WHERE path = 'c'",
      "SELECT path FROM changes WHERE lower(path) IN ('a', 'c') AND path != 'x' AND removed - added >= 0",
      "SELECT path, tally() AS total FROM changes WHERE path IN ('a', 'b') AND added - removed < 5 GROUP BY path",
      "SELECT name FROM people WHERE name = 'ann' AND city IS NULL",
      "SELECT path FROM changes WHERE path = 'a' AND added / removed >= 0",
      "SELECT path FROM changes WHERE path = 'a' AND lower(path) = 'a' AND 10 / added > 0",
      "SELECT path FROM changes WHERE path = 'a' AND added + removed > 0 LIMIT 1",
      // Grouped, aggregated, windowed, distinct, ordered.
      "SELECT owner, tally() AS total FROM pets WHERE owner IN ('bob', 'ann') AND pet != 'tom' GROUP BY owner",
      "SELECT tally() AS total FROM pets WHERE owner = 'nobody' AND pet = 'rex'",
      "SELECT owner, trace(pet) AS t FROM pets WHERE owner = 'bob' GROUP BY owner WITH ROLLUP",
      "SELECT owner, tally() AS total FROM pets WHERE owner = 'bob' GROUP BY owner HAVING 1 / (total - total) = 1",
      "SELECT owner, tally() AS total FROM pets WHERE owner = 'nobody' GROUP BY owner HAVING 1 / (total - total) = 1",
      "SELECT pet, position() OVER (ORDER BY pet) AS p FROM pets WHERE owner = 'bob' AND pet != 'x' QUALIFY p = 2",
      "SELECT DISTINCT owner FROM pets WHERE owner IN ('bob', 'ann') ORDER BY owner DESC",
      // Streaming through the WHERE until enough rows passed.
      "SELECT pet FROM pets WHERE owner = 'bob' LIMIT 1",
      "SELECT pet FROM pets WHERE owner = 'bob' AND pet != 'rex' LIMIT 1",
      "SELECT pet FROM pets WHERE owner IN ('bob', 'ann') LIMIT 2 OFFSET 1",
      "SELECT pet FROM pets WHERE owner = 'bob' LIMIT 0",
      "SELECT pet FROM strays WHERE owner = 'bob' LIMIT 3",
  };
  for (const auto& query : queries) {
    provider.serves_applied = true;
    const std::string served = table(query);
    const auto served_groups = group_counts(query);
    provider.serves_applied = false;
    const std::string decided_again = table(query);
    const auto decided_groups = group_counts(query);
    EXPECT_EQ(served, decided_again) << query;
    EXPECT_EQ(served, table_from_all_rows(query)) << query;
    EXPECT_EQ(served_groups.first, decided_groups.first) << query;
    EXPECT_EQ(served_groups.first, served_groups.second) << query;
  }
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob' AND pet != 'rex'"), "pet\nTab\n");
  EXPECT_EQ(table("SELECT path FROM changes WHERE path IN ('a', 'c') AND added + removed > 0"), "path\na\na\n");
  EXPECT_EQ(error("SELECT path FROM changes WHERE added / removed >= 0 AND path = 'a'"),
            "Can't perform `/` operator with 0 value");
  EXPECT_EQ(error("SELECT owner, tally() AS total FROM pets WHERE owner = 'bob' GROUP BY owner "
                  "HAVING 1 / (total - total) = 1"),
            "Can't perform `/` operator with 0 value");
}

// A conjunct the provider reports served is taken as true and never decided again,
// in the streaming WHERE and in the WHERE step alike; the rest still is. A provider
// that claims conditions it did not apply shows it: its rows come through unchecked.
TEST_F(PushdownTest, ServedConjunctsAreNotDecidedAgain) {
  provider.claims_unapplied = true;
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob'"), "pet\nrex\ntom\nkit\nTab\n");
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob' LIMIT 3"), "pet\nrex\ntom\nkit\n");
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob' AND pet != 'tom'"), "pet\nrex\nkit\nTab\n");
  EXPECT_EQ(table("SELECT pet FROM pets WHERE pet != 'tom' AND owner = 'bob' LIMIT 2 OFFSET 1"), "pet\nkit\nTab\n");
  EXPECT_EQ(table("SELECT owner, tally() AS total FROM pets WHERE owner IN ('zed') GROUP BY owner ORDER BY owner"),
            "owner|total\nann|1\nbob|2\nzed|1\n");
  // Nothing is served where nothing went down: the WHERE decides it all.
  EXPECT_EQ(table("SELECT pet FROM pets WHERE owner = 'bob' OR pet = 'kit'"), "pet\nrex\nkit\nTab\n");
}

// The row budget reaches the provider as the plan made it, and what the provider hands
// over within it is not cut again before OFFSET and LIMIT: a provider that ignores the
// budget answers the same. Behind a streaming WHERE the budget counts rows that pass,
// so the provider is not given it; the stream stops once enough passed.
TEST_F(PushdownTest, RowBudgetReachesTheProviderOnce) {
  struct Case {
    std::string query;
    std::vector<std::size_t> budgets;
    std::size_t handed;
  };
  const std::vector<Case> cases = {
      {"SELECT pet FROM pets LIMIT 2", {2}, 2},
      {"SELECT pet FROM pets LIMIT 2 OFFSET 1", {3}, 3},
      {"SELECT pet FROM pets LIMIT 10", {10}, 4},
      {"SELECT pet FROM pets LIMIT 0", {0}, 0},
      {"SELECT pet FROM pets WHERE owner = 'bob' LIMIT 1", {}, 1},
      {"SELECT pet FROM pets WHERE pet != 'rex' LIMIT 2", {}, 3},
      {"SELECT pet FROM pets WHERE owner = 'bob' LIMIT 0", {0}, 0},
      {"SELECT pet FROM pets WHERE owner = 'bob'", {}, 2},
  };
  for (const auto& c : cases) {
    provider.row_budgets.clear();
    const std::string result = table(c.query);
    EXPECT_EQ(provider.row_budgets, c.budgets) << c.query;
    EXPECT_EQ(provider.handed, c.handed) << c.query;
    EXPECT_EQ(result, table_from_all_rows(c.query)) << c.query;
  }
}

TEST(TextConditionTest, HoldsAsTheLanguageCompares) {
  using Kind = TextCondition::Kind;
  struct Case {
    TextCondition condition;
    std::string value;
    bool holds;
  };
  const std::vector<Case> cases = {
      {{"c", Kind::OneOf, {"a.txt", "b"}}, "a.txt", true},
      {{"c", Kind::OneOf, {"a.txt", "b"}}, "A.txt", false},  // equality is byte for byte
      {{"c", Kind::OneOf, {"a.txt"}}, "a.txt ", false},
      {{"c", Kind::LikePrefix, {"docs/"}}, "docs/index.md", true},
      {{"c", Kind::LikePrefix, {"docs/"}}, "DOCS/Index.md", true},  // LIKE ignores case
      {{"c", Kind::LikePrefix, {"Docs/"}}, "docs/x", true},
      {{"c", Kind::LikePrefix, {"docs/"}}, "old\ndocs/x", true},  // and matches at a line's start
      {{"c", Kind::LikePrefix, {"docs/"}}, "xdocs/", false},
      {{"c", Kind::LikePrefix, {"docs/"}}, "docs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.condition.holds(c.value), c.holds) << c.condition.texts.front() << " / " << c.value;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing

namespace lorvo::engine::testing {
namespace {

// A join reads each table through the conjuncts of the WHERE that read it alone, and a
// table so narrowed hands the keys it read to the table it is joined with; a table an
// outer join pads with Null is narrowed by nothing the WHERE says of it. Whatever goes
// down, the answer is the one every row gives.
TEST_F(PushdownTest, JoinsReadEachTableThroughItsOwnConditions) {
  mark_never_null({"people.name"});
  struct Case {
    std::string query;
    std::vector<std::string> filters;  // of each scan that had conditions, in reading order
  };
  const std::vector<Case> cases = {
      {"SELECT a.pet, b.pet AS other FROM pets a JOIN pets b ON a.owner = b.owner WHERE a.pet = 'rex'",
       {"pet=rex", "owner=bob"}},
      // The narrowed table is read first, wherever it stands.
      {"SELECT a.pet, b.owner FROM pets a JOIN pets b ON b.owner = a.owner WHERE b.pet LIKE 't%'",
       {"pet~t", "owner=ann|bob"}},
      {"SELECT p.pet, c.country FROM pets p LEFT JOIN cities c ON c.city_name = p.owner WHERE p.pet = 'rex'",
       {"pet=rex", "city_name=bob"}},
      {"SELECT q.name, p.pet FROM people q JOIN pets p ON p.owner = q.name WHERE q.name IN ('ann', 'dan')",
       {"name=ann|dan", "owner=ann|dan"}},
      // The padded side of an outer join.
      {"SELECT p.pet, c.country FROM pets p LEFT JOIN cities c ON c.city_name = p.owner WHERE c.country = 'fr'", {}},
      {"SELECT p.pet, c.country FROM pets p RIGHT JOIN cities c ON c.city_name = p.owner WHERE p.pet = 'rex'", {}},
      {"SELECT p.pet, c.country FROM pets p FULL JOIN cities c ON c.city_name = p.owner WHERE p.pet = 'rex'", {}},
      {"SELECT p.pet, c.country FROM pets p FULL JOIN cities c ON c.city_name = p.owner WHERE c.country = 'fr'", {}},
      {"SELECT p.pet, c.country FROM pets p FULL JOIN cities c ON c.city_name = p.owner AND c.country = 'fr' "
       "AND p.pet = 'rex'",
       {}},
      // A column that may be Null fails nothing: its Null makes the condition Null, which
      // leaves the row, or the pair, out as false does.
      {"SELECT p.pet FROM pets p JOIN people q ON q.name = p.owner WHERE p.pet = 'rex' AND q.age > 1",
       {"pet=rex", "name=bob"}},
      {"SELECT p.pet FROM pets p JOIN people q ON q.name = p.owner AND q.age > 1 WHERE p.pet = 'rex'",
       {"pet=rex", "name=bob"}},
      {"SELECT q.name, c.country FROM people q JOIN cities c ON c.city_name = q.city WHERE q.age > 26",
       {"city_name=paris"}},
      // Something that may fail on a row left out keeps every row: the WHERE, the ON, or
      // a selected value the WHERE reads.
      {"SELECT p.pet FROM pets p JOIN people q ON q.name = p.owner WHERE p.pet = 'rex' AND 10 / q.age > 1", {}},
      {"SELECT p.pet FROM pets p JOIN people q ON q.name = p.owner AND 10 / q.age > 1 WHERE p.pet = 'rex'", {}},
      {"SELECT p.pet, 10 / q.age AS r FROM pets p JOIN people q ON q.name = p.owner WHERE p.pet = 'rex' AND r > 0",
       {}},
      // A selected value the WHERE does not read is computed for the joined rows alone.
      {"SELECT p.pet, 10 / q.age AS r FROM pets p JOIN people q ON q.name = p.owner WHERE p.pet = 'tom'",
       {"pet=tom", "name=ann"}},
      // Conditions over both tables stay with the join.
      {"SELECT a.pet, b.pet AS other FROM pets a JOIN pets b ON a.owner = b.owner AND a.pet < b.pet", {}},
      {"SELECT a.pet, b.pet AS other FROM pets a JOIN pets b ON a.owner = b.owner WHERE a.pet < b.pet", {}},
  };
  for (const auto& c : cases) {
    provider.filters.clear();
    const std::string result = table(c.query);
    EXPECT_EQ(provider.filters, c.filters) << c.query;
    EXPECT_EQ(result, table_from_all_rows(c.query)) << c.query;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
