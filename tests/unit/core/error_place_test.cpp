#include <gtest/gtest.h>

#include "lorvo/core/environment.h"

namespace lorvo::core {
namespace {

const ast::SourceLocation kOuter{1, 1, 0, 20};
const ast::SourceLocation kInner{1, 1, 5, 9};

// A node that fails records its place unless a node inside it placed that very error
// while it was evaluated.
TEST(ErrorPlaceTest, TheInnermostNodeThatRaisedTheErrorKeepsItsPlace) {
  struct Case {
    const char* what;
    bool inner_places;        // a node inside records a place while the outer one runs
    const char* inner_text;   // the inner node's error
    ast::SourceLocation expected;
  };
  const Case cases[] = {
      {"the error passed up from inside", true, "E", kInner},
      {"an inner failure that was got over", true, "other", kOuter},
      {"nothing placed inside", false, "", kOuter},
  };
  for (const auto& c : cases) {
    Environment env;
    // A place left from an earlier statement with the same text must not count as inner.
    env.place_error("E", kInner);
    const std::uint64_t before = env.error_places_recorded;
    if (c.inner_places) env.place_error(c.inner_text, kInner);
    env.place_error_outside(before, "E", kOuter);
    ASSERT_TRUE(env.error_place) << c.what;
    EXPECT_EQ(env.error_place->text, "E") << c.what;
    EXPECT_EQ(env.error_place->location, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace lorvo::core
