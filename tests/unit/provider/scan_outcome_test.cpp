// A read narrowed by conditions that hands over no row still says, when asked, whether
// the table has rows: the engine runs the WHERE and GROUP BY over no rows only in that
// case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"
#include "lorvo/provider/data_provider.h"
#include "lorvo/provider/environment.h"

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
    // Unasked, the table is not read a second time: the outcome then tells only
    // whether a row was handed over.
    for (const bool needed : {true, false}) {
      ScanRequest request;
      request.table = c.table;
      request.columns = {"repo"};
      request.filter.conditions.push_back(TextCondition{c.column, TextCondition::Kind::OneOf, {c.text}});
      request.needs_table_has_rows = needed;
      std::size_t handed = 0;
      ScanOutcome outcome;
      auto status = provider.scan(request, outcome, [&](lorvo::core::Row) {
        ++handed;
        return true;
      });
      const std::string context =
          c.repo + " " + c.table + " " + c.column + "=" + c.text + (needed ? " (needed)" : " (not needed)");
      ASSERT_TRUE(status) << context << ": " << status.error();
      EXPECT_EQ(handed, c.handed) << context;
      EXPECT_EQ(outcome.table_has_rows, needed ? c.table_has_rows : c.handed > 0) << context;
    }
  }
}

// The engine asks for the second read only where grouping or aggregation answers by
// it, and those answers stay right: over a WHERE that removes every row of a table
// with rows, a count is 0 and GROUP BY leaves no group, while a table without rows
// ends in one empty group.
TEST(ScanOutcome, TheEngineAsksForTheSecondReadOnlyWhenItAnswersByIt) {
  Repositories r;
  // Notes what each scan was asked and told.
  struct Recording final : lorvo::engine::DataProvider {
    explicit Recording(std::vector<Repository> repositories) : inner(std::move(repositories)) {}
    lorvo::Result<void> scan(const ScanRequest& request, ScanOutcome& outcome,
                             const lorvo::engine::RowSink& sink) override {
      auto status = inner.scan(request, outcome, sink);
      needed.push_back(request.needs_table_has_rows);
      told.push_back(outcome.table_has_rows);
      return status;
    }
    GitDataProvider inner;
    std::vector<bool> needed, told;
  };
  struct Case {
    std::string repo, query;
    bool needed;
    bool told;  // whether the table has rows, as the scan answered
    std::vector<std::vector<std::string>> groups;  // each group's rows, their values joined by "|"
  };
  const std::vector<Case> cases = {
      {"two", "SELECT count() AS n FROM diffs_changes WHERE path = 'missing'", true, true, {{"0"}}},
      {"root", "SELECT count() AS n FROM diffs_changes WHERE path = 'a.txt'", true, false, {{"0"}}},
      // A grouping over no rows answers one group without rows, whichever way it got none.
      {"two", "SELECT mode, count() AS n FROM diffs_changes WHERE path = 'missing' GROUP BY mode", true, true, {{}}},
      {"root", "SELECT mode, count() AS n FROM diffs_changes WHERE path = 'a.txt' GROUP BY mode", true, false, {{}}},
      {"two", "SELECT mode FROM diffs_changes WHERE path = 'missing' GROUP BY mode", true, true, {{}}},
      {"two", "SELECT mode, count() AS n FROM diffs_changes WHERE path = 'a.txt' GROUP BY mode", true, true,
       {{"M|1"}}},
      // Nothing after the WHERE tells the two apart: no second read.
      {"two", "SELECT path FROM diffs_changes WHERE path = 'missing'", false, false, {{}}},
      {"root", "SELECT path FROM diffs_changes WHERE path = 'a.txt'", false, false, {{}}},
      {"two", "SELECT DISTINCT path FROM diffs_changes WHERE path = 'missing' ORDER BY path LIMIT 3", false, false,
       {{}}},
      {"two", "SELECT path FROM diffs_changes WHERE path = 'a.txt'", false, true, {{"a.txt"}}},
  };
  lorvo::core::Environment env = create_environment();
  for (const auto& c : cases) {
    auto repo = open_repository(r.fx.path(c.repo));
    ASSERT_TRUE(repo);
    Recording provider({*repo});
    auto tokens = lorvo::parser::tokenize(c.query);
    ASSERT_TRUE(tokens) << c.query;
    auto queries = lorvo::parser::parse_queries(*tokens, env);
    ASSERT_TRUE(queries) << c.query << ": " << queries.error()->message;
    auto results = lorvo::engine::evaluate_queries(env, provider, std::move(*queries));
    ASSERT_TRUE(results) << c.query << ": " << results.error();
    ASSERT_EQ(results->size(), 1u) << c.query;
    const auto* selected = results->front().as_if<lorvo::engine::SelectedValuesResult>();
    ASSERT_NE(selected, nullptr) << c.query;
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : selected->table.groups) {
      auto& rows = groups.emplace_back();
      for (const auto& row : group.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (i) line += '|';
          line += row.literal(i);
        }
        rows.push_back(line);
      }
    }
    const std::string context = c.repo + ": " + c.query;
    EXPECT_EQ(groups, c.groups) << context;
    EXPECT_EQ(provider.needed, std::vector<bool>{c.needed}) << context;
    EXPECT_EQ(provider.told, std::vector<bool>{c.told}) << context;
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
