// A diff restricted to some paths must give exactly the rows of the whole diff
// that those paths keep: renames and copies across the filter's border, the
// rename limit and unreadable trees included.
#include <git2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "change_lists.h"
#include "git_fixture.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/object_cursor.h"

using namespace lorvo::git;
using lorvo::testing::block;
using lorvo::testing::commit_pair;
using lorvo::testing::GitFixture;

namespace {

std::string lines(int from, int to, const std::string& tail = "") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line number " + std::to_string(i) + "\n";
  return out + tail;
}

char letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return 'A';
    case ChangeKind::Deleted: return 'D';
    case ChangeKind::Modified: return 'M';
    case ChangeKind::Renamed: return 'R';
    case ChangeKind::Copied: return 'C';
    case ChangeKind::TypeChanged: return 'T';
  }
  return '?';
}

// Everything a row and the totals show, one line each, so a mismatch prints readably.
std::vector<std::string> describe(const ChangeSet& set) {
  std::vector<std::string> out;
  for (const FileChange& c : set.changes) {
    out.push_back(std::string(1, letter(c.kind)) + " " + c.path + " +" + std::to_string(c.insertions) + " -" +
                  std::to_string(c.removals) + " " + (c.blob ? c.blob->to_hex() : "-"));
  }
  out.push_back("files " + std::to_string(set.files_changed) + " +" + std::to_string(set.insertions) + " -" +
                std::to_string(set.removals) + (set.error.empty() ? "" : " error: " + set.error));
  return out;
}

std::vector<std::string> name_status(const ChangeSet& set) {
  std::vector<std::string> out;
  for (const FileChange& c : set.changes) out.push_back(std::string(1, letter(c.kind)) + " " + c.path);
  return out;
}

// The whole diff's rows that `filter` keeps, with totals over those rows. The
// fixtures have no submodules, so a row without contents is a directory.
ChangeSet keep_wanted(const ChangeSet& whole, const PathFilter& filter) {
  ChangeSet out;
  out.error = whole.error;
  for (const FileChange& c : whole.changes) {
    if (!filter.wants(c.path)) continue;
    out.changes.push_back(c);
    if (c.blob) ++out.files_changed;
    out.insertions += c.insertions;
    out.removals += c.removals;
  }
  return out;
}

struct Diffs {
  Repository repo;
  ObjectReader reader;
  explicit Diffs(const std::string& path) : repo(std::move(*open_repository(path))), reader(repo) {}
  ChangeSet run(const std::string& old_tree, const std::string& new_tree, const DiffSettings& settings,
                bool line_counts, const PathFilter* filter) {
    ObjectId a, b;
    EXPECT_TRUE(ObjectId::parse_hex(old_tree, a));
    EXPECT_TRUE(ObjectId::parse_hex(new_tree, b));
    reader.next_commit();
    DiffRequest request{line_counts};
    request.paths = filter;
    return compute_commit_changes(reader, a, b, settings, request);
  }
};

// A directory name that is not UTF-8; its rows show U+FFFD in place of each byte.
constexpr const char* kLatin1Dir = "d\xE9j\xE0";

// A history whose commits move files into, out of and within "docs", copy files
// across its border, change a directory into a file, and have neighbours whose
// names start like it ("docs.txt", "docs2", "docs3").
struct History {
  GitFixture fx;
  std::vector<std::string> commits;  // oldest first
  History() {
    fx.init("w");
    fx.write("w/README", "read me\n");
    fx.write("w/docs.txt", "d1\n");
    fx.write("w/docs/a.md", lines(1, 30));
    fx.write("w/docs/b.md", lines(40, 70));
    fx.write("w/docs/sub/c.md", lines(80, 110));
    fx.write("w/docs/sub/keep.md", "k\n");
    fx.write("w/docs2/x.md", "x1\n");
    fx.write("w/lib/url.c", lines(200, 240));
    fx.write("w/lib/vtls/t.c", lines(300, 330));
    fx.write("w/misc/m.txt", lines(400, 430));
    fx.write("w/src/s.c", lines(500, 540));
    fx.write(std::string("w/") + kLatin1Dir + "/f.txt", "1\n");
    add("base");
    // Out of docs, with an edit; neighbours change too.
    std::filesystem::remove(fx.path("w/docs/a.md"));
    fx.write("w/other/a.md", lines(1, 29, "edited\n"));
    fx.write("w/lib/url.c", lines(200, 241));
    fx.write("w/docs2/x.md", "x1\nx2\n");
    fx.write("w/docs.txt", "d1\nd2\n");
    fx.write(std::string("w/") + kLatin1Dir + "/f.txt", "1\n2\n");
    add("out of docs");
    // Into docs unchanged, and within docs with an edit.
    std::filesystem::remove(fx.path("w/misc/m.txt"));
    fx.write("w/docs/m.txt", lines(400, 430));
    std::filesystem::remove(fx.path("w/docs/b.md"));
    fx.write("w/docs/sub/b.md", lines(40, 69, "changed\n"));
    fx.write("w/src/s.c", lines(500, 541));
    add("into and within docs");
    // A plain deletion, a new nested directory, and copies of modified files.
    std::filesystem::remove(fx.path("w/docs/sub/c.md"));
    fx.write("w/docs/new/deep/d.md", "brand\nnew\n");
    fx.write("w/lib/url_copy.c", lines(200, 241));
    fx.write("w/lib/url.c", lines(200, 242));
    fx.write("w/docs/s_copy.c", lines(500, 541));
    fx.write("w/src/s.c", lines(500, 542));
    add("copies");
    // Two similar (not identical) renames: four candidate pairs.
    std::filesystem::remove(fx.path("w/docs/sub/b.md"));
    fx.write("w/lib/b.md", lines(40, 69, "changed again\n"));
    std::filesystem::remove(fx.path("w/lib/vtls/t.c"));
    fx.write("w/docs/t.c", lines(300, 329, "moved\n"));
    add("two renames");
    // A directory becomes a file with the contents of the file it held.
    std::filesystem::remove_all(fx.path("w/docs/sub"));
    fx.write("w/docs/sub", "k\n");
    std::filesystem::create_symlink("a.md", fx.path("w/lib/ln"));
    add("directory to file");
    // A link moves into docs; a file moves between two directories the prefix "docs" covers.
    std::filesystem::remove(fx.path("w/lib/ln"));
    std::filesystem::create_symlink("a.md", fx.path("w/docs/ln"));
    std::filesystem::remove(fx.path("w/docs/m.txt"));
    fx.write("w/docs3/m.txt", lines(400, 430));
    std::filesystem::remove_all(fx.path("w/docs2"));
    add("link and docs3");
  }
  void add(const std::string& message) {
    commits.push_back(fx.commit("w", message, 1700000000 + 100 * static_cast<long long>(commits.size())));
  }
  std::string tree(std::size_t i) const { return fx.rev_parse("w", commits[i] + "^{tree}"); }
};

struct FilterCase {
  const char* label;
  std::vector<std::string> exact;
};

const std::vector<FilterCase>& filter_cases() {
  static const std::vector<FilterCase> cases = {
      {"one file", {"lib/url.c"}},
      {"a directory row", {"docs"}},
      {"a nested directory row, later a file", {"docs/sub"}},
      {"a nested added directory row", {"docs/new/deep"}},
      {"a directory and a file inside it", {"docs/sub", "docs/sub/b.md"}},
      {"both ends of renames", {"other/a.md", "docs/m.txt"}},
      {"files in two directories", {"src/s.c", "lib/vtls/t.c"}},
      {"nothing that exists", {"no/such/file"}},
      {"a name as the rows show it", {"d\xEF\xBF\xBDj\xEF\xBF\xBD/f.txt"}},
  };
  return cases;
}

std::string settings_label(const DiffSettings& s) {
  const char* mode = s.renames == RenameMode::Off ? "off" : s.renames == RenameMode::Renames ? "renames" : "copies";
  return std::string(mode) + " limit " + std::to_string(s.rename_limit);
}

}  // namespace

TEST(PathFilteredChanges, EqualTheWholeDiffFilteredAfterwards) {
  History h;
  Diffs diffs(h.fx.path("w"));
  const std::vector<DiffSettings> settings = {
      {RenameMode::Renames, 1000}, {RenameMode::Copies, 1000}, {RenameMode::Off, 1000},
      {RenameMode::Renames, 3},  // the commit with two similar renames exceeds it
      {RenameMode::Copies, 1},
  };
  for (std::size_t i = 1; i < h.commits.size(); ++i) {
    const std::string old_tree = h.tree(i - 1), new_tree = h.tree(i);
    for (const DiffSettings& s : settings) {
      for (bool line_counts : {true, false}) {
        ChangeSet whole = diffs.run(old_tree, new_tree, s, line_counts, nullptr);
        ASSERT_EQ(whole.error, "");
        for (const FilterCase& f : filter_cases()) {
          PathFilter filter{f.exact};
          ChangeSet filtered = diffs.run(old_tree, new_tree, s, line_counts, &filter);
          EXPECT_EQ(describe(filtered), describe(keep_wanted(whole, filter)))
              << "commit " << i << ", " << settings_label(s) << (line_counts ? "" : ", no line counts") << ", "
              << f.label;
        }
      }
    }
  }
}

// The rows that a diff of only the filtered directories would get wrong: the
// other side of a rename or copy lies outside the filter, or the files of the
// whole commit pass the rename limit.
TEST(PathFilteredChanges, RenamesAcrossTheFilterBorder) {
  History h;
  Diffs diffs(h.fx.path("w"));
  struct Case {
    std::size_t commit;
    DiffSettings settings;
    FilterCase filter;
    std::vector<std::string> rows;
  };
  const DiffSettings renames{RenameMode::Renames, 1000}, copies{RenameMode::Copies, 1000};
  const std::vector<Case> cases = {
      // docs/a.md became other/a.md: its deletion is no row of docs.
      {1, renames, {"out of docs", {"docs/a.md"}}, {}},
      {1, {RenameMode::Off, 1000}, {"out of docs, renames off", {"docs/a.md"}}, {"D docs/a.md"}},
      {1, renames, {"the rename's end", {"other/a.md"}}, {"R other/a.md"}},
      {2, renames, {"into and within docs", {"docs/m.txt", "docs/sub", "docs/sub/b.md"}}, {"R docs/m.txt", "M docs/sub", "R docs/sub/b.md"}},
      {3, copies, {"copies from outside", {"docs/s_copy.c", "lib/url_copy.c"}},
       {"C docs/s_copy.c", "C lib/url_copy.c"}},
      {3, renames, {"copies off", {"docs/s_copy.c", "lib/url_copy.c"}}, {"A docs/s_copy.c", "A lib/url_copy.c"}},
      {4, renames, {"two renames", {"docs/sub", "docs/sub/b.md", "docs/t.c"}}, {"M docs/sub", "R docs/t.c"}},
      // Both files keep their names, so they pair before the limit is looked
      // at, whatever it is.
      {4, {RenameMode::Renames, 1}, {"two renames over the limit", {"docs/sub", "docs/sub/b.md", "docs/t.c"}},
       {"M docs/sub", "R docs/t.c"}},
      // The new file docs/sub takes the contents of docs/sub/keep.md, which it replaces.
      {5, renames, {"directory to file", {"docs/sub"}}, {"R docs/sub", "D docs/sub"}},
      {6, renames, {"names that start alike", {"docs", "docs/ln", "docs2", "docs2/x.md", "docs3", "docs3/m.txt"}},
       {"M docs", "R docs/ln", "D docs2", "D docs2/x.md", "A docs3", "R docs3/m.txt"}},
  };
  for (const Case& c : cases) {
    PathFilter filter{c.filter.exact};
    ChangeSet set = diffs.run(h.tree(c.commit - 1), h.tree(c.commit), c.settings, true, &filter);
    EXPECT_EQ(name_status(set), c.rows) << c.filter.label;
  }
}

TEST(PathFilteredChanges, TotalsCountOnlyTheWantedRows) {
  History h;
  Diffs diffs(h.fx.path("w"));
  PathFilter filter{{"lib/url.c", "docs2", "other/a.md"}};
  ChangeSet set = diffs.run(h.tree(0), h.tree(1), {}, true, &filter);
  // docs2 is a directory: a row, but no file.
  EXPECT_EQ(name_status(set), (std::vector<std::string>{"M docs2", "M lib/url.c", "R other/a.md"}));
  EXPECT_EQ(set.files_changed, 2u);
  EXPECT_EQ(set.insertions, 2u);  // one line appended to url.c, one in the renamed file
  EXPECT_EQ(set.removals, 1u);
  EXPECT_EQ(set.error, "");
}

// A tree that cannot be read fails every diff that needs it, and only those.
TEST(PathFilteredChanges, AnUnreadableTreeFailsTheFiltersThatNeedIt) {
  History h;
  const std::string old_tree = h.tree(0), new_tree = h.tree(1);
  ChangeSet intact;
  PathFilter neighbours{{"docs.txt", "docs2/x.md"}};
  {
    Diffs diffs(h.fx.path("w"));
    intact = diffs.run(old_tree, new_tree, {}, true, nullptr);
  }
  // The commit's own tree of lib (url.c changed) is gone.
  std::string lib = h.fx.rev_parse("w", h.commits[1] + ":lib");
  std::filesystem::remove(h.fx.loose_object_path("w", lib));

  Diffs diffs(h.fx.path("w"));
  ChangeSet whole = diffs.run(old_tree, new_tree, {}, true, nullptr);
  const std::string error = "Could not read tree " + lib + ": the object is missing";
  EXPECT_EQ(whole.error, error);
  EXPECT_TRUE(whole.changes.empty());

  // A filter that never enters lib, and whose rows cannot pair, never reads it.
  ChangeSet outside = diffs.run(old_tree, new_tree, {}, true, &neighbours);
  EXPECT_EQ(describe(outside), describe(keep_wanted(intact, neighbours)));
  EXPECT_EQ(name_status(outside), (std::vector<std::string>{"M docs.txt", "M docs2/x.md"}));

  // Needing the tree, or a rename that the whole commit decides, fails as the whole diff does.
  for (const PathFilter& filter : {PathFilter{{"lib/url.c"}}, PathFilter{{"docs/a.md"}}}) {
    ChangeSet inside = diffs.run(old_tree, new_tree, {}, true, &filter);
    EXPECT_EQ(inside.error, error);
  }
}


// Commits where what one file becomes depends on how the others pair: each of
// its paths, alone in the filter, gets the whole diff's row. Pairing for a
// filter leaves out the files whose sizes keep them from every pair that could
// change the wanted one's, so these are the cases where the others still count.
TEST(PathFilteredChanges, EachPathPairsAsInTheWholeCommit) {
  const std::string common = block("common", 30);
  struct Case {
    const char* name;
    std::map<std::string, std::string> before, after;
    std::vector<DiffSettings> settings;
    std::string path;      // a row the case is about
    std::string expected;  // that row in the whole diff
  };
  std::vector<Case> cases;
  {
    // Every source is as like d.txt as the others; the tiny file, first in
    // tree order, could pair with nothing, yet where it stood decides which
    // of the equal ones d.txt keeps.
    Case c{"equal scores", {{"a_tiny.txt", "x\n"}}, {{"d.txt", common + block("d", 10)}},
           {{RenameMode::Renames, 1000}}, "d.txt", "R s5.txt"};
    for (int i = 2; i <= 5; ++i) {
      c.before["s" + std::to_string(i) + ".txt"] = common + block("s" + std::to_string(i), 10);
    }
    cases.push_back(std::move(c));
  }
  {
    // d5.txt keeps only four of five sources, and their own destinations take them first.
    Case c{"best sources taken", {}, {}, {{RenameMode::Renames, 1000}}, "d5.txt", "A"};
    for (int i = 1; i <= 5; ++i) {
      c.before["s" + std::to_string(i) + ".txt"] = common + block("own" + std::to_string(i), 20);
    }
    for (int i = 1; i <= 4; ++i) {
      c.after["d" + std::to_string(i) + ".txt"] = common + block("own" + std::to_string(i), 19) + "changed\n";
    }
    c.after["d5.txt"] = common + block("other", 20);
    cases.push_back(std::move(c));
  }
  // Of the destinations that take a deleted file, only the last is its rename:
  // a.txt, the same file, is a copy because z.txt, only alike, takes it too.
  cases.push_back({"copies of a deleted file",
                   {{"gone.txt", block("gone", 10)}, {"large.txt", block("large", 80)}},
                   {{"a.txt", block("gone", 10)},
                    {"b.txt", block("gone", 10) + "b\n"},
                    {"z.txt", block("gone", 10) + "z\n"},
                    {"large2.txt", block("large", 79)}},
                   {{RenameMode::Copies, 1000}},
                   "a.txt",
                   "C gone.txt"});
  {
    // Three sources and three destinations pass a limit of 2; the large file
    // moved under its own name pairs first, and what is left is within it.
    // Its size keeps it from every pair of the small ones, whose rows still
    // depend on it.
    Case c{"limit passed but for a pair of the same name",
           {{"old/config.guess", block("guess", 200)}},
           {{"new/config.guess", block("guess", 199) + "edited\n"}},
           {{RenameMode::Renames, 2}, {RenameMode::Renames, 1}},
           "y1.txt",
           "R x1.txt"};
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      c.before["x" + n + ".txt"] = common + block("x" + n, 10);
      c.after["y" + n + ".txt"] = common + block("x" + n, 9) + "changed\n";
    }
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture fx;
    commit_pair(fx, c.before, c.after);
    Diffs diffs(fx.path("w"));
    const std::string old_tree = fx.rev_parse("w", "HEAD~1^{tree}"), new_tree = fx.rev_parse("w", "HEAD^{tree}");
    for (const DiffSettings& s : c.settings) {
      ChangeSet whole = diffs.run(old_tree, new_tree, s, true, nullptr);
      ASSERT_EQ(whole.error, "");
      if (&s == &c.settings.front()) {
        const auto row = std::find_if(whole.changes.begin(), whole.changes.end(),
                                      [&](const FileChange& f) { return f.path == c.path; });
        ASSERT_NE(row, whole.changes.end());
        EXPECT_EQ(std::string(1, letter(row->kind)) + (row->old_path.empty() ? "" : " " + row->old_path), c.expected);
      }
      std::vector<std::string> paths;
      for (const auto* side : {&c.before, &c.after}) {
        for (const auto& entry : *side) paths.push_back(entry.first);
      }
      for (const std::string& path : paths) {
        PathFilter filter{{path}};
        EXPECT_EQ(describe(diffs.run(old_tree, new_tree, s, true, &filter)), describe(keep_wanted(whole, filter)))
            << settings_label(s) << ", " << path;
      }
    }
  }
}

namespace {

// A small file renamed with a change, beside a large file deleted and a large and a
// tiny one added: by size only the small pair can pair.
struct SizedNeighbours {
  GitFixture fx;
  std::optional<Repository> repo;
  ObjectId a, b;  // the trees of the two commits
};

void build(SizedNeighbours& n) {
  const std::string small = block("small", 10);
  commit_pair(n.fx, {{"small.txt", small}, {"big_old.txt", block("big old", 200)}},
              {{"small2.txt", small + "more\n"}, {"big_new.txt", block("big new", 210)}, {"tiny.txt", "t\n"}});
  auto opened = open_repository(n.fx.path("w"));
  ASSERT_TRUE(opened);
  n.repo.emplace(std::move(*opened));
  ASSERT_TRUE(ObjectId::parse_hex(n.fx.rev_parse("w", "HEAD~1^{tree}"), n.a));
  ASSERT_TRUE(ObjectId::parse_hex(n.fx.rev_parse("w", "HEAD^{tree}"), n.b));
}

// The diff of the two commits as `request` asks it, limited to `paths` (none: the
// whole diff): its rows, and that it read both trees and then `blobs` blobs once each.
void expect_diff(const SizedNeighbours& n, DiffRequest request, const std::vector<std::string>& paths,
                 std::uint64_t blobs, const std::vector<std::string>& rows) {
  auto cursor = make_cursor(*n.repo);
  ObjectReader reader(*cursor);
  const PathFilter filter{paths};
  request.paths = paths.empty() ? nullptr : &filter;
  ChangeSet set = compute_commit_changes(reader, n.a, n.b, {}, request);
  EXPECT_EQ(set.error, "");
  EXPECT_EQ(name_status(set), rows);
  const auto& stats = cursor->stats();
  EXPECT_EQ(stats.packed + stats.loose + stats.fallback, 2 + blobs);
}

}  // namespace

// A file added beside others too large or too small to pair with it: its
// history reads its own blobs and the source it may pair with, never theirs.
TEST(PathFilteredChanges, PairingReadsOnlyTheBlobsThatCanPairWithTheWantedPaths) {
  SizedNeighbours n;
  build(n);
  if (::testing::Test::HasFatalFailure()) return;
  struct Case {
    std::vector<std::string> paths;  // empty: the whole diff
    std::uint64_t blobs;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {{}, 5, {"A big_new.txt", "D big_old.txt", "R small2.txt", "A tiny.txt"}},
      {{"small2.txt"}, 2, {"R small2.txt"}},
      {{"small.txt"}, 2, {}},
      {{"big_old.txt", "tiny.txt"}, 3, {"D big_old.txt", "A tiny.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.empty() ? std::string("whole") : c.paths.front());
    expect_diff(n, DiffRequest{}, c.paths, c.blobs, c.rows);
  }
}

// Without kinds, counts or a change filter, what a wanted row was paired with is not
// looked for: an added file keeps its own row whatever it came from, and only a
// wanted deletion, which a rename takes away, still pairs.
TEST(PathFilteredChanges, WithoutKindsOnlyAWantedDeletionPairs) {
  SizedNeighbours n;
  build(n);
  if (::testing::Test::HasFatalFailure()) return;
  struct Case {
    std::vector<std::string> paths;
    bool kinds, line_counts, change_filter;
    std::uint64_t blobs;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {{"small2.txt"}, false, false, false, 0, {"A small2.txt"}},
      {{"big_new.txt", "tiny.txt"}, false, false, false, 0, {"A big_new.txt", "A tiny.txt"}},
      {{"small.txt"}, false, false, false, 2, {}},
      {{"small.txt", "small2.txt"}, false, false, false, 2, {"R small2.txt"}},
      {{"small2.txt"}, true, false, false, 2, {"R small2.txt"}},
      {{"small2.txt"}, false, true, false, 2, {"R small2.txt"}},
      {{"small2.txt"}, false, false, true, 2, {"R small2.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front() + (c.kinds ? " kinds" : "") + (c.line_counts ? " counts" : "") +
                 (c.change_filter ? " change filter" : ""));
    DiffRequest request;
    request.kinds = c.kinds;
    request.line_counts = c.line_counts;
    if (c.change_filter) request.wanted_change = [](const FileChange&) { return true; };
    expect_diff(n, std::move(request), c.paths, c.blobs, c.rows);
  }
}

// Whatever the filter and the settings, a diff that leaves the kinds untold lists
// the same paths and blobs as the whole diff filtered afterwards.
TEST(PathFilteredChanges, WithoutKindsThePathsAndBlobsAreTheWholeDiffs) {
  History h;
  Diffs diffs(h.fx.path("w"));
  const auto paths_and_blobs = [](const ChangeSet& set) {
    std::vector<std::string> out;
    for (const FileChange& c : set.changes) out.push_back(c.path + " " + (c.blob ? c.blob->to_hex() : "-"));
    return out;
  };
  const std::vector<DiffSettings> settings = {
      {RenameMode::Renames, 1000}, {RenameMode::Copies, 1000}, {RenameMode::Off, 1000}, {RenameMode::Renames, 3}};
  for (std::size_t i = 1; i < h.commits.size(); ++i) {
    ObjectId a, b;
    ASSERT_TRUE(ObjectId::parse_hex(h.tree(i - 1), a));
    ASSERT_TRUE(ObjectId::parse_hex(h.tree(i), b));
    for (const DiffSettings& s : settings) {
      const ChangeSet whole = diffs.run(h.tree(i - 1), h.tree(i), s, false, nullptr);
      ASSERT_EQ(whole.error, "");
      for (const FilterCase& f : filter_cases()) {
        const PathFilter filter{f.exact};
        DiffRequest request;
        request.paths = &filter;
        request.line_counts = false;
        request.kinds = false;
        diffs.reader.next_commit();
        const ChangeSet untold = compute_commit_changes(diffs.reader, a, b, s, request);
        EXPECT_EQ(paths_and_blobs(untold), paths_and_blobs(keep_wanted(whole, filter)))
            << "commit " << i << ", " << settings_label(s) << ", " << f.label;
      }
    }
  }
}
