#include "lorvo/git/open_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "lorvo/git/id_set.h"

using lorvo::git::ObjectId;
using lorvo::git::detail::IdSet;
using lorvo::git::detail::OpenTable;

namespace {

// Keys whose home slot is chosen by hand: a key's hash is its bits above the
// low eight, so keys 0x0F01 and 0x0F02 both start at slot 15. Zero marks an
// empty slot.
struct ZeroIsEmpty {
  static constexpr std::uint32_t kEmpty = 0;
  static bool empty(std::uint32_t key) { return key == 0; }
};
using Table = OpenTable<std::uint32_t, ZeroIsEmpty>;

std::uint64_t hash_of(std::uint32_t key) { return key >> 8; }
auto is(std::uint32_t key) {
  return [key](std::uint32_t held) { return held == key; };
}
std::uint32_t key(std::uint32_t home, std::uint32_t n) { return home << 8 | n; }

bool insert(Table& table, std::uint32_t k) {
  return table
      .insert(
          hash_of(k), is(k), [k] { return k; }, hash_of)
      .added;
}
bool holds(const Table& table, std::uint32_t k) {
  const std::uint32_t* slot = table.find(hash_of(k), is(k));
  return slot != nullptr && *slot == k;
}
bool erase(Table& table, std::uint32_t k) { return table.erase(hash_of(k), is(k), hash_of); }

TEST(OpenTable, CollidingKeysWrapAroundTheEnd) {
  Table table(16);
  ASSERT_EQ(table.capacity(), 16u);
  // Three keys at the last slot and one at the one before it: the run goes
  // past the end to slots 0 and 1, where a key of home 0 then has to go on.
  const std::vector<std::uint32_t> keys = {key(15, 1), key(14, 1), key(15, 2), key(15, 3), key(0, 1)};
  for (std::uint32_t k : keys) EXPECT_TRUE(insert(table, k)) << k;
  for (std::uint32_t k : keys) {
    EXPECT_TRUE(holds(table, k)) << k;
    EXPECT_FALSE(insert(table, k)) << k;
  }
  EXPECT_EQ(table.size(), keys.size());
  // Absent keys whose probe crosses the run, wrapping around, end at an empty
  // slot.
  for (std::uint32_t k : {key(15, 9), key(14, 9), key(0, 9), key(3, 9)}) EXPECT_FALSE(holds(table, k)) << k;
}

TEST(OpenTable, MakeIsCalledOnlyForANewKeyAndAFailureChangesNothing) {
  Table table;
  int made = 0;
  auto make = [&] {
    ++made;
    return key(2, 1);
  };
  EXPECT_TRUE(table.insert(2, is(key(2, 1)), make, hash_of).added);
  EXPECT_FALSE(table.insert(2, is(key(2, 1)), make, hash_of).added);
  EXPECT_EQ(made, 1);

  auto fail = []() -> std::uint32_t { throw std::runtime_error("no room"); };
  EXPECT_THROW(table.insert(2, is(key(2, 2)), fail, hash_of), std::runtime_error);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_FALSE(holds(table, key(2, 2)));
  EXPECT_TRUE(insert(table, key(2, 2)));
}

TEST(OpenTable, GrowthKeepsEveryEntry) {
  Table table(16);
  // Few distinct homes, so that long runs are moved on every doubling.
  std::vector<std::uint32_t> keys;
  for (std::uint32_t n = 1; n <= 250; ++n) {
    for (std::uint32_t home : {0u, 7u, 1000u, 65535u}) keys.push_back(key(home, n));
  }
  std::size_t capacity = table.capacity();
  int doublings = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(insert(table, keys[i]));
    if (table.capacity() != capacity) {
      ++doublings;
      EXPECT_EQ(table.capacity(), capacity * 2);
      capacity = table.capacity();
      for (std::size_t j = 0; j <= i; ++j) ASSERT_TRUE(holds(table, keys[j])) << keys[j];
    }
    EXPECT_LE(table.size() * 2, table.capacity());
  }
  EXPECT_EQ(doublings, 7);  // 16 slots to 2048 for 1000 keys
  EXPECT_EQ(table.size(), keys.size());
}

TEST(OpenTable, EraseKeepsEveryOtherKeyFindable) {
  // One run around the end of the slots: homes 13, 14, 15, 15, 0, 15, 1, 0.
  const std::vector<std::uint32_t> keys = {key(13, 1), key(14, 1), key(15, 1), key(15, 2),
                                           key(0, 1),  key(15, 3), key(1, 1),  key(0, 2)};
  for (std::size_t gone = 0; gone < keys.size(); ++gone) {
    Table table(16);
    for (std::uint32_t k : keys) insert(table, k);
    ASSERT_EQ(table.capacity(), 16u);
    EXPECT_TRUE(erase(table, keys[gone]));
    EXPECT_FALSE(holds(table, keys[gone]));
    EXPECT_FALSE(erase(table, keys[gone]));
    for (std::uint32_t k : keys) {
      if (k == keys[gone]) continue;
      EXPECT_TRUE(holds(table, k)) << "after erasing " << keys[gone] << ", " << k;
    }
    EXPECT_EQ(table.size(), keys.size() - 1);
  }
}

TEST(OpenTable, InsertsAndErasesMatchASetOfKeys) {
  Table table(16);
  std::set<std::uint32_t> expected;
  std::mt19937 random(7);
  // Twenty homes for up to a few hundred keys: runs overlap and wrap.
  std::uniform_int_distribution<std::uint32_t> home(0, 19), n(1, 40);
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t k = key(home(random), n(random));
    if (random() % 3 == 0) {
      EXPECT_EQ(erase(table, k), expected.erase(k) == 1);
    } else {
      EXPECT_EQ(insert(table, k), expected.insert(k).second);
    }
    ASSERT_EQ(table.size(), expected.size());
    if (step % 50 == 0) {
      for (std::uint32_t h = 0; h < 20; ++h) {
        for (std::uint32_t i = 1; i <= 40; ++i) {
          ASSERT_EQ(holds(table, key(h, i)), expected.count(key(h, i)) == 1) << "step " << step;
        }
      }
    }
  }
}

TEST(IdSet, HoldsTheZeroIdLikeAnyOther) {
  IdSet set(4);
  ObjectId zero, one;
  one.bytes[19] = 1;
  EXPECT_TRUE(set.insert(zero));
  EXPECT_TRUE(set.insert(one));
  EXPECT_FALSE(set.insert(zero));
  EXPECT_FALSE(set.insert(one));
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
