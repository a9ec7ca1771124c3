#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// A history long enough for the walk to hand out many chunks of every size: a
// main line that edits, adds and renames files, with a side branch merged in
// every so often (so the walk's order is not simply the main line's).
class LongHistory {
 public:
  static LongHistory& get() {
    static LongHistory history;
    return history;
  }
  GitFixture fx;
  std::string dir = "w";

 private:
  LongHistory() {
    fx.init(dir);
    std::string stream;
    auto data = [&](const std::string& bytes) { stream += "data " + std::to_string(bytes.size()) + "\n" + bytes + "\n"; };
    auto body = [](int k, int lines) {
      std::string text;
      for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of " + std::to_string(k % (i + 3)) + "\n";
      return text;
    };
    int mark = 0, main_mark = 0;
    std::vector<std::string> added;  // files that a later commit may rename
    long long time = 1700000000;
    auto header = [&](const std::string& ref, const std::string& message) {
      stream += "commit " + ref + "\nmark :" + std::to_string(++mark) + "\n";
      const std::string when = std::to_string(time++) + " +0000\n";
      stream += "author Ada Author <ada@example.com> " + when + "committer Cy Committer <cy@example.com> " + when;
      data(message);
    };
    for (int k = 0; k < 420; ++k) {
      if (k > 0 && k % 37 == 0) {
        // Two commits on a side branch started a few commits back, merged at once.
        const int base = main_mark - 3;
        header("refs/heads/side", "side " + std::to_string(k));
        stream += "from :" + std::to_string(base) + "\n";
        stream += "M 100644 inline side/s" + std::to_string(k) + ".txt\n";
        data(body(k, 4));
        header("refs/heads/side", "side more " + std::to_string(k));
        stream += "M 100644 inline f" + std::to_string(k % 5) + ".txt\n";
        data(body(k + 1000, 12));
        const int side = mark;
        header("refs/heads/main", "merge " + std::to_string(k));
        stream += "from :" + std::to_string(main_mark) + "\nmerge :" + std::to_string(side) + "\n";
        main_mark = mark;
        continue;
      }
      header("refs/heads/main", "main " + std::to_string(k));
      if (main_mark != 0) stream += "from :" + std::to_string(main_mark) + "\n";
      stream += "M 100644 inline f" + std::to_string(k % 5) + ".txt\n";
      data(body(k, 6 + k % 9));
      if (k % 11 == 0) {
        added.push_back("d" + std::to_string(k % 3) + "/n" + std::to_string(k) + ".txt");
        stream += "M 100644 inline " + added.back() + "\n";
        data(body(k, 3));
      } else if (k % 29 == 5 && !added.empty()) {
        stream += "R " + added.front() + " moved/m" + std::to_string(k) + ".txt\n";
        added.erase(added.begin());
      }
      main_mark = mark;
    }
    fx.write("stream", stream);
    fx.git(dir, "fast-import --quiet < " + fx.path("stream"));
    fx.git(dir, "checkout -q main");
  }
};

// Everything a consumer can see of one entry.
std::string describe(const CommitDiff& d) {
  std::string out = d.id.to_hex() + " " + d.author_name + " <" + d.author_email + "> " + std::to_string(d.datetime) +
                    (d.has_parent ? " P" : " root") + " files " + std::to_string(d.changes.files_changed) + " +" +
                    std::to_string(d.changes.insertions) + " -" + std::to_string(d.changes.removals) +
                    (d.changes.error.empty() ? "" : " error: " + d.changes.error);
  for (const FileChange& c : d.changes.changes) {
    out += "\n  " + std::to_string(static_cast<int>(c.kind)) + " " + c.path + " +" + std::to_string(c.insertions) +
           " -" + std::to_string(c.removals) + " " + (c.blob ? c.blob->to_hex() : "-");
  }
  return out;
}

// The entries handed over, stopping (answering false) at the `stop_after`th.
// Whatever the number of workers, every entry reaches the sink on this thread.
std::vector<std::string> collect(const Repository& repo, CommitDiffOptions options, std::size_t stop_after = SIZE_MAX) {
  std::vector<std::string> seen;
  std::size_t elsewhere = 0;
  const std::thread::id caller = std::this_thread::get_id();
  auto done = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
    if (std::this_thread::get_id() != caller) ++elsewhere;
    seen.push_back(describe(diff));
    return seen.size() < stop_after;
  });
  EXPECT_TRUE(done) << done.error();
  EXPECT_EQ(elsewhere, 0u) << options.walk.threads << " workers: entries handed over on another thread";
  return seen;
}

std::vector<std::string> prefix(const std::vector<std::string>& all, std::size_t n) {
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size()))};
}

}  // namespace

TEST(DiffWalk, EveryWorkerCountHandsOverTheOneWorkerResultInWalkOrder) {
  LongHistory& h = LongHistory::get();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo) << repo.error();
  CommitDiffOptions options;
  options.walk.threads = 1;
  const std::vector<std::string> reference = collect(*repo, options);
  auto commits = read_commits(*repo, {});
  ASSERT_TRUE(commits);
  ASSERT_EQ(reference.size(), commits->size());
  for (std::size_t i = 0; i < commits->size(); ++i) {
    ASSERT_EQ(reference[i].substr(0, 40), (*commits)[i].id.to_hex()) << i;
  }

  for (unsigned threads = 1; threads <= 9; ++threads) {
    options.walk.threads = threads;
    EXPECT_EQ(collect(*repo, options), reference) << threads << " workers";
    // The sink stops inside the first chunk, at a chunk's end, in a later chunk,
    // and at the very last entry: it never sees one entry more.
    for (std::size_t stop : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{61}, reference.size()}) {
      EXPECT_EQ(collect(*repo, options, stop), prefix(reference, stop)) << threads << " workers, stop " << stop;
    }
  }
  // A walk cut short by row_budget is the same prefix.
  for (unsigned threads : {1u, 3u, 8u}) {
    options.walk.threads = threads;
    for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{29}, std::size_t{300}}) {
      options.walk.row_budget = max;
      EXPECT_EQ(collect(*repo, options), prefix(reference, max)) << threads << " workers, max " << max;
    }
  }
}

TEST(DiffWalk, OnlyWantedCommitsAreHandedOverAndTheyAreTheWalksOwn) {
  LongHistory& h = LongHistory::get();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo) << repo.error();
  CommitDiffOptions options;
  options.walk.threads = 1;
  const std::vector<std::string> reference = collect(*repo, options);
  auto wanted = [](const ObjectId& id) { return id.bytes[0] % 3 == 0; };
  std::vector<std::string> expected;
  for (const std::string& entry : reference) {
    ObjectId id;
    ASSERT_TRUE(ObjectId::parse_hex(entry.substr(0, 40), id));
    if (wanted(id)) expected.push_back(entry);
  }
  ASSERT_GT(expected.size(), 20u);
  ASSERT_LT(expected.size(), reference.size());

  for (unsigned threads : {1u, 2u, 5u, 9u}) {
    options.walk.threads = threads;
    // Every commit of the walk is asked about once, in walk order, and never two at once.
    std::vector<std::string> asked;
    options.wanted_commit = [&](const ObjectId& id) {
      asked.push_back(id.to_hex());
      return wanted(id);
    };
    EXPECT_EQ(collect(*repo, options), expected) << threads << " workers";
    ASSERT_EQ(asked.size(), reference.size()) << threads;
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], reference[i].substr(0, 40)) << i;

    // row_budget counts the commits handed over, not the ones passed by.
    options.wanted_commit = wanted;
    options.walk.row_budget = 7;
    EXPECT_EQ(collect(*repo, options), prefix(expected, 7)) << threads << " workers";
    options.walk.row_budget = SIZE_MAX;
    EXPECT_EQ(collect(*repo, options, 12), prefix(expected, 12)) << threads << " workers";
  }
  // A sink that has enough after the first entry stops the walk itself, not only
  // the diffs: one worker walks a few commits ahead at most.
  std::size_t asked = 0;
  options.walk.threads = 1;
  options.wanted_commit = [&](const ObjectId& id) {
    ++asked;
    return wanted(id);
  };
  EXPECT_EQ(collect(*repo, options, 1), prefix(expected, 1));
  EXPECT_GE(asked, 1u);
  EXPECT_LT(asked, reference.size() / 4);
}

TEST(DiffWalk, WithAPathFilterEveryWantedChangeIsThereAsTheWholeDiffHasIt) {
  LongHistory& h = LongHistory::get();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo) << repo.error();
  CommitDiffOptions options;
  options.walk.threads = 3;
  const auto whole = read_commit_diffs(*repo, options);
  ASSERT_TRUE(whole);
  options.paths.exact = {"f2.txt", "moved", "moved/m5.txt", "moved/m34.txt", "moved/m63.txt"};
  const auto filtered = read_commit_diffs(*repo, options);
  ASSERT_TRUE(filtered);
  ASSERT_EQ(filtered->size(), whole->size());
  std::size_t wanted_changes = 0;
  for (std::size_t i = 0; i < whole->size(); ++i) {
    auto wanted_of = [&](const ChangeSet& set) {
      std::vector<std::string> out;
      for (const FileChange& c : set.changes) {
        if (options.paths.wants(c.path)) {
          out.push_back(std::to_string(static_cast<int>(c.kind)) + c.path + " +" + std::to_string(c.insertions) +
                        " -" + std::to_string(c.removals));
        }
      }
      return out;
    };
    const ChangeSet& set = (*filtered)[i].changes;
    EXPECT_EQ(wanted_of(set), wanted_of((*whole)[i].changes)) << i;
    wanted_changes += wanted_of(set).size();
    // The totals count what the list holds.
    std::uint64_t insertions = 0, removals = 0;
    for (const FileChange& c : set.changes) {
      insertions += c.insertions;
      removals += c.removals;
    }
    EXPECT_EQ(set.insertions, insertions) << i;
    EXPECT_EQ(set.removals, removals) << i;
  }
  EXPECT_GT(wanted_changes, 50u);
}

TEST(DiffWalk, AnExceptionFromTheSinkReachesTheCallerAtEveryWorkerCount) {
  LongHistory& h = LongHistory::get();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo) << repo.error();
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t fail_at : {std::size_t{1}, std::size_t{100}}) {
      CommitDiffOptions options;
      options.walk.threads = threads;
      std::size_t calls = 0;
      EXPECT_THROW((void)for_each_commit_diff(*repo, options,
                                              [&](CommitDiff&) -> bool {
                                                if (++calls == fail_at) throw std::bad_alloc();
                                                return true;
                                              }),
                   std::bad_alloc)
          << threads;
      EXPECT_EQ(calls, fail_at) << threads;
    }
    // The choice of commits can fail too.
    CommitDiffOptions options;
    options.walk.threads = threads;
    std::size_t asked = 0;
    options.wanted_commit = [&](const ObjectId&) -> bool {
      if (++asked == 50) throw std::bad_alloc();
      return true;
    };
    EXPECT_THROW((void)for_each_commit_diff(*repo, options, [](CommitDiff&) { return true; }), std::bad_alloc);
  }
}
