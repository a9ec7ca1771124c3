// A statement that reads a table twice answers as the same question asked with one read.
#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// Each repository gets its own -r flag, placed before the format and the query.
ProcessResult run_json(const std::vector<std::string>& repos, const std::string& text) {
  std::vector<std::string> args;
  for (const auto& repo : repos) args.insert(args.end(), {"-r", repo});
  args.insert(args.end(), {"-o", "json", "-q", text});
  return run_lorvo(args);
}

TEST(SharedReads, NewestCommitAnswersAsWithOneRead) {
  auto& fixtures = Fixtures::get();
  const std::vector<std::vector<std::string>> repo_sets = {
      {fixtures.path("history")},
      {fixtures.path("history"), fixtures.path("order")},
  };
  // The same check runs over one repository and over two, so the newest commit is found across
  // every repository given.
  for (const auto& repos : repo_sets) {
    const auto twice =
        run_json(repos, "SELECT commit_id, datetime FROM commits WHERE datetime = (SELECT max(datetime) FROM commits)");
    const auto once = run_json(repos, "SELECT commit_id, datetime FROM commits ORDER BY datetime DESC LIMIT 1");
    ASSERT_EQ(twice.exit_code, 0) << twice.err;
    EXPECT_EQ(twice.out, once.out);
    const auto rows = json_rows(twice.out);
    ASSERT_EQ(rows.size(), 1U) << twice.out;
    // The newest commit is the fixture's commit E in both sets.
    EXPECT_EQ(rows[0].at("commit_id"), fixtures.ids.at("E"));

    // The same maximum, taken through a WITH entry and a CROSS JOIN, must also match the single
    // read.
    const auto with_entry = run_json(repos,
                                     "WITH top AS (SELECT max(datetime) AS newest FROM commits) "
                                     "SELECT commit_id, datetime FROM commits CROSS JOIN top WHERE datetime = newest");
    EXPECT_EQ(with_entry.out, once.out) << with_entry.err;
  }
}

// The subquery's answer written into the query in its place reads the table once.
TEST(SharedReads, ChangedFilesAnswerAsWithTheSubqueryAnswered) {
  const std::vector<std::string> repos = {Fixtures::get().path("history")};
  // The maximum is fetched first, and its text is put into the second query in the subquery's
  // place.
  const auto most = json_rows(run_json(repos, "SELECT max(insertions) AS m FROM diffs_changes").out);
  ASSERT_EQ(most.size(), 1U);
  const auto twice = run_json(
      repos, "SELECT commit_id, path FROM diffs_changes WHERE insertions = (SELECT max(insertions) FROM diffs_changes)");
  const auto once = run_json(repos, "SELECT commit_id, path FROM diffs_changes WHERE insertions = " + most[0].at("m"));
  ASSERT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_EQ(twice.out, once.out);
  // The result must not be empty, so the equality above compares real rows.
  EXPECT_FALSE(json_rows(twice.out).empty());
}

}  // namespace
}  // namespace lorvo::e2e
