#include <gtest/gtest.h>

#include <map>

#include "git_fixture.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// An origin with two branches, a lightweight and an annotated tag and a note,
// and a clone of it with remote-tracking refs, packed refs and one loose branch.
struct Clone {
  GitFixture fx;
  Clone() {
    fx.init("origin");
    fx.write("origin/a.txt", "a\n");
    fx.commit("origin", "one", 1700000000);
    fx.write("origin/a.txt", "b\n");
    fx.commit("origin", "two", 1700000100);
    fx.git("origin", "tag light");
    fx.git("origin", "tag -a -m annotated release-2");
    fx.git("origin", "checkout -q -b feature");
    fx.write("origin/b.txt", "c\n");
    fx.commit("origin", "three", 1700000200);
    fx.git("origin", "checkout -q main");
    fx.git("origin", "notes add -m note HEAD");
    fx.shell("cd " + lorvo::testing::shell_quote(fx.root()) + " && git clone -q origin clone");
    fx.git("clone", "pack-refs --all");
    fx.git("clone", "branch loose HEAD~1");
    fx.write("clone/c.txt", "d\n");
    fx.git("clone", "add c.txt");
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
  EXPECT_EQ(ours, GitFixture::lines(c.fx.git("clone", "for-each-ref --format='%(refname)'")));

  std::map<std::string, std::pair<std::string, std::string>> by_full;
  for (const auto& r : *refs) by_full[r.full_name] = {r.name, r.type};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(by_full["refs/heads/main"], P("main", "LocalBranch"));
  EXPECT_EQ(by_full["refs/heads/loose"], P("loose", "LocalBranch"));
  EXPECT_EQ(by_full["refs/remotes/origin/HEAD"], P("origin/HEAD", "RemoteBranch"));
  EXPECT_EQ(by_full["refs/tags/release-2"], P("release-2", "Tag"));
  EXPECT_EQ(by_full["refs/stash"], P("refs/stash", "Other"));

  auto origin = open_repository(c.fx.path("origin"));
  ASSERT_TRUE(origin);
  auto origin_refs = read_refs(*origin);
  ASSERT_TRUE(origin_refs);
  bool saw_note = false;
  for (const auto& r : *origin_refs) {
    if (r.full_name == "refs/notes/commits") {
      saw_note = true;
      EXPECT_EQ(r.name, "notes/commits");
      EXPECT_EQ(r.type, "Note");
    }
  }
  EXPECT_TRUE(saw_note);

  auto tags = read_tags(*repo);
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, (std::vector<std::string>{"light", "release-2"}));
}

TEST(References, BranchesCountAndTimeAgreeWithRevList) {
  Clone c;
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches) << branches.error();
  std::vector<std::string> names;
  for (const auto& b : *branches) {
    names.push_back(b.name);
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
    EXPECT_EQ(b.is_head, b.name == "refs/heads/main") << b.name;
  }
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
  c.fx.git("clone", "checkout -q --detach HEAD");
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches);
  EXPECT_EQ(branches->size(), 5u);
  for (const auto& b : *branches) EXPECT_FALSE(b.is_head) << b.name;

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
  ASSERT_FALSE(branches->empty());
  for (const auto& b : *branches) {
    if (b.name == "refs/remotes/origin/HEAD") continue;  // symbolic: no walk
    std::string expected = fx.git("shallow", "rev-list --count " + b.name);
    EXPECT_EQ(std::to_string(b.commit_count) + "\n", expected) << b.name;
    EXPECT_EQ(b.updated, 1700000003) << b.name;
  }
}

TEST(References, UnreadableHeadFailsBranchesWithTheLibraryText) {
  GitFixture fx;
  fx.init("w");
  fx.commit("w", "one", 1700000000);
  fx.write("w/.git/HEAD", "garbage\n");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo) << repo.error();
  auto branches = read_branches(*repo, {});
  ASSERT_FALSE(branches);
  EXPECT_EQ(branches.error().find("did not exist"), std::string::npos) << branches.error();
  // The other reference tables do not read HEAD.
  auto refs = read_refs(*repo);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 1u);
}

TEST(References, CorruptPackedRefsFailsTheListing) {
  Clone c;
  const std::vector<std::string> texts = {
      "The packed-refs file did not have a header or wasn't sorted and could not be iterated",
      "The header could not be parsed, even though first line started with '#'",
      "The buffer could not be opened or read"};
  c.fx.write("clone/.git/packed-refs", "this is not\na packed refs file\n");
  auto repo = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(repo);
  auto refs = read_refs(*repo);
  ASSERT_FALSE(refs);
  EXPECT_EQ(refs.error(), texts[0]);

  c.fx.write("clone/.git/packed-refs", "# pack-refs with: peeled\nzzzz refs/heads/x\n");
  auto again = open_repository(c.fx.path("clone"));
  ASSERT_TRUE(again);
  auto hashed = read_refs(*again);
  ASSERT_FALSE(hashed);
  EXPECT_EQ(hashed.error(), texts[1]);
}

TEST(References, PackedRefsFirstLineMustBeTheHeaderWhenItIsAComment) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  const std::string id = fx.commit("w", "one", 1700000000);
  const std::string line = id + " refs/heads/packed\n";
  const std::string bad = "The header could not be parsed, even though first line started with '#'";
  struct Case {
    std::string packed_refs;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"# garbage header\n" + line, true},
      {"# garbage header\n", true},
      {"#\n" + line, true},
      {"# pack-refs with: peeled", true},  // a header with no line end
      {"# pack-refs with: peeled fully-peeled sorted \n" + line, false},
      {"# pack-refs with:\n" + line, false},
      {line, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed_refs);
    fx.write("w/.git/packed-refs", c.packed_refs);
    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    auto refs = read_refs(*repo);
    if (c.fails) {
      ASSERT_FALSE(refs);
      EXPECT_EQ(refs.error(), bad);
    } else {
      ASSERT_TRUE(refs) << refs.error();
      std::vector<std::string> names;
      for (const auto& r : *refs) names.push_back(r.full_name);
      EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/main", "refs/heads/packed"}));
    }
  }
}

TEST(References, BranchOnANonCommitHasNoCountAndNoTime) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "a\n");
  fx.commit("w", "one", 1700000000);
  // git refuses to point a branch at a tree, so write the loose ref by hand.
  fx.write("w/.git/refs/heads/odd", fx.rev_parse("w", "HEAD^{tree}") + "\n");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches);
  ASSERT_EQ(branches->size(), 2u);
  const BranchRecord& main = (*branches)[0];
  const BranchRecord& odd = (*branches)[1];
  EXPECT_EQ(main.name, "refs/heads/main");
  EXPECT_EQ(main.commit_count, 1);
  EXPECT_EQ(main.updated, 1700000000);
  EXPECT_EQ(odd.name, "refs/heads/odd");
  EXPECT_EQ(odd.commit_count, 0);
  EXPECT_FALSE(odd.updated);
}
