// A read narrowed by conditions that hands over no row still says whether the table
// has rows: the engine runs the WHERE and GROUP BY over no rows only in that case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/provider/data_provider.h"

using namespace lorvo::git;
using namespace lorvo::provider;
using lorvo::engine::ScanOutcome;
using lorvo::engine::ScanRequest;
using lorvo::engine::TextCondition;
using lorvo::testing::GitFixture;

namespace {

// "two": a root commit and a change on top of it. "root": one root commit, so its
// diffs_changes table has no rows while its commits and diffs tables have one.
struct Repositories {
  GitFixture fx;
  Repositories() {
    fx.init("two");
    fx.write("two/a.txt", "one\n");
    fx.commit("two", "first", 1700000000);
    fx.write("two/a.txt", "one\ntwo\n");
    fx.commit("two", "second", 1700000100);
    fx.init("root");
    fx.write("root/a.txt", "one\n");
    fx.commit("root", "only", 1700000000);
  }
};

TEST(ScanOutcome, TellsATableTheFilterEmptiedFromATableWithoutRows) {
  Repositories r;
  const std::string missing_id(40, '0');
  struct Case {
    std::string repo, table, column, text;
    std::size_t handed;
    bool table_has_rows;
  };
  const std::vector<Case> cases = {
      {"two", "diffs_changes", "path", "missing", 0, true},
      {"two", "diffs_changes", "path", "a.txt", 1, true},
      {"root", "diffs_changes", "path", "a.txt", 0, false},
      {"root", "diffs_changes", "commit_id", missing_id, 0, false},
      {"two", "diffs", "commit_id", missing_id, 0, true},
      {"root", "commits", "commit_id", missing_id, 0, true},
      {"two", "refs", "repo", "/nowhere", 0, true},
      {"two", "tags", "repo", "/nowhere", 0, false},  // no tags at all
      {"two", "branches", "repo", "/nowhere", 0, true},
  };
  for (const auto& c : cases) {
    auto repo = open_repository(r.fx.path(c.repo));
    ASSERT_TRUE(repo);
    GitDataProvider provider({*repo});
    ScanRequest request;
    request.table = c.table;
    request.columns = {"repo"};
    request.filter.conditions.push_back(TextCondition{c.column, TextCondition::Kind::OneOf, {c.text}});
    std::size_t handed = 0;
    ScanOutcome outcome;
    auto status = provider.scan(request, outcome, [&](lorvo::core::Row) {
      ++handed;
      return true;
    });
    const std::string context = c.repo + " " + c.table + " " + c.column + "=" + c.text;
    ASSERT_TRUE(status) << context << ": " << status.error();
    EXPECT_EQ(handed, c.handed) << context;
    EXPECT_EQ(outcome.table_has_rows, c.table_has_rows) << context;
  }
}

// A read that fails fails the same with its conditions, whether or not a row passed.
TEST(ScanOutcome, AFailingReadStillFails) {
  GitFixture fx;
  fx.init("empty");
  auto repo = open_repository(fx.path("empty"));
  ASSERT_TRUE(repo);
  GitDataProvider provider({*repo});
  for (const std::string table : {"commits", "diffs", "diffs_changes"}) {
    ScanRequest request;
    request.table = table;
    request.columns = {"commit_id"};
    request.filter.conditions.push_back(
        TextCondition{"commit_id", TextCondition::Kind::OneOf, {std::string(40, '0')}});
    ScanOutcome outcome;
    EXPECT_FALSE(provider.scan(request, outcome, [](lorvo::core::Row) { return true; })) << table;
  }
}

}  // namespace
