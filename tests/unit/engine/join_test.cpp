#include <limits>
#include <string>

#include "engine_test_support.h"
#include "join_test_support.h"

namespace lorvo::engine::testing {
namespace {

using JoinTest = EngineTest;

TEST_F(JoinTest, WithoutOnEveryPairLeftRowsOuter) {
  const std::string pairs =
      "country|pet\nfr|rex\nfr|tom\nfr|kit\nit|rex\nit|tom\nit|kit\nno|rex\nno|tom\nno|kit\n";
  EXPECT_EQ(table("SELECT country, pet FROM cities CROSS JOIN pets"), pairs);
  EXPECT_EQ(table("SELECT country, pet FROM cities JOIN pets"), pairs);
}

TEST_F(JoinTest, InnerJoinKeepsPairsWhoseOnIsTrue) {
  const std::string matched = "name|pet\nann|tom\nbob|rex\nann|tom\n";
  EXPECT_EQ(table("SELECT name, pet FROM people JOIN pets ON name = owner"), matched);
  EXPECT_EQ(table("SELECT name, pet FROM people INNER JOIN pets ON name = owner"), matched);
}

// Null and false conditions drop the pair alike.
TEST_F(JoinTest, OnThatIsNullDropsThePair) {
  EXPECT_EQ(table("SELECT label, pet FROM nums JOIN pets ON ok"),
            "label|pet\nc|rex\nc|tom\nc|kit\nb|rex\nb|tom\nb|kit\n");
}

TEST_F(JoinTest, LeftJoinKeepsUnmatchedLeftRowsPaddedWithNull) {
  EXPECT_EQ(table("SELECT name, pet FROM people LEFT JOIN pets ON name = owner"),
            "name|pet\nann|tom\nbob|rex\ncid|Null\nann|tom\ndan|Null\n");
}

TEST_F(JoinTest, RightJoinKeepsUnmatchedRightRowsAfterTheMatches) {
  EXPECT_EQ(table("SELECT name, pet FROM people RIGHT JOIN pets ON name = owner"),
            "name|pet\nann|tom\nbob|rex\nann|tom\nNull|kit\n");
}

TEST_F(JoinTest, EmptySide) {
  EXPECT_EQ(table("SELECT name, void_col FROM people JOIN nothing"), "name|void_col\n");
  EXPECT_EQ(table("SELECT void_col, pet FROM nothing CROSS JOIN pets"), "void_col|pet\n");
  // The outer side survives an empty partner.
  EXPECT_EQ(table("SELECT pet, void_col FROM pets LEFT JOIN nothing ON void_col = 1"),
            "pet|void_col\nrex|Null\ntom|Null\nkit|Null\n");
  EXPECT_EQ(table("SELECT void_col, pet FROM nothing RIGHT JOIN pets ON void_col = 1"),
            "void_col|pet\nNull|rex\nNull|tom\nNull|kit\n");
  EXPECT_EQ(table("SELECT pet, void_col FROM pets RIGHT JOIN nothing ON void_col = 1"), "pet|void_col\n");
}

// Every table has a hidden column, so the second ON only finds `city` and
// `city_name` when its titles follow the combined row's layout.
TEST_F(JoinTest, ThreeTablesWithHiddenColumns) {
  EXPECT_EQ(table("SELECT name, pet, country FROM people JOIN pets ON name = owner "
                  "JOIN cities ON city = city_name"),
            "name|pet|country\nann|tom|fr\nbob|rex|it\nann|tom|fr\n");
  EXPECT_EQ(table("SELECT name, pet, country FROM people LEFT JOIN pets ON name = owner "
                  "LEFT JOIN cities ON name = 'bob' AND city_name = 'rome'"),
            "name|pet|country\nann|tom|Null\nbob|rex|it\ncid|Null|Null\nann|tom|Null\ndan|Null|Null\n");
}

// Each read of a table joined twice fetches alike and lays its values out under its
// own titles: hidden values of every read first, then the visible ones in join order.
TEST_F(JoinTest, ATableJoinedTwice) {
  std::string every = "pet|owner|city_name|country|pet|owner\n";
  const char* pets[][2] = {{"rex", "bob"}, {"tom", "ann"}, {"kit", "zed"}};
  const char* cities[][2] = {{"paris", "fr"}, {"rome", "it"}, {"oslo", "no"}};
  for (const auto& first : pets) {
    for (const auto& city : cities) {
      for (const auto& second : pets) {
        every += std::string(first[0]) + "|" + first[1] + "|" + city[0] + "|" + city[1] + "|" + second[0] + "|" +
                 second[1] + "\n";
      }
    }
  }
  EXPECT_EQ(table("SELECT * FROM pets JOIN cities JOIN pets"), every);

  // `owner` and `label` are hidden; a bare `owner` reads the first read's.
  EXPECT_EQ(table("SELECT pet FROM pets JOIN nums ON label = 'a' JOIN pets WHERE owner = 'bob'"),
            "pet|pet\nrex|rex\nrex|tom\nrex|kit\n");
  // A computed value rides with the table read once.
  EXPECT_EQ(table("SELECT pet, twice(n) AS d FROM pets JOIN nums ON label = 'a' JOIN pets ON owner = 'ann'"),
            "pet|d|pet\ntom|2|rex\ntom|2|tom\ntom|2|kit\n");
}

TEST_F(JoinTest, ErrorInOnEndsTheQuery) {
  EXPECT_EQ(error("SELECT name, pet FROM people JOIN pets ON score / 0 > 5"), "Can't perform `/` operator with 0 value");
}

// Runs the joins of a parsed query straight over tables fetched from the fixture, so
// that the same joins can be run by either method. The first column of `lefts` and
// the first two of `rights` are hidden, as the executor fetches them.
class JoinMethodTest : public EngineTest {
 protected:
  JoinMethodTest() {
    using namespace ast;
    // In the joined layout (lh | tag rk | lk lt lf ln tag lv lw | rt rf lw) a bare
    // `tag` reads the right table's and a bare `lw` the left table's.
    // `lv` is declared Int yet one row holds a Text, which only the run can tell.
    add_table("lefts", {"lh", "lk", "lt", "lf", "ln", "tag", "lv", "lw"},
              {{"lh", make_int_type}, {"lk", make_int_type}, {"lt", make_text_type}, {"lf", make_float_type},
               {"ln", make_int_type}, {"tag", make_text_type}, {"lv", make_int_type}, {"lw", make_int_type}});
    add_table("rights", {"tag", "rk", "rt", "rf", "lw"},
              {{"rk", make_int_type}, {"rt", make_text_type}, {"rf", make_float_type}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto& lefts = provider.tables["lefts"].rows;
    lefts.push_back(values(I(0), I(1), T("a"), F(0.0), I(1), T("x"), I(1), I(2)));
    lefts.push_back(values(I(1), I(2), T(""), F(-0.0), I(2), T("y"), I(2), I(2)));
    lefts.push_back(values(I(2), I(1), T("\xc3\xa9"), F(nan), I(3), T("x"), T("1"), I(7)));
    lefts.push_back(values(I(3), I(7), T("b"), F(2.5), I(4), T("z"), I(7), I(2)));
    lefts.push_back(values(I(4), I(2), T("a"), F(1.5), N(), T("y"), I(2), I(7)));
    add_std_functions(env, {"lower", "upper", "concat", "substring", "rand"});
    // `twice` again, declared as a function that may answer differently on each call.
    env.std_functions["shifting"] = fixture_twice;
    env.std_signatures["shifting"] = core::varying(core::Signature(make_type_list(make_int_type()), make_int_type()));
    auto& rights = provider.tables["rights"].rows;
    rights.push_back(values(T("x"), I(2), T("a"), F(-0.0), I(7)));
    rights.push_back(values(T("y"), I(1), T("\xc3\xa9"), F(nan), I(7)));
    rights.push_back(values(T("x"), I(2), T(""), F(2.5), I(2)));
    rights.push_back(values(T("z"), I(9), T("b"), F(1.5), I(7)));
    rights.push_back(values(T("y"), I(1), T("a"), F(0.0), I(2)));
  }

  struct Outcome {
    std::string text;  // the joined rows, or "error: ..."
    std::size_t hashed_joins = 0;
  };

  Outcome join(const std::string& text, JoinMethod method) {
    auto tokens = parser::tokenize(text);
    if (!tokens) {
      ADD_FAILURE() << "tokenizing " << text << ": " << tokens.error()->message;
      return {"tokenizer: " + tokens.error()->message};
    }
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) {
      ADD_FAILURE() << "parsing " << text << ": " << queries.error()->message;
      return {"parser: " + queries.error()->message};
    }

    // The tables' first columns are hidden ones, as a query's hidden columns stand first.
    const auto hidden = [](const std::string& name) -> std::size_t {
      return name == "lefts" ? 1 : name == "rights" ? 2 : 0;
    };
    auto joined = join_whole_tables(env, provider, queries->front().as<parser::SelectQuery>(), nullptr, method, hidden);
    if (!joined) return {joined.error().starts_with("provider: ") ? joined.error() : "error: " + joined.error()};
    return {joined_text(*joined), joined->hashed_joins};
  }

  // Runs `text` under every join kind by both methods: the rows (or the error) must
  // be the same, and the hash must have been used exactly when `hashed`.
  void expect_same(const std::string& on, bool hashed) {
    for (const char* kind : {"JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN"}) {
      const std::string text = std::string("SELECT lk, rk FROM lefts ") + kind + " rights ON " + on;
      const Outcome loop = join(text, JoinMethod::NestedLoop);
      const Outcome probed = join(text, JoinMethod::HashWherePossible);
      EXPECT_EQ(probed.text, loop.text) << text;
      EXPECT_EQ(loop.hashed_joins, 0u) << text;
      EXPECT_EQ(probed.hashed_joins, hashed ? 1u : 0u) << text;
      // The hash is only used where no pair fails.
      if (hashed) {
        EXPECT_FALSE(loop.text.starts_with("error: ")) << text;
      }
    }
  }
};

TEST_F(JoinMethodTest, EqualityKeysOfEachKindPairAsTheNestedLoop) {
  const struct {
    const char* on;
    bool hashed;
  } cases[] = {
      {"lk = rk", true},
      {"rk = lk", true},
      {"lt = rt", true},
      // -0.0 meets 0.0 and NaN meets nothing, NaN included.
      {"lf = rf", true},
      {"lk = rk AND lt = rt", true},
      {"lk + 1 = rk * 2", true},
      {"-lk = -rk", true},
      // Conditions over one side only, a bare name read on the right.
      {"lk = rk AND lt != 'a'", true},
      {"lk = rk AND tag = 'x'", true},
      {"lk = rk AND lw = 2", true},
      {"lk = rk AND rt != '' AND lh > 0", true},
      {"lk = rk AND 1 = 1", true},
  };
  for (const auto& c : cases) expect_same(c.on, c.hashed);
}

// Keys computed by functions that answer alike for alike arguments are computed once
// per row; conditions beside them are checked on the pairs the keys match.
TEST_F(JoinMethodTest, ComputedKeysPairAsTheNestedLoop) {
  const char* cases[] = {
      "twice(lk) = rk",
      "rk = twice(lk)",
      "lower(lt) = lower(rt)",
      "upper(rt) = upper(lt) AND twice(lk) = twice(rk)",
      "concat(lt, 'x') = concat(rt, 'x') AND rk > 1",
      "substring(concat('ab', lt), 2, 2) = concat('b', rt)",
      "twice(lk) = rk AND lt != 'b'",
  };
  for (const char* on : cases) expect_same(on, true);
}

// A computed key that fails, is Null or takes two kinds on some row leaves the join to
// the loop, which meets the same error or pairs alike.
TEST_F(JoinMethodTest, ComputedKeysTheLoopMustDecide) {
  const struct {
    const char* on;
    bool fails;
    bool hashed;  // a Null key or condition pairs with nothing, which the hash answers too
  } cases[] = {
      {"twice(lv) = rk", false, true},         // `twice` of the Text in `lv` is Null, which pairs with nothing
      {"lk / (lh - 2) = rk", true, false},     // divides by zero on one row
      {"lv = twice(rk)", true, false},         // `lv` holds a Text on one row
      {"lk = rk AND twice(ln) > 0", false, true},  // a condition Null on one row drops its pairs
      {"shifting(lk) = rk", false, false},     // may answer differently per call
      {"lf = rf + rand()", false, false},
  };
  for (const auto& c : cases) {
    expect_same(c.on, c.hashed);
    EXPECT_EQ(join(std::string("SELECT lk FROM lefts JOIN rights ON ") + c.on, JoinMethod::NestedLoop)
                  .text.starts_with("error: "),
              c.fails)
        << c.on;
  }
}

TEST_F(JoinMethodTest, ConditionsTheHashCannotAnswerRunTheNestedLoop) {
  const char* cases[] = {
      // Reads both sides outside an equality, or is no AND chain.
      "lk = rk AND lt < rt",
      "lk = rk OR lt = rt",
      "lk != rk",
      // Only one side.
      "lk = 1",
  };
  for (const char* on : cases) expect_same(on, false);
}

// Where the loop fails on some pair, the hash is not used and the same error comes; a
// Null key or condition, which pairs with nothing, is left to the loop too.
TEST_F(JoinMethodTest, KeysTheLoopWouldRefuseGiveTheLoopsError) {
  // A Null key or a Null condition pairs with nothing: the hash answers it.
  for (const char* on : {"ln = rk", "rk = ln", "lk = rk AND ln > 1"}) {
    expect_same(on, true);
    EXPECT_FALSE(join(std::string("SELECT lk FROM lefts JOIN rights ON ") + on, JoinMethod::NestedLoop)
                     .text.starts_with("error: "))
        << on;
  }
  const char* cases[] = {
      "lv = rk",  // two kinds in one key column
  };
  for (const char* on : cases) {
    expect_same(on, false);
    EXPECT_TRUE(join(std::string("SELECT lk FROM lefts JOIN rights ON ") + on, JoinMethod::NestedLoop)
                    .text.starts_with("error: "))
        << on;
  }
}

// A Null key the loop never meets, as the other side is empty, is no error.
TEST_F(JoinMethodTest, OuterJoinsAgainstAnEmptySide) {
  for (const char* text : {"SELECT ln FROM lefts LEFT JOIN nothing ON ln = void_col",
                           "SELECT ln FROM nothing RIGHT JOIN lefts ON void_col = ln",
                           "SELECT ln FROM lefts FULL JOIN nothing ON ln = void_col",
                           "SELECT ln FROM nothing FULL JOIN lefts ON void_col = ln"}) {
    const Outcome probed = join(text, JoinMethod::HashWherePossible);
    EXPECT_EQ(probed.text, join(text, JoinMethod::NestedLoop).text) << text;
    EXPECT_FALSE(probed.text.starts_with("error: ")) << text;
  }
}

// The second join's left side is the first join's result, whose rows are laid out
// with every table's hidden columns first.
TEST_F(JoinMethodTest, ChainedJoinsHashEachStep) {
  for (const char* kind : {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"}) {
    const std::string text = std::string("SELECT name, pet, country FROM people JOIN pets ON name = owner ") + kind +
                             " cities ON city = city_name";
    const Outcome probed = join(text, JoinMethod::HashWherePossible);
    EXPECT_EQ(probed.text, join(text, JoinMethod::NestedLoop).text) << text;
    EXPECT_EQ(probed.hashed_joins, 2u) << text;
  }
  // A LEFT JOIN keeps dan, whose Null city then matches no city of the second ON in both.
  const std::string text = "SELECT name FROM people LEFT JOIN pets ON name = owner JOIN cities ON city = city_name";
  const Outcome probed = join(text, JoinMethod::HashWherePossible);
  EXPECT_EQ(probed.text, join(text, JoinMethod::NestedLoop).text);
  EXPECT_EQ(probed.text.find("dan"), std::string::npos) << probed.text;
}

}  // namespace
}  // namespace lorvo::engine::testing
