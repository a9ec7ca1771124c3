// A revision's tree listed whole, its blobs' sizes and lines, and two trees
// compared, against what git's own ls-tree and diff answer on the same history.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/git/reachability.h"
#include "lorvo/git/revision_files.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// Names that sort differently as files and as directories ("d-x", "d.txt", "d/"),
// a link, an executable, a binary file, an empty one, one without a last line
// feed and a submodule entry; then a second commit that renames, edits and adds.
struct TwoRevisions {
  GitFixture fx;
  std::string first, second;
  TwoRevisions() {
    fx.init("w");
    fx.write("w/d-x", "dash\n");
    fx.write("w/d.txt", "1\n2\n3\n");
    fx.write("w/d/e.txt", "e\n");
    fx.write("w/d/deep/f.txt", "no line feed");
    fx.write("w/empty", "");
    fx.write("w/bin.dat", std::string("a\0b\nc\n", 6));
    fx.write("w/run.sh", "#!/bin/sh\necho\n");
    std::filesystem::permissions(fx.path("w/run.sh"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_symlink("d.txt", fx.path("w/link"));
    fx.write("w/moved.txt", "one\ntwo\nthree\nfour\nfive\n");
    // An unpopulated submodule: its empty directory keeps the entry through `add -A`.
    std::filesystem::create_directories(fx.path("w/sub"));
    fx.git("w", "update-index --add --cacheinfo 160000,1111111111111111111111111111111111111111,sub");
    first = fx.commit("w", "first", 1700000000);
    fx.git("w", "mv moved.txt d/renamed.txt");
    fx.write("w/d/renamed.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
    fx.write("w/d.txt", "1\n3\n");
    fx.write("w/new.txt", "new\n");
    second = fx.commit("w", "second", 1700000100);
  }

  Repository open() {
    auto repo = open_repository(fx.path("w"));
    EXPECT_TRUE(repo) << (repo ? "" : repo.error());
    return *repo;
  }
};

struct Listed {
  std::string path;
  std::uint32_t mode;
  std::string id;
  EntryKind kind;
};

lorvo::Result<std::vector<Listed>> list(ObjectReader& reader, const std::string& tree, const PathFilter& paths = {}) {
  std::vector<Listed> out;
  ObjectId id;
  EXPECT_TRUE(ObjectId::parse_hex(tree, id));
  auto listed = for_each_tree_file(reader, id, paths, [&](const TreeFile& file) {
    out.push_back(Listed{std::string(file.path), file.mode, file.id.to_hex(), file.kind});
    return true;
  });
  if (!listed) return lorvo::make_error(listed.error());
  return out;
}

TEST(RevisionFilesTest, ListsWhatLsTreeListsInItsOrder) {
  TwoRevisions h;
  Repository repo = h.open();
  ObjectReader reader(repo);
  for (const std::string& commit : {h.first, h.second}) {
    auto listed = list(reader, h.fx.rev_parse("w", commit + "^{tree}"));
    ASSERT_TRUE(listed) << listed.error();
    std::string ours;
    for (const Listed& file : *listed) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%06o", file.mode);
      const char* type = file.kind == EntryKind::Submodule ? "commit" : "blob";
      ours += std::string(mode) + " " + type + " " + file.id + "\t" + file.path + '\0';
    }
    EXPECT_EQ(ours, h.fx.git("w", "ls-tree -r -z " + commit));
  }
  auto listed = list(reader, h.fx.rev_parse("w", h.first + "^{tree}"));
  ASSERT_TRUE(listed);
  std::map<std::string, EntryKind> kinds;
  for (const Listed& file : *listed) kinds[file.path] = file.kind;
  EXPECT_EQ(kinds["link"], EntryKind::Symlink);
  EXPECT_EQ(kinds["sub"], EntryKind::Submodule);
  EXPECT_EQ(kinds["run.sh"], EntryKind::File);
}

// Only the directories that can hold a wanted path are read: a tree elsewhere that
// cannot be read fails the whole listing, and no listing that passes it by.
TEST(RevisionFilesTest, PathsReadOnlyTheDirectoriesThatHoldThem) {
  TwoRevisions h;
  const std::string deep = h.fx.rev_parse("w", h.first + ":d/deep");
  std::filesystem::remove(h.fx.loose_object_path("w", deep));
  Repository repo = h.open();
  ObjectReader reader(repo);
  const std::string tree = h.fx.rev_parse("w", h.first + "^{tree}");

  PathFilter wanted{{"d/e.txt", "run.sh", "d/no-such"}};
  auto some = list(reader, tree, wanted);
  ASSERT_TRUE(some) << some.error();
  ASSERT_EQ(some->size(), 2U);
  EXPECT_EQ((*some)[0].path, "d/e.txt");
  EXPECT_EQ((*some)[1].path, "run.sh");
  EXPECT_EQ((*some)[1].mode, 0100755U);

  auto all = list(reader, tree);
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().find(deep), std::string::npos) << all.error();
}

TEST(RevisionFilesTest, StopsWhenTheVisitHasEnough) {
  TwoRevisions h;
  Repository repo = h.open();
  ObjectReader reader(repo);
  ObjectId tree;
  ASSERT_TRUE(ObjectId::parse_hex(h.fx.rev_parse("w", "HEAD^{tree}"), tree));
  int visits = 0;
  auto listed = for_each_tree_file(reader, tree, {}, [&](const TreeFile&) { return ++visits < 3; });
  ASSERT_TRUE(listed);
  EXPECT_FALSE(*listed);
  EXPECT_EQ(visits, 3);
}

TEST(RevisionFilesTest, SizesAndLinesOfBlobs) {
  TwoRevisions h;
  // Packed too, so that sizes come from pack headers and deltas as well as loose objects.
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    if (packed) h.fx.git("w", "gc -q");
    Repository repo = h.open();
    ObjectReader reader(repo);
    struct Case {
      std::string path;
      std::uint64_t size;
      std::optional<std::uint64_t> lines;
    };
    for (const Case& c : std::vector<Case>{{"d.txt", 4, 2},
                                           {"d/deep/f.txt", 12, 1},
                                           {"empty", 0, 0},
                                           {"bin.dat", 6, std::nullopt},
                                           {"link", 5, 1},
                                           {"d/renamed.txt", 28, 6}}) {
      SCOPED_TRACE(c.path);
      ObjectId blob;
      ASSERT_TRUE(ObjectId::parse_hex(h.fx.rev_parse("w", "HEAD:" + c.path), blob));
      auto size = blob_byte_size(reader, blob);
      ASSERT_TRUE(size) << size.error();
      EXPECT_EQ(*size, c.size);
      auto lines = blob_line_count(reader, blob);
      ASSERT_TRUE(lines) << lines.error();
      EXPECT_EQ(*lines, c.lines);
    }
  }
}

TEST(RevisionFilesTest, AMissingBlobIsAnErrorNamingIt) {
  TwoRevisions h;
  const std::string blob_hex = h.fx.rev_parse("w", "HEAD:new.txt");
  std::filesystem::remove(h.fx.loose_object_path("w", blob_hex));
  Repository repo = h.open();
  ObjectReader reader(repo);
  ObjectId blob;
  ASSERT_TRUE(ObjectId::parse_hex(blob_hex, blob));
  auto size = blob_byte_size(reader, blob);
  ASSERT_FALSE(size);
  EXPECT_NE(size.error().find(blob_hex), std::string::npos) << size.error();
  auto lines = blob_line_count(reader, blob);
  ASSERT_FALSE(lines);
  EXPECT_NE(lines.error().find("the object is missing"), std::string::npos) << lines.error();
}

// Shared out over workers, each blob's facts land at its place, and the blob that fails
// first in order is the one named, whichever worker met it.
TEST(RevisionFilesTest, FactsOfManyBlobsOnSeveralWorkers) {
  GitFixture fx;
  fx.init("many");
  std::vector<std::string> contents;
  for (int i = 0; i < 600; ++i) {
    std::string text = "file " + std::to_string(i) + "\n";
    for (int line = 0; line < i % 7; ++line) text += "line " + std::to_string(line) + "\n";
    if (i % 5 == 0) text += "tail";
    contents.push_back(text);
    fx.write("many/f" + std::to_string(i), text);
  }
  fx.commit("many", "many", 1700000000);
  std::vector<ObjectId> blobs;
  for (int i = 0; i < 600; ++i) {
    ObjectId id;
    ASSERT_TRUE(ObjectId::parse_hex(fx.rev_parse("many", "HEAD:f" + std::to_string(i)), id));
    blobs.push_back(id);
  }
  auto repo = open_repository(fx.path("many"));
  ASSERT_TRUE(repo);
  for (const bool lines : {false, true}) {
    BlobFactReader reader(*repo, 4);
    std::vector<BlobFacts> facts;
    auto read = reader.read(blobs, true, lines, facts);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(*read);
    ASSERT_EQ(facts.size(), blobs.size());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      const std::string& text = contents[i];
      ASSERT_EQ(facts[i].size, text.size()) << i;
      const std::uint64_t expected = std::count(text.begin(), text.end(), '\n') + (i % 5 == 0 ? 1 : 0);
      ASSERT_EQ(facts[i].lines, lines ? std::optional<std::uint64_t>(expected) : std::nullopt) << i;
    }
  }
  // Two blobs gone; the earlier one in the list is named.
  std::filesystem::remove(fx.loose_object_path("many", blobs[589].to_hex()));
  std::filesystem::remove(fx.loose_object_path("many", blobs[121].to_hex()));
  repo = open_repository(fx.path("many"));
  ASSERT_TRUE(repo);
  BlobFactReader reader(*repo, 4);
  std::vector<BlobFacts> facts;
  auto read = reader.read(blobs, true, true, facts);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find(blobs[121].to_hex()), std::string::npos) << read.error();
}

// The same list and counts as `git diff --numstat -M`, directories left out, in
// either direction.
TEST(RevisionFilesTest, ComparesTwoTreesAsGitDiffDoes) {
  TwoRevisions h;
  Repository repo = h.open();
  ObjectReader reader(repo);
  auto commit_of = [&](const std::string& name) {
    auto id = resolve_revision(repo, name);
    EXPECT_TRUE(id);
    auto tree = commit_tree(reader, *id);
    EXPECT_TRUE(tree) << tree.error();
    return *tree;
  };
  const DiffSettings settings;
  for (const auto& [from, to] : {std::pair{h.first, h.second}, std::pair{h.second, h.first}}) {
    const ChangeSet set = compare_trees(reader, commit_of(from), commit_of(to), settings, DiffRequest{});
    ASSERT_TRUE(set.error.empty()) << set.error;
    std::string ours;
    for (const FileChange& change : set.changes) {
      EXPECT_NE(change.entry, EntryKind::Directory) << change.path;
      ours += std::to_string(change.insertions) + "\t" + std::to_string(change.removals) + "\t";
      ours += change.kind == ChangeKind::Renamed ? change.old_path + " => " + change.path : change.path;
      ours += "\n";
    }
    std::string theirs = h.fx.git("w", "-c diff.renames=true diff --numstat -M " + from + " " + to);
    // git writes a rename within a directory as "{a => b}"; this history has none.
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(set.files_changed, set.changes.size());
  }
}

TEST(RevisionFilesTest, ACommitThatCannotBeReadIsNamed) {
  TwoRevisions h;
  Repository repo = h.open();
  ObjectReader reader(repo);
  ObjectId blob;
  ASSERT_TRUE(ObjectId::parse_hex(h.fx.rev_parse("w", "HEAD:d.txt"), blob));
  auto tree = commit_tree(reader, blob);
  ASSERT_FALSE(tree);
  EXPECT_NE(tree.error().find(blob.to_hex()), std::string::npos) << tree.error();
}

}  // namespace
