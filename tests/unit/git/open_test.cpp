/*
 * Tests opening git repositories from one path or a list: the path text each repository reports,
 * which paths are refused and with what message, and how configuration, ownership, linked work
 * trees and CPU affinity affect the result. A `GitFixture` builds real repositories on disk for
 * each test. Tests that open relative or empty paths change the process's current directory
 * through scoped `CurrentDirectory` objects, so the directory is restored even when an assertion
 * returns early.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>

#include "git_fixture.h"
#include "lorvo/git/object_store.h"
#include "lorvo/git/repository.h"

using lorvo::git::open_repositories;
using lorvo::git::open_repository;
using lorvo::testing::GitFixture;

namespace {

struct CurrentDirectory {
  // The old directory is saved in the member initializer, before the body changes it, so the
  // destructor can restore it.
  explicit CurrentDirectory(const std::string& dir) : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved); }
  std::filesystem::path saved;
};

std::string not_a_repository(const std::string& path) {
  return "\"" + path + "\" does not appear to be a git repository";
}

}  // namespace

TEST(OpenRepository, PathTextFollowsWhichDirectoryWasOpened) {
  GitFixture fx;
  fx.init("work");
  fx.write("work/a.txt", "a\n");
  fx.commit("work", "one", 1700000000);
  fx.init("bare.git", true);
  fx.init("plainbare", true);

  struct Case {
    std::string path;
    std::string shown;
  } cases[] = {
      {fx.path("work"), fx.path("work") + "/.git"},
      {fx.path("work") + "/", fx.path("work") + "/.git"},
      {fx.path("work/.git"), fx.path("work/.git")},
      {fx.path("bare.git"), fx.path("bare.git")},
      {fx.path("plainbare"), fx.path("plainbare")},
  };
  // A work tree given with or without a trailing slash shows as its ".git" directory, with the
  // slash dropped; a git directory or bare repository shows exactly as given.
  for (const Case& c : cases) {
    auto repo = open_repository(c.path);
    ASSERT_TRUE(repo) << c.path << ": " << repo.error();
    EXPECT_EQ(repo->path_text(), c.shown);
  }

  // These scopes nest: each changes the directory again, and they are destroyed in reverse order,
  // so the first one's saved directory is the one finally restored.
  CurrentDirectory cd(fx.root());
  auto relative = open_repository("work");
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(relative->path_text(), "work/.git");
  CurrentDirectory inside(fx.path("work"));
  auto empty = open_repository("");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->path_text(), ".git");

  // Without a ".git" inside, the empty path is the current directory itself.
  CurrentDirectory in_bare(fx.path("plainbare"));
  auto bare = open_repository("");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->path_text(), "");
  CurrentDirectory elsewhere(fx.root());
  auto none = open_repository("");
  ASSERT_FALSE(none);
  // The empty path is quoted as it is, giving a message that begins with two quote marks.
  EXPECT_EQ(none.error(), not_a_repository(""));
}

TEST(OpenRepository, NoUpwardSearchAndNoDotGitInsideGitLookingNames) {
  GitFixture fx;
  fx.init("work");
  fx.write("work/sub/a.txt", "a\n");
  fx.commit("work", "one", 1700000000);
  fx.init("project.git");  // a work tree whose own name looks like a git directory

  // These are a subdirectory of a work tree, a work tree whose name ends in ".git", a missing path
  // and a plain file; each is refused with the path quoted exactly as given.
  for (const std::string& path : {fx.path("work/sub"), fx.path("project.git"), fx.path("missing"), fx.path("work/sub/a.txt")}) {
    auto repo = open_repository(path);
    ASSERT_FALSE(repo) << path;
    EXPECT_EQ(repo.error(), not_a_repository(path));
  }
}

TEST(OpenRepository, MalformedDotGitFileIsNotAGitDirectory) {
  GitFixture fx;
  fx.write("plain/.git", "not a gitdir line\n");
  auto plain = open_repository(fx.path("plain"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), not_a_repository(fx.path("plain")));

  // The path itself is tried next, and here it is a bare repository.
  fx.init("bare", true);
  fx.write("bare/.git", "not a gitdir line\n");
  auto bare = open_repository(fx.path("bare"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->path_text(), fx.path("bare"));
}

TEST(OpenRepository, FirstFailureWinsAndLaterPathsAreNotTried) {
  GitFixture fx;
  fx.init("a");
  fx.init("c");
  // The error quotes the relative path as written, not resolved against the fixture root.
  auto all = open_repositories({fx.path("a"), "no/such/dir", fx.path("c")});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), not_a_repository("no/such/dir"));

  // The same path twice opens two entries; nothing is removed as a duplicate.
  auto both = open_repositories({fx.path("a"), fx.path("a")});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  auto none = open_repositories({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(OpenRepository, BrokenConfigurationAndForeignOwner) {
  GitFixture fx;
  fx.init("broken");
  fx.write("broken/.git/config", "[core\nnot a config");
  auto broken = open_repository(fx.path("broken"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Failed to load the git configuration");

  // Only the configuration check runs without root, since changing a directory's owner needs it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another user";
  fx.init("foreign");
  std::string git_dir = fx.path("foreign/.git");
  // Both the git directory and its work tree get the other owner, and the message names only the
  // git directory.
  ASSERT_EQ(::chown(git_dir.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(fx.path("foreign").c_str(), 65534, 65534), 0);
  auto foreign = open_repository(fx.path("foreign"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "The git directory at '" + git_dir +
                                 "' is considered unsafe as it's not owned by the current user.");
}

TEST(OpenRepository, LinkedWorkTreeShowsTheGitDirectoryItsFileNames) {
  GitFixture fx;
  fx.init("main");
  fx.write("main/a.txt", "a\n");
  fx.commit("main", "one", 1700000000);
  fx.git("main", "worktree add -q " + lorvo::testing::shell_quote(fx.path("linked")) + " -b linked");
  auto repo = open_repository(fx.path("linked"));
  ASSERT_TRUE(repo) << repo.error();
  // The linked tree's ".git" is a file, and the path shown is the directory that file points to.
  EXPECT_EQ(repo->path_text(), fx.path("main/.git/worktrees/linked"));
}

TEST(OpenRepository, TheCacheOfDeltaBasesIsTheRepositorysOwnOrGrowsOnFewerCpus) {
  // Unset, the cache takes what fewer workers leave: on one CPU it is larger
  // than on eight. A limit the repository sets is taken as it is.
  GitFixture fx;
  fx.init("plain");
  fx.init("limited");
  fx.git("limited", "config core.deltaBaseCacheLimit 3m");
  cpu_set_t saved;
  // The original affinity is kept so it can be restored; only the first allowed CPU is used for
  // the single-CPU mask.
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int one = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && one < 0; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) one = cpu;
  }
  ASSERT_GE(one, 0);
  cpu_set_t single;
  CPU_ZERO(&single);
  CPU_SET(one, &single);
  ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
  auto plain = open_repository(fx.path("plain"));
  auto limited = open_repository(fx.path("limited"));
  // The affinity is restored before any assertion, since a failing ASSERT returns at once and
  // would otherwise leave the process pinned to one CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(limited);
  // With one CPU the unset limit becomes 46 << 20 bytes; "3m" in the configuration is 3 << 20,
  // taken as it stands.
  EXPECT_EQ(plain->object_store()->cache_budget(), std::size_t{46} << 20);
  EXPECT_EQ(limited->object_store()->cache_budget(), std::size_t{3} << 20);
}
