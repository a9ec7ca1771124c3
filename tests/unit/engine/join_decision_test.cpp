// EXPLAIN says how a join finds its pairs from the same decision the join runs by, so
// the plan it shows is the one that runs.
#include <string>

#include "engine_test_support.h"
#include "join_test_support.h"
#include "engine_pushdown.h"

namespace lorvo::engine::testing {
namespace {

// Every call of `counted`, on any row or pair.
std::size_t counted_calls = 0;
core::ValuePtr counted(core::ValueList& args) {
  ++counted_calls;
  return args.empty() ? N() : args[0]->clone_box();
}

class JoinDecisionTest : public EngineTest {
 protected:
  JoinDecisionTest() { add_std_functions(env, {"lower", "concat", "rand"}); }

  // How many joins of `text` the run hashes, planned as the engine plans them.
  std::size_t hashed_when_run(const std::string& text) {
    auto tokens = parser::tokenize(text);
    if (!tokens) return 99;
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) {
      ADD_FAILURE() << "parsing " << text << ": " << queries.error()->message;
      return 99;
    }
    const auto& query = queries->front().as<parser::SelectQuery>();
    const auto& select = query.select.value();
    const JoinPlan plan = plan_joins(env, query, select);
    auto joined = join_whole_tables(env, provider, query, plan.conditions.get());
    if (!joined) {
      ADD_FAILURE() << text << ": " << joined.error();
      return 99;
    }
    return joined->hashed_joins;
  }

  std::size_t hashed_in_plan(const std::string& text) {
    const std::string plan = table("EXPLAIN " + text);
    std::size_t count = 0;
    for (std::size_t at = plan.find("pairs by a hash of"); at != std::string::npos;
         at = plan.find("pairs by a hash of", at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(JoinDecisionTest, ExplainShowsTheMethodTheJoinRunsBy) {
  const struct {
    const char* query;
    std::size_t hashed;
  } cases[] = {
      {"SELECT name, pet FROM people JOIN pets ON name = owner", 1},
      {"SELECT name, pet FROM people LEFT JOIN pets ON owner = name AND age > 26", 1},
      {"SELECT name, pet FROM people JOIN pets ON lower(name) = lower(owner) AND pet != 'kit'", 1},
      // Over both sides: checked on the pairs when the plan knows it cannot fail, else
      // every pair.
      {"SELECT name, pet FROM people JOIN pets ON name = owner AND city < pet", 1},
      {"SELECT name, pet FROM people JOIN pets ON name = owner AND concat(name, pet) = 'anntom'", 0},
      // `<=>` never fails and is never Null: checked on the pairs of equal keys.
      {"SELECT name, pet FROM people JOIN pets ON name = owner AND city <=> pet", 1},
      {"SELECT name, pet FROM people LEFT JOIN pets ON name = owner AND NOT (city <=> pet)", 1},
      // A call that may answer differently on each pair is evaluated on each pair.
      {"SELECT name, pet FROM people JOIN pets ON name = owner AND rand() >= 0", 0},
      {"SELECT name, pet FROM people JOIN pets ON name = owner OR age > 1", 0},
      {"SELECT name, pet FROM people JOIN pets ON age > 1", 0},
      {"SELECT name, pet FROM people RIGHT JOIN pets ON name != owner", 0},
      // Each join of a chain decides on its own; the second one's left is the first's pairs.
      {"SELECT name, pet, country FROM people JOIN pets ON name = owner JOIN cities ON city = city_name", 2},
      {"SELECT name, pet, country FROM people JOIN pets ON name = owner JOIN cities ON pet = country AND rand() > 0",
       1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashed_when_run(c.query), c.hashed) << c.query;
    EXPECT_EQ(hashed_in_plan(c.query), c.hashed) << c.query << "\n" << table(std::string("EXPLAIN ") + c.query);
  }
}

TEST_F(JoinDecisionTest, ExplainNamesTheKeysAndTheChecks) {
  EXPECT_EQ(table("EXPLAIN SELECT name, pet FROM people JOIN pets ON age > 26 AND owner = name AND city < pet"),
            "plan\nSelect name, pet\n"
            "  Join, pairs by a hash of owner = name, then age > 26 AND city < pet\n"
            "    Scan people\n      checked as the rows are read: age > 26\n"
            "    Scan pets\n      keys: owner IN the values of name read from people\n");
  EXPECT_EQ(table("EXPLAIN SELECT name, pet FROM people JOIN pets ON name = owner AND rand() >= 0"),
            "plan\nSelect name, pet\n"
            "  Join, every pair tried: ON (name = owner) AND (rand() >= CAST(0 AS Float))\n"
            "    Scan people\n    Scan pets\n");
}

// A whole query runs its joins by the plan EXPLAIN prints, whatever the spelling: a key
// computed by a call is computed once per row where EXPLAIN says hash, once per pair
// where it says every pair is tried (5 people, 3 pets: 15 pairs).
TEST_F(JoinDecisionTest, TheRunFindsPairsAsExplainSays) {
  env.std_functions["counted"] = counted;
  env.std_signatures["counted"] = core::Signature(make_type_list(ast::make_text_type()), ast::make_text_type());
  const struct {
    const char* query;
    bool hashed;
  } cases[] = {
      {"SELECT name, pet FROM people JOIN pets ON counted(name) = counted(owner)", true},
      {"SELECT name AS n, pet AS owner_pet FROM people JOIN pets ON counted(name) = counted(owner)", true},
      {"SELECT p.name AS who, pet FROM people p JOIN pets q ON counted(q.owner) = counted(p.name)", true},
      {"SELECT name, pet FROM people LEFT JOIN pets ON counted(owner) = counted(name) AND age > 26", true},
      {"SELECT name, pet FROM people JOIN pets ON counted(name) = counted(owner) OR age > 100", false},
      {"SELECT name, pet FROM people JOIN pets ON counted(name) = counted(owner) AND rand() >= 0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashed_in_plan(c.query), c.hashed ? 1u : 0u) << c.query;
    counted_calls = 0;
    const std::string rows = table(c.query);
    EXPECT_FALSE(rows.starts_with("error")) << c.query << ": " << rows;
    if (c.hashed) {
      EXPECT_LE(counted_calls, 8u) << c.query;
    } else {
      EXPECT_GE(counted_calls, 15u) << c.query;
    }
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
