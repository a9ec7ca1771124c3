/*
 * Tests the git functions by calling them straight from the registry on hand-built diff-change
 * values and comparing the literal text of their results. It then checks the environment: its
 * table list, distinct column names, which columns may be null, function counts per kind, and the
 * signature the argument check reads for each git function. The helpers wrap a change list as a
 * value, build one change with an optional old path, and pack values into an argument list.
 * sample() supplies one change of each kind, which several tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/provider/environment.h"
#include "lorvo/std/arguments.h"

namespace lorvo::provider {
namespace {

using core::DiffChange;
using core::DiffChangeKind;
using core::ValueList;
using core::ValuePtr;

// Wraps the list as the owned value that the diff functions take as their first argument.
ValuePtr changes(std::vector<DiffChange> list) { return std::make_unique<core::DiffChangesValue>(std::move(list)); }

DiffChange change(std::string path, std::string content, DiffChangeKind kind,
                  std::optional<std::string> old_path = std::nullopt) {
  DiffChange c;
  c.path = std::move(path);
  c.old_path = std::move(old_path);
  c.content = std::move(content);
  c.kind = kind;
  return c;
}

// Looks the function up by name and returns its result's literal, so results of every type compare
// as strings.
std::string call(const std::string& name, ValueList args) {
  return git_function_registry().at(name)(args)->literal();
}

// A fold over the comma operator pushes each argument in order, moving each owning value into the
// list.
template <typename... Vs>
ValueList args(Vs... vs) {
  ValueList list;
  (list.push_back(std::move(vs)), ...);
  return list;
}

TEST(GitFunctions, CommitConventional) {
  // The expected text is whatever precedes the first colon, kept verbatim with its spaces, so
  // "a:b:c" gives "a". A title with no colon, or one starting with a colon, gives empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"feat(parser): add LIMIT", "feat(parser)"}, {"fix:", "fix"}, {":x", ""},
      {"Merge branch main", ""},                    {" chore :", " chore "}, {"a:b:c", "a"},
  };
  for (const auto& [title, expected] : cases) {
    EXPECT_EQ(call("commit_conventional", args(stdlib::make_text(title))), expected) << title;
  }
  // A null title gives a null result, whose literal is "Null".
  EXPECT_EQ(call("commit_conventional", args(stdlib::make_null())), "Null");
}

std::vector<DiffChange> sample() {
  // One change of each kind. "dir" has empty content, the deletion holds the single byte 0xFF, and
  // the rename and the copy carry old paths.
  return {change("dir", "", DiffChangeKind::Added), change("dir/f.txt", "ab", DiffChangeKind::Added),
          change("g.txt", "cd", DiffChangeKind::Modified), change("g.txt", "\xFF", DiffChangeKind::Deleted),
          change("r.txt", "rr", DiffChangeKind::Renamed, "old/r.txt"), change("link", "t", DiffChangeKind::TypeChanged),
          change("c.txt", "cc", DiffChangeKind::Copied, "g.txt")};
}

TEST(GitFunctions, ContentsAndContains) {
  // Every change's content is joined in list order with no separator. The deletion's 0xFF byte
  // reads back as the three bytes EF BF BD, not as itself.
  EXPECT_EQ(call("diff_content", args(changes(sample()))), "abcd\xEF\xBF\xBDrrtcc");
  // Only Added changes count, and "dir" adds nothing because its content is empty.
  EXPECT_EQ(call("diff_added_content", args(changes(sample()))), "ab");
  // A change of type is a modification of the content in place; a rename or copy is not.
  EXPECT_EQ(call("diff_modified_content", args(changes(sample()))), "cdt");
  // "t" is the TypeChanged content, so it is found. "rr" lives only in the rename, which is not
  // counted as modified.
  EXPECT_EQ(call("diff_modified_content_contains", args(changes(sample()), stdlib::make_text("t"))), "true");
  EXPECT_EQ(call("diff_modified_content_contains", args(changes(sample()), stdlib::make_text("rr"))), "false");
  EXPECT_EQ(call("diff_deleted_content", args(changes(sample()))), "\xEF\xBF\xBD");
  // "bc" spans the end of "ab" and the start of "cd", so the search runs over the joined content
  // rather than each change alone. The added content alone ("ab") lacks it.
  EXPECT_EQ(call("diff_content_contains", args(changes(sample()), stdlib::make_text("bc"))), "true");
  EXPECT_EQ(call("diff_added_content_contains", args(changes(sample()), stdlib::make_text("bc"))), "false");
  // Empty text is found even in empty content.
  EXPECT_EQ(call("diff_added_content_contains", args(changes({}), stdlib::make_text(""))), "true");
  // A null search text answers false rather than null.
  EXPECT_EQ(call("diff_content_contains", args(changes(sample()), stdlib::make_null())), "false");
}

TEST(GitFunctions, FilesAndPaths) {
  // Paths come in change order with duplicates kept, so g.txt appears twice.
  EXPECT_EQ(call("diff_changed_files", args(changes(sample()))), "[dir, dir/f.txt, g.txt, g.txt, r.txt, link, c.txt]");
  // In step with the paths: Null where a change came from nowhere else.
  EXPECT_EQ(call("diff_old_paths", args(changes(sample()))), "[Null, Null, Null, Null, old/r.txt, Null, g.txt]");
  // The count is 6 for 7 changes, because the repeated g.txt path counts once.
  EXPECT_EQ(call("diff_files_count", args(changes(sample()))), "6");
  // An old path is not among the changed paths.
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"dir/f.txt", "true"}, {"dir", "true"}, {"f.txt", "false"}, {"./dir/f.txt", "false"}, {"old/r.txt", "false"}}) {
    EXPECT_EQ(call("is_diff_has_file", args(changes(sample()), stdlib::make_text(path))), expected) << path;
  }
  // An empty list still yields the Array(Text) type, so the result type does not depend on the
  // input.
  for (const char* name : {"diff_changed_files", "diff_old_paths"}) {
    ValueList empty = args(changes({}));
    auto files = git_function_registry().at(name)(empty);
    EXPECT_EQ(files->literal(), "[]") << name;
    EXPECT_EQ(files->data_type()->literal(), "Array(Text)") << name;
  }
}

// Null in place of the changes behaves like an empty list in every function shown.
TEST(GitFunctions, NullInsteadOfChangesAnswersTheEmptyResult) {
  EXPECT_EQ(call("diff_content", args(stdlib::make_null())), "");
  EXPECT_EQ(call("diff_modified_content_contains", args(stdlib::make_null(), stdlib::make_text(""))), "false");
  EXPECT_EQ(call("diff_changed_files", args(stdlib::make_null())), "[]");
  EXPECT_EQ(call("diff_old_paths", args(stdlib::make_null())), "[]");
  EXPECT_EQ(call("diff_files_count", args(stdlib::make_null())), "0");
  EXPECT_EQ(call("is_diff_has_file", args(stdlib::make_null(), stdlib::make_text("x"))), "false");
}

// Pins the eight table names in order, the count of distinct column names across all tables, and
// the commit column types in schema order.
TEST(GitEnvironment, SchemaAndSignatures) {
  const auto env = create_environment();
  EXPECT_EQ(env.schema.table_names(),
            (std::vector<std::string>{"refs", "commits", "branches", "diffs", "diffs_changes", "tags", "files",
                                      "revision_changes"}));
  std::set<std::string> column_names;
  for (const auto& table : env.schema.tables) {
    for (const auto& column : table.columns) column_names.insert(column.name);
  }
  EXPECT_EQ(column_names.size(), 40u);
  std::string commit_types;
  for (const auto& column : env.schema.find_table("commits")->columns) commit_types += column.type->literal() + " ";
  EXPECT_EQ(commit_types,
            "Text Text Text Text Text Text Text DateTime Int Text Array(Text) Text DateTime Int Int DateTime ");
  // The columns a row may leave without a value; every other holds one on every row.
  std::set<std::string> may_be_null;
  // never_null is asked for each table and column. Any nullable column added to the schema must
  // also be added to the expected set.
  for (const auto& table : env.schema.tables) {
    for (const auto& column : table.columns) {
      if (!env.schema.never_null(table.name, column.name)) may_be_null.insert(table.name + "." + column.name);
    }
  }
  EXPECT_EQ(may_be_null, (std::set<std::string>{"refs.commit_id", "commits.first_parent", "commits.author_datetime",
                                                 "commits.author_offset", "commits.committer_offset",
                                                 "commits.author_local_datetime", "branches.updated",
                                                 "branches.commit_id", "diffs_changes.old_path", "tags.commit_id",
                                                 "tags.tagger_name", "tags.tagger_email", "tags.tagger_date",
                                                 "tags.message", "files.size", "files.line_count",
                                                 "revision_changes.old_path"}));
  // The diff_changes column name resolves to one fixed type; ASSERT guards the dereference that
  // follows.
  ASSERT_NE(env.schema.fixed_column_type("diff_changes"), nullptr);
  EXPECT_EQ((*env.schema.fixed_column_type("diff_changes"))->literal(), "DiffChangesType");
  // Every table must expose a repo column.
  for (const auto& table : env.schema.tables) {
    EXPECT_TRUE(std::any_of(table.columns.begin(), table.columns.end(),
                            [](const auto& column) { return column.name == "repo"; }))
        << table.name;
  }
  EXPECT_EQ(env.type_names.size(), 11u);
  EXPECT_TRUE(env.std_signatures.contains("is_diff_has_file"));
  EXPECT_TRUE(env.std_functions.contains("commit_conventional"));
  EXPECT_TRUE(env.std_functions.contains("is_ancestor"));
  EXPECT_TRUE(env.std_functions.contains("merge_base"));
  // Every scalar function has a signature. The exact counts make any function added or removed
  // show up here.
  EXPECT_EQ(env.std_signatures.size(), env.std_functions.size());
  EXPECT_EQ(env.std_functions.size(), 118u);
  EXPECT_EQ(env.aggregation_functions.size(), 15u);
  EXPECT_EQ(env.aggregation_signatures.size(), 15u);
  EXPECT_EQ(env.window_functions.size(), 11u);
  EXPECT_EQ(env.window_signatures.size(), 11u);

  // The git signatures: parameter types and result type, as the argument check reads them.
  const std::pair<const char*, const char*> git_signatures[] = {
      {"commit_conventional", "Text -> Text"},
      {"diff_content", "DiffChangesType -> Text"},
      {"diff_added_content", "DiffChangesType -> Text"},
      {"diff_deleted_content", "DiffChangesType -> Text"},
      {"diff_modified_content", "DiffChangesType -> Text"},
      {"diff_content_contains", "DiffChangesType Text -> Boolean"},
      {"diff_added_content_contains", "DiffChangesType Text -> Boolean"},
      {"diff_deleted_content_contains", "DiffChangesType Text -> Boolean"},
      {"diff_modified_content_contains", "DiffChangesType Text -> Boolean"},
      {"diff_changed_files", "DiffChangesType -> Array(Text)"},
      {"diff_old_paths", "DiffChangesType -> Array(Text)"},
      {"diff_files_count", "DiffChangesType -> Int"},
      {"is_diff_has_file", "DiffChangesType Text -> Boolean"},
  };
  // at fails on a name with no signature. The shape is rebuilt as "P1 P2 -> R" from the checker's
  // own entry.
  for (const auto& [name, expected] : git_signatures) {
    const auto& signature = env.std_signatures.at(name);
    std::string shape;
    for (const auto& parameter : signature.parameters) shape += parameter->literal() + " ";
    shape += "-> " + signature.return_type->literal();
    EXPECT_EQ(shape, expected) << name;
  }
}

}  // namespace
}  // namespace lorvo::provider
