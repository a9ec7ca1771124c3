/*
 * Checks lorvo::git's commit diffing against the git command line, on small repositories built
 * through GitFixture. Most tests build trees, compute a ChangeSet between two trees or a list of
 * CommitDiff for a walk, and compare paths, change kinds and line counts with diff-tree or log
 * output parsed here. TwoCommits holds one two-commit history with each kind of change, and
 * several tests share it through its diff method. Other tests build their own repositories for
 * copies, rename limits, submodules, merges, crafted commits and deeply nested trees.
 */
#include <git2.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "change_lists.h"
#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"

using namespace lorvo::git;
using DiffChange = lorvo::git::FileChange;
using DiffChangeKind = lorvo::git::ChangeKind;
using lorvo::testing::GitFixture;
using lorvo::testing::git_name_status;
using lorvo::testing::ours_name_status;
using lorvo::testing::split_nul;

namespace {

// new path -> "insertions/removals" for the text files git counts.
std::map<std::string, std::string> git_numstat(const GitFixture& fx, const std::string& dir, const std::string& rev) {
  // Compares rev with its first parent. -M pairs renames so a renamed file is keyed by its new
  // path, and -z ends every field with NUL and leaves paths unquoted.
  auto tokens = split_nul(fx.git(dir, "diff-tree -r -t -M -z --numstat " + rev + "~1 " + rev));
  std::map<std::string, std::string> out;
  // The header has no increment: a record takes one token, or three for a rename (head, old path,
  // new path), so i advances inside the body.
  for (std::size_t i = 0; i < tokens.size();) {
    std::string head = tokens[i++];
    std::size_t t1 = head.find('\t'), t2 = head.find('\t', t1 + 1);
    // The head token is "insertions\tremovals\tpath", so "3\t1\tnew.txt" gives counts "3/1"; a
    // binary file gives "-/-".
    std::string counts = head.substr(0, t1) + "/" + head.substr(t1 + 1, t2 - t1 - 1);
    std::string path = head.substr(t2 + 1);
    // An empty path marks a rename record, whose old and new paths follow as the next two tokens.
    if (path.empty()) {
      ++i;  // the old name of a rename
      path = tokens[i++];
    }
    out[path] = counts;
  }
  return out;
}

// Returns the first change with exactly this path, or nullptr, so callers assert on it before
// dereferencing.
const DiffChange* find(const ChangeSet& set, const std::string& path) {
  for (const DiffChange& c : set.changes) if (c.path == path) return &c;
  return nullptr;
}

// Both ends are included, so lines(1, 3) gives three lines; the numbers make every line distinct,
// so files share lines only where their ranges overlap.
std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line number " + std::to_string(i) + "\n";
  return out;
}

// Constructing it writes both commits: a modification, a deletion, an addition, a change in nested
// directories, a directory removed whole, an edited rename across directories, an unedited rename,
// a binary change and a line-end-only change.
struct TwoCommits {
  GitFixture fx;
  TwoCommits() {
    fx.init("w");
    fx.write("w/a.txt", "one\ntwo\nthree\n");
    fx.write("w/x.txt", "1\n2\n3\n");
    fx.write("w/dir/sub/f.txt", "f1\nf2\n");
    fx.write("w/old/gone.txt", "g\n");
    fx.write("w/big.txt", lines(1, 40));
    fx.write("w/same.txt", lines(100, 120));
    // The length argument is needed because the bytes begin with a NUL, which would end a plain C
    // string at once; here it is 10 bytes, and 15 in the second commit.
    fx.write("w/bin.dat", std::string("\0\1\2binary\n", 10));
    fx.write("w/crlf.txt", "p\r\nq\r\n");
    fx.commit("w", "first", 1700000000);
    fx.write("w/a.txt", "one\nTWO\nthree\n");
    std::filesystem::remove(fx.path("w/x.txt"));
    fx.write("w/y.txt", "y1\ny2\ny3\ny4\ny5\n");
    fx.write("w/dir/sub/f.txt", "f1\nf2\nf3\n");
    // Removing the whole directory makes "old" itself a deleted entry besides its file.
    std::filesystem::remove_all(fx.path("w/old"));
    std::filesystem::remove(fx.path("w/big.txt"));
    // big.txt had 40 lines; this keeps 38 of them and adds one, close enough for the rename
    // detection to pair the two across directories.
    fx.write("w/moved/big2.txt", lines(1, 38) + "new last line\n");
    std::filesystem::rename(fx.path("w/same.txt"), fx.path("w/same2.txt"));
    fx.write("w/bin.dat", std::string("\0\1\3binary\nmore\n", 15));
    fx.write("w/crlf.txt", "p\nq\n");
    fx.commit("w", "second", 1700000100);
  }
  // Both arguments default to empty braces, so t.diff() uses the default settings and request.
  // EXPECT_TRUE is used because gtest's ASSERT macros only work in functions returning void.
  ChangeSet diff(DiffSettings settings = {}, DiffRequest request = {}) {
    auto repo = open_repository(fx.path("w"));
    EXPECT_TRUE(repo);
    ObjectReader reader(*repo);
    ObjectId old_tree, new_tree;
    // HEAD~1^{tree} names the first commit's root tree, so the diff runs tree against tree.
    ObjectId::parse_hex(fx.rev_parse("w", "HEAD~1^{tree}"), old_tree);
    ObjectId::parse_hex(fx.rev_parse("w", "HEAD^{tree}"), new_tree);
    return compute_commit_changes(reader, old_tree, new_tree, settings, request);
  }
};

}  // namespace

TEST(CommitChanges, AgreeWithDiffTree) {
  TwoCommits t;
  ChangeSet set = t.diff();
  EXPECT_EQ(set.error, "");
  // Both sides are lists of status-and-path lines, so the order and the number of entries must
  // agree too.
  EXPECT_EQ(ours_name_status(set), git_name_status(t.fx, "w", "HEAD"));

  auto numstat = git_numstat(t.fx, "w", "HEAD");
  for (const DiffChange& c : set.changes) {
    // These two have rules of their own below instead of git's counts.
    if (c.path == "bin.dat" || c.path == "crlf.txt") continue;  // checked below
    auto it = numstat.find(c.path);
    if (it == numstat.end()) {
      // Directories: git lists them in name-status only; they carry no lines.
      EXPECT_EQ(c.insertions, 0u) << c.path;
      EXPECT_EQ(c.removals, 0u) << c.path;
      continue;
    }
    EXPECT_EQ(std::to_string(c.insertions) + "/" + std::to_string(c.removals), it->second) << c.path;
  }
  // git counts no lines in a binary file and prints "-/-"; ours reports zero for it instead.
  EXPECT_EQ(numstat.at("bin.dat"), "-/-");
  const DiffChange* bin = find(set, "bin.dat");
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->insertions + bin->removals, 0u);
  const DiffChange* crlf = find(set, "crlf.txt");  // only line ends changed
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->kind, DiffChangeKind::Modified);
  EXPECT_EQ(crlf->insertions + crlf->removals, 0u);

  // Directories are listed but not counted as files.
  std::uint64_t files = 0, ins = 0, rem = 0;
  for (const DiffChange& c : set.changes) {
    // The four directory paths of TwoCommits are its only changes that are not files; every other
    // change, the binary and line-end ones included, adds one.
    if (c.path != "dir" && c.path != "dir/sub" && c.path != "old" && c.path != "moved") ++files;
    ins += c.insertions;
    rem += c.removals;
  }
  // The totals must equal the sums over the listed changes.
  EXPECT_EQ(set.files_changed, files);
  EXPECT_EQ(set.insertions, ins);
  EXPECT_EQ(set.removals, rem);
}

TEST(CommitChanges, ContentIsTheCurrentSideAndSkippedWhenNotAsked) {
  TwoCommits t;
  // The true in the request turns line counting on; the diff further down passes false.
  ChangeSet set = t.diff({}, {true});
  auto repo = open_repository(t.fx.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  // What the change's blob id names; nothing for directories.
  auto content_of = [&](const DiffChange& c) {
    std::string bytes;
    // A change with no blob gives the empty string, as the expected map has for the directories.
    if (c.blob) { EXPECT_EQ(read_object(*repo, *c.blob, bytes), GIT_OBJECT_BLOB) << c.path; }
    return bytes;
  };
  // Each kind's expected bytes show which side's blob the change carries.
  std::map<std::string, std::string> expected = {
      {"a.txt", "one\nTWO\nthree\n"},   // modified: new side
      {"x.txt", "1\n2\n3\n"},           // deleted: old side
      {"y.txt", "y1\ny2\ny3\ny4\ny5\n"},  // added: new side
      {"same2.txt", lines(100, 120)},   // renamed: destination
      {"bin.dat", std::string("\0\1\3binary\nmore\n", 15)},
      {"dir", ""},
      {"old", ""},
  };
  for (const auto& [path, bytes] : expected) {
    const DiffChange* c = find(set, path);
    ASSERT_TRUE(c) << path;
    EXPECT_EQ(content_of(*c), bytes) << path;
  }
  // The loop above asserted that same2.txt is present, so renamed is not null here.
  const DiffChange* renamed = find(set, "same2.txt");
  EXPECT_EQ(renamed->kind, DiffChangeKind::Renamed);
  // Both sides of an unedited rename hold the same bytes, so no lines are counted.
  EXPECT_EQ(renamed->insertions + renamed->removals, 0u);

  // Without line counting the list must stay the same, in the same order and with the same blobs;
  // only the counts drop to zero.
  ChangeSet bare = t.diff({}, {false});
  ASSERT_EQ(bare.changes.size(), set.changes.size());
  for (std::size_t i = 0; i < bare.changes.size(); ++i) {
    EXPECT_EQ(bare.changes[i].path, set.changes[i].path);
    EXPECT_EQ(bare.changes[i].kind, set.changes[i].kind);
    EXPECT_EQ(bare.changes[i].blob, set.changes[i].blob);
    EXPECT_EQ(bare.changes[i].insertions + bare.changes[i].removals, 0u);
  }
  EXPECT_EQ(bare.files_changed, set.files_changed);
}

TEST(CommitChanges, DiffSettingsComeFromTheConfiguration) {
  TwoCommits t;
  auto repo = open_repository(t.fx.path("w"));
  ASSERT_TRUE(repo);
  // Each call reads the configuration again, so the config commands below take effect without
  // reopening repo.
  auto defaults = read_diff_settings(*repo);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->renames, RenameMode::Renames);
  // With no diff settings in the configuration, renames are on and the limit is 1000.
  EXPECT_EQ(defaults->rename_limit, 1000u);

  t.fx.git("w", "config diff.renames false");
  // The k suffix multiplies by 1024, so "2k" is read as 2048.
  t.fx.git("w", "config diff.renameLimit 2k");
  auto off = read_diff_settings(*repo);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->renames, RenameMode::Off);
  EXPECT_EQ(off->rename_limit, 2048u);
  ChangeSet set = t.diff(*off);
  EXPECT_EQ(ours_name_status(set), git_name_status(t.fx, "w", "HEAD", "--no-renames"));
  // With renames off, the unedited rename splits into a delete of the old path and an add of the
  // new one.
  EXPECT_EQ(find(set, "same.txt")->kind, DiffChangeKind::Deleted);
  EXPECT_EQ(find(set, "same2.txt")->kind, DiffChangeKind::Added);

  t.fx.git("w", "config diff.renames copies");
  auto copies = read_diff_settings(*repo);
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies->renames, RenameMode::Copies);
  // A value that is neither a boolean nor "copies" makes the read fail.
  t.fx.git("w", "config diff.renames maybe");
  EXPECT_FALSE(read_diff_settings(*repo));
  // Puts renames back on, and kept below captures the file with this line in it.
  t.fx.git("w", "config diff.renames true");

  // diff.algorithm by any case; a name git refuses is an error naming the
  // setting, also when another file or a later line sets a good one.
  struct Case {
    const char* config;  // the lines after "[diff]"
    std::optional<LineAlgorithm> algorithm;
  };
  // Names match in any case, and both "default" and no setting mean Myers; of two good lines the
  // last wins. An empty value, a key with no value and an unknown name all fail.
  const Case cases[] = {
      {"", LineAlgorithm::Myers},
      {"algorithm = Patience", LineAlgorithm::Patience},
      {"algorithm = HISTOGRAM", LineAlgorithm::Histogram},
      {"algorithm = minimal", LineAlgorithm::Minimal},
      {"algorithm = default", LineAlgorithm::Myers},
      {"algorithm = patience\n\talgorithm = myers", LineAlgorithm::Myers},
      {"algorithm = foo", std::nullopt},
      {"algorithm = \"\"", std::nullopt},
      {"algorithm", std::nullopt},
      {"algorithm = foo\n\talgorithm = patience", std::nullopt},
  };
  const std::string config = t.fx.path("w") + "/.git/config";
  // kept is the configuration as the commands above left it, renameLimit included. Each case
  // writes kept plus a new [diff] section, so no case sees another's lines.
  const std::string kept = t.fx.shell("cat " + lorvo::testing::shell_quote(config));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    t.fx.write("w/.git/config", kept + "[diff]\n\t" + c.config + "\n");
    // A new repository per case, so the rewritten file is read from scratch.
    auto fresh = open_repository(t.fx.path("w"));
    ASSERT_TRUE(fresh);
    auto read = read_diff_settings(*fresh);
    if (c.algorithm) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->algorithm, *c.algorithm);
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find("diff.algorithm"), std::string::npos) << read.error();
    }
  }
  // Restores the configuration as it was before the cases.
  t.fx.write("w/.git/config", kept);
}

TEST(CommitDiffs, LineAlgorithmComesFromTheConfigurationAndAgreesWithGitLog) {
  GitFixture fx;
  fx.init("w");
  // Small line alphabets make repeated lines, where the algorithms part ways.
  const char* versions[] = {
      "p\nq\nq\nq\nq\nr\n", "r\nq\nq\nq\nq\np\n", "a\nb\nr\nq\nb\na\nq\np\n",
      "b\nq\na\nx\nb\nr\nq\n", "q\nq\nb\na\nr\nx\nx\nb\nq\na\n", "x\nb\nq\nr\nq\nq\na\n",
  };
  long long when = 1700000000;
  // Each version becomes one commit with its own later time, giving a chain of six commits where
  // only the first has no parent.
  for (const char* text : versions) {
    fx.write("w/f.txt", text);
    fx.commit("w", "v", when++);
  }
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  // The same repo object serves every algorithm; each read_commit_diffs call picks up the
  // diff.algorithm just set.
  for (const char* algorithm : {"histogram", "minimal", "myers", "patience"}) {
    fx.git("w", std::string("config diff.algorithm ") + algorithm);
    std::map<std::string, std::string> expected;  // commit -> "insertions/removals"
    std::string current;
    // A 40-character line is a commit id. Any other non-empty line is the numstat of f.txt for the
    // id seen last, so "2\t3\tf.txt" is stored as "2/3".
    for (const std::string& line : GitFixture::lines(fx.git("w", "log --first-parent --numstat --format=%H"))) {
      if (line.size() == 40) current = line;
      else if (!line.empty()) expected[current] = line.substr(0, line.find('\t')) + "/" +
                                                   line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
    }
    auto diffs = read_commit_diffs(*repo, {});
    ASSERT_TRUE(diffs) << diffs.error();
    for (const CommitDiff& d : *diffs) {
      // The root commit has no parent to be diffed against.
      if (!d.has_parent) continue;
      EXPECT_EQ(std::to_string(d.changes.insertions) + "/" + std::to_string(d.changes.removals),
                expected[d.id.to_hex()])
          << algorithm << " " << d.id.to_hex();
    }
  }
  fx.git("w", "config diff.algorithm histogram");
  auto diffs = read_commit_diffs(*repo, {});
  ASSERT_TRUE(diffs);
  // Diffs come newest first, so size() - 2 is the first commit after the root.
  EXPECT_EQ((*diffs)[diffs->size() - 2].changes.insertions, 5u);  // the p...r swap
}

TEST(CommitChanges, CopiesAndTheRenameLimit) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/src.txt", lines(1, 30));
  fx.write("w/r1.txt", lines(200, 230));
  fx.write("w/r2.txt", lines(300, 330));
  fx.commit("w", "first", 1700000000);
  // src.txt stays and changes, which makes it a source that -C may copy from.
  fx.write("w/src.txt", lines(1, 31));            // modified: a copy source
  fx.write("w/copy.txt", lines(1, 30));           // identical to the old src.txt
  std::filesystem::remove(fx.path("w/r1.txt"));
  std::filesystem::remove(fx.path("w/r2.txt"));
  // lines(200, 230) is 31 lines; r1b.txt keeps the first 30 and adds "x", so the rename counts one
  // insertion and one removal.
  fx.write("w/r1b.txt", lines(200, 229) + "x\n");  // similar, not identical
  fx.write("w/r2b.txt", lines(300, 329) + "y\n");
  fx.commit("w", "second", 1700000100);

  auto repo = open_repository(fx.path("w"));
  ObjectReader reader(*repo);
  ObjectId a, b;
  ObjectId::parse_hex(fx.rev_parse("w", "HEAD~1^{tree}"), a);
  ObjectId::parse_hex(fx.rev_parse("w", "HEAD^{tree}"), b);

  // The braces give a rename mode and then a rename limit.
  ChangeSet copies = compute_commit_changes(reader, a, b, {RenameMode::Copies, 1000}, {});
  EXPECT_EQ(ours_name_status(copies), git_name_status(fx, "w", "HEAD", "-C"));
  EXPECT_EQ(find(copies, "copy.txt")->kind, DiffChangeKind::Copied);

  ChangeSet renames = compute_commit_changes(reader, a, b, {RenameMode::Renames, 1000}, {});
  EXPECT_EQ(ours_name_status(renames), git_name_status(fx, "w", "HEAD"));
  const DiffChange* r1 = find(renames, "r1b.txt");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->kind, DiffChangeKind::Renamed);
  EXPECT_EQ(r1->insertions, 1u);
  EXPECT_EQ(r1->removals, 1u);

  // Two sources times three destinations (copy.txt among them) are within
  // 3 x 3 but pass 2 x 2: no pairing by similarity under a limit of 2.
  ChangeSet within = compute_commit_changes(reader, a, b, {RenameMode::Renames, 3}, {});
  EXPECT_EQ(ours_name_status(within), git_name_status(fx, "w", "HEAD", "-l3"));
  ASSERT_TRUE(find(within, "r1b.txt"));
  EXPECT_EQ(find(within, "r1b.txt")->kind, DiffChangeKind::Renamed);
  ChangeSet limited = compute_commit_changes(reader, a, b, {RenameMode::Renames, 2}, {});
  EXPECT_EQ(ours_name_status(limited), git_name_status(fx, "w", "HEAD", "-l2"));
  ASSERT_TRUE(find(limited, "r1b.txt") && find(limited, "r1.txt"));
  EXPECT_EQ(find(limited, "r1b.txt")->kind, DiffChangeKind::Added);
  EXPECT_EQ(find(limited, "r1.txt")->kind, DiffChangeKind::Deleted);
  // A limit of 0 puts no bound on the pairing, so the similar pair is found again.
  ChangeSet unlimited = compute_commit_changes(reader, a, b, {RenameMode::Renames, 0}, {});
  EXPECT_EQ(find(unlimited, "r1b.txt")->kind, DiffChangeKind::Renamed);
}

TEST(CommitChanges, SubmoduleEntriesCountWithoutLines) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  fx.commit("w", "first", 1700000000);
  // Forty hex digits naming no object in the repository; the diff never reads it.
  std::string fake(40, '7');
  // Mode 160000 puts a submodule entry "mod" in the index with no working file, and the next
  // command commits it.
  fx.git("w", "update-index --add --cacheinfo 160000," + fake + ",mod");
  fx.git("w", "commit -q -m second");
  auto repo = open_repository(fx.path("w"));
  ObjectReader reader(*repo);
  ObjectId a, b;
  ObjectId::parse_hex(fx.rev_parse("w", "HEAD~1^{tree}"), a);
  ObjectId::parse_hex(fx.rev_parse("w", "HEAD^{tree}"), b);
  // Line counting is asked for, yet the entry gets no lines.
  ChangeSet set = compute_commit_changes(reader, a, b, {}, {true});
  ASSERT_EQ(set.changes.size(), 1u);
  EXPECT_EQ(set.changes[0].path, "mod");
  EXPECT_EQ(set.changes[0].kind, DiffChangeKind::Added);
  EXPECT_EQ(set.changes[0].insertions + set.changes[0].removals, 0u);
  EXPECT_FALSE(set.changes[0].blob);  // a submodule has no contents to read
  // The submodule entry still counts as one changed file.
  EXPECT_EQ(set.files_changed, 1u);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
TEST(CommitDiffs, FirstParentOnlyWalkOrderAndThreadsAgree) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/f.txt", "root\n");
  fx.commit("w", "root", 1700000000);
  fx.git("w", "checkout -q -b side");
  fx.write("w/side.txt", "s1\ns2\n");
  fx.commit("w", "side", 1700000050);
  fx.git("w", "checkout -q main");
  // Each pass grows f.txt by a line and rewrites one of the five files d0/g.txt to d4/g.txt, so
  // later commits modify files that earlier ones added.
  for (int i = 1; i <= 40; ++i) {
    fx.write("w/f.txt", lines(1, i));
    fx.write("w/d" + std::to_string(i % 5) + "/g.txt", lines(i, i + 3));
    fx.commit("w", "c" + std::to_string(i), 1700000100 + i);
  }
  // The merge goes through fx.git and not fx.commit, so its date is set beforehand.
  fx.set_date(1700001000);
  fx.git("w", "merge -q --no-ff -m merge side");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);

  // The same walk is read with one thread, with four, and without changes; each list must follow
  // read_commits' order.
  CommitDiffOptions options;
  options.walk.threads = 1;
  auto one = read_commit_diffs(*repo, options);
  options.walk.threads = 4;
  auto many = read_commit_diffs(*repo, options);
  // threads stays at 4 here; only compute_changes differs from the previous read.
  options.compute_changes = false;
  auto none = read_commit_diffs(*repo, options);
  ASSERT_TRUE(one && many && none);
  auto commits = read_commits(*repo, {});
  ASSERT_TRUE(commits);
  // Asserted, because the loop below indexes all four lists with the same i.
  ASSERT_EQ(one->size(), commits->size());
  ASSERT_EQ(many->size(), commits->size());
  ASSERT_EQ(none->size(), commits->size());
  for (std::size_t i = 0; i < commits->size(); ++i) {
    const CommitDiff& d = (*one)[i];
    EXPECT_EQ(d.id, (*commits)[i].id);
    EXPECT_EQ(d.datetime, (*commits)[i].datetime);
    EXPECT_EQ(d.author_name, "Ada Author");
    EXPECT_EQ(d.author_email, "ada@example.com");
    EXPECT_EQ(ours_name_status(d.changes), ours_name_status((*many)[i].changes));
    EXPECT_EQ(d.changes.insertions, (*many)[i].changes.insertions);
    EXPECT_EQ(d.changes.removals, (*many)[i].changes.removals);
    EXPECT_TRUE((*none)[i].changes.changes.empty());
    std::string id = d.id.to_hex();
    // The root commit has no first parent, so no changes are listed for it.
    if (!d.has_parent) {
      EXPECT_TRUE(d.changes.changes.empty());
      EXPECT_EQ(d.changes.files_changed, 0u);
      continue;
    }
    // The merge is compared with its first parent: the side branch's file is its change.
    EXPECT_EQ(ours_name_status(d.changes), git_name_status(fx, "w", id)) << id;
    std::uint64_t ins = 0, rem = 0;
    // Summing git's per-file counts gives the commit's totals, which ours must equal.
    for (const auto& [path, counts] : git_numstat(fx, "w", id)) {
      ins += std::stoull(counts.substr(0, counts.find('/')));
      rem += std::stoull(counts.substr(counts.find('/') + 1));
    }
    EXPECT_EQ(d.changes.insertions, ins) << id;
    EXPECT_EQ(d.changes.removals, rem) << id;
  }
  // front() is the newest commit, the merge; against its first parent it only adds side.txt.
  EXPECT_EQ(ours_name_status(one->front().changes), (std::vector<std::string>{"A side.txt"}));
}
#pragma GCC diagnostic pop

TEST(CommitDiffs, EmptyRepositoryFailsLikeCommitsAndDamagedAuthorsGiveEmptyTexts) {
  GitFixture fx;
  fx.init("empty");
  auto empty = open_repository(fx.path("empty"));
  ASSERT_TRUE(empty);
  auto none = read_commit_diffs(*empty, {});
  ASSERT_FALSE(none);
  // An unborn branch fails the same way the commit walk does.
  EXPECT_EQ(none.error(), "Branch 'refs/heads/main' does not have any commits");

  fx.init("w");
  fx.write("w/a.txt", "a\nb\n");
  fx.commit("w", "base", 1700000000);
  fx.write("w/a.txt", "a\nc\n");
  fx.git("w", "add a.txt");
  // write-tree stores the index, where a.txt now holds "a\nc\n", and prints its id with a trailing
  // newline, which pop_back strips.
  std::string new_tree = fx.git("w", "write-tree");
  new_tree.pop_back();
  // A commit written by hand whose author line holds neither an email nor a time, with the base
  // commit as its parent.
  fx.write("raw", "tree " + new_tree + "\nparent " + fx.rev_parse("w", "HEAD") +
                      "\nauthor broken\ncommitter Cy <cy@example.com> 1700000005 +0000\n\nmsg\n");
  // --literally stores the object without git checking its format.
  std::string id = fx.git("w", "hash-object -t commit -w --literally " + fx.path("raw"));
  id.pop_back();
  // main moves to the crafted commit and HEAD is detached on it, so the walk starts there.
  fx.git("w", "update-ref refs/heads/main " + id);
  fx.git("w", "checkout -q --detach " + id);

  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto diffs = read_commit_diffs(*repo, {});
  ASSERT_TRUE(diffs) << diffs.error();
  ASSERT_EQ(diffs->size(), 2u);
  const CommitDiff& top = diffs->front();
  EXPECT_EQ(top.id.to_hex(), id);
  // The damaged author line gives empty texts rather than failing the walk.
  EXPECT_EQ(top.author_name, "");
  EXPECT_EQ(top.author_email, "");
  // The committer's time is the only time in the object, and it is the one reported.
  EXPECT_EQ(top.datetime, 1700000005);
  EXPECT_EQ(top.changes.files_changed, 1u);
  // a\nb to a\nc: b is removed and c is added.
  EXPECT_EQ(top.changes.insertions, 1u);
  EXPECT_EQ(top.changes.removals, 1u);
  EXPECT_FALSE(diffs->back().has_parent);
}

TEST(CommitChanges, CraftedDeepNestingFailsInsteadOfOverflowing) {
  // Far deeper than any real tree: the diff must fail, not exhaust the stack.
  lorvo::testing::RawObjectRepository raw;
  auto write = [&](git_object_t type, const std::string& bytes) { return raw.write(type, bytes); };
  const auto& entry = lorvo::testing::tree_entry;
  ObjectId inner = write(GIT_OBJECT_TREE, entry("100644", "f", write(GIT_OBJECT_BLOB, "y\n")));
  // Each pass wraps the previous tree as directory "a" of a new tree, so the blob ends up 6001
  // trees below the root.
  for (int depth = 0; depth < 6000; ++depth) inner = write(GIT_OBJECT_TREE, entry("40000", "a", inner));
  ObjectId empty = write(GIT_OBJECT_TREE, "");

  ObjectReader reader(raw.repo);
  // From the empty tree every level is an added directory, so the diff has to descend through all
  // of them.
  ChangeSet set = compute_commit_changes(reader, empty, inner, {}, {true});
  EXPECT_EQ(set.error, "Trees nest deeper than 4096 levels");
  // On this error the set comes back empty, not holding what was found before the limit.
  EXPECT_TRUE(set.changes.empty());
  EXPECT_EQ(set.files_changed, 0u);
}

TEST(CommitChanges, OldPathsKindsAndChangesLeftOutBeforeCounting) {
  TwoCommits t;
  const ChangeSet whole = t.diff();
  ASSERT_EQ(whole.error, "");
  for (const DiffChange& c : whole.changes) {
    const bool paired = c.kind == ChangeKind::Renamed || c.kind == ChangeKind::Copied;
    // Only renames and copies carry the path they came from.
    EXPECT_EQ(!c.old_path.empty(), paired) << c.path;
    const bool directory = c.path == "dir" || c.path == "dir/sub" || c.path == "old" || c.path == "moved";
    EXPECT_EQ(c.entry, directory ? EntryKind::Directory : EntryKind::File) << c.path;
  }
  ASSERT_TRUE(find(whole, "same2.txt") && find(whole, "moved/big2.txt"));
  EXPECT_EQ(find(whole, "same2.txt")->old_path, "same.txt");
  EXPECT_EQ(find(whole, "moved/big2.txt")->old_path, "big.txt");

  // Only the renames are kept: each exactly as the whole diff has it, the totals theirs alone.
  DiffRequest request;
  // wanted_change is asked about each change; a false answer drops it before the totals are
  // summed.
  request.wanted_change = [](const DiffChange& c) { return c.kind == ChangeKind::Renamed; };
  const ChangeSet renames = t.diff({}, request);
  // TwoCommits has two renames: same.txt to same2.txt and big.txt to moved/big2.txt.
  ASSERT_EQ(renames.changes.size(), 2u);
  std::uint64_t insertions = 0;
  for (const DiffChange& c : renames.changes) {
    const DiffChange* same = find(whole, c.path);
    ASSERT_TRUE(same) << c.path;
    EXPECT_EQ(std::tie(c.old_path, c.insertions, c.removals, c.entry),
              std::tie(same->old_path, same->insertions, same->removals, same->entry));
    insertions += c.insertions;
  }
  // files_changed and insertions count only the changes kept.
  EXPECT_EQ(renames.files_changed, 2u);
  EXPECT_EQ(renames.insertions, insertions);
}
