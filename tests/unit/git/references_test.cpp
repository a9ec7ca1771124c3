/*
 * Checks the reference tables (read_refs, read_tags, read_branches) and resolve_head_commit
 * against what the git command line reports for the same repositories. Each test builds
 * repositories through GitFixture, opens them with open_repository and compares names, types,
 * counts, times or exact error texts, where a failed result carries its message in error().
 * Several tests damage HEAD, packed-refs or a loose object by hand. Most reopen the repository
 * after each damage; one keeps a single handle to show that a rewritten packed-refs file is read
 * again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "git_fixture.h"
#include "lorvo/git/error_text.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// An origin with two branches, a lightweight and an annotated tag and a note,
// and a clone of it with remote-tracking refs, packed refs and one loose branch.
struct Clone {
  // Owns the temporary root that both the origin and the clone live under; tests reach it as c.fx.
  GitFixture fx;
  Clone() {
    fx.init("origin");
    fx.write("origin/a.txt", "a\n");
    // Fixed commit times let branch times be compared with git log --format=%ct.
    fx.commit("origin", "one", 1700000000);
    fx.write("origin/a.txt", "b\n");
    fx.commit("origin", "two", 1700000100);
    fx.git("origin", "tag light");
    fx.git("origin", "tag -a -m annotated release-2");
    // feature gets one commit more than main, so origin/feature counts three commits where main
    // counts two.
    fx.git("origin", "checkout -q -b feature");
    fx.write("origin/b.txt", "c\n");
    fx.commit("origin", "three", 1700000200);
    fx.git("origin", "checkout -q main");
    // The note is made in origin only, and git clone does not fetch refs/notes, so only origin's
    // listing holds it.
    fx.git("origin", "notes add -m note HEAD");
    fx.shell("cd " + lorvo::testing::shell_quote(fx.root()) + " && git clone -q origin clone");
    // Moves every clone ref into packed-refs, so the listing must read that file; the branch made
    // next stays a loose file and must be merged in.
    fx.git("clone", "pack-refs --all");
    fx.git("clone", "branch loose HEAD~1");
    fx.write("clone/c.txt", "d\n");
    fx.git("clone", "add c.txt");
    // The stash needs a change to save, hence c.txt; it creates refs/stash, which falls under no
    // branch, tag or note prefix.
    fx.git("clone", "stash -q");
  }
};

}  // namespace

TEST(References, RefsAgreeWithForEachRef) {
  Clone c;
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo) << repo.error();
  auto refs = read_refs(*repo);
  ASSERT_TRUE(refs) << refs.error();
  std::vector<std::string> ours;
  for (const auto& r : *refs) ours.push_back(r.full_name);
  // for-each-ref sorts by full name, so this checks both the set of refs and their order.
  EXPECT_EQ(ours, GitFixture::lines(c.fx.git("clone", "for-each-ref --format='%(refname)'")));

  std::map<std::string, std::pair<std::string, std::string>> by_full;
  for (const auto& r : *refs) by_full[r.full_name] = {r.name, r.type};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(by_full["refs/heads/main"], P("main", "LocalBranch"));
  EXPECT_EQ(by_full["refs/heads/loose"], P("loose", "LocalBranch"));
  // A symbolic ref is listed like any remote branch, its name shortened by refs/remotes/.
  EXPECT_EQ(by_full["refs/remotes/origin/HEAD"], P("origin/HEAD", "RemoteBranch"));
  EXPECT_EQ(by_full["refs/tags/release-2"], P("release-2", "Tag"));
  // A ref of no known kind keeps its full name as its short name.
  EXPECT_EQ(by_full["refs/stash"], P("refs/stash", "Other"));

  auto origin = open_repository(c.fx.path("origin"));
  ASSERT_TRUE(origin);
  auto origin_refs = read_refs(*origin);
  ASSERT_TRUE(origin_refs);
  bool saw_note = false;
  for (const auto& r : *origin_refs) {
    if (r.full_name == "refs/notes/commits") {
      saw_note = true;
      // Notes keep their notes/ prefix, unlike branches and tags, which lose refs/heads/ and
      // refs/tags/.
      EXPECT_EQ(r.name, "notes/commits");
      EXPECT_EQ(r.type, "Note");
    }
  }
  EXPECT_TRUE(saw_note);

  auto tags = read_tags(*repo);
  ASSERT_TRUE(tags);
  // Lightweight and annotated tags alike, as short names in sorted order.
  EXPECT_EQ(*tags, (std::vector<std::string>{"light", "release-2"}));
}

TEST(References, BranchesCountAndTimeAgreeWithRevList) {
  Clone c;
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  // Default columns: both the commit count and the update time are computed.
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches) << branches.error();
  std::vector<std::string> names;
  for (const auto& b : *branches) {
    names.push_back(b.name);
    // The symbolic ref gets no walk and so counts zero, but takes its time from the branch it
    // points at, and is not HEAD even though it names main.
    if (b.name == "refs/remotes/origin/HEAD") {
      EXPECT_EQ(b.commit_count, 0);
      EXPECT_TRUE(b.is_remote);
      EXPECT_FALSE(b.is_head);
      EXPECT_EQ(b.updated, std::stoll(c.fx.git("clone", "log -1 --format=%ct refs/remotes/origin/main")));
      continue;
    }
    EXPECT_EQ(b.commit_count, std::stoll(c.fx.git("clone", "rev-list --count " + b.name))) << b.name;
    EXPECT_EQ(b.updated, std::stoll(c.fx.git("clone", "log -1 --format=%ct " + b.name))) << b.name;
    EXPECT_EQ(b.is_remote, b.name.rfind("refs/remotes/", 0) == 0);
    // Only the local branch HEAD points at is marked; the remote branch with the same tip is not.
    EXPECT_EQ(b.is_head, b.name == "refs/heads/main") << b.name;
  }
  // Local branches come before remote ones, each group sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/loose", "refs/heads/main", "refs/remotes/origin/HEAD",
                                             "refs/remotes/origin/feature", "refs/remotes/origin/main"}));

  // Columns not asked for are not computed.
  auto bare = read_branches(*repo, {false, false});
  ASSERT_TRUE(bare);
  for (const auto& b : *bare) {
    EXPECT_EQ(b.commit_count, 0);
    EXPECT_FALSE(b.updated);
  }
}

TEST(References, DetachedAndUnbornHeadListBranchesWithoutHead) {
  Clone c;
  // A detached HEAD names a commit, not a branch, so every branch is still listed and none is
  // marked.
  c.fx.git("clone", "checkout -q --detach HEAD");
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches);
  EXPECT_EQ(branches->size(), 5u);
  for (const auto& b : *branches) EXPECT_FALSE(b.is_head) << b.name;

  // A fresh repository has an unborn HEAD and no refs: every table succeeds and is empty rather
  // than failing.
  c.fx.init("empty");
  auto empty = open_repository(c.fx.path("empty"));
  ASSERT_TRUE(empty);
  auto refs = read_refs(*empty);
  auto tags = read_tags(*empty);
  auto none = read_branches(*empty, {});
  ASSERT_TRUE(refs && tags && none);
  EXPECT_TRUE(refs->empty());
  EXPECT_TRUE(tags->empty());
  EXPECT_TRUE(none->empty());

  // A bare repository with one fetched branch: HEAD resolves to it without a work tree, and its
  // count covers commits one and two.
  c.fx.init("bare.git", true);
  c.fx.git("bare.git", "fetch -q " + c.fx.path("origin") + " main:main");
  auto bare = open_repository(c.fx.path("bare.git"));
  ASSERT_TRUE(bare);
  auto bare_branches = read_branches(*bare, {});
  ASSERT_TRUE(bare_branches);
  ASSERT_EQ(bare_branches->size(), 1u);
  EXPECT_TRUE(bare_branches->front().is_head);
  EXPECT_EQ(bare_branches->front().commit_count, 2);
}

TEST(References, ShallowCloneCountsOnlyTheCommitsItHas) {
  GitFixture fx;
  fx.init("origin");
  for (int i = 0; i < 4; ++i) {
    fx.write("origin/a.txt", std::to_string(i) + "\n");
    fx.commit("origin", "c" + std::to_string(i), 1700000000 + i);
  }
  fx.shell("cd " + lorvo::testing::shell_quote(fx.root()) + " && git clone -q --depth 2 file://" +
           lorvo::testing::shell_quote(fx.path("origin")) + " shallow");
  auto repo = open_repository(fx.path("shallow"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches);
  // A shallow clone has only the last two commits; the count must stop at the shallow boundary as
  // rev-list does instead of failing on absent parents.
  ASSERT_FALSE(branches->empty());
  for (const auto& b : *branches) {
    if (b.name == "refs/remotes/origin/HEAD") continue;  // symbolic: no walk
    std::string expected = fx.git("shallow", "rev-list --count " + b.name);
    EXPECT_EQ(std::to_string(b.commit_count) + "\n", expected) << b.name;
    // Every branch tip is the last commit, c3, made at 1700000000 + 3.
    EXPECT_EQ(b.updated, 1700000003) << b.name;
  }
}

TEST(References, UnreadableHeadFailsBranchesWithTheLibraryText) {
  GitFixture fx;
  fx.init("w");
  fx.commit("w", "one", 1700000000);
  // The repository still opens; only reading HEAD fails.
  fx.write("w/.git/HEAD", "garbage\n");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo) << repo.error();
  auto branches = read_branches(*repo, {});
  ASSERT_FALSE(branches);
  // The error passes the library's own text through rather than reporting a missing ref.
  EXPECT_EQ(branches.error().find("did not exist"), std::string::npos) << branches.error();
  // The other reference tables do not read HEAD.
  auto refs = read_refs(*repo);
  ASSERT_TRUE(refs);
  // Only refs/heads/main remains, since the commit was made on it.
  EXPECT_EQ(refs->size(), 1u);
}

TEST(References, CorruptPackedRefsFailsTheListing) {
  Clone c;
  // No header and unsorted: the library itself refuses the file, and its text is passed through.
  c.fx.write("clone/.git/packed-refs", "this is not\na packed refs file\n");
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  auto refs = read_refs(*repo);
  ASSERT_FALSE(refs);
  EXPECT_EQ(refs.error(), "The packed-refs file did not have a header or wasn't sorted and could not be iterated");

  c.fx.write("clone/.git/packed-refs", "# pack-refs with: peeled\nzzzz refs/heads/x\n");
  auto again = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(again);
  auto hashed = read_refs(*again);
  ASSERT_FALSE(hashed);
  EXPECT_EQ(hashed.error(), "The packed-refs file " + debug_string(c.fx.path("clone/.git/packed-refs")) +
                                " is damaged: line 2 is not a reference: \"zzzz refs/heads/x\"");
}

// What the library passes over (a line cut short, junk after the references)
// git refuses, whichever table reads the references: every one fails, naming
// the file and the line.
TEST(References, DamagedPackedRefsFailEveryReadOfTheReferences) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  const std::string id = fx.commit("w", "one", 1700000000);
  fx.git("w", "tag v1");
  fx.git("w", "pack-refs --all");
  const std::string path = fx.path("w/.git/packed-refs");
  const std::string pristine = lorvo::testing::file_bytes(path);
  const std::string quoted = debug_string(path);
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {pristine + "junk at end\n", "The packed-refs file " + quoted + " is damaged: line 4 is not a reference: \"junk at end\""},
      {pristine.substr(0, pristine.find("refs/tags/v1") + 9),
       "The packed-refs file " + quoted + " is damaged: line 3 is cut short (it has no line end): \"" + id +
           " refs/tags\""},
      {"# pack-refs with: peeled\n^" + id + "\n" + id + " refs/heads/main\n",
       "The packed-refs file " + quoted + " is damaged: line 2 is a peeled id that follows no reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    lorvo::testing::overwrite_file(path, c.bytes);
    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    auto refs = read_refs(*repo);
    auto tags = read_tags(*repo);
    auto branches = read_branches(*repo, {});
    // HEAD resolves through refs/heads/main, which now lives only in packed-refs, so it fails with
    // the same text.
    auto head = resolve_head_commit(*repo);
    ASSERT_FALSE(refs);
    ASSERT_FALSE(tags);
    ASSERT_FALSE(branches);
    ASSERT_FALSE(head);
    EXPECT_EQ(refs.error(), c.error);
    EXPECT_EQ(tags.error(), c.error);
    EXPECT_EQ(branches.error(), c.error);
    EXPECT_EQ(head.error(), c.error);
  }
  // Restoring the original bytes makes HEAD resolve again, so nothing of the damage persists.
  lorvo::testing::overwrite_file(path, pristine);
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto head = resolve_head_commit(*repo);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->to_hex(), id);
}

// A packed-refs file is checked once while it stays the same file; rewritten in
// place, even to the same size, HEAD is read from it again. The file is left a
// few seconds first, as a repository's usually is before a query reads it.
TEST(References, PackedRefsRewrittenInPlaceIsReadAgain) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  const std::string first = fx.commit("w", "one", 1700000000);
  fx.write("w/a.txt", "b\n");
  const std::string second = fx.commit("w", "two", 1700000100);
  const std::string path = fx.path("w/.git/packed-refs");
  // Builds a packed-refs file holding only main at the given id; both ids are 40 hex digits, so
  // either version has the same size.
  auto packed_at = [&](const std::string& id) { return "# pack-refs with: peeled\n" + id + " refs/heads/main\n"; };
  fx.write("w/.git/packed-refs", packed_at(first));
  // Without the loose file, HEAD can resolve only through packed-refs.
  std::filesystem::remove(fx.path("w/.git/refs/heads/main"));
  // Leaves the file's modification time well in the past before the first read.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  // Two reads through one handle both give the first commit.
  for (int i = 0; i < 2; ++i) {
    auto head = resolve_head_commit(*repo);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->to_hex(), first);
  }
  // Same size, same handle: the second read must see the new id.
  lorvo::testing::overwrite_file(path, packed_at(second));
  auto head = resolve_head_commit(*repo);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->to_hex(), second);
  // Damaged in place: every read says so at once.
  lorvo::testing::overwrite_file(path, packed_at(second) + "junk\n");
  head = resolve_head_commit(*repo);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("is damaged: line 3 is not a reference"), std::string::npos) << head.error();
}

TEST(References, PackedRefsFirstLineMustBeTheHeaderWhenItIsAComment) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  const std::string id = fx.commit("w", "one", 1700000000);
  const std::string line = id + " refs/heads/packed\n";
  const std::string file = "The packed-refs file " + debug_string(fx.path("w/.git/packed-refs")) + " is damaged: ";
  const std::string not_header = file + "line 1 starts with '#' but is not a pack-refs header: ";
  struct Case {
    std::string packed_refs;
    std::string error;  // empty: read
  };
  // An empty error means the file must read. A first line starting with # must be a full header,
  // though extra words after it or none at all pass, and a file with no comment line needs no
  // header.
  const std::vector<Case> cases = {
      {"# garbage header\n" + line, not_header + "\"# garbage header\""},
      {"# garbage header\n", not_header + "\"# garbage header\""},
      {"#\n" + line, not_header + "\"#\""},
      {"# pack-refs with: peeled", file + "line 1 is cut short (it has no line end): \"# pack-refs with: peeled\""},
      {"# pack-refs with: peeled fully-peeled sorted \n" + line, ""},
      {"# pack-refs with:\n" + line, ""},
      {line, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed_refs);
    fx.write("w/.git/packed-refs", c.packed_refs);
    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    auto refs = read_refs(*repo);
    if (!c.error.empty()) {
      ASSERT_FALSE(refs);
      EXPECT_EQ(refs.error(), c.error);
    } else {
      ASSERT_TRUE(refs) << refs.error();
      std::vector<std::string> names;
      for (const auto& r : *refs) names.push_back(r.full_name);
      // The loose main from the commit plus the packed branch.
      EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/main", "refs/heads/packed"}));
    }
  }
}

// git's count stops at nothing: a branch that points at no commit, or whose
// history holds a commit that cannot be read, fails the count with the object
// named. Without the count the branches are listed, their time left empty.
TEST(References, BranchesThatCannotBeCountedFailTheCount) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  const std::string first = fx.commit("w", "one", 1700000000);
  fx.write("w/a.txt", "b\n");
  const std::string second = fx.commit("w", "two", 1700000100);
  const std::string tree = fx.rev_parse("w", "HEAD^{tree}");
  const std::string blob = fx.rev_parse("w", "HEAD:a.txt");
  // An id that names no stored object.
  const std::string missing(40, '7');
  // An annotated tag under refs/heads counts the commit it names, as rev-list does.
  fx.git("w", "tag -a -m tagged t");
  // Written by hand so that the branch holds the tag's id, not the commit's.
  fx.write("w/.git/refs/heads/via-tag", fx.rev_parse("w", "t") + "\n");
  ASSERT_EQ(fx.git("w", "rev-list --count refs/heads/via-tag"), "2\n");

  struct Case {
    std::string name;
    std::string target;  // written by hand: git refuses to point a branch at these
    std::string error;
  };
  const std::vector<Case> cases = {
      {"at-tree", tree, "Branch 'refs/heads/at-tree' points at " + tree + ", which is a tree, not a commit"},
      {"at-blob", blob, "Branch 'refs/heads/at-blob' points at " + blob + ", which is a blob, not a commit"},
      {"at-nothing", missing, "Branch 'refs/heads/at-nothing' points at " + missing + ", which is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.write("w/.git/refs/heads/" + c.name, c.target + "\n");
    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    auto counted = read_branches(*repo, {});
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), c.error);
    // Without the count no walk runs, so listing succeeds; a branch whose tip is not a commit gets
    // no time.
    auto listed = read_branches(*repo, BranchColumns{.commit_count = false, .updated = true});
    ASSERT_TRUE(listed) << listed.error();
    std::map<std::string, std::optional<std::int64_t>> updated;
    for (const auto& b : *listed) updated[b.name] = b.updated;
    EXPECT_EQ(updated.at("refs/heads/main"), 1700000100);
    // The bad branch is still listed, only without a time.
    EXPECT_FALSE(updated.at("refs/heads/" + c.name));
    // Removed so that each case has only its own bad branch.
    std::filesystem::remove(fx.path("w/.git/refs/heads/" + c.name));
  }

  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto intact = read_branches(*repo, {});
  ASSERT_TRUE(intact) << intact.error();
  ASSERT_EQ(intact->size(), 2u);
  EXPECT_EQ((*intact)[0].commit_count, 2);  // main
  EXPECT_EQ((*intact)[1].commit_count, 2);  // via-tag

  // The first commit is lost: git's count fails, and so does ours, naming it.
  std::filesystem::remove(fx.loose_object_path("w", first));
  auto lost = read_branches(*repo, {});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "Could not read commit " + first + ": the object is missing");
  auto times = read_branches(*repo, BranchColumns{.commit_count = false, .updated = true});
  ASSERT_TRUE(times) << times.error();
  // Index 0 is main, the first in sorted order.
  EXPECT_EQ((*times)[0].updated, 1700000100);
}
