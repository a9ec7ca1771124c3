// Entry modes as git reads them, and renames and copies paired as git pairs
// them: each fixture is compared with git's own diff of the same commits.
#include <git2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "change_lists.h"
#include "git_fixture.h"
#include "lorvo/git/diff_walk.h"

using namespace lorvo::git;
using lorvo::testing::block;
using lorvo::testing::commit_pair;
using lorvo::testing::git_name_status;
using lorvo::testing::GitFixture;
using lorvo::testing::ours_name_status;

namespace {

ChangeSet diff_head(const GitFixture& fx, const std::string& dir, DiffSettings settings = {}) {
  auto repo = open_repository(fx.path(dir));
  EXPECT_TRUE(repo);
  ObjectReader reader(*repo);
  ObjectId a, b;
  ObjectId::parse_hex(fx.rev_parse(dir, "HEAD~1^{tree}"), a);
  ObjectId::parse_hex(fx.rev_parse(dir, "HEAD^{tree}"), b);
  return compute_commit_changes(reader, a, b, settings, {});
}

const FileChange* find(const ChangeSet& set, const std::string& path) {
  for (const FileChange& c : set.changes) {
    if (c.path == path) return &c;
  }
  return nullptr;
}

}  // namespace

TEST(EntryModes, NonCanonicalModesReadAsGitReadsThem) {
  lorvo::testing::RawObjectRepository raw;
  auto write = [&](git_object_t type, const std::string& bytes) { return raw.write(type, bytes); };
  const auto& entry = lorvo::testing::tree_entry;
  ObjectId blob = write(GIT_OBJECT_BLOB, "one\ntwo\n");
  ObjectId other = write(GIT_OBJECT_BLOB, "one\nthree\n");
  ObjectId sub = write(GIT_OBJECT_TREE, entry("100644", "f", blob));

  struct Case {
    std::string old_mode, new_mode;
    bool is_tree = false;
    bool new_blob = false;  // the new side holds other contents
  };
  const std::vector<Case> cases = {
      {"100664", "100644"},  // as early trees of git's own history wrote files
      {"100600", "100644"},
      {"100775", "100755"},
      {"100700", "100755"},
      {"100664", "100755"},  // a real change of the execute bit
      {"100744", "100644"},  // the owner's execute bit decides...
      {"100655", "100644"},  // ...not the others'
      {"120777", "120000"},
      {"40755", "40000", true},
      {"170000", "160000"},  // not a file, link or directory: a submodule
      {"100664", "100644", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_mode + " -> " + c.new_mode + (c.new_blob ? " with new contents" : ""));
    const ObjectId& id = c.is_tree ? sub : blob;  // a submodule entry need not name anything present
    ObjectId a = write(GIT_OBJECT_TREE, entry(c.old_mode, "e", id) + entry("100644", "keep", blob));
    ObjectId b = write(GIT_OBJECT_TREE, entry(c.new_mode, "e", c.new_blob ? other : id) + entry("100644", "keep", blob));
    std::string parent = raw.fx.git("w", "commit-tree -m a " + a.to_hex());
    parent.pop_back();
    std::string child = raw.fx.git("w", "commit-tree -m b -p " + parent + " " + b.to_hex());
    child.pop_back();

    ObjectReader reader(raw.repo);
    ChangeSet set = compute_commit_changes(reader, a, b, {}, {});
    EXPECT_EQ(ours_name_status(set), git_name_status(raw.fx, "w", child));
    if (c.new_blob) {
      ASSERT_EQ(set.changes.size(), 1u);
      EXPECT_EQ(set.changes[0].insertions, 1u);
      EXPECT_EQ(set.changes[0].removals, 1u);
    }
  }
}

TEST(RenamePairing, IdenticalSourcesAsGitChoosesThem) {
  const std::string same = block("same", 20);
  struct Case {
    const char* name;
    std::map<std::string, std::string> before, after;
  };
  const std::vector<Case> cases = {
      // The source of the destination's own file name, though not the first.
      {"same name",
       {{"d1/first.txt", same}, {"d2/moved.txt", same}, {"d2/stays.txt", "s\n"}},
       {{"d2/stays.txt", "s\n"}, {"n/moved.txt", same}}},
      // Otherwise the first in tree order, for each destination in turn.
      {"tree order", {{"b.txt", same}, {"a.txt", same}, {"c.txt", same}}, {{"x.txt", same}, {"y.txt", same}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture fx;
    commit_pair(fx, c.before, c.after);
    EXPECT_EQ(ours_name_status(diff_head(fx, "w")), git_name_status(fx, "w", "HEAD"));
  }
}

TEST(RenamePairing, TiesAndNearTiesAsGitBreaksThem) {
  const std::string keep = block("keep", 110);
  struct Case {
    const char* name;
    std::map<std::string, std::string> before, after;
    const char* renamed;  // what git pairs the source with
  };
  const std::vector<Case> cases = {
      // 42002 and 42045 of 60000: the same in thousandths, not in git's finer scale.
      {"finer scale",
       {{"s.c", keep + "abcdefgh\n" + block("gone", 47) + "\n"}},
       {{"a.c", keep + "\n" + block("one", 47) + "zzzzzzzz\n"}, {"b.c", keep + "abcdefgh\n" + block("two", 47) + "y\n"}},
       "b.c"},
      // Equal scores go to the destination of the source's own file name, though
      // below the measure that pairs same names before anything else.
      {"same file name",
       {{"lib/s.c", keep + block("gone", 60)}},
       {{"a/x.c", keep + block("one", 60)}, {"b/s.c", keep + block("two", 60)}},
       "b/s.c"},
      // A file moved under its own name pairs before a more similar one: the
      // name is the only one of its kind on both sides.
      {"same name first",
       {{"old/s.c", keep + block("gone", 20)}},
       {{"a.c", keep + block("gone", 19) + "x\n"}, {"new/s.c", keep + block("two", 20)}},
       "new/s.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture fx;
    commit_pair(fx, c.before, c.after);
    auto theirs = git_name_status(fx, "w", "HEAD");
    ASSERT_NE(std::find(theirs.begin(), theirs.end(), std::string("R ") + c.renamed), theirs.end());
    EXPECT_EQ(ours_name_status(diff_head(fx, "w")), theirs);
  }
}

TEST(RenamePairing, DestinationWhoseBestSourcesAreTakenStaysUnpaired) {
  // Every source shares the same 60 lines with the last destination, which
  // keeps only the first four as candidates; their own destinations take them
  // first, and the fifth source, 75% alike, stays deleted.
  const std::string common = block("common", 60);
  std::map<std::string, std::string> before, after;
  for (int i = 1; i <= 5; ++i) before["s" + std::to_string(i) + ".txt"] = common + block("own" + std::to_string(i), 20);
  for (int i = 1; i <= 4; ++i) {
    after["d" + std::to_string(i) + ".txt"] = common + block("own" + std::to_string(i), 19) + "changed\n";
  }
  after["d5.txt"] = common + block("other", 20);
  GitFixture fx;
  commit_pair(fx, before, after);
  ChangeSet set = diff_head(fx, "w");
  EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", "HEAD"));
  ASSERT_TRUE(find(set, "d5.txt"));
  EXPECT_EQ(find(set, "d5.txt")->kind, ChangeKind::Added);
  ASSERT_TRUE(find(set, "s5.txt"));
  EXPECT_EQ(find(set, "s5.txt")->kind, ChangeKind::Deleted);
}

TEST(RenamePairing, SimilarityReadsContentsAsGitDoes) {
  const std::string lines = block("line", 2);
  std::string repeated;
  for (int i = 0; i < 2000; ++i) repeated += std::string(63, 'r') + "\n";
  std::string crlf, lf;
  for (int i = 0; i < 20; ++i) {
    crlf += "abcdefg" + std::to_string(i % 10) + "\r\n";
    lf += "abcdefg" + std::to_string(i % 10) + "\n";
  }
  struct Case {
    const char* name;
    std::string old_text, new_text;
    bool pairs;
    bool every_git = true;  // every git version since 2.39 pairs so
  };
  const std::vector<Case> cases = {
      // A last piece without a line feed counts in the comparison, as in git
      // 2.44 and later; git 2.39 leaves it out and keeps these two apart.
      {"last piece", lines + std::string(60, 'w'), lines + block("new", 2) + std::string(60, 'w'), true, false},
      // Carriage returns before line feeds count in binary files only.
      {"text line ends", crlf, lf, true},
      {"binary line ends", std::string(1, '\0') + crlf, std::string(1, '\0') + lf, false},
      // 125 KiB of one repeated line are one piece hash covering more than
      // 64 KiB: all of it is shared, not a part cut at some width.
      {"one piece over 64 KiB", repeated + block("old", 100), repeated + block("new", 100), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture fx;
    commit_pair(fx, {{"old.txt", c.old_text}}, {{"new.txt", c.new_text}});
    ChangeSet set = diff_head(fx, "w");
    if (c.every_git) {
      EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", "HEAD"));
    }
    ASSERT_TRUE(find(set, "new.txt"));
    EXPECT_EQ(find(set, "new.txt")->kind, c.pairs ? ChangeKind::Renamed : ChangeKind::Added);
  }
}

TEST(RenamePairing, CopiesOfADeletedFileEndInItsRename) {
  // Of the destinations that take a deleted file, the last in tree order is its
  // rename and the others are copies; a file that stays is only copied.
  const std::string gone = block("gone", 10), kept = block("kept", 10);
  GitFixture fx;
  fx.init("w");
  fx.write("w/gone.txt", gone);
  fx.write("w/kept.txt", kept);
  fx.commit("w", "first", 1700000000);
  std::filesystem::remove(fx.path("w/gone.txt"));
  fx.write("w/kept.txt", kept + "more\n");
  fx.write("w/a.txt", gone);
  fx.write("w/b.txt", gone + "b\n");
  fx.write("w/c.txt", gone);
  fx.write("w/k.txt", kept);
  fx.commit("w", "second", 1700000100);
  ChangeSet set = diff_head(fx, "w", {RenameMode::Copies, 1000});
  EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", "HEAD", "-C"));
  EXPECT_EQ(find(set, "c.txt")->kind, ChangeKind::Renamed);
  EXPECT_EQ(find(set, "a.txt")->kind, ChangeKind::Copied);
}

TEST(RenamePairing, LimitBoundsEachSideAfterSameNamesPair) {
  // With a limit of 2, pairing by likeness runs while the unpaired sources
  // times the unpaired destinations stay within 2 x 2. A file moved under its
  // own name pairs before that count is made, whatever it comes to. The
  // directories stay (git's diff-tree -t would count an added one).
  const std::string keep = block("keep", 40);
  auto others = [&](int n, std::map<std::string, std::string>& before, std::map<std::string, std::string>& after) {
    for (int i = 1; i <= n; ++i) {
      const std::string n = std::to_string(i);
      before["x" + n + ".txt"] = keep + block("x" + n, 10);
      after["y" + n + ".txt"] = keep + block("x" + n, 9) + "changed\n";
    }
  };
  struct Case {
    const char* name;
    int others;
    std::uint64_t limit;
    bool likeness_pairs;
  };
  const std::vector<Case> cases = {
      {"3 x 3 passes 2 x 2", 3, 2, false},
      {"2 x 2 is within it", 2, 2, true},
      {"no limit", 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before{{"old/config.guess", keep + block("guess", 8)}, {"new/stays", "s\n"}};
    std::map<std::string, std::string> after{{"new/config.guess", keep + block("guess", 7) + "edited\n"},
                                             {"old/stays", "s\n"}};
    others(c.others, before, after);
    GitFixture fx;
    commit_pair(fx, before, after);
    ChangeSet set = diff_head(fx, "w", {RenameMode::Renames, c.limit});
    EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", "HEAD", "-l" + std::to_string(c.limit)));
    ASSERT_TRUE(find(set, "new/config.guess"));
    EXPECT_EQ(find(set, "new/config.guess")->kind, ChangeKind::Renamed);
    ASSERT_TRUE(find(set, "y1.txt"));
    EXPECT_EQ(find(set, "y1.txt")->kind, c.likeness_pairs ? ChangeKind::Renamed : ChangeKind::Added);
  }
}

TEST(RenamePairing, BlobsRuledOutBySizeAreReadOnceForTheirSizeAndTheCounts) {
  // Each source against each destination is at least twice as large or half
  // as small: their declared sizes rule every pair out. The blobs are still
  // read, once each, so that no declared size is taken on the headers' word
  // alone; the line counts then take the bytes pairing read instead of reading
  // them again. A last pair close in size still pairs, whatever its sizes
  // were compared with before.
  const std::string body = block("body", 30);
  struct Case {
    const char* name;
    bool packed;
    bool close_pair;
  };
  const std::vector<Case> cases = {
      {"loose, all apart", false, false},
      {"packed, all apart", true, false},
      {"packed, one pair close", true, true},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> before{{"small.txt", body}, {"large.txt", body + block("more", 100)}};
    std::map<std::string, std::string> after{{"tiny.txt", body.substr(0, 64 * 12)},
                                             {"huge.txt", body + block("more", 100) + block("most", 300)}};
    if (c.close_pair) after["near.txt"] = body + block("near", 2);
    GitFixture fx;
    commit_pair(fx, before, after);
    if (c.packed) {
      // Earlier versions of each blob, so that the pack holds them as deltas.
      fx.git("w", "gc -q --aggressive");
    }
    for (const bool line_counts : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (line_counts ? ", line counts" : ""));
      auto repo = open_repository(fx.path("w"));
      ASSERT_TRUE(repo);
      auto cursor = make_cursor(*repo);
      ObjectReader reader(*cursor);
      ObjectId a, b;
      ObjectId::parse_hex(fx.rev_parse("w", "HEAD~1^{tree}"), a);
      ObjectId::parse_hex(fx.rev_parse("w", "HEAD^{tree}"), b);
      const auto trees_only = cursor->stats();
      DiffRequest request;
      request.line_counts = line_counts;
      ChangeSet set = compute_commit_changes(reader, a, b, {}, request);
      EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", "HEAD"));
      const auto& after_diff = cursor->stats();
      const std::uint64_t objects_read = after_diff.packed + after_diff.loose + after_diff.fallback -
                                         trees_only.packed - trees_only.loose - trees_only.fallback;
      // The two trees, and each blob once.
      EXPECT_EQ(objects_read, 2u + before.size() + after.size());
      if (c.close_pair) {
        ASSERT_TRUE(find(set, "near.txt"));
        EXPECT_EQ(find(set, "near.txt")->kind, ChangeKind::Renamed);
      }
      if (line_counts) {
        ASSERT_TRUE(find(set, "huge.txt"));
        EXPECT_EQ(find(set, "huge.txt")->insertions, 430u);
      }
    }
  }
}
