// Which values are one value: the keys behind grouping, DISTINCT, joins and IN.
#include "lorvo/core/value_key.h"

#include <gtest/gtest.h>

#include <vector>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

using Make = std::function<ValuePtr()>;

Make integer(std::int64_t v) {
  return [v] { return std::make_unique<IntValue>(v); };
}
Make real(double v) {
  return [v] { return std::make_unique<FloatValue>(v); };
}
Make text(std::string v) {
  return [v] { return std::make_unique<TextValue>(v); };
}
Make null() {
  return [] { return std::make_unique<NullValue>(); };
}
Make array(std::vector<Make> elements) {
  return [elements] {
    ValueList values;
    for (const auto& make : elements) values.push_back(make());
    return std::make_unique<ArrayValue>(std::move(values), ast::make_any_type());
  };
}
Make changes(std::string path, std::uint32_t insertions) {
  return [path, insertions] {
    DiffChange change;
    change.path = path;
    change.insertions = insertions;
    return std::make_unique<DiffChangesValue>(DiffChangeList{change});
  };
}
Make interval(std::int64_t years, std::int64_t months) {
  return [years, months] { return std::make_unique<IntervalValue>(ast::Interval{years, months, 0, 0, 0, 0.0}); };
}

TEST(ValueKeyTest, WhichValuesAreOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t two53 = std::int64_t{1} << 53;
  const std::int64_t int_min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    Make a;
    Make b;
    bool same;
  };
  const Case cases[] = {
      {"Int and Float of one number", integer(1), real(1.0), true},
      {"Int and Text spelling it", integer(1), text("1"), false},
      {"Float and Text spelling it", real(1.5), text("1.5"), false},
      {"Int and Boolean", integer(1), [] { return std::make_unique<BooleanValue>(true); }, false},
      {"the two zeros", real(-0.0), real(0.0), true},
      {"Int zero and negative zero", integer(0), real(-0.0), true},
      {"NaN and NaN", real(nan), real(nan), true},
      {"NaN and a number", real(nan), integer(0), false},
      {"Int 2^53 and its Float", integer(two53), real(static_cast<double>(two53)), true},
      {"Int 2^53+1 and the Float it rounds to", integer(two53 + 1), real(static_cast<double>(two53)), false},
      {"the least Int and -2^63", integer(int_min), real(-9223372036854775808.0), true},
      {"the largest Int and 2^63", integer(std::numeric_limits<std::int64_t>::max()), real(9223372036854775808.0),
       false},
      {"fractions", real(0.1 + 0.2), real(0.3), false},
      {"Date and DateTime of one instant", [] { return std::make_unique<DateValue>(86400); },
       [] { return std::make_unique<DateTimeValue>(86400); }, false},
      {"Text and Time of one text", text("10:00:00"), [] { return std::make_unique<TimeValue>("10:00:00"); }, false},
      {"Null and Null", null(), null(), true},
      {"Null and the empty text", null(), text(""), false},
      {"Null and zero", null(), integer(0), false},
      {"arrays of the same numbers", array({integer(1), integer(2)}), array({real(1.0), integer(2)}), true},
      {"arrays in another order", array({integer(1), integer(2)}), array({integer(2), integer(1)}), false},
      {"arrays split elsewhere", array({text("ab"), text("c")}), array({text("a"), text("bc")}), false},
      {"empty array and one of Null", array({}), array({null()}), false},
      {"array and its one element", array({integer(1)}), integer(1), false},
      {"change lists alike", changes("a.c", 3), changes("a.c", 3), true},
      {"change lists of other paths", changes("a.c", 3), changes("b.c", 3), false},
      {"change lists of other counts", changes("a.c", 3), changes("a.c", 4), false},
      {"a year and twelve months", interval(1, 0), interval(0, 12), false},
      {"equal intervals", interval(1, 2), interval(1, 2), true},
  };
  for (const Case& c : cases) {
    const ValuePtr a = c.a();
    const ValuePtr b = c.b();
    EXPECT_EQ(same_value(*a, *b), c.same) << c.what;
    EXPECT_EQ(same_value(*b, *a), c.same) << c.what;
    EXPECT_EQ(value_key(*a) == value_key(*b), c.same) << c.what;
    EXPECT_TRUE(same_value(*a, *a)) << c.what;
  }
}

// The keys of a tuple are written one after another: no two different tuples may
// write the same bytes, whatever their texts hold.
TEST(ValueKeyTest, TuplesKeepTheirBoundaries) {
  auto key_of = [](std::initializer_list<Make> values) {
    std::string key;
    for (const auto& make : values) append_value_key(*make(), key);
    return key;
  };
  const std::string texts[] = {key_of({text("ab"), text("c")}), key_of({text("a"), text("bc")}),
                               key_of({text("abc"), text("")}), key_of({text(""), text("abc")}),
                               key_of({text("abc")}), key_of({text(std::string("a\0", 2)), text("bc")})};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    for (std::size_t j = i + 1; j < std::size(texts); ++j) EXPECT_NE(texts[i], texts[j]) << i << " " << j;
  }
  // A text whose bytes spell the key of a number and a null.
  const std::string number_then_null = key_of({integer(7), null()});
  EXPECT_NE(key_of({text(number_then_null)}), number_then_null);
  EXPECT_NE(key_of({text(number_then_null), null()}), key_of({integer(7), null(), null()}));
  EXPECT_EQ(key_of({integer(1), text("x")}), key_of({real(1.0), text("x")}));
}

TEST(ValueKeyTest, NullAndNaNPairWithNothing) {
  EXPECT_TRUE(pairs_with_nothing(NullValue()));
  EXPECT_TRUE(pairs_with_nothing(FloatValue(std::nan(""))));
  EXPECT_FALSE(pairs_with_nothing(FloatValue(0.0)));
  EXPECT_FALSE(pairs_with_nothing(IntValue(0)));
  EXPECT_FALSE(pairs_with_nothing(TextValue("")));
}

// A compact row's cells read in place write what their values write.
TEST(ValueKeyTest, CellsReadInPlaceWriteTheirValuesKeys) {
  CompactRowBuilder builder;
  builder.add_null();
  builder.add_int(-5);
  builder.add_boolean(true);
  builder.add_date_time(1700000000);
  builder.add_text("path/a.c");
  std::array<unsigned char, 20> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<unsigned char>(i * 13);
  builder.add_hex_text(id);
  builder.add_value(std::make_unique<FloatValue>(2.0));
  const Row row = builder.finish();
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::string in_place;
    append_cell_key(row, i, in_place);
    EXPECT_EQ(in_place, value_key(*row.at(i))) << i;
  }
  std::string missing;
  append_cell_key(row, row.size(), missing);
  EXPECT_EQ(missing, value_key(NullValue()));
  std::string two;
  append_cell_key(row, 6, two);
  EXPECT_EQ(two, value_key(IntValue(2)));
}

TEST(ValueKeyTest, KeyIndexNumbersKeysInTheOrderFirstMet) {
  KeyIndex index;
  constexpr std::size_t kKeys = 5000;  // past several doublings of the table
  for (std::size_t i = 0; i < kKeys; ++i) {
    const auto [number, is_new] = index.insert(value_key(TextValue(std::string("k").append(std::to_string(i)))));
    ASSERT_EQ(number, i);
    ASSERT_TRUE(is_new);
  }
  for (std::size_t i = kKeys; i > 0; --i) {
    const std::string key = value_key(TextValue(std::string("k").append(std::to_string(i - 1))));
    const auto [number, is_new] = index.insert(key);
    EXPECT_EQ(number, i - 1);
    EXPECT_FALSE(is_new);
    EXPECT_EQ(index.find(key), i - 1);
    EXPECT_EQ(index.key(i - 1), key);
  }
  EXPECT_EQ(index.size(), kKeys);
  EXPECT_EQ(index.find(value_key(TextValue("k"))), KeyIndex::kNone);
  EXPECT_EQ(KeyIndex().find("x"), KeyIndex::kNone);
  // The empty key is a key like any other.
  EXPECT_TRUE(index.insert("").second);
  EXPECT_EQ(index.find(""), kKeys);
}

// Pairs are numbered in the order first met whatever their halves hold: a pair and its
// reverse, halves of all zeros or all ones, and pairs that share a half are all apart.
TEST(ValueKeyTest, NumberPairIndexNumbersPairsInTheOrderFirstMet) {
  NumberPairIndex index;
  std::vector<std::uint64_t> pairs;
  for (std::uint32_t a = 0; a < 300; ++a) {
    // Many pairs share each half, as the pairs of paths of one commit do; enough of
    // them for the table to pass from small blocks to huge pages as it grows.
    for (std::uint32_t b = 0; b < 700; ++b) pairs.push_back(NumberPairIndex::pair(a * 2, b * 7 + 1));
  }
  pairs.push_back(NumberPairIndex::pair(0, 0));
  pairs.push_back(NumberPairIndex::pair(UINT32_MAX, 0));
  pairs.push_back(NumberPairIndex::pair(0, UINT32_MAX));
  pairs.push_back(NumberPairIndex::pair(UINT32_MAX, UINT32_MAX - 1));
  pairs.push_back(NumberPairIndex::pair(1, 0));  // the reverse of (0, 1), which is met above
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [number, is_new] = index.insert(pairs[i]);
    ASSERT_EQ(number, i) << i;
    ASSERT_TRUE(is_new) << i;
  }
  for (std::size_t i = pairs.size(); i > 0; --i) {
    const auto [number, is_new] = index.insert(pairs[i - 1]);
    EXPECT_EQ(number, i - 1);
    EXPECT_FALSE(is_new);
  }
  EXPECT_EQ(index.size(), pairs.size());
  EXPECT_EQ(NumberPairIndex::pair(1, 2), (std::uint64_t{1} << 32) | 2);
}

// A table probed at random starts zeroed, small or past a huge page, and a growing
// array of large blocks keeps its entries as it moves them.
TEST(ValueKeyTest, LargeBlocksStartZeroedAndKeepWhatTheyHold) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{5}, (std::size_t{3} << 20) + 5}) {
    ProbeTable<std::uint64_t> table(count);
    ASSERT_EQ(table.size(), count);
    for (std::size_t i = 0; i < count; i += 4099) ASSERT_EQ(table[i], 0u) << i;
    if (count == 0) continue;
    ASSERT_EQ(table[count - 1], 0u);
    table[count - 1] = 7;
    ProbeTable<std::uint64_t> moved(std::move(table));
    EXPECT_EQ(moved[count - 1], 7u);
    EXPECT_TRUE(table.empty());
    table = std::move(moved);
    EXPECT_EQ(table[count - 1], 7u);
  }
  LargeVector<std::uint32_t> numbers;
  for (std::uint32_t i = 0; i < (3u << 20); ++i) numbers.push_back(i * 3);
  for (std::uint32_t i = 0; i < (3u << 20); i += 997) ASSERT_EQ(numbers[i], i * 3) << i;
}

// Keys of every length, past the size of a block and of its length's first byte, keep
// their numbers and bytes as the index grows around them.
TEST(ValueKeyTest, KeyIndexKeepsKeysOfEveryLength) {
  KeyIndex index;
  std::vector<std::string> keys = {"", "a", std::string(127, 'b'), std::string(128, 'c'),
                                   std::string(3u << 20, 'd'), "e"};
  for (std::size_t i = 0; i < 3000; ++i) keys.push_back(std::string(i % 300, 'f') + std::to_string(i));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [number, is_new] = index.insert(keys[i]);
    ASSERT_EQ(number, i);
    ASSERT_TRUE(is_new);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(index.key(i), keys[i]) << i;
    EXPECT_EQ(index.find(keys[i]), i) << i;
    EXPECT_FALSE(index.insert(keys[i]).second) << i;
  }
  EXPECT_EQ(index.find(std::string(3u << 20, 'e')), KeyIndex::kNone);
  KeyIndex moved = std::move(index);
  EXPECT_EQ(moved.find("e"), 5u);
}

// A Text written by number differs from every value's key, and numbers tell texts
// apart as their own keys do.
TEST(ValueKeyTest, TextNumbersAreKeysOfTheirOwn) {
  std::string one, other, as_text;
  append_text_number_key(1, one);
  append_text_number_key(300, other);
  append_value_key(TextValue("x"), as_text);
  EXPECT_NE(one, other);
  for (const std::string& key : {value_key(IntValue(1)), value_key(TextValue("")), as_text, value_key(NullValue())}) {
    EXPECT_NE(one, key);
  }
  // Self-delimiting: a tuple of a number and a value does not run into the next part.
  std::string first = one, second = other;
  append_value_key(IntValue(7), first);
  append_value_key(IntValue(7), second);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lorvo::core
