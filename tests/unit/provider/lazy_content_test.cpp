/*
 * Checks that diff contents are read lazily. A change set computed between two trees carries
 * content ids but empty content. A DiffChangesValue backed by a BlobContentSource then reads each
 * change's content on demand. The Contents fixture builds a two-commit repository whose second
 * commit modifies, deletes, renames and adds files, among them a binary file, an empty file and a
 * submodule entry. The tests read contents through the source, probe ids that name no blob, and
 * use a change value after the provider and repository are gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "git_fixture.h"
#include "lorvo/core/values.h"
#include "lorvo/provider/environment.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/provider/content_source.h"
#include "lorvo/provider/data_provider.h"

using namespace lorvo::git;
using namespace lorvo::provider;
using lorvo::core::DiffChange;
using lorvo::core::DiffChangesValue;
using lorvo::testing::GitFixture;

namespace {

// A commit with every kind of record: text, binary, empty, deleted, renamed,
// a directory and a submodule.
struct Contents {
  GitFixture fx;
  Contents() {
    fx.init("w");
    fx.write("w/a.txt", "one\ntwo\n");
    fx.write("w/gone.txt", "bye\n");
    fx.write("w/keep.txt", "kept line 1\nkept line 2\nkept line 3\nkept line 4\n");
    fx.commit("w", "first", 1700000000);
    fx.write("w/a.txt", "one\nTWO\n");
    std::filesystem::remove(fx.path("w/gone.txt"));
    std::filesystem::rename(fx.path("w/keep.txt"), fx.path("w/kept.txt"));
    fx.write("w/dir/bin.dat", std::string("\0\xFF" "bin\n", 6));
    fx.write("w/empty.txt", "");
    fx.set_date(1700000100);
    fx.git("w", "add -A");
    // Stages a mode 160000 entry named mod whose id is forty 7s, so the diff holds a submodule
    // record with no blob behind it.
    fx.git("w", "update-index --add --cacheinfo 160000," + std::string(40, '7') + ",mod");
    fx.git("w", "commit -q -m second");
  }
  ChangeSet diff() {
    auto repo = open_repository(fx.path("w"));
    ObjectReader reader(*repo);
    ObjectId old_tree, new_tree;
    ObjectId::parse_hex(fx.rev_parse("w", "HEAD~1^{tree}"), old_tree);
    ObjectId::parse_hex(fx.rev_parse("w", "HEAD^{tree}"), new_tree);
    return compute_commit_changes(reader, old_tree, new_tree, {}, {true});
  }
};

TEST(LazyContents, SourceReadsEachRecordsCurrentSide) {
  Contents c;
  ChangeSet lazy = c.diff();
  auto repo = open_repository(c.fx.path("w"));
  ASSERT_TRUE(repo);
  const DiffChangesValue value(to_diff_changes(std::move(lazy.changes)),
                               std::make_shared<BlobContentSource>(*repo));
  const std::map<std::string, std::string> expected = {
      {"a.txt", "one\nTWO\n"},
      {"dir", ""},
      {"dir/bin.dat", std::string("\0\xFF" "bin\n", 6)},
      {"empty.txt", ""},
      {"gone.txt", "bye\n"},
      {"kept.txt", "kept line 1\nkept line 2\nkept line 3\nkept line 4\n"},
      {"mod", ""},
  };
  const auto& changes = value.changes;
  ASSERT_EQ(changes.size(), expected.size());
  for (const DiffChange& l : changes) {
    // Nothing is read while the diff is computed. Only the directory and the submodule carry no
    // content id, and both read as empty text.
    EXPECT_TRUE(l.content.empty()) << l.path;
    bool has_blob = l.path != "dir" && l.path != "mod";
    EXPECT_EQ(l.content_id.has_value(), has_blob) << l.path;
    ASSERT_TRUE(expected.contains(l.path)) << l.path;
    // content_of fetches the content through the shared source at the moment it is asked.
    EXPECT_EQ(value.content_of(l), expected.at(l.path)) << l.path;
  }
  const auto it = std::find_if(changes.begin(), changes.end(), [](auto& d) { return d.path == "gone.txt"; });
  ASSERT_NE(it, changes.end());
  EXPECT_EQ(value.content_of(*it), "bye\n");  // a deletion reads its old side
}

TEST(LazyContents, UnreadableIdsReadAsNone) {
  Contents c;
  auto repo = open_repository(c.fx.path("w"));
  ASSERT_TRUE(repo);
  BlobContentSource source(*repo);
  ObjectId tree;
  ObjectId::parse_hex(c.fx.rev_parse("w", "HEAD^{tree}"), tree);
  lorvo::core::ContentId missing;
  // Holds an id that names no object here. A tree id is then tried to show that a non-blob is
  // refused as well.
  missing.fill(0x77);
  // Neither is an empty file, which a function must not show them as.
  EXPECT_EQ(source.read(missing), std::nullopt);
  EXPECT_EQ(source.read(tree.bytes), std::nullopt);  // not a blob
}

// The provider and repository are destroyed when the block ends, yet the value taken out of the
// row still reads its contents afterwards.
TEST(LazyContents, ValuesOutliveTheProviderAndTheRepository) {
  Contents c;
  lorvo::core::ValuePtr changes;
  {
    auto repo = open_repository(c.fx.path("w"));
    ASSERT_TRUE(repo);
    GitDataProvider provider({*repo});
    std::vector<lorvo::core::Row> rows;
    lorvo::engine::ScanRequest request;
    request.table = "diffs";
    request.columns = {"diff_changes"};
    lorvo::engine::ScanOutcome outcome;
    auto status = provider.scan(request, outcome, [&](lorvo::core::Row row) {
      rows.push_back(std::move(row));
      return true;
    });
    ASSERT_TRUE(status);
    ASSERT_EQ(rows.size(), 2u);  // newest first
    // take moves the value out of the row. The front row is the newest commit, the one holding
    // every kind of change.
    changes = rows.front().at(0).take();
  }
  lorvo::core::ValueList args;
  args.push_back(std::move(changes));
  auto added = git_function_registry().at("diff_added_content")(args);
  // Eight bytes: the binary file's 0x00 byte, its 0xFF byte read back as EF BF BD, and "bin\n".
  // The empty file adds nothing.
  EXPECT_EQ(added->literal(), std::string("\0\xEF\xBF\xBD" "bin\n", 8));
  auto modified = git_function_registry().at("diff_modified_content")(args);
  EXPECT_EQ(modified->literal(), "one\nTWO\n");
}

}  // namespace
