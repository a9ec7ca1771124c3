// The tables of named revisions: conditions on their revision columns choose which
// revisions are read (and are served, so the engine never tests them again), while
// conditions on the other columns filter as they do elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/core/values.h"
#include "lorvo/provider/data_provider.h"

using namespace lorvo::git;
using namespace lorvo::provider;
using lorvo::engine::ScanOutcome;
using lorvo::engine::ScanRequest;
using lorvo::engine::TextCondition;
using lorvo::testing::GitFixture;

namespace {

using Kind = TextCondition::Kind;
using Rows = std::vector<std::vector<std::string>>;

// "one": v1 holds a.txt and b.txt; HEAD also docs/x.md, with b.txt changed. "two": a
// history without tags.
struct Repositories {
  GitFixture fx;
  std::vector<Repository> repositories;
  Repositories() {
    fx.init("one");
    fx.write("one/a.txt", "a\n");
    fx.write("one/b.txt", "b\n");
    fx.commit("one", "first", 1700000000);
    fx.git("one", "tag v1");
    fx.write("one/b.txt", "b\nB\n");
    fx.write("one/docs/x.md", "x\n");
    fx.commit("one", "second", 1700000100);
    fx.init("two");
    fx.write("two/a.txt", "other\n");
    fx.commit("two", "elsewhere", 1700000300);
    for (const char* name : {"one", "two"}) {
      auto repo = open_repository(fx.path(name));
      EXPECT_TRUE(repo);
      repositories.push_back(*repo);
    }
  }
};

struct Scanned {
  Rows rows;
  ScanOutcome outcome;
  std::string error;
};

Scanned scan(GitDataProvider& provider, const std::string& table, const std::vector<std::string>& columns,
             const std::vector<TextCondition>& conditions, bool needs_table_has_rows = false) {
  ScanRequest request;
  request.table = table;
  request.columns = columns;
  request.filter.conditions = conditions;
  request.needs_table_has_rows = needs_table_has_rows;
  Scanned out;
  auto status = provider.scan(request, out.outcome, [&](lorvo::core::Row row) {
    std::vector<std::string> values;
    for (const auto& value : row.clone_values()) {
      const auto* text = value->as_if<lorvo::core::TextValue>();
      values.push_back(text ? text->value : value->literal());
    }
    out.rows.push_back(std::move(values));
    return true;
  });
  if (!status) out.error = status.error();
  // What a scan serves is told alike without reading.
  EXPECT_EQ(provider.serves(request), out.outcome.served) << table;
  return out;
}

TEST(RevisionTables, RevisionConditionsChooseWhatIsRead) {
  Repositories r;
  GitDataProvider provider({r.repositories.front()});
  const std::vector<std::string> columns = {"revision", "path"};

  // The first condition's texts in its order, each once, that every condition holds for.
  const auto both = scan(provider, "files", columns,
                         {{"revision", Kind::OneOf, {"v1", "HEAD", "v1"}}, {"revision", Kind::OneOf, {"HEAD", "v1", "v9"}}});
  EXPECT_EQ(both.outcome.served, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(both.rows, (Rows{{"v1", "a.txt"}, {"v1", "b.txt"}, {"HEAD", "a.txt"}, {"HEAD", "b.txt"}, {"HEAD", "docs/x.md"}}));

  // No revision both conditions allow: nothing is read, nothing is looked up.
  const auto none = scan(provider, "files", columns,
                         {{"revision", Kind::OneOf, {"v9"}}, {"revision", Kind::OneOf, {"v1"}}}, true);
  EXPECT_TRUE(none.error.empty()) << none.error;
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.outcome.table_has_rows);

  // A condition that cannot choose revisions leaves the table at HEAD, for the engine to test.
  const auto like = scan(provider, "files", columns, {{"revision", Kind::LikePrefix, {"v"}}});
  EXPECT_TRUE(like.outcome.served.empty());
  EXPECT_EQ(like.rows.size(), 3U);
  EXPECT_EQ(like.rows.front().front(), "HEAD");

  const auto unknown = scan(provider, "files", columns, {{"revision", Kind::OneOf, {"v1", "v9"}}});
  EXPECT_EQ(unknown.error, "The revision \"v9\" names no commit");
  EXPECT_TRUE(unknown.rows.empty());
}

// Exact paths are served; a filter that leaves no row still tells that the revision
// has rows, and reads them at that revision.
TEST(RevisionTables, PathsAndTheFirstRow) {
  Repositories r;
  GitDataProvider provider({r.repositories.front()});
  const auto exact = scan(provider, "files", {"path", "size"},
                          {{"path", Kind::OneOf, {"docs/x.md", "b.txt", "docs"}}, {"revision", Kind::OneOf, {"v1"}}});
  EXPECT_EQ(exact.outcome.served, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(exact.rows, (Rows{{"b.txt", "2"}}));

  const auto like = scan(provider, "files", {"path"}, {{"path", Kind::LikePrefix, {"DOCS/"}}});
  EXPECT_TRUE(like.outcome.served.empty());
  EXPECT_EQ(like.rows.size(), 3U);

  const auto emptied = scan(provider, "files", {"path"},
                            {{"path", Kind::OneOf, {"docs/x.md"}}, {"revision", Kind::OneOf, {"v1"}}}, true);
  EXPECT_TRUE(emptied.rows.empty());
  EXPECT_TRUE(emptied.outcome.table_has_rows);
}

// A revision is looked up only in the repositories the query reads.
TEST(RevisionTables, OnlyTheRepositoriesReadLookTheRevisionsUp) {
  Repositories r;
  GitDataProvider provider(r.repositories);
  const auto all = scan(provider, "files", {"repo"}, {{"revision", Kind::OneOf, {"v1"}}});
  EXPECT_EQ(all.error, "The revision \"v1\" names no commit");
  const auto shown = scan(provider, "refs", {"repo"}, {});
  ASSERT_FALSE(shown.rows.empty());
  const auto one = scan(provider, "files", {"path"},
                        {{"revision", Kind::OneOf, {"v1"}}, {"repo", Kind::OneOf, {shown.rows.front().front()}}});
  EXPECT_TRUE(one.error.empty()) << one.error;
  EXPECT_EQ(one.rows, (Rows{{"a.txt"}, {"b.txt"}}));
}

TEST(RevisionTables, RevisionChangesPairsTheTwoSides) {
  Repositories r;
  GitDataProvider provider({r.repositories.front()});
  const std::vector<std::string> columns = {"from_revision", "to_revision", "status", "path", "insertions"};
  const auto pairs = scan(provider, "revision_changes", columns,
                          {{"from_revision", Kind::OneOf, {"v1", "HEAD"}}, {"to_revision", Kind::OneOf, {"HEAD", "v1"}}});
  EXPECT_TRUE(pairs.error.empty()) << pairs.error;
  EXPECT_EQ(pairs.outcome.served, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(pairs.rows, (Rows{{"v1", "HEAD", "M", "b.txt", "1"},
                              {"v1", "HEAD", "A", "docs/x.md", "1"},
                              {"HEAD", "v1", "M", "b.txt", "0"},
                              {"HEAD", "v1", "D", "docs/x.md", "0"}}));

  const auto added = scan(provider, "revision_changes", columns,
                          {{"status", Kind::OneOf, {"A"}},
                           {"from_revision", Kind::OneOf, {"v1"}},
                           {"to_revision", Kind::OneOf, {"HEAD"}},
                           {"type", Kind::OneOf, {"file"}}});
  EXPECT_EQ(added.outcome.served, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(added.rows, (Rows{{"v1", "HEAD", "A", "docs/x.md", "1"}}));

  for (const auto& one_side : std::vector<std::vector<TextCondition>>{
           {}, {{"from_revision", Kind::OneOf, {"v1"}}}, {{"to_revision", Kind::LikePrefix, {"v"}}}}) {
    const auto refused = scan(provider, "revision_changes", columns, one_side);
    EXPECT_NE(refused.error.find("compares two revisions"), std::string::npos) << refused.error;
  }
}

}  // namespace
