// A query that stops reading early (OFFSET and LIMIT) fails exactly when the read of
// the whole table fails, with the same text, whichever repository holds the fault.
#include <filesystem>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// Repositories that fail as a whole: one without commits, and one whose packed-refs
// file (which holds every reference, HEAD's branch included) is unreadable.
struct BrokenRepositories {
  GitFixture local;
  std::string empty = Fixtures::get().path("empty");
  std::string bad_packed_refs;

  BrokenRepositories() {
    bad_packed_refs = local.path("bad-packed-refs");
    local.shell("git clone -q " + testing::shell_quote(Fixtures::get().path("history")) + " " +
                testing::shell_quote(bad_packed_refs));
    local.git("bad-packed-refs", "pack-refs --all");
    local.write("bad-packed-refs/.git/packed-refs", "this is no packed-refs file\n\x01\x02 refs/heads/x\n");
  }
};

ProcessResult run_over(const std::vector<std::string>& repos, const std::string& text) {
  std::vector<std::string> args;
  for (const auto& repo : repos) args.insert(args.end(), {"-r", repo});
  args.insert(args.end(), {"-o", "json", "-q", text});
  return run_lorvo(args);
}

TEST(LimitErrorsTest, EarlyStopFailsExactlyWhenTheWholeReadFails) {
  const BrokenRepositories broken;
  const std::string history = Fixtures::get().path("history");
  const std::vector<std::vector<std::string>> orders = {
      {history, broken.empty},           {broken.empty, history},
      {history, broken.bad_packed_refs}, {broken.bad_packed_refs, history},
  };
  struct Cut {
    std::string clause;
    std::size_t offset, limit;
  };
  const std::vector<Cut> cuts = {{" LIMIT 1", 0, 1}, {" LIMIT 0", 0, 0}, {" OFFSET 1 LIMIT 1", 1, 1}};
  const std::vector<std::string> queries = {
      "SELECT commit_id FROM commits",           "SELECT commit_id, insertions FROM diffs",
      "SELECT commit_id, path FROM diffs_changes", "SELECT name, repo FROM refs",
      "SELECT name FROM tags",                   "SELECT name, commit_count FROM branches",
  };
  std::size_t failures = 0;
  for (const auto& repos : orders) {
    for (const auto& query : queries) {
      const auto whole = run_over(repos, query);
      ASSERT_TRUE(whole.exit_code == 0 || whole.exit_code == 1) << query << "\n" << whole.out << whole.err;
      if (whole.exit_code == 1) ++failures;
      for (const auto& cut : cuts) {
        const auto part = run_over(repos, query + cut.clause);
        const std::string context = query + cut.clause + " over " + repos[0] + ", " + repos[1];
        EXPECT_EQ(part.exit_code, whole.exit_code) << context << "\n" << part.out << part.err;
        if (whole.exit_code != 0) {
          EXPECT_EQ(part.out, whole.out) << context;
          EXPECT_EQ(part.err, whole.err) << context;
          continue;
        }
        // Nothing failed: the cut shows the slice of the whole table.
        const auto all = json_rows(whole.out);
        const auto begin = std::min(all.size(), cut.offset);
        const auto end = std::min(all.size(), cut.offset + cut.limit);
        EXPECT_EQ(json_rows(part.out), decltype(all)(all.begin() + begin, all.begin() + end)) << context;
      }
    }
  }
  // The fixture must really break something, in both orders, or the test shows nothing.
  EXPECT_GE(failures, 2u * 3u + 2u * 6u);
}

}  // namespace
}  // namespace lorvo::e2e
