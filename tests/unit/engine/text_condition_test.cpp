// A condition's list of texts answers the same whether it is searched sorted or
// compared text by text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lorvo/engine/engine.h"

namespace lorvo::engine {
namespace {

TEST(TextConditionTest, AnIndexedListAnswersAsTheListItself) {
  TextCondition plain{"path", TextCondition::Kind::OneOf, {}};
  for (int i = 0; i < 100; ++i) plain.texts.push_back("lib/f" + std::to_string((i * 37) % 101) + ".c");
  plain.texts.push_back("");
  plain.texts.push_back("é/ü.c");
  TextCondition indexed = plain;
  indexed.index_texts();
  ASSERT_NE(indexed.sorted_texts, nullptr);
  // Copies share the index, and the texts stay in their order.
  const TextCondition copy = indexed;
  EXPECT_EQ(copy.sorted_texts, indexed.sorted_texts);
  EXPECT_EQ(copy.texts, plain.texts);
  for (const std::string probe : {"lib/f0.c", "lib/f100.c", "lib/f101.c", "lib/f5.c ", "", "é/ü.c", "LIB/F1.C"}) {
    SCOPED_TRACE(probe);
    EXPECT_EQ(copy.holds(probe), plain.holds(probe));
  }
  EXPECT_TRUE(copy.holds("lib/f0.c"));
  EXPECT_FALSE(copy.holds("lib/f101.c"));

  // A short list and a LIKE prefix are left as they are.
  TextCondition short_list{"path", TextCondition::Kind::OneOf, {"a", "b"}};
  short_list.index_texts();
  EXPECT_EQ(short_list.sorted_texts, nullptr);
  TextCondition prefix{"path", TextCondition::Kind::LikePrefix, {"lib/"}};
  prefix.index_texts();
  EXPECT_EQ(prefix.sorted_texts, nullptr);
  EXPECT_TRUE(prefix.holds("LIB/x"));
}

}  // namespace
}  // namespace lorvo::engine
