// A join's hash is built on the side with fewer rows that may pair. Built on the left,
// its pairs must still come left row by left row, each left row's partners in the
// right table's order, with the same padding and the same answers as the nested loop.
#include <string>

#include "engine_test_support.h"
#include "join_test_support.h"
#include "engine_stream_group.h"

namespace lorvo::engine::testing {
namespace {

// Says that every condition it is asked about never fails, as the plan says of
// conditions over columns that hold no surprises.
struct NeverFails final : JoinConditionCheck {
  bool never_fails(const ast::Expr&) const override { return true; }
};

class JoinBuildSideTest : public EngineTest {
 protected:
  JoinBuildSideTest() {
    add_std_aggregations(env);
    add_table("few", {"fk", "fv"}, {{"fk", ast::make_int_type}, {"fv", ast::make_text_type}});
    auto& few = provider.tables["few"].rows;
    few.push_back(values(I(3), T("c")));
    few.push_back(values(I(1), T("a")));
    few.push_back(values(N(), T("n")));
    few.push_back(values(I(3), T("d")));
    few.push_back(values(I(8), T("z")));
    // Keys met several times, out of order, a Null and keys with no partner.
    add_table("many", {"mk", "mv", "mn"}, {{"mk", ast::make_int_type}, {"mv", ast::make_text_type}, {"mn", ast::make_int_type}});
    auto& many = provider.tables["many"].rows;
    const int keys[] = {1, 3, 2, 3, 1, 5, 3, 0, 1, 6, 3, 2, 4};
    int n = 0;
    for (const int key : keys) {
      many.push_back(values(I(key), T("m" + std::to_string(n)), I(n % 4)));
      ++n;
    }
    many.push_back(values(N(), T("mnull"), I(1)));
  }

  struct Outcome {
    std::string text;  // titles and rows, or "error: ..."
    std::size_t hashed_joins = 0;
    std::size_t left_hashed_joins = 0;
  };

  Outcome join(const std::string& text, JoinMethod method, const JoinConditionCheck* check) {
    auto tokens = parser::tokenize(text);
    if (!tokens) return {"tokenizer: " + tokens.error()->message};
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) return {"parser: " + queries.error()->message};
    auto joined = join_whole_tables(env, provider, queries->front().as<parser::SelectQuery>(), check, method);
    if (!joined) return {joined.error().starts_with("provider: ") ? joined.error() : "error: " + joined.error()};
    return {joined_text(*joined), joined->hashed_joins, joined->left_hashed_joins};
  }
};

TEST_F(JoinBuildSideTest, EitherSideHashedPairsAsTheNestedLoop) {
  const NeverFails never_fails;
  const struct {
    const char* tables;  // with `{}` where the join's kind goes
    const char* on;
    bool left_hashed;
  } cases[] = {
      {"few {} many", "fk = mk", true},
      {"many {} few", "mk = fk", false},
      // Conditions of one side decide which side has fewer rows that may pair.
      {"few {} many", "fk = mk AND mn = 3", false},
      {"many {} few", "mk = fk AND mn = 1 AND mv != 'm0'", true},
      // Checked on each pair of equal keys, in the order the pairs come.
      {"few {} many", "fk = mk AND fv < mv", true},
      {"few {} many", "fk + 1 = mk + 1 AND fv != 'd'", true},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"}) {
      std::string tables = c.tables;
      tables.replace(tables.find("{}"), 2, kind);
      const std::string text = "SELECT * FROM " + tables + " ON " + c.on;
      const Outcome loop = join(text, JoinMethod::NestedLoop, &never_fails);
      const Outcome hashed = join(text, JoinMethod::HashWherePossible, &never_fails);
      EXPECT_EQ(hashed.text, loop.text) << text;
      EXPECT_EQ(hashed.hashed_joins, 1u) << text;
      EXPECT_EQ(hashed.left_hashed_joins, c.left_hashed ? 1u : 0u) << text;
    }
  }
}

// The order shows: each left row's partners in the right table's order, the LEFT
// JOIN's lone rows in place, the RIGHT JOIN's lone rows after every pair.
TEST_F(JoinBuildSideTest, PairsComeLeftRowByLeftRow) {
  const NeverFails never_fails;
  const Outcome left = join("SELECT * FROM few LEFT JOIN many ON fk = mk", JoinMethod::HashWherePossible, &never_fails);
  EXPECT_EQ(left.left_hashed_joins, 1u);
  EXPECT_EQ(left.text,
            "fk|fv|mk|mv|mn|\n"
            "3|c|3|m1|1\n3|c|3|m3|3\n3|c|3|m6|2\n3|c|3|m10|2\n"
            "1|a|1|m0|0\n1|a|1|m4|0\n1|a|1|m8|0\n"
            "Null|n|Null|Null|Null\n"
            "3|d|3|m1|1\n3|d|3|m3|3\n3|d|3|m6|2\n3|d|3|m10|2\n"
            "8|z|Null|Null|Null\n");
  const Outcome right = join("SELECT * FROM few RIGHT JOIN many ON fk = mk AND fv != 'c'",
                             JoinMethod::HashWherePossible, &never_fails);
  EXPECT_EQ(right.left_hashed_joins, 1u);
  EXPECT_EQ(right.text,
            "fk|fv|mk|mv|mn|\n"
            "1|a|1|m0|0\n1|a|1|m4|0\n1|a|1|m8|0\n"
            "3|d|3|m1|1\n3|d|3|m3|3\n3|d|3|m6|2\n3|d|3|m10|2\n"
            "Null|Null|2|m2|2\nNull|Null|5|m5|1\nNull|Null|0|m7|3\nNull|Null|6|m9|1\n"
            "Null|Null|2|m11|3\nNull|Null|4|m12|0\nNull|Null|Null|mnull|1\n");
}

// The streamed grouping takes the pairs in the same order: groups come in the order
// their keys are first met, which the build side must not change.
TEST_F(JoinBuildSideTest, StreamedGroupingSeesThePairsInOrder) {
  for (const char* query : {
           "SELECT mv, count() AS cnt FROM few JOIN many ON fk = mk GROUP BY mv",
           "SELECT mv, count(fv) AS cnt FROM few RIGHT JOIN many ON fk = mk GROUP BY mv",
           "SELECT fv, mn, count() AS cnt, max(mv) AS top FROM few LEFT JOIN many ON fk = mk GROUP BY fv, mn",
           "SELECT fv, mn, count() AS cnt FROM many JOIN few ON mk = fk AND mn = 2 GROUP BY fv, mn",
           "SELECT mv, count() AS cnt FROM few JOIN many ON fk = mk JOIN few AS f2 ON mk = f2.fk GROUP BY mv",
       }) {
    allow_group_stream(false);
    const std::string reference = table(query);
    allow_group_stream(true);
    const std::uint64_t before = group_streams_finished();
    EXPECT_EQ(table(query), reference) << query;
    EXPECT_EQ(group_streams_finished() - before, 1u) << query;
    EXPECT_FALSE(reference.starts_with("error")) << reference;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
