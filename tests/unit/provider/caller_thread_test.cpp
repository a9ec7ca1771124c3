// The git tables are read on several threads, but the rows reach the engine's
// sink on the thread that asked for them, in walk order: the sink (the engine's
// filter, its per-thread caches) never runs on a reading thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "git_fixture.h"
#include "lorvo/provider/data_provider.h"

using namespace lorvo::git;
using namespace lorvo::provider;
using lorvo::testing::GitFixture;

namespace {

// A straight line of commits, each changing one file: enough commits for the
// walks to hand out many batches and chunks to every worker.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
struct LongLine {
  static constexpr int kCommits = 900;
  GitFixture fx;
  std::vector<std::string> walk;  // newest first, as git lists them
  LongLine() {
    fx.init("w");
    std::string stream;
    for (int k = 0; k < kCommits; ++k) {
      const std::string message = "c" + std::to_string(k) + "\n";
      const std::string when = std::to_string(1700000000 + k) + " +0000\n";
      const std::string body = "line " + std::to_string(k) + "\n";
      stream += "commit refs/heads/main\nmark :" + std::to_string(k + 1) + "\n";
      stream += "author Ada <ada@example.com> " + when + "committer Cy <cy@example.com> " + when;
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      if (k > 0) stream += "from :" + std::to_string(k) + "\n";
      stream += "M 100644 inline f" + std::to_string(k % 7) + ".txt\ndata " + std::to_string(body.size()) + "\n" + body +
                "\n";
    }
    fx.write("stream", stream);
    fx.git("w", "fast-import --quiet < " + fx.path("stream"));
    fx.git("w", "checkout -q main");
    walk = GitFixture::lines(fx.git("w", "rev-list HEAD"));
    if (!walk.empty() && walk.back().empty()) walk.pop_back();
  }
};
#pragma GCC diagnostic pop

}  // namespace

TEST(CallerThread, RowsOfEveryWalkedTableReachTheSinkOnTheCallingThreadInWalkOrder) {
  LongLine line;
  ASSERT_EQ(line.walk.size(), std::size_t{LongLine::kCommits});
  auto repo = open_repository(line.fx.path("w"));
  ASSERT_TRUE(repo) << repo.error();
  GitDataProvider provider({*repo});
  const std::thread::id caller = std::this_thread::get_id();

  struct Case {
    std::string table;
    std::vector<std::string> columns;
    std::size_t rows;  // the root commit changes nothing against a parent in diffs_changes
  };
  const std::vector<Case> cases = {
      {"commits", {"commit_id", "message"}, line.walk.size()},
      {"diffs", {"commit_id", "insertions"}, line.walk.size()},
      {"diffs_changes", {"commit_id", "path"}, line.walk.size() - 1},
  };
  for (const Case& c : cases) {
    // The whole table, a sink that has enough after a few rows, and a row budget.
    for (const bool budget : {false, true}) {
      for (const std::size_t enough_after : {SIZE_MAX, std::size_t{5}}) {
        const std::string context =
            c.table + (budget ? " with a budget" : "") + " enough after " + std::to_string(enough_after);
        lorvo::engine::ScanRequest request;
        request.table = c.table;
        request.columns = c.columns;
        if (budget) request.row_budget = 7;
        std::vector<std::string> ids;
        std::size_t elsewhere = 0;
        lorvo::engine::ScanOutcome outcome;
        auto status = provider.scan(request, outcome, [&](lorvo::core::Row row) {
          if (std::this_thread::get_id() != caller) ++elsewhere;
          ids.push_back(row.literal(0));
          return ids.size() < enough_after;
        });
        ASSERT_TRUE(status) << context << ": " << status.error();
        EXPECT_EQ(elsewhere, 0u) << context;
        const std::size_t expected = std::min({c.rows, enough_after, request.row_budget});
        EXPECT_EQ(ids, std::vector<std::string>(line.walk.begin(),
                                                line.walk.begin() + static_cast<std::ptrdiff_t>(expected)))
            << context;
      }
    }
  }
}
