// Files changed together, asked as a self-join of diffs_changes grouped by the pair:
// the groups are counted as the join hands its pairs on, and must count what git's
// history says. Merges, links and directories stay out, as the query asks.
#include <string>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

constexpr const char* kPairs =
    "SELECT a.path, b.path, count() AS together, count(DISTINCT a.commit_id) AS commits FROM diffs_changes a "
    "JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path "
    "JOIN commits c ON c.commit_id = a.commit_id "
    "WHERE c.parents_count = 1 AND a.type = 'file' AND b.type = 'file' "
    "GROUP BY a.path, b.path ORDER BY together DESC, a.path, b.path";

TEST(CochangeTest, PairsOfFilesCountedOncePerCommitWithoutMerges) {
  GitFixture git;
  constexpr long long t = 1700000000;
  git.init("repo");
  git.git("repo", "config commit.gpgsign false");
  git.write("repo/README", "readme\n");
  git.commit("repo", "root", t);
  git.write("repo/a.c", "a\n");
  git.write("repo/b.c", "b\n");
  git.write("repo/d/e.c", "e\n");
  git.commit("repo", "three files", t + 100);
  git.git("repo", "checkout -q -b side");
  git.write("repo/b.c", "b\nside\n");
  git.write("repo/f.c", "f\n");
  git.commit("repo", "side", t + 200);
  git.git("repo", "checkout -q -");
  git.write("repo/a.c", "a\nmain\n");
  git.write("repo/d/e.c", "e\nmain\n");
  git.shell("cd " + testing::shell_quote(git.path("repo")) + " && ln -s a.c link");
  git.commit("repo", "a and e, and a link", t + 300);
  // The merge brings b.c and f.c in once more: a pair that must not count again.
  git.set_date(t + 400);
  git.git("repo", "merge -q --no-ff -m merge side");
  git.write("repo/b.c", "b\nside\nlast\n");
  git.write("repo/d/e.c", "e\nmain\nlast\n");
  git.commit("repo", "b and e", t + 500);
  for (int i = 0; i < 2; ++i) {
    git.write("repo/a.c", "a\nagain " + std::to_string(i) + "\n");
    git.write("repo/b.c", "b\nagain " + std::to_string(i) + "\n");
    git.commit("repo", "a and b again", t + 600 + i);
  }

  const ProcessResult r = run_lorvo({"-r", git.path("repo"), "-o", "csv", "-q", kPairs});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "path,path,together,commits\n"
            "a.c,b.c,3,3\n"
            "a.c,d/e.c,2,2\n"
            "b.c,d/e.c,2,2\n"
            "b.c,f.c,1,1\n\n");
}

}  // namespace
}  // namespace lorvo::e2e
