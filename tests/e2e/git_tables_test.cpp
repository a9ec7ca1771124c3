// The six git tables read through the program, compared with what git itself
// reports on the same repositories, and the texts of repositories that do not open.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "e2e_support.h"
#include "pack_writer.h"

namespace lorvo::e2e {
namespace {

using Rows = std::vector<std::map<std::string, std::string>>;

// Runs the program on one repository with JSON output, expects exit code 0, and parses the answer
// into one map per row keyed by column name. Every value comes back as text, so counts, booleans
// and times below are all compared as strings.
Rows query(const std::string& repo, const std::string& text) {
  const auto r = run_lorvo({"-r", repo, "-o", "json", "-q", text});
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return json_rows(r.out);
}

// Runs git in a fixture repository given by its name.
std::string git(const std::string& repo, const std::string& args) { return Fixtures::get().git.git(repo, args); }
// Splits git's output into lines and drops the empty ones, so the trailing newline git prints
// never counts as a row when these lines are compared with the program's rows.
std::vector<std::string> git_lines(const std::string& repo, const std::string& args) {
  auto lines = GitFixture::lines(git(repo, args));
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
  return lines;
}

// The repo column of a work tree named by its absolute path.
std::string repo_text(const std::string& name) {
  // A work tree is named by its .git directory, and a bare repository by its own path. For
  // example, "history" gives ".../history/.git" and "bare.git" stays as it is.
  const std::string path = Fixtures::get().path(name);
  return std::filesystem::exists(path + "/.git") ? path + "/.git" : path;
}

// Each commit row is checked against git's own fields for the same id, across work trees, a
// detached HEAD and a bare repository.
TEST(CommitsTableTest, EveryColumnMatchesGit) {
  for (const std::string repo : {"history", "order", "detached", "bare.git"}) {
    const auto rows = query(Fixtures::get().path(repo),
                            "SELECT commit_id, title, message, author_name, author_email, committer_name, "
                            "committer_email, datetime, parents_count, repo FROM commits");
    // The row count must agree with rev-list --count and with the list of ids. The set comparison
    // at the end then catches a repeated id that stands in for a missing one.
    const auto ids = git_lines(repo, "rev-list HEAD");
    ASSERT_EQ(rows.size(), std::stoul(trim_newline(git(repo, "rev-list --count HEAD")))) << repo;
    ASSERT_EQ(rows.size(), ids.size());
    std::set<std::string> seen;
    for (const auto& row : rows) {
      const std::string& id = row.at("commit_id");
      seen.insert(id);
      // The %x00 separators split names, emails and titles cleanly into exactly seven fields, even
      // when they hold spaces or commas. %P is the space-separated list of parent ids and is empty
      // for a root commit.
      const auto fields = split(trim_newline(git(repo, "log -1 --format=%an%x00%ae%x00%cn%x00%ce%x00%ct%x00%P%x00%s " + id)), '\0');
      ASSERT_EQ(fields.size(), 7u) << id;
      EXPECT_EQ(row.at("author_name"), fields[0]) << id;
      EXPECT_EQ(row.at("author_email"), fields[1]) << id;
      EXPECT_EQ(row.at("committer_name"), fields[2]) << id;
      EXPECT_EQ(row.at("committer_email"), fields[3]) << id;
      // %ct is the committer's time in seconds, so the datetime column is held to the committer
      // time, not the author time.
      EXPECT_EQ(row.at("datetime"), datetime_text(std::stoll(fields[4]))) << id;
      // The empty check keeps a root commit at 0 parents, whatever split returns for an empty
      // string.
      const auto parents = fields[5].empty() ? 0u : split(fields[5], ' ').size();
      EXPECT_EQ(row.at("parents_count"), std::to_string(parents)) << id;
      EXPECT_EQ(row.at("title"), fields[6]) << id;
      // The message column is the raw commit object after the first blank line, which ends the
      // header block. So it keeps the whole body, trailing newline included, unlike the title.
      const std::string object = git(repo, "cat-file commit " + id);
      EXPECT_EQ(row.at("message"), object.substr(object.find("\n\n") + 2)) << id;
      EXPECT_EQ(row.at("repo"), repo_text(repo)) << id;
    }
    // Together with the size checks, this proves the table lists each commit reachable from HEAD
    // exactly once.
    EXPECT_EQ(seen, std::set<std::string>(ids.begin(), ids.end())) << repo;
  }
}

// The breadth-first walk from HEAD. History's commit dates follow the walk, so
// git log's order is the same there; the order fixture spells it out.
std::vector<std::string> walk_order(const std::string& repo) {
  // For "order" the expected walk is written out, because git log's order there differs from a
  // breadth-first walk. Every other fixture uses git log's order.
  auto& ids = Fixtures::get().ids;
  if (repo == "order") return {ids["OM"], ids["P1"], ids["P2"], ids["Q1"], ids["Q2"], ids["R"]};
  return git_lines(repo, "log --format=%H");
}

// Rows come in walk order, so the commit_id column is compared as a sequence, not as a set.
TEST(CommitsTableTest, WalkIsBreadthFirstFromHead) {
  auto& ids = Fixtures::get().ids;
  auto walked = [](const std::string& repo) {
    std::vector<std::string> out;
    for (const auto& row : query(Fixtures::get().path(repo), "SELECT commit_id FROM commits")) out.push_back(row.at("commit_id"));
    return out;
  };
  EXPECT_EQ(walked("history"), walk_order("history"));
  // If the two orders matched, the check below could not tell a breadth-first walk from git log's
  // order.
  ASSERT_NE(git_lines("order", "log --format=%H"), walk_order("order")) << "the fixture no longer tells the orders apart";
  EXPECT_EQ(walked("order"), walk_order("order"));
  // In the detached fixture the walk must begin at commit D, the commit HEAD names, and not at a
  // branch tip.
  const auto detached = walked("detached");
  ASSERT_FALSE(detached.empty());
  EXPECT_EQ(detached.front(), ids["D"]);
}

TEST(CommitsTableTest, TitleAndTimeZoneOfTheFixtureCommits) {
  const auto rows = query(Fixtures::get().path("history"), "SELECT commit_id, title, datetime, author_name FROM commits");
  std::map<std::string, std::map<std::string, std::string>> by_id;
  for (const auto& row : rows) by_id[row.at("commit_id")] = row;
  auto& ids = Fixtures::get().ids;
  EXPECT_EQ(by_id[ids["B"]]["title"], "Fix parser");
  // The title column equals git's %s, which the first test checks. This commit's title is expected
  // as a single line of text.
  EXPECT_EQ(by_id[ids["D"]]["title"], "First line second line");
  EXPECT_EQ(by_id[ids["E"]]["title"], "Say \"hi\", world");
  // The author name with non-ASCII letters must come through unchanged as UTF-8.
  EXPECT_EQ(by_id[ids["E"]]["author_name"], "Zo\xc3\xab \xc3\x9cnicode");
  // Committed at 1700000500 with offset +0200: the column is the UTC instant.
  EXPECT_EQ(by_id[ids["E"]]["datetime"], "2023-11-14 22:21:40.000");
}

// Malformed commit objects are stored with hash-object --literally, so git accepts an author line
// without an address and bytes that are not valid UTF-8.
TEST(CommitsTableTest, SignaturesThatDoNotDecodeAndBytesThatAreNotUtf8) {
  GitFixture f;
  f.init("raw");
  // mktree with no input gives the empty tree. All three commits share it, so none of them changes
  // a file.
  const std::string tree = trim_newline(f.git("raw", "mktree < /dev/null"));
  // Writes a raw commit body to a file, stores it as a commit object and returns the new object's
  // id.
  auto write_commit = [&](const std::string& body) {
    f.write("commit.txt", body);
    return trim_newline(f.git("raw", "hash-object -t commit -w --literally " + testing::shell_quote(f.path("commit.txt"))));
  };
  // The author line has no <address>, so both author columns are expected empty while the
  // committer still parses.
  const std::string root = write_commit("tree " + tree +
                                        "\nauthor Broken Author without address 1700000000 +0000"
                                        "\ncommitter Cy Committer <cy@example.com> 1700000000 +0000\n\nbroken author\n");
  const std::string child = write_commit("tree " + tree + "\nparent " + root +
                                         "\nauthor N\xffme <n@example.com> 1700000100 +0000"
                                         "\ncommitter Cy Committer <cy@example.com> 1700000100 +0000\n\nbad \xff byte\n");
  // A cut three-byte sequence is one replacement; F0 then 80 are two, since 80
  // cannot follow F0.
  const std::string cut = write_commit("tree " + tree + "\nparent " + child +
                                       "\nauthor A <a@example.com> 1700000200 +0000"
                                       "\ncommitter A <a@example.com> 1700000200 +0000\n\n"
                                       "a\xe2\x82" "b\xf0\x80" "c\xff\n");
  // Pointing main at the last commit makes the walk run cut, child, root. The checks below index
  // the rows in that order.
  f.git("raw", "update-ref refs/heads/main " + cut);
  // Each stretch of bytes that does not decode becomes one copy of this sequence. In the cut
  // message, the cut pair before "b" gives one, F0 and 80 before "c" give two, and the lone FF
  // gives one: four in all.
  const std::string replacement = "\xef\xbf\xbd";
  auto commits = query(f.path("raw"), "SELECT commit_id, title, message, author_name, author_email, committer_name FROM commits");
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].at("commit_id"), cut);
  EXPECT_EQ(commits[0].at("title"), "a" + replacement + "b" + replacement + replacement + "c" + replacement);
  // Dropping the first row lets indexes 0 and 1 name the child and the root commit.
  commits.erase(commits.begin());
  EXPECT_EQ(commits[0].at("commit_id"), child);
  EXPECT_EQ(commits[0].at("title"), "bad " + replacement + " byte");
  EXPECT_EQ(commits[0].at("message"), "bad " + replacement + " byte\n");
  EXPECT_EQ(commits[0].at("author_name"), "N" + replacement + "me");
  EXPECT_EQ(commits[1].at("commit_id"), root);
  EXPECT_EQ(commits[1].at("author_name"), "");
  EXPECT_EQ(commits[1].at("author_email"), "");
  EXPECT_EQ(commits[1].at("committer_name"), "Cy Committer");
  EXPECT_EQ(commits[1].at("title"), "broken author");
  // The diffs table repeats the author columns and must decode them the same way. Its first row,
  // for the cut commit, is dropped so the rows line up with the commits above.
  auto diffs = query(f.path("raw"), "SELECT commit_id, author_name, author_email, files_changed FROM diffs");
  ASSERT_EQ(diffs.size(), 3u);
  diffs.erase(diffs.begin());
  EXPECT_EQ(diffs[0].at("author_name"), "N" + replacement + "me");
  EXPECT_EQ(diffs[1].at("author_name"), "");
  EXPECT_EQ(diffs[1].at("author_email"), "");
  // The root commit's tree is the empty tree, so it counts 0 changed files.
  EXPECT_EQ(diffs[1].at("files_changed"), "0");
}

TEST(CommitsTableTest, PathsAndReferenceNamesThatAreNotUtf8) {
  GitFixture f;
  f.init("bytes");
  // The file name holds a byte that is not valid UTF-8. The path column must show it with the
  // replacement sequence and must not fail.
  f.write("bytes/b\xff" "d.txt", "one\n");
  const std::string id = f.commit("bytes", "root\n", 1700000000);
  f.write("bytes/b\xff" "d.txt", "one\ntwo\n");
  const std::string child = f.commit("bytes", "child\n", 1700000100);
  // The branch name holds the same kind of byte and is quoted for the shell.
  f.git("bytes", "branch " + testing::shell_quote("br\xff" "x") + " " + id);
  const std::string replacement = "\xef\xbf\xbd";
  const auto changes = query(f.path("bytes"), "SELECT commit_id, mode, path FROM diffs_changes");
  // Only the child commit contributes a row: a root commit has no changes.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].at("commit_id"), child);
  EXPECT_EQ(changes[0].at("path"), "b" + replacement + "d.txt");
  const auto files = query(f.path("bytes"), "SELECT diff_changed_files(diff_changes) AS files FROM diffs LIMIT 1");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].at("files").find("b" + replacement + "d.txt"), std::string::npos) << files[0].at("files");
  const auto refs = query(f.path("bytes"), "SELECT name, full_name FROM refs");
  // Two refs are expected, and the odd branch must sort first. In refs, name drops the refs/heads/
  // prefix that full_name keeps.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].at("full_name"), "refs/heads/br" + replacement + "x");
  EXPECT_EQ(refs[0].at("name"), "br" + replacement + "x");
  const auto branches = query(f.path("bytes"), "SELECT name FROM branches");
  ASSERT_EQ(branches.size(), 2u);
  // In branches, name is the full ref name, unlike refs.name.
  EXPECT_EQ(branches[0].at("name"), "refs/heads/br" + replacement + "x");
}

// The name and type the refs table should show for a full ref name.
struct RefExpectation {
  std::string name, type;
};

// Tags, local branches and remote branches lose their whole prefix. Notes lose only "refs/", so
// refs/notes/commits becomes notes/commits with type Note. Anything else keeps its full name and
// is Other.
RefExpectation category_of(const std::string& full) {
  for (const auto& [prefix, type] : std::vector<std::pair<std::string, std::string>>{
           {"refs/tags/", "Tag"}, {"refs/heads/", "LocalBranch"}, {"refs/remotes/", "RemoteBranch"}}) {
    if (full.rfind(prefix, 0) == 0) return {full.substr(prefix.size()), type};
  }
  if (full.rfind("refs/notes/", 0) == 0) return {full.substr(5), "Note"};
  return {full, "Other"};  // refs/stash
}

// Refs are compared by index with for-each-ref, so the table must list them in the same order git
// does.
TEST(ReferencesTablesTest, RefsAndTagsMatchForEachRef) {
  for (const std::string repo : {"history", "clone", "detached", "bare.git"}) {
    const auto refs = query(Fixtures::get().path(repo), "SELECT full_name, name, type, repo FROM refs");
    const auto expected = git_lines(repo, "for-each-ref --format='%(refname)'");
    ASSERT_EQ(refs.size(), expected.size()) << repo;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      EXPECT_EQ(refs[i].at("full_name"), expected[i]) << repo;
      const auto category = category_of(expected[i]);
      EXPECT_EQ(refs[i].at("name"), category.name) << expected[i];
      EXPECT_EQ(refs[i].at("type"), category.type) << expected[i];
      EXPECT_EQ(refs[i].at("repo"), repo_text(repo));
    }
    const auto tags = query(Fixtures::get().path(repo), "SELECT name FROM tags");
    // strip=2 removes "refs/tags/", so git's names match the tags table's name column.
    const auto tag_names = git_lines(repo, "for-each-ref --format='%(refname:strip=2)' refs/tags");
    ASSERT_EQ(tags.size(), tag_names.size()) << repo;
    for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i].at("name"), tag_names[i]);
  }
  // The fixture holds what the categories need: packed and loose, notes, stash, remotes.
  const auto history = git_lines("history", "for-each-ref --format='%(refname)'");
  // These presence checks prove the loop above really met each category: packed and loose
  // branches, notes, stash and tags.
  for (const std::string want : {"refs/heads/loose-after-pack", "refs/notes/commits", "refs/stash", "refs/tags/v1",
                                 "refs/tags/v2"}) {
    EXPECT_NE(std::find(history.begin(), history.end(), want), history.end()) << want;
  }
  const auto clone = git_lines("clone", "for-each-ref --format='%(refname)'");
  // The clone's refs/remotes/origin/HEAD is a symbolic remote ref, and the branches test relies on
  // it.
  EXPECT_NE(std::find(clone.begin(), clone.end(), "refs/remotes/origin/HEAD"), clone.end());
}

// Each branch row is compared with rev-list for its commit count and with log for its update time.
TEST(ReferencesTablesTest, BranchesMatchRevListAndLog) {
  for (const std::string repo : {"history", "clone", "detached", "unborn"}) {
    const auto rows = query(Fixtures::get().path(repo), "SELECT name, commit_count, is_head, is_remote, updated, repo FROM branches");
    // %(symref) is non-empty only for a symbolic ref, such as a remote's HEAD.
    const auto refs = git_lines(repo, "for-each-ref --format='%(refname) %(symref)' refs/heads refs/remotes");
    // With -q, symbolic-ref prints nothing for a detached HEAD, so head then matches no branch
    // name.
    const std::string head = trim_newline(Fixtures::get().git.git(repo, "symbolic-ref -q HEAD", true));
    ASSERT_EQ(rows.size(), refs.size()) << repo;
    int heads = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto parts = split(refs[i], ' ');
      const std::string& name = parts[0];
      const bool symbolic = parts.size() > 1 && !parts[1].empty();
      EXPECT_EQ(rows[i].at("name"), name) << repo;
      // A symbolic ref is expected to count 0 commits and is never followed to its target.
      const std::string count = symbolic ? "0" : trim_newline(git(repo, "rev-list --count " + name));
      EXPECT_EQ(rows[i].at("commit_count"), count) << name;
      // Only a non-symbolic branch equal to HEAD's target may be marked as HEAD. Counting the
      // marks checks there is at most one.
      const bool is_head = !symbolic && name == head;
      heads += is_head;
      EXPECT_EQ(rows[i].at("is_head"), is_head ? "true" : "false") << name;
      EXPECT_EQ(rows[i].at("is_remote"), name.rfind("refs/remotes/", 0) == 0 ? "true" : "false") << name;
      // updated is the committer time of the branch's tip commit.
      EXPECT_EQ(rows[i].at("updated"), datetime_text(std::stoll(trim_newline(git(repo, "log -1 --format=%ct " + name)))))
          << name;
      EXPECT_EQ(rows[i].at("repo"), repo_text(repo));
    }
    // A detached or unborn HEAD still lists the branches, none of them marked as HEAD.
    EXPECT_EQ(heads, repo == "detached" || repo == "unborn" ? 0 : 1) << repo;
    // Guards against an empty table passing every check above vacuously.
    EXPECT_FALSE(rows.empty()) << repo;
  }
}

// One changed entry, either from git's diff or from a diffs_changes row. directory is known only
// on git's side.
struct Change {
  std::string mode, path;
  long long insertions = 0, removals = 0;
  bool directory = false;
  // Order and equality ignore directory, because table rows are built without it. Sorting by path
  // first lets both lists be compared regardless of order.
  bool operator<(const Change& o) const {
    return std::tie(path, mode, insertions, removals) < std::tie(o.path, o.mode, o.insertions, o.removals);
  }
  bool operator==(const Change& o) const {
    return std::tie(path, mode, insertions, removals) == std::tie(o.path, o.mode, o.insertions, o.removals);
  }
};

// Lets googletest print a Change readably when two lists differ.
void PrintTo(const Change& c, std::ostream* os) {
  *os << c.mode << " " << c.path << " +" << c.insertions << " -" << c.removals;
}

// What git reports between a commit's first parent and the commit: one change per
// entry (directories included), with the line counts of --numstat (binary: 0 and 0).
std::vector<Change> git_changes(const std::string& repo, const std::string& parent, const std::string& commit) {
  // -t adds records for trees, -M finds renames, and -z separates fields with NUL. Each record is
  // a ':' header followed by one path, or by two paths for a rename or copy.
  const auto raw = split(git(repo, "diff-tree -r -t -M -z --raw " + parent + " " + commit), '\0');
  // numstat is run without -t, so directories never get line counts.
  const auto numstat = split(git(repo, "diff-tree -r -M -z --numstat " + parent + " " + commit), '\0');
  std::map<std::string, std::pair<long long, long long>> counts;
  for (std::size_t i = 0; i < numstat.size(); ++i) {
    const auto fields = split(numstat[i], '\t');
    if (fields.size() != 3) continue;
    std::string path = fields[2];
    // In -z numstat, a rename leaves the path field empty, and the old and new paths follow as two
    // fields. Keying by the new path matches the raw records below.
    if (path.empty() && i + 2 < numstat.size()) {  // a rename: old and new path follow
      path = numstat[i + 2];
      i += 2;
    }
    // Binary files show "-" for both counts, which are taken as 0.
    auto number = [](const std::string& t) { return t == "-" ? 0LL : std::stoll(t); };
    counts[path] = {number(fields[0]), number(fields[1])};
  }
  std::vector<Change> out;
  // The bound keeps room for the path that follows each header.
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    if (raw[i].empty() || raw[i][0] != ':') continue;
    const auto head = split(raw[i].substr(1), ' ');  // old mode, new mode, old id, new id, status
    Change c;
    // Only the status letter is kept, so a rename's "R100" becomes "R".
    c.mode = head[4].substr(0, 1);
    c.path = raw[++i];
    // For a rename or copy, the old path is skipped and the new one is kept.
    if (c.mode == "R" || c.mode == "C") c.path = raw[++i];
    // A deleted entry's new mode is all zeros, so its old mode decides whether it was a tree.
    // 040000 is git's mode for a tree.
    c.directory = (c.mode == "D" ? head[0] : head[1]) == "040000";
    // Directories keep 0 and 0. Files take their numstat counts when numstat listed them.
    if (!c.directory && counts.count(c.path)) std::tie(c.insertions, c.removals) = counts[c.path];
    out.push_back(c);
  }
  return out;
}

// Both diff tables are checked commit by commit in walk order, which diffs rows must follow.
TEST(DiffTablesTest, DiffsAndChangesMatchDiffTree) {
  for (const std::string repo : {"history", "order"}) {
    const auto ids = walk_order(repo);
    const auto diffs = query(Fixtures::get().path(repo),
                             "SELECT commit_id, insertions, removals, files_changed, diff_changes, repo FROM diffs");
    const auto changes =
        query(Fixtures::get().path(repo), "SELECT commit_id, mode, path, insertions, removals, repo FROM diffs_changes");
    ASSERT_EQ(diffs.size(), ids.size()) << repo;
    std::size_t next_change = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& id = ids[i];
      EXPECT_EQ(diffs[i].at("commit_id"), id);
      EXPECT_EQ(diffs[i].at("repo"), repo_text(repo));
      const auto parents = split(trim_newline(git(repo, "log -1 --format=%P " + id)), ' ');
      std::vector<Change> expected;
      // A root commit has no parent and so no changes. A merge is compared only with its first
      // parent.
      if (!parents[0].empty()) expected = git_changes(repo, parents[0], id);
      long long insertions = 0, removals = 0, files = 0;
      for (const auto& c : expected) {
        insertions += c.insertions;
        removals += c.removals;
        // files_changed counts only files, while diff_changes counts every entry, directories
        // included. So a commit that removes one file inside a directory shows 1 file and 2
        // changes.
        files += !c.directory;
      }
      EXPECT_EQ(diffs[i].at("insertions"), std::to_string(insertions)) << id;
      EXPECT_EQ(diffs[i].at("removals"), std::to_string(removals)) << id;
      EXPECT_EQ(diffs[i].at("files_changed"), std::to_string(files)) << id;
      EXPECT_EQ(diffs[i].at("diff_changes"), std::to_string(expected.size()) + " Changes") << id;

      // diffs_changes: this commit's rows come together, in walk order.
      std::vector<Change> actual;
      // Takes the consecutive rows for this commit. Rows of one commit split apart, or in another
      // order, leave rows over, and the check after the loop fails.
      while (next_change < changes.size() && changes[next_change].at("commit_id") == id) {
        const auto& row = changes[next_change++];
        EXPECT_EQ(row.at("repo"), repo_text(repo));
        actual.push_back({row.at("mode"), row.at("path"), std::stoll(row.at("insertions")), std::stoll(row.at("removals"))});
      }
      // Within one commit the order of changes is not fixed, so both sides are sorted before
      // comparing.
      std::sort(actual.begin(), actual.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(actual, expected) << repo << " " << id;
    }
    EXPECT_EQ(next_change, changes.size()) << "rows out of walk order in " << repo;
  }
  // The fixture holds a rename, a binary change, directory records and a merge.
  auto& ids = Fixtures::get().ids;
  // These checks prove the fixture exercises a rename, a binary file, a directory record and a
  // merge.
  const auto b = git_changes("history", ids["A"], ids["B"]);
  EXPECT_TRUE(std::any_of(b.begin(), b.end(), [](const Change& c) { return c.mode == "R" && c.path == "new.txt"; }));
  EXPECT_TRUE(std::any_of(b.begin(), b.end(), [](const Change& c) { return c.path == "bin.dat"; }));
  EXPECT_TRUE(std::any_of(b.begin(), b.end(), [](const Change& c) { return c.directory && c.path == "gone"; }));
  const auto m = git_changes("history", ids["D"], ids["M"]);
  EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](const Change& c) { return c.mode == "A" && c.path == "feature.txt"; }));
}

// Checks that diffs_changes follows the repository's rename settings and ignores line endings.
TEST(DiffTablesTest, LineEndsOnlyAndRenameSettings) {
  GitFixture f;
  f.init("r");
  // The file is first written with CRLF endings, then with LF endings in the next commit.
  f.write("r/crlf.txt", "l1\r\nl2\r\n");
  f.write("r/moved.txt", "one\ntwo\nthree\n");
  f.commit("r", "base\n", 1700000000);
  f.write("r/crlf.txt", "l1\nl2\n");
  f.git("r", "mv moved.txt renamed.txt");
  f.commit("r", "change\n", 1700000100);
  const std::string text = "SELECT mode, path, insertions, removals FROM diffs_changes";
  // The CSV lines are sorted, so the header and the trailing empty line appear in the expected
  // lists, with "" sorting first.
  auto run = [&] {
    const auto r = run_lorvo({"-r", f.path("r"), "-o", "csv", "-q", text});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    auto lines = GitFixture::lines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // Line ends alone are no change of lines; a pure rename is one record.
  EXPECT_EQ(run(), (std::vector<std::string>{"", "M,crlf.txt,0,0", "R,renamed.txt,0,0", "mode,path,insertions,removals"}));
  // With renames turned off, the move becomes a delete and an add that each count all 3 lines.
  f.git("r", "config diff.renames false");
  EXPECT_EQ(run(), (std::vector<std::string>{"", "A,renamed.txt,3,0", "D,moved.txt,0,3", "M,crlf.txt,0,0",
                                             "mode,path,insertions,removals"}));

  // Copies are found only when the configuration asks for them.
  GitFixture c;
  c.init("c");
  c.write("c/src.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  c.commit("c", "base\n", 1700000000);
  c.write("c/copy.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  c.write("c/src.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
  c.commit("c", "copy\n", 1700000100);
  auto run_copies = [&] {
    const auto r = run_lorvo({"-r", c.path("c"), "-o", "csv", "-q", text});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    auto lines = GitFixture::lines(r.out);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(run_copies(), (std::vector<std::string>{"", "A,copy.txt,10,0", "M,src.txt,1,0", "mode,path,insertions,removals"}));
  // With copies turned on, copy.txt matches src.txt's old content and becomes C with 0 and 0.
  // src.txt still gains one line.
  c.git("c", "config diff.renames copies");
  EXPECT_EQ(run_copies(), (std::vector<std::string>{"", "C,copy.txt,0,0", "M,src.txt,1,0", "mode,path,insertions,removals"}));
}

// The second CSV row is the root commit's 0,0. Myers keeps d, d, e, a and {: 7-5 gives 2 removals
// and 6-5 gives 1 insertion. Patience keeps 2 lines: 5 removals and 4 insertions.
TEST(DiffTablesTest, DiffAlgorithmSetting) {
  // "b", "e" and "{" occur once on each side; patience matches only "b" and
  // "{" of them, where the default search keeps five lines.
  GitFixture f;
  f.init("r");
  f.write("r/f.txt", "a\nd\nd\ne\na\nb\n{\n");
  f.commit("r", "base\n", 1700000000);
  f.write("r/f.txt", "b\nd\nd\ne\na\n{\n");
  f.commit("r", "change\n", 1700000100);
  auto run = [&] {
    return run_lorvo({"-r", f.path("r"), "-o", "csv", "-q", "SELECT insertions, removals FROM diffs"});
  };
  struct Case {
    const char* value;
    const char* rows;
  };
  // The capitalised "Patience" yields the patience counts, so the setting's value is read
  // regardless of case.
  for (const Case& c : {Case{"myers", "1,2\n0,0\n"}, Case{"Patience", "4,5\n0,0\n"}}) {
    f.git("r", std::string("config diff.algorithm ") + c.value);
    const auto r = run();
    EXPECT_EQ(r.out, std::string("insertions,removals\n") + c.rows + "\n") << c.value << r.err;
    EXPECT_EQ(r.exit_code, 0) << c.value;
  }
  // A name git refuses ends the query, naming the setting and the value.
  f.git("r", "config diff.algorithm foo");
  // An unknown algorithm name fails the query with exit code 1.
  const auto refused = run();
  EXPECT_NE(refused.out.find("Invalid value for diff.algorithm: \"foo\""), std::string::npos) << refused.out;
  EXPECT_EQ(refused.exit_code, 1);
}

// DESCRIBE must list each table's columns with their types in this exact order.
TEST(SchemaTest, DescribeListsEveryTablesColumnsInOrder) {
  const std::map<std::string, std::string> described = {
      {"refs", "name,Text\nfull_name,Text\ntype,Text\nrepo,Text\ncommit_id,Text\n"},
      {"commits",
       "commit_id,Text\ntitle,Text\nmessage,Text\nauthor_name,Text\nauthor_email,Text\ncommitter_name,Text\n"
       "committer_email,Text\ndatetime,DateTime\nparents_count,Int\nrepo,Text\nparents,Array(Text)\nfirst_parent,Text\n"
       "author_datetime,DateTime\nauthor_offset,Int\ncommitter_offset,Int\nauthor_local_datetime,DateTime\n"},
      {"branches",
       "name,Text\ncommit_count,Int\nis_head,Boolean\nis_remote,Boolean\nupdated,DateTime\nrepo,Text\ncommit_id,Text\n"},
      {"diffs",
       "commit_id,Text\nauthor_name,Text\nauthor_email,Text\ninsertions,Int\nremovals,Int\nfiles_changed,Int\n"
       "diff_changes,DiffChangesType\ndatetime,DateTime\nrepo,Text\n"},
      {"diffs_changes",
       "commit_id,Text\ninsertions,Int\nremovals,Int\nmode,Text\npath,Text\nrepo,Text\nold_path,Text\ntype,Text\n"},
      {"tags",
       "name,Text\nrepo,Text\ncommit_id,Text\ntagger_name,Text\ntagger_email,Text\ntagger_date,DateTime\n"
       "message,Text\n"},
  };
  // The CSV answer is a "field,type" header, one line per column, and an empty line at the end.
  for (const auto& [table, rows] : described) {
    const auto r = run_lorvo({"-r", Fixtures::get().path("history"), "-o", "csv", "-q", "DESCRIBE " + table});
    EXPECT_EQ(r.out, "field,type\n" + rows + "\n") << table;
    EXPECT_EQ(r.exit_code, 0) << table;
  }
  // SHOW TABLES also lists files and revision_changes, which are not described above.
  const auto r = run_lorvo({"-r", Fixtures::get().path("history"), "-o", "csv", "-q", "SHOW TABLES"});
  auto lines = GitFixture::lines(r.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Tables", "branches", "commits", "diffs", "diffs_changes", "files", "refs",
                                             "revision_changes", "tags"}));
}

// Results of the git functions are gathered per commit from diffs and commits, then checked for
// known commits.
TEST(DiffTablesTest, GitFunctionsOverTheFixture) {
  auto& ids = Fixtures::get().ids;
  const auto rows = query(Fixtures::get().path("history"),
                          "SELECT commit_id, diff_files_count(diff_changes) AS files, "
                          "is_diff_has_file(diff_changes, \"feature.txt\") AS has_feature, "
                          "diff_added_content(diff_changes) AS added FROM diffs");
  std::map<std::string, std::map<std::string, std::string>> by_id;
  for (const auto& row : rows) by_id[row.at("commit_id")] = row;
  for (const auto& row : query(Fixtures::get().path("history"),
                               "SELECT commit_id, commit_conventional(title) AS kind FROM commits")) {
    by_id[row.at("commit_id")]["kind"] = row.at("kind");
  }
  // A conventional title gives its "type(scope)" prefix. B's title, "Fix parser", gives an empty
  // string.
  EXPECT_EQ(by_id[ids["C"]]["kind"], "feat(parser)");
  EXPECT_EQ(by_id[ids["B"]]["kind"], "");
  // The merge brings feature.txt in against its first parent; the commit that made it
  // on the branch also has it.
  EXPECT_EQ(by_id[ids["M"]]["has_feature"], "true");
  // diff_added_content is the text of the added lines, here the five lines of feature.txt.
  EXPECT_EQ(by_id[ids["M"]]["added"], "f1\nf2\nf3\nf4\nf5\n");
  EXPECT_EQ(by_id[ids["C"]]["has_feature"], "true");
  EXPECT_EQ(by_id[ids["D"]]["has_feature"], "false");
  EXPECT_EQ(by_id[ids["A"]]["files"], "0");  // a root commit has no changes
}

// A repository without commits fails any query on commits, but its reference tables answer with no
// rows.
TEST(EmptyRepositoryTest, CommitsFailAndReferenceTablesAreEmpty) {
  const std::string empty = Fixtures::get().path("empty");
  struct Case {
    std::vector<std::string> repos;
    std::string branch;
  };
  // A failing repository after one that answered: only the error is printed.
  for (const auto& c : std::vector<Case>{{{empty}, "refs/heads/main"},
                                         {{Fixtures::get().path("history"), empty}, "refs/heads/main"},
                                         {{Fixtures::get().path("unborn")}, "refs/heads/fresh"}}) {
    // Every path after -r is one repository, and they are queried in turn.
    std::vector<std::string> args{"-r"};
    args.insert(args.end(), c.repos.begin(), c.repos.end());
    args.insert(args.end(), {"-o", "json", "-q", "SELECT commit_id FROM commits"});
    const auto r = run_lorvo(args);
    // The message names the branch HEAD points at: refs/heads/fresh for the unborn fixture. Rows
    // the earlier history repository answered are not printed.
    EXPECT_EQ(r.out, kRed + "[Exception]: Branch '" + c.branch + "' does not have any commits" + kReset + "\n");
    EXPECT_EQ(r.exit_code, 1);
  }
  // On the empty repository each reference table answers "[]" and exits with 0.
  for (const std::string table : {"refs", "tags", "branches"}) {
    const auto rows = run_lorvo({"-r", empty, "-o", "json", "-q", "SELECT repo FROM " + table});
    EXPECT_EQ(rows.out, "[]\n") << table;
    EXPECT_EQ(rows.exit_code, 0) << table;
  }
}

// The repo column echoes the path as given, so relative paths stay relative. A work tree gains
// "/.git" exactly once, even after a trailing slash.
TEST(RepositoryOpenTest, WhichDirectoryOpensAndTheRepoText) {
  const auto& f = Fixtures::get();
  struct Case {
    std::string given, repo;
  };
  const std::vector<Case> cases = {
      {"history", "history/.git"},
      {"history/", "history/.git"},
      {"history/.git", "history/.git"},
      {"./history", "./history/.git"},
      {"bare.git", "bare.git"},
      {"plainbare", "plainbare"},
      {f.path("history"), f.path("history") + "/.git"},
  };
  // Running from the fixture root lets the relative paths in the cases resolve.
  ProcessOptions at_root;
  at_root.cwd = f.root;
  for (const auto& c : cases) {
    const auto r = run_lorvo({"-r", c.given, "-o", "csv", "-q", "SELECT repo FROM commits LIMIT 1"}, at_root);
    // CSV answers end with an empty line.
    EXPECT_EQ(r.out, "repo\n" + c.repo + "\n\n") << c.given;
    EXPECT_EQ(r.exit_code, 0) << c.given << r.err;
  }
  // An empty path is a path like any other: the .git inside the current directory.
  ProcessOptions in_history;
  in_history.cwd = f.path("history");
  // An empty -r is read as the current directory, so the repo column is ".git".
  const auto r = run_lorvo({"-r", "", "-o", "csv", "-q", "SELECT repo FROM commits LIMIT 1"}, in_history);
  EXPECT_EQ(r.out, "repo\n.git\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The failure has no place in the query text, so it shows the message alone.
std::string open_failure(const std::string& message) {
  // The error is wrapped in the red and reset codes and carries no query position.
  return kRed + "[Error]: " + message + kReset + "\n";
}

// Each way a repository can fail to open must give one exact message and exit code 1.
TEST(RepositoryOpenTest, FailureTexts) {
  const auto& f = Fixtures::get();
  GitFixture local;
  local.init("proj.git");  // a work tree whose name looks like a git directory
  local.init("badconfig");
  // The section header is never closed, so the configuration cannot be parsed.
  local.write("badconfig/.git/config", "[core\n\tbare = \n");
  const std::string query = "SELECT commit_id FROM commits";
  struct Case {
    std::vector<std::string> repos;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"nope"}, "\"nope\" does not appear to be a git repository"},
      {{"history/dir"}, "\"history/dir\" does not appear to be a git repository"},  // no upward search
      {{local.path("proj.git")}, "\"" + local.path("proj.git") + "\" does not appear to be a git repository"},
      // The first path that fails is named; the ones after it are not tried.
      {{"history", "nope-b", "nope-c"}, "\"nope-b\" does not appear to be a git repository"},
      {{local.path("badconfig")}, "Failed to load the git configuration"},
  };
  ProcessOptions at_root;
  at_root.cwd = f.root;
  for (const auto& c : cases) {
    std::vector<std::string> args{"-r"};
    args.insert(args.end(), c.repos.begin(), c.repos.end());
    // The same repository list is run once with a query and once in interactive mode.
    auto with_query = args;
    with_query.insert(with_query.end(), {"-q", query});
    auto r = run_lorvo(with_query, at_root);
    EXPECT_EQ(r.out, open_failure(c.message)) << c.repos.front();
    EXPECT_EQ(r.exit_code, 1);
    // The interactive mode reads nothing.
    ProcessOptions interactive = at_root;
    // If the interactive mode read this input, it would print a row. Expecting only the failure
    // text shows that opening fails first.
    interactive.stdin_text = "SELECT 1 AS one\n";
    r = run_lorvo(args, interactive);
    EXPECT_EQ(r.out, open_failure(c.message)) << c.repos.front();
    EXPECT_EQ(r.exit_code, 1);
  }
}

// A repository owned by another user must be refused as unsafe, with its path in the message.
TEST(RepositoryOpenTest, RepositoryOfAnotherUserIsUnsafe) {
  // Running the program as another user needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  GitFixture local;
  local.init("theirs");
  local.commit("theirs", "one\n", 1700000000);
  const std::string home = local.path("home");
  std::filesystem::create_directories(home);
  ::chmod(local.root().c_str(), 0755);
  ::chmod(home.c_str(), 0777);
  ProcessOptions as_nobody;
  // The program runs as uid 65534, which does not own the repository.
  as_nobody.run_as = 65534;
  as_nobody.cwd = local.root();
  // HOME and XDG_CONFIG_HOME point at a directory that user can write.
  as_nobody.env = {{"HOME", home}, {"XDG_CONFIG_HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  // The query text is empty, so the error can only come from opening the repository.
  const auto r = testing::run_process(lorvo_binary(), {"-r", local.path("theirs"), "-q", ""}, as_nobody);
  const std::string prefix = kRed + "[Error]: The git directory at '";
  // rfind with position 0 tests that the output starts with the prefix.
  EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out << r.err;
  EXPECT_NE(r.out.find(local.path("theirs")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("' is considered unsafe as it's not owned by the current user." + kReset + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

// A garbage packed-refs file must fail the refs query with exit code 1.
TEST(RepositoryOpenTest, CorruptPackedRefsFailTheRefsTable) {
  GitFixture local;
  local.shell("git clone -q " + testing::shell_quote(Fixtures::get().path("history")) + " " +
              testing::shell_quote(local.path("corrupt")));
  // The file has no header and holds an unparsable line.
  local.write("corrupt/.git/packed-refs", "this is no packed-refs file\n\x01\x02 refs/heads/x\n");
  const auto r = run_lorvo({"-r", local.path("corrupt"), "-q", "SELECT name FROM refs"});
  const std::vector<std::string> texts = {
      "The packed-refs file did not have a header or wasn't sorted and could not be iterated",
      "The header could not be parsed, even though first line started with '#'",
      "The buffer could not be opened or read"};
  bool known = false;
  // Any one of the three exception texts is accepted, and it must be the whole output.
  for (const auto& t : texts) known |= r.out == kRed + "[Exception]: " + t + kReset + "\n";
  EXPECT_TRUE(known) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

// A blob cut short fails every query that counts its lines, with its id and the
// cause, and no query that stops before it.
TEST(DamagedObjectTest, ABlobCutShortFailsTheDiffTablesThatReadIt) {
  // Three commits change a.txt and then add b.txt.
  GitFixture local;
  local.init("w");
  local.write("w/a.txt", "one\n");
  local.commit("w", "first", 1700000000);
  local.write("w/a.txt", "two\n");
  local.commit("w", "second", 1700000060);
  local.write("w/b.txt", "b\n");
  local.commit("w", "third", 1700000120);
  // This is a.txt as the first commit wrote it, the old side of the second commit's change.
  const std::string blob = local.rev_parse("w", "HEAD~2:a.txt");
  const std::string file = local.loose_object_path("w", blob);
  const std::string bytes = testing::file_bytes(file);
  // Halving the loose object's bytes leaves a zlib stream that ends early.
  testing::overwrite_file(file, bytes.substr(0, bytes.size() / 2));
  const std::string message =
      "Could not read blob " + blob + ": loose object \"" + file + "\": the zlib stream ends early (short read)";
  // Both queries count the lines of the second commit's change to a.txt, so both must read the
  // damaged blob.
  for (const char* text : {"SELECT commit_id, insertions FROM diffs",
                           "SELECT path, insertions FROM diffs_changes WHERE path = 'a.txt'"}) {
    const auto r = run_lorvo({"-r", local.path("w"), "-o", "csv", "-q", text});
    EXPECT_EQ(r.exit_code, 1) << text;
    EXPECT_NE(r.out.find(message), std::string::npos) << text << "\n" << r.out << r.err;
  }
  // LIMIT 1 stops at HEAD, which adds b.txt with 1 line, before any change that needs the damaged
  // blob.
  const auto first = run_lorvo({"-r", local.path("w"), "-o", "csv", "-q", "SELECT insertions FROM diffs LIMIT 1"});
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(first.out, "insertions\n1\n\n");
  // The contents functions read only the new side, and no line counts: a damaged
  // new side is Null there, never an empty file, and the readable ones still read.
  const std::string second = local.rev_parse("w", "HEAD~1:a.txt");
  const std::string second_file = local.loose_object_path("w", second);
  const std::string second_bytes = testing::file_bytes(second_file);
  testing::overwrite_file(second_file, second_bytes.substr(0, second_bytes.size() / 2));
  const auto contents = run_lorvo({"-r", local.path("w"), "-o", "csv", "-q",
                                   "SELECT diff_content(diff_changes) IS NULL AS unreadable, "
                                   "diff_content_contains(diff_changes, 'b') AS has_b FROM diffs"});
  EXPECT_EQ(contents.exit_code, 0) << contents.out << contents.err;
  // Rows run HEAD, second, root. HEAD reads b.txt. The second commit's new side is damaged, so it
  // gives true and Null. The root commit has no changes, so it is readable and lacks "b".
  EXPECT_EQ(contents.out, "unreadable,has_b\nfalse,true\ntrue,Null\nfalse,false\n\n");
}

// A blob stored as a delta whose header declares a third of its size: the
// rename it is the source of is never ruled out by that size. With no other
// copy every query that pairs the commit fails naming the blob; with a good
// loose copy beside it, the answers are the undamaged history's.
TEST(DamagedObjectTest, ADeltaThatDeclaresAnotherSizeIsNeverTakenOnItsWord) {
  // The file has 60 lines. The destination replaces every line with i % 3 == 1, which is 20 lines,
  // so git pairs them as a rename with 20 insertions and 20 removals.
  GitFixture local;
  local.init("w");
  std::string source, destination;
  for (int i = 0; i < 60; ++i) {
    const std::string line = "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    source += line;
    destination += i % 3 == 1 ? "long other_" + std::to_string(i) + " = 0;\n" : line;
  }
  local.write("w/src.c", source);
  local.commit("w", "first", 1700000000);
  // Deleting src.c and adding dst.c in one commit makes them a rename candidate.
  std::filesystem::remove(local.path("w/src.c"));
  local.write("w/dst.c", destination);
  const std::string head = local.commit("w", "second", 1700000060);
  const std::string source_id = local.rev_parse("w", "HEAD~1:src.c");
  const std::string destination_id = local.rev_parse("w", "HEAD:dst.c");

  // In the new pack, the source blob is stored as a delta against the destination blob. Its header
  // declares a third of the source's real size.
  testing::PackWriter pack;
  for (const auto& [id, object] : testing::objects_of(local, "w")) {
    if (id.to_hex() == source_id) {
      git::ObjectId base;
      ASSERT_TRUE(git::ObjectId::parse_hex(destination_id, base));
      pack.reference_delta(id, base, testing::inserting_delta(destination.size(), source, source.size() / 3));
    } else {
      // Every other object is stored whole, as it is.
      pack.whole(id, object.first, object.second);
    }
  }
  // d.git is a bare repository made from this pack, with HEAD at the second commit.
  testing::bare_repository_of(local, "d.git", pack, head);

  const std::vector<std::string> queries = {"SELECT mode, path FROM diffs_changes",
                                            "SELECT mode, path, insertions, removals FROM diffs_changes",
                                            "SELECT count(path) FROM diffs_changes WHERE mode = 'R'"};
  // Even the query without line counts fails, because pairing the rename must read the source
  // blob.
  for (const std::string& query : queries) {
    const auto undamaged = run_lorvo({"-r", local.path("w"), "-o", "csv", "-q", query});
    ASSERT_EQ(undamaged.exit_code, 0) << undamaged.out << undamaged.err;
    const auto failed = run_lorvo({"-r", local.path("d.git"), "-o", "csv", "-q", query});
    EXPECT_EQ(failed.exit_code, 1) << query;
    EXPECT_NE(failed.out.find("Could not read blob " + source_id + ": "), std::string::npos) << query << failed.out;
  }
  EXPECT_EQ(run_lorvo({"-r", local.path("w"), "-o", "csv", "-q", queries[1]}).out,
            "mode,path,insertions,removals\nR,dst.c,20,20\n\n");

  // A whole loose copy of the source blob lets every query answer exactly as the undamaged work
  // tree does.
  local.write("d.git/objects/" + source_id.substr(0, 2) + "/" + source_id.substr(2),
              testing::loose_object_file("blob", source));
  for (const std::string& query : queries) {
    const auto undamaged = run_lorvo({"-r", local.path("w"), "-o", "csv", "-q", query});
    const auto read = run_lorvo({"-r", local.path("d.git"), "-o", "csv", "-q", query});
    EXPECT_EQ(read.exit_code, 0) << query << read.out << read.err;
    EXPECT_EQ(read.out, undamaged.out) << query;
  }
}

}  // namespace
}  // namespace lorvo::e2e

namespace lorvo::e2e {
namespace {

// A query cut only by OFFSET and LIMIT stops reading the history once it has its
// rows; what it shows is exactly the slice of the whole table, over one repository
// or several in turn.
TEST(FirstRowsTest, OffsetAndLimitShowTheSliceOfTheWholeTable) {
  // Every table is read whole once, then sliced by the program and compared with the same slice of
  // the whole answer.
  const std::vector<std::string> tables = {"commits", "diffs", "diffs_changes", "refs", "tags", "branches"};
  const std::vector<std::vector<std::string>> repositories = {
      {Fixtures::get().path("history")},
      {Fixtures::get().path("history"), Fixtures::get().path("order")},
  };
  for (const auto& repos : repositories) {
    std::vector<std::string> base;
    for (const auto& repo : repos) {
      base.push_back("-r");
      base.push_back(repo);
    }
    base.push_back("-o");
    base.push_back("json");
    auto run = [&](const std::string& text) {
      auto args = base;
      args.insert(args.end(), {"-q", text});
      const auto r = run_lorvo(args);
      EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
      return json_rows(r.out);
    };
    for (const auto& table : tables) {
      const Rows all = run("SELECT * FROM " + table);
      const std::size_t n = all.size();
      // The pairs are limit then offset. They cover a zero limit, a limit past the end and an
      // offset past the end.
      for (const auto& [limit, offset] : std::vector<std::pair<std::size_t, std::size_t>>{
               {0, 0}, {1, 0}, {3, 2}, {5, n / 2}, {n, 0}, {n + 5, 1}, {2, n + 1}}) {
        const Rows cut = run("SELECT * FROM " + table + " LIMIT " + std::to_string(limit) + " OFFSET " +
                             std::to_string(offset));
        // min clamps both ends to the row count. With n = 10, LIMIT 2 OFFSET 11 expects no rows,
        // and LIMIT 15 OFFSET 1 expects rows 1 through 9.
        const Rows expected(all.begin() + static_cast<std::ptrdiff_t>(std::min(n, offset)),
                            all.begin() + static_cast<std::ptrdiff_t>(std::min(n, offset + limit)));
        EXPECT_EQ(cut, expected) << table << " LIMIT " << limit << " OFFSET " << offset << " over " << repos.size();
      }
    }
  }
}

}  // namespace
}  // namespace lorvo::e2e
