// Objects replaced with `git replace` read as git reads them: the replacement's
// bytes under the original's id, unless GIT_NO_REPLACE_OBJECTS is set or
// core.useReplaceRefs is false.
#include <gtest/gtest.h>

#include <cstdlib>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// Five commits in a line; the middle one grafted onto the first, so git
// counts four from HEAD.
struct GraftedHistory {
  GitFixture fx;
  std::vector<std::string> ids;  // oldest first
  GraftedHistory() {
    fx.init("w");
    for (int k = 0; k < 5; ++k) {
      const std::string n = std::to_string(k);
      fx.write("w/a.txt", "version " + n + "\n");
      ids.push_back(fx.commit("w", "c" + n, 1700000000 + 60 * k));
    }
    fx.git("w", "replace --graft " + ids[2] + " " + ids[0]);
  }
};

// The walk's ids and each one's parent count, as "id parents" lines.
std::string walk(const std::string& path) {
  auto repo = open_repository(path);
  if (!repo) return "open: " + repo.error();
  auto commits = read_commits(*repo, {});
  if (!commits) return "error: " + commits.error();
  std::string out;
  for (const CommitRecord& c : *commits) out += c.id.to_hex() + " " + std::to_string(c.parents_count) + "\n";
  return out;
}

struct ScopedEnv {
  const char* name;
  ScopedEnv(const char* n, const char* value) : name(n) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name); }
};

}  // namespace

TEST(ReplaceRefs, AGraftShortensTheWalkAsItShortensGits) {
  GraftedHistory h;
  ASSERT_EQ(h.fx.git("w", "rev-list --count HEAD"), "4\n");
  // The original ids, with the replacement's parents, as git log shows them.
  const std::string expected = h.ids[4] + " 1\n" + h.ids[3] + " 1\n" + h.ids[2] + " 1\n" + h.ids[0] + " 0\n";
  EXPECT_EQ(walk(h.fx.path("w")), expected);

  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  auto branches = read_branches(*repo, {});
  ASSERT_TRUE(branches) << branches.error();
  ASSERT_EQ(branches->size(), 1u);
  EXPECT_EQ((*branches)[0].commit_count, 4);

  // The grafted commit is diffed against its new parent: two versions apart.
  auto diffs = read_commit_diffs(*repo, CommitDiffOptions{});
  ASSERT_TRUE(diffs) << diffs.error();
  ASSERT_EQ(diffs->size(), 4u);
  EXPECT_EQ((*diffs)[2].id.to_hex(), h.ids[2]);
  EXPECT_EQ(h.fx.git("w", "diff --numstat " + h.ids[2] + "^ " + h.ids[2]), "1\t1\ta.txt\n");
  EXPECT_EQ((*diffs)[2].changes.insertions, 1);
  EXPECT_EQ((*diffs)[2].changes.removals, 1);

  // Packed, the replace reference still counts.
  h.fx.git("w", "pack-refs --all");
  EXPECT_EQ(walk(h.fx.path("w")), expected);
}

TEST(ReplaceRefs, TurnedOffTheOriginalsRead) {
  GraftedHistory h;
  std::string all;
  for (int k = 4; k >= 0; --k) all += h.ids[k] + (k ? " 1\n" : " 0\n");
  {
    const ScopedEnv off("GIT_NO_REPLACE_OBJECTS", "");
    ASSERT_EQ(h.fx.git("w", "rev-list --count HEAD"), "5\n");
    EXPECT_EQ(walk(h.fx.path("w")), all);
  }
  h.fx.git("w", "config core.useReplaceRefs false");
  ASSERT_EQ(h.fx.git("w", "rev-list --count HEAD"), "5\n");
  EXPECT_EQ(walk(h.fx.path("w")), all);
}

TEST(ReplaceRefs, ReplacementsThatCannotBeReadFailTheRead) {
  GraftedHistory h;
  const std::string replacement = h.fx.rev_parse("w", "refs/replace/" + h.ids[2]);
  std::filesystem::remove(h.fx.loose_object_path("w", replacement));
  EXPECT_EQ(walk(h.fx.path("w")), "error: Could not read commit " + h.ids[2] + ": its replacement " + replacement +
                                      " cannot be read: the object is missing");
  // A loop of replacements is no object at all.
  h.fx.write("w/.git/refs/replace/" + h.ids[2], h.ids[3] + "\n");
  h.fx.write("w/.git/refs/replace/" + h.ids[3], h.ids[2] + "\n");
  const std::string looped = walk(h.fx.path("w"));
  EXPECT_EQ(looped.rfind("error: Could not read commit " + h.ids[3] + ": its replacements (refs/replace/) are nested", 0),
            0u)
      << looped;
}
