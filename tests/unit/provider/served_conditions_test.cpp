// The git tables report a condition served only where they apply it to every row they
// hand over, exactly as the condition decides it: the engine then takes the conjunct
// behind it as true without deciding it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

// "one": three commits over a.txt, b.txt and docs/x.md; "two": one commit of its own.
struct Repositories {
  GitFixture fx;
  std::string first, second, third;
  Repositories() {
    fx.init("one");
    fx.write("one/a.txt", "a\n");
    fx.write("one/b.txt", "b\n");
    first = fx.commit("one", "first", 1700000000);
    fx.write("one/a.txt", "a\nA\n");
    second = fx.commit("one", "second", 1700000100);
    fx.write("one/b.txt", "b\nB\n");
    fx.write("one/docs/x.md", "x\n");
    third = fx.commit("one", "third", 1700000200);
    fx.init("two");
    fx.write("two/a.txt", "other\n");
    fx.commit("two", "elsewhere", 1700000300);
  }
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TextCondition time_range(const std::string& column, std::int64_t earliest, std::int64_t latest) {
  TextCondition condition{column, Kind::TimeRange, {}};
  condition.earliest = earliest;
  condition.latest = latest;
  return condition;
}

struct Scanned {
  std::vector<std::vector<std::string>> rows;  // each value's literal
  ScanOutcome outcome;
};

Scanned scan(GitDataProvider& provider, const ScanRequest& request) {
  Scanned out;
  auto status = provider.scan(request, out.outcome, [&](lorvo::core::Row row) {
    std::vector<std::string> values;
    for (const auto& value : row.clone_values()) {
      const auto* text = value->as_if<lorvo::core::TextValue>();
      // A time as its seconds, for the time ranges to decide.
      const auto* time = value->as_if<lorvo::core::DateTimeValue>();
      values.push_back(text ? text->value : time ? std::to_string(time->payload()) : value->literal());
    }
    out.rows.push_back(std::move(values));
    return true;
  });
  EXPECT_TRUE(status) << request.table << ": " << (status ? std::string() : status.error());
  return out;
}

struct Case {
  std::string table;
  std::vector<std::string> columns;
  std::vector<TextCondition> conditions;
  std::vector<std::size_t> served;
  std::size_t rows;  // handed over
};

// The read serves `c.served` and hands over exactly the table's rows that satisfy them.
void expect_served(GitDataProvider& provider, const Case& c) {
  ScanRequest request;
  request.table = c.table;
  request.columns = c.columns;
  request.filter.conditions = c.conditions;
  const auto narrowed = scan(provider, request);
  EXPECT_EQ(narrowed.outcome.served, c.served) << c.table;
  std::string listed;
  for (const auto& row : narrowed.rows) {
    for (const auto& value : row) listed += value + "|";
    listed += "\n";
  }
  EXPECT_EQ(narrowed.rows.size(), c.rows) << c.table << "\n" << listed;

  // The rows handed over are exactly the table's rows that satisfy the served
  // conditions: none left out that the conditions keep, none kept that they rule out.
  ScanRequest whole = request;
  whole.filter.conditions.clear();
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : scan(provider, whole).rows) {
    const bool kept = std::all_of(c.served.begin(), c.served.end(), [&](std::size_t index) {
      const auto& condition = c.conditions[index];
      const auto column = std::find(c.columns.begin(), c.columns.end(), condition.column) - c.columns.begin();
      const std::string& value = row[static_cast<std::size_t>(column)];
      if (condition.kind == Kind::TimeRange) return condition.holds_time(std::stoll(value));
      return condition.holds(value);
    });
    if (kept) expected.push_back(row);
  }
  EXPECT_EQ(narrowed.rows, expected) << c.table;
}

TEST(ServedConditions, ReportsExactlyWhatTheReadApplies) {
  Repositories r;
  std::vector<Repository> repositories;
  for (const char* name : {"one", "two"}) {
    auto repo = open_repository(r.fx.path(name));
    ASSERT_TRUE(repo);
    repositories.push_back(*repo);
  }
  GitDataProvider provider(repositories);
  // The repository's text as the tables show it.
  ScanRequest refs;
  refs.table = "refs";
  refs.columns = {"repo"};
  const auto shown = scan(provider, refs);
  ASSERT_FALSE(shown.rows.empty());
  const std::string repo_one = shown.rows.front().front();

  const std::vector<Case> cases = {
      {"commits",
       {"commit_id", "title", "repo"},
       {{"commit_id", Kind::OneOf, {r.second, upper(r.third), "not an id"}},
        {"title", Kind::OneOf, {"second", "third"}},
        {"repo", Kind::OneOf, {repo_one}}},
       {0, 2},
       1},
      {"commits", {"commit_id", "title"}, {{"commit_id", Kind::LikePrefix, {upper(r.first.substr(0, 3))}}}, {0}, 1},
      {"commits", {"commit_id"}, {{"commit_id", Kind::LikePrefix, {r.first + "0"}}}, {0}, 0},
      {"commits", {"commit_id", "repo"}, {{"repo", Kind::LikePrefix, {repo_one.substr(0, repo_one.size() - 1)}}}, {0}, 3},
      // The author and the time of a commit are read before it is diffed.
      {"diffs",
       {"commit_id", "author_name", "repo"},
       {{"author_name", Kind::OneOf, {"nobody"}}, {"commit_id", Kind::OneOf, {r.first, r.third}}},
       {0, 1},
       0},
      {"diffs",
       {"commit_id", "author_email", "datetime"},
       {time_range("datetime", 1700000050, 1700000200), {"author_email", Kind::LikePrefix, {"ADA@"}},
        time_range("datetime", INT64_MIN, 1700000199)},
       {0, 1, 2},
       1},
      {"diffs_changes", {"commit_id", "path"}, {time_range("datetime", 0, 1)}, {}, 4},
      {"diffs_changes",
       {"commit_id", "path", "mode"},
       {{"path", Kind::OneOf, {"a.txt", "docs/x.md"}},
        {"path", Kind::LikePrefix, {"DOCS/"}},
        {"mode", Kind::OneOf, {"A"}},
        {"commit_id", Kind::LikePrefix, {r.third.substr(0, 2)}}},
       {0, 2, 3},
       1},
      {"diffs_changes", {"path", "repo"}, {{"path", Kind::LikePrefix, {"a"}}, {"repo", Kind::OneOf, {repo_one}}}, {1}, 4},
      {"refs", {"name", "repo"}, {{"name", Kind::OneOf, {"main"}}, {"repo", Kind::OneOf, {repo_one}}}, {1}, 1},
      {"branches", {"name", "repo"}, {{"repo", Kind::OneOf, {"/nowhere"}}}, {0}, 0},
      {"tags", {"name", "repo"}, {{"repo", Kind::OneOf, {repo_one}}}, {0}, 0},
      // A name that is no git table applies nothing.
      {"no_such_table", {"repo"}, {{"repo", Kind::OneOf, {repo_one}}}, {}, 2},
  };
  for (const auto& c : cases) expect_served(provider, c);
}

// The columns a change's diff tells before its lines are counted (its mode, kind and
// old path), and the commit each reference names, are served where the read meets them.
TEST(ServedConditions, ChangeColumnsAndNamedCommits) {
  GitFixture fx;
  fx.init("three");
  fx.write("three/a.txt", "one\ntwo\nthree\n");
  fx.write("three/d/x.txt", "x\n");
  fx.write("three/notes.txt", "notes\n");
  std::filesystem::create_symlink("a.txt", fx.path("three/l"));
  const std::string first = fx.commit("three", "first", 1700000000);
  fx.git("three", "mv a.txt src.txt");
  std::filesystem::remove(fx.path("three/l"));
  fx.write("three/l", "now a file\n");
  fx.write("three/d/x.txt", "x\ny\n");
  const std::string second = fx.commit("three", "second", 1700000100);
  fx.git("three", "tag -a -m release v1 " + first);
  fx.git("three", "tag v2");
  fx.git("three", "tag blob " + fx.rev_parse("three", second + ":notes.txt"));
  fx.git("three", "branch side " + first);
  auto repo = open_repository(fx.path("three"));
  ASSERT_TRUE(repo);
  std::vector<Repository> repositories = {*repo};
  GitDataProvider provider(repositories);

  const std::vector<std::string> change_columns = {"path", "mode", "type", "old_path", "insertions"};
  const std::vector<Case> cases = {
      {"diffs_changes", change_columns, {{"type", Kind::OneOf, {"file"}}}, {0}, 3},
      {"diffs_changes", change_columns, {{"type", Kind::LikePrefix, {"DIR"}}}, {0}, 1},
      {"diffs_changes", change_columns, {{"mode", Kind::OneOf, {"T", "R"}}}, {0}, 2},
      {"diffs_changes", change_columns, {{"old_path", Kind::OneOf, {"a.txt"}}}, {0}, 1},
      {"diffs_changes", change_columns, {{"old_path", Kind::LikePrefix, {"A."}}}, {0}, 1},
      // Every change but a rename or a copy has no old path, which no condition holds
      // for: not even the empty text.
      {"diffs_changes", change_columns, {{"old_path", Kind::OneOf, {""}}}, {0}, 0},
      {"diffs_changes", change_columns, {{"old_path", Kind::OneOf, {"", "a.txt", "l"}}}, {0}, 1},
      {"diffs_changes",
       change_columns,
       {{"old_path", Kind::OneOf, {"a.txt", "d/x.txt"}}, {"type", Kind::OneOf, {"file", "symlink"}},
        {"mode", Kind::OneOf, {"R"}}},
       {0, 1, 2},
       1},
      {"tags", {"name", "commit_id"}, {{"commit_id", Kind::OneOf, {first}}}, {0}, 1},
      // A tag of a blob names no commit: its commit id is Null, which no condition holds for.
      {"tags", {"name", "commit_id"}, {{"commit_id", Kind::OneOf, {""}}}, {0}, 0},
      {"refs", {"full_name", "commit_id"}, {{"commit_id", Kind::OneOf, {"", first}}}, {0}, 2},
      {"refs", {"full_name", "commit_id"}, {{"commit_id", Kind::LikePrefix, {second.substr(0, 6)}}}, {0}, 2},
      {"branches", {"name", "commit_count", "commit_id"}, {{"commit_id", Kind::OneOf, {first}}}, {0}, 1},
  };
  for (const auto& c : cases) expect_served(provider, c);

  ScanRequest tags;
  tags.table = "tags";
  tags.columns = {"name", "commit_id", "tagger_name", "message"};
  EXPECT_EQ(scan(provider, tags).rows, (std::vector<std::vector<std::string>>{
                                           {"blob", "Null", "Null", "Null"},
                                           {"v1", first, "Cy Committer", "release\n"},
                                           {"v2", second, "Null", "Null"},
                                       }));
}

}  // namespace
