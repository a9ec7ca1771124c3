// A repository with git's commit-graph and its changed-path Bloom filters answers the
// path-limited diff questions as one without: the filters only let the walk skip
// commits that did not touch the path.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

TEST(CommitGraphPathsTest, BloomFiltersChangeNoAnswer) {
  GitFixture& git = Fixtures::get().git;
  git.git(".", "clone -q --bare history graphed.git");
  git.git("graphed.git", "commit-graph write --reachable --changed-paths");
  const std::vector<std::string> queries = {
      "SELECT commit_id, path, old_path, mode, insertions, removals FROM diffs_changes WHERE path = 'a.txt'",
      "SELECT commit_id, path, mode FROM diffs_changes WHERE path IN ('dir/sub/f.txt', 'new.txt', 'dir')",
      "SELECT commit_id, path FROM diffs_changes WHERE path = 'no/such/path'",
      "SELECT count() AS n FROM commits",
      // The graph's commits with and without their times.
      "SELECT commit_id, first_parent, parents_count FROM commits",
      "SELECT commit_id, datetime FROM commits",
      // Without author or time columns the diff walk reads the commits from the graph.
      "SELECT commit_id, insertions, removals, files_changed FROM diffs",
      "SELECT commit_id, author_name, datetime, insertions FROM diffs",
  };
  for (const auto& text : queries) {
    const ProcessResult plain = run_lorvo({"--no-cache", "-r", Fixtures::get().path("history"), "-o", "csv", "-q", text});
    const ProcessResult graphed = run_lorvo({"--no-cache", "-r", git.path("graphed.git"), "-o", "csv", "-q", text});
    EXPECT_EQ(plain.exit_code, 0) << text << "\n" << plain.out;
    EXPECT_EQ(graphed.exit_code, 0) << text << "\n" << graphed.out;
    EXPECT_EQ(graphed.out, plain.out) << text;
  }
  // The first query has rows to compare: a.txt changes in several commits.
  const ProcessResult rows = run_lorvo({"--no-cache", "-r", git.path("graphed.git"), "-o", "csv", "-q", queries[0]});
  EXPECT_GE(std::count(rows.out.begin(), rows.out.end(), '\n'), 4) << rows.out;
}

}  // namespace
}  // namespace lorvo::e2e
