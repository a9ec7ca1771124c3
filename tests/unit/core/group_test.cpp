/*
 * Checks the group helpers: `merge_groups`, `drop_group` and `collect_index_subsets`. `row_of`
 * builds a one-cell Int row, and `tags` reads that cell back so that row order can be compared.
 * `merge_groups` joins all groups, in order, into one group, moving rows rather than copying them.
 * `collect_index_subsets` appends every nonempty ascending subset of indices, depth first, and
 * restores the prefix vector it was given.
 */
#include "lorvo/core/group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

using Sets = std::vector<std::vector<std::size_t>>;

Row row_of(std::int64_t tag) {
  ValueList values;
  values.push_back(std::make_unique<IntValue>(tag));
  return Row(std::move(values));
}

std::vector<std::int64_t> tags(const Group& group) {
  std::vector<std::int64_t> out;
  // `as<IntValue>` relies on cell 0 being an Int, which `row_of` guarantees.
  for (const auto& row : group.rows) out.push_back(row.at(0)->as<IntValue>().value);
  return out;
}

TEST(MergeGroups, JoinsGroupsInOrderByMovingRows) {
  ResultTable table;
  table.titles = {"n"};
  // Group 2 stays empty, and merging it adds nothing and leaves the order unchanged.
  table.groups.resize(3);
  table.groups[0].rows.push_back(row_of(1));
  table.groups[1].rows.push_back(row_of(2));
  table.groups[1].rows.push_back(row_of(3));
  // This pointer is taken before the merge; the later comparison shows the same Value object
  // survives.
  const Value* first_value = table.groups[0].rows[0].at(0).get();

  merge_groups(table);
  ASSERT_EQ(table.groups.size(), 1u);
  EXPECT_EQ(tags(table.groups[0]), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(table.groups[0].rows[0].at(0).get(), first_value);  // moved, not copied
  EXPECT_EQ(table.titles, std::vector<std::string>{"n"});
}

TEST(MergeGroups, EmptyAndSingleTables) {
  ResultTable empty;
  merge_groups(empty);
  // Even with no groups, merging leaves exactly one group, and that group is empty.
  ASSERT_EQ(empty.groups.size(), 1u);
  EXPECT_TRUE(empty.groups[0].is_empty());

  ResultTable single;
  single.groups.resize(1);
  single.groups[0].rows.push_back(row_of(5));
  single.groups[0].rows.push_back(row_of(4));
  merge_groups(single);
  ASSERT_EQ(single.groups.size(), 1u);
  // Rows keep their inserted order (5 then 4); merging does not sort.
  EXPECT_EQ(tags(single.groups[0]), (std::vector<std::int64_t>{5, 4}));
}

TEST(DropGroup, ReleasesEverything) {
  // Under the address sanitizer a leak or double release here fails the run.
  Group group;
  group.rows.push_back(row_of(1));
  drop_group(std::move(group));
}

Sets subsets(std::size_t n) {
  std::vector<std::size_t> current;
  Sets out;
  collect_index_subsets(n, 0, current, out);
  // The recursion must pop everything it pushed onto `current`.
  EXPECT_TRUE(current.empty());
  return out;
}

TEST(CollectIndexSubsets, DepthFirstOrder) {
  EXPECT_EQ(subsets(0), Sets{});
  EXPECT_EQ(subsets(1), (Sets{{0}}));
  EXPECT_EQ(subsets(2), (Sets{{0}, {0, 1}, {1}}));
  // For n = 3, each subset is followed by its extensions with larger indices: {0}, {0,1}, {0,1,2},
  // {0,2}, and only then {1}.
  EXPECT_EQ(subsets(3), (Sets{{0}, {0, 1}, {0, 1, 2}, {0, 2}, {1}, {1, 2}, {2}}));
}

TEST(CollectIndexSubsets, EverySubsetOnceAscending) {
  const Sets sets = subsets(6);
  // With six indices there are 2^6 − 1 = 63 subsets, because the empty set is never emitted.
  EXPECT_EQ(sets.size(), 63u);
  std::set<std::vector<std::size_t>> distinct(sets.begin(), sets.end());
  EXPECT_EQ(distinct.size(), sets.size());
  for (const auto& s : sets) {
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()) && std::adjacent_find(s.begin(), s.end()) == s.end());
    EXPECT_LT(s.back(), 6u);
  }
}

TEST(CollectIndexSubsets, ExtendsTheGivenPrefixAndRestoresIt) {
  std::vector<std::size_t> current = {0};
  Sets out;
  // Starting at index 1 with prefix {0} yields the prefix itself, then its extensions drawn from
  // indices 1 and 2.
  collect_index_subsets(3, 1, current, out);
  EXPECT_EQ(out, (Sets{{0}, {0, 1}, {0, 1, 2}, {0, 2}}));
  EXPECT_EQ(current, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace lorvo::core
