// DISTINCT over many rows hears a request to stop, as the reads and the joins do.
#include <string>

#include "engine_test_support.h"
#include "lorvo/cancellation.h"
#include "engine_distinct.h"

namespace lorvo::engine::testing {
namespace {

TEST(DistinctCancelTest, ARequestToStopEndsDistinctAsCancelled) {
  core::ResultTable table;
  table.titles = {"k"};
  table.groups.emplace_back();
  for (int i = 0; i < 1000; ++i) table.groups[0].rows.emplace_back(values(I(i % 7)));
  for (const parser::Distinct& distinct :
       {parser::Distinct(parser::DistinctAll{}), parser::Distinct(parser::DistinctOn{{"k"}})}) {
    core::ResultTable copy;
    copy.titles = table.titles;
    copy.groups.emplace_back();
    for (const auto& row : table.groups[0].rows) copy.groups[0].rows.push_back(row.clone());
    request_cancel();
    const auto cancelled = apply_distinct(distinct, copy, 0);
    clear_cancel();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), kQueryCancelled);
    // Without the request the same rows come down to their seven values.
    ASSERT_TRUE(apply_distinct(distinct, copy, 0));
    EXPECT_EQ(copy.groups[0].rows.size(), 7u);
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
