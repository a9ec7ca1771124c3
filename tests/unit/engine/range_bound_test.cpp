// Range constructors called from queries with arguments that are Null at run time.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

class RangeBoundTest : public EngineTest {
 protected:
  // The fixture loads the standard functions and their signatures, so the range constructors, the
  // @> and && operators and makedate resolve, then builds a one-row table named gaps.
  RangeBoundTest() {
    for (const auto& [name, function] : stdlib::standard_function_registry()) env.std_functions[name] = function;
    // The signature map is built fresh here, so each signature is moved out of it rather than
    // copied.
    for (auto& [name, signature] : stdlib::build_standard_signatures()) env.std_signatures[name] = std::move(signature);
    // One row whose typed columns i, d and t hold Null; early and late are two moments.
    add_table("gaps", {"i", "d", "t", "early", "late"},
              {{"i", ast::make_int_type}, {"d", ast::make_date_type}, {"t", ast::make_date_time_type},
               {"early", ast::make_date_time_type}, {"late", ast::make_date_time_type}});
    // The three N() cells fill i, d and t. The moment early renders as 1970-01-01 00:00:00.000, as
    // the tsrange case below expects, and late is 86400 in the same units.
    provider.tables["gaps"].rows.push_back(values(N(), N(), N(), std::make_unique<core::DateTimeValue>(0),
                                                  std::make_unique<core::DateTimeValue>(86400)));
  }
};

TEST_F(RangeBoundTest, NullArgumentIsAnOpenBound) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // A Null bound is open and is not a failure. [1..Null) holds 1000000 and still refuses 0, since
  // its lower bound 1 remains. A range open below holds one with the same open bound, but a range
  // starting at 1 cannot hold one open below. Day 32 of 2024 shows as 2024-02-01.
  const Case cases[] = {
      {"int4range(1, i)", "[1..Null)"},
      {"int4range(1, i) @> 1000000", "true"},
      {"int4range(1, i) @> 0", "false"},
      {"int4range(i, 5) @> int4range(i, 3)", "true"},
      {"int4range(1, 5) @> int4range(i, 3)", "false"},
      {"int4range(i, 5) && int4range(4, i)", "true"},
      {"daterange(d, makedate(2024, 32))", "[Null..2024-02-01)"},
      {"daterange(d, makedate(2024, 32)) @> makedate(1999, 1)", "true"},
      {"daterange(makedate(2024, 1), d) @> daterange(makedate(2024, 2), d)", "true"},
      {"tsrange(early, t)", "[1970-01-01 00:00:00.000..Null)"},
      {"tsrange(t, late) @> tsrange(t, early)", "true"},
      {"tsrange(early, late) @> tsrange(t, early)", "false"},
  };
  // Each expression is selected once over the single row, so the rendered table is the title r and
  // one value line; the streamed expression names a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(table(std::string("SELECT ") + c.expression + " AS r FROM gaps"), std::string("r\n") + c.expected + "\n")
        << c.expression;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
