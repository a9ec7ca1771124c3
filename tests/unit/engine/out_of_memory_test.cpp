/*
 * Checks that a std::bad_alloc thrown by a function during evaluation comes back as one fixed
 * engine error, whatever kind of statement calls it, and that the environment stays usable
 * afterwards. The fixture registers a scalar and an aggregation function in env, each with a
 * signature so the queries type-check, and each body throws instead of returning.
 */
#include <new>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

// Functions that fail as an allocation past the available memory would.
class OutOfMemoryTest : public EngineTest {
 protected:
  OutOfMemoryTest() {
    using namespace ast;
    env.std_functions["exhaust"] = [](core::ValueList&) -> core::ValuePtr { throw std::bad_alloc(); };
    // The one argument is an optional Any, so the queries can call exhaust with no argument or
    // with a column.
    env.std_signatures["exhaust"] = core::Signature(make_type_list(make_optional_type(make_any_type())),
                                                    make_text_type());
    env.aggregation_functions["exhaust_all"] = [](std::vector<core::ValueList>&) -> core::ValuePtr {
      throw std::bad_alloc();
    };
    env.aggregation_signatures["exhaust_all"] = core::Signature(make_type_list(make_any_type()), make_text_type());
  }
};

TEST_F(OutOfMemoryTest, EveryKindOfStatementAnswersTheError) {
  const char* queries[] = {
      "SELECT exhaust()",
      "SELECT name, exhaust(name) AS x FROM people",
      "SELECT name FROM people WHERE exhaust(name) = 'a'",
      "SELECT city, exhaust_all(name) AS x FROM people GROUP BY city",
      "SELECT exhaust_all(name) AS x FROM people",
      "SET @big = exhaust()",
      "DO exhaust()",
  };
  for (const char* query : queries) {
    EXPECT_EQ(error(query), "Out of memory while running the query") << query;
  }
}

// The failed statement ends the text like any engine error; the environment stays
// usable for the next text.
TEST_F(OutOfMemoryTest, TheSessionGoesOnAfterwards) {
  // The SET ahead of the failing SELECT has already stored @kept, while the SET after it never
  // runs.
  EXPECT_EQ(error("SET @kept = 1; SELECT exhaust(); SET @after = 2"), "Out of memory while running the query");
  EXPECT_TRUE(env.globals.contains("@kept"));
  EXPECT_FALSE(env.globals.contains("@after"));
  EXPECT_EQ(table("SELECT name FROM people LIMIT 1"), "name\nann\n");
}

}  // namespace
}  // namespace lorvo::engine::testing
