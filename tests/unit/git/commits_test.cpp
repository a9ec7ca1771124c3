/*
 * Tests the commit walk. read_commits yields breadth-first order over a fixture repository, with
 * each record's columns matching git log, damaged author lines and invalid UTF-8 still giving
 * rows, and failures around HEAD giving fixed error texts. for_each_commit_batch and
 * for_each_commit are run at several worker counts and row budgets to check several things:
 * batches reach the take stage in walk order on the calling thread, a false answer stops the walk,
 * and an exception from a stage reaches the caller. MergeHistory builds a small merge graph for
 * each test, while LineHistory builds a long straight history once and keeps its full walk as the
 * reference the batch tests compare against.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// R <- Q1 <- P1 <- M (main), R <- Q2 <- P2 <- M (second parent)
struct MergeHistory {
  GitFixture fx;
  std::map<std::string, std::string> id;
  MergeHistory() {
    fx.init("w");
    fx.write("w/f.txt", "root\n");
    id["R"] = fx.commit("w", "R", 1700000000);
    // The side commits Q2 and P2 get earlier times than Q1 and P1, so the expected order M, P1,
    // P2, Q1, Q2, R follows parents level by level rather than commit time.
    fx.git("w", "checkout -q -b side");
    fx.write("w/side.txt", "q2\n");
    id["Q2"] = fx.commit("w", "Q2", 1700000100);
    fx.write("w/side.txt", "p2\n");
    id["P2"] = fx.commit("w", "P2", 1700000200);
    fx.git("w", "checkout -q main");
    fx.write("w/f.txt", "q1\n");
    id["Q1"] = fx.commit("w", "Q1", 1700000300);
    fx.write("w/f.txt", "p1\n");
    id["P1"] = fx.commit("w", "P1", 1700000400);
    // The merge is made by a plain git command, not fx.commit, so its date is set beforehand.
    fx.set_date(1700000500);
    fx.git("w", "merge -q --no-ff -m M side");
    // git merge prints no id, so the merge commit's id is read back from HEAD.
    id["M"] = fx.rev_parse("w", "HEAD");
  }
};

// Keeps record order, so comparing these vectors compares walk order.
std::vector<std::string> ids_of(const std::vector<CommitRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id.to_hex());
  return out;
}

// A straight line of commits, long enough for a walk of several batches more
// than the workers that visit them.
class LineHistory {
 public:
  static constexpr int kCommits = 1100;
  // The function-local static builds the 1100-commit repository on first use only and shares it
  // across every test that calls get().
  static LineHistory& get() {
    static LineHistory history;
    return history;
  }
  GitFixture fx;

 private:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
  // Builds a fast-import stream in which commit k gets mark k+1 and, from k=1 on, names mark k as
  // its parent, making one chain; for example k=1 writes "mark :2" and "from :1". Author and
  // committer times rise by one second per commit.
  LineHistory() {
    fx.init("w");
    std::string stream;
    for (int k = 0; k < kCommits; ++k) {
      const std::string message = "c" + std::to_string(k) + "\n";
      const std::string when = std::to_string(1700000000 + k) + " +0000\n";
      stream += "commit refs/heads/main\nmark :" + std::to_string(k + 1) + "\n";
      stream += "author Ada <ada@example.com> " + when + "committer Cy <cy@example.com> " + when;
      // The data length counts the message's bytes, so "c0\n" is written as "data 3".
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      if (k > 0) stream += "from :" + std::to_string(k) + "\n";
      // Each commit rewrites f.txt inline with the same text as its message.
      stream += "M 100644 inline f.txt\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    }
    fx.write("stream", stream);
    fx.git("w", "fast-import --quiet < " + fx.path("stream"));
    auto repo = open_repository(fx.path("w"));
    // On failure walk stays empty, which the tests' size assertions then report.
    if (!repo) return;
    // The reference order is read_commits with empty options, the same walk the batch functions
    // are checked against.
    if (auto all = read_commits(*repo, {})) walk = ids_of(*all);
  }
#pragma GCC diagnostic pop

 public:
  // The walk's commit ids in order.
  std::vector<std::string> walk;
};

// Batch stages that keep each batch's ids, note the threads each stage ran on,
// and take batches until `take_batches` were taken.
struct RecordingStages {
  // Only preparing is guarded, since prepare may run on worker threads; take's members are written
  // without the lock, and the tests assert take runs on the caller's thread alone.
  std::mutex mutex;
  std::set<std::thread::id> preparing, taking;
  // Atomic because it is counted before the lock is taken.
  std::atomic<std::size_t> prepared{0};
  std::vector<std::string> taken;  // the ids taken, in the order taken
  std::size_t batches_taken = 0;
  // SIZE_MAX means take never answers false before the walk ends.
  std::size_t take_batches = SIZE_MAX;

  CommitBatchStages<std::vector<std::string>> stages() {
    CommitBatchStages<std::vector<std::string>> out;
    // Turns a batch's records into its id list, counts the batch and notes the preparing thread.
    out.prepare = [this](std::vector<CommitRecord>& records, std::vector<std::string>& piece) {
      piece = ids_of(records);
      ++prepared;
      std::lock_guard lock(mutex);
      preparing.insert(std::this_thread::get_id());
    };
    // Returns false on the take_batches-th call: with take_batches 2 the first call gives 1<2 true
    // and the second 2<2 false.
    out.take = [this](std::vector<std::string>& piece) {
      taking.insert(std::this_thread::get_id());
      taken.insert(taken.end(), piece.begin(), piece.end());
      return ++batches_taken < take_batches;
    };
    return out;
  }
};


}  // namespace

TEST(CommitWalk, IsBreadthFirstWithParentsInOrder) {
  MergeHistory h;
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo) << repo.error();
  auto records = read_commits(*repo, {});
  ASSERT_TRUE(records) << records.error();
  std::vector<std::string> expected;
  // Breadth-first from M: both parents of M in parent order, then their parents, then R.
  for (const char* name : {"M", "P1", "P2", "Q1", "Q2", "R"}) expected.push_back(h.id[name]);
  EXPECT_EQ(ids_of(*records), expected);

  // A detached HEAD starts the walk where it points.
  h.fx.git("w", "checkout -q --detach " + h.id["Q2"]);
  auto detached = read_commits(*repo, {});
  ASSERT_TRUE(detached);
  EXPECT_EQ(ids_of(*detached), (std::vector<std::string>{h.id["Q2"], h.id["R"]}));
}

TEST(CommitWalk, ColumnsAgreeWithGitLog) {
  MergeHistory h;
  h.fx.set_date(1700000600, "+0200");
  h.fx.write("w/g.txt", "x\n");
  h.fx.commit("w", "feat(parser): add LIMIT\n\nA body line\nanother\n", 1700000600);
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  auto records = read_commits(*repo, {});
  ASSERT_TRUE(records);

  // Fields are joined with the 0x1f unit separator, so names and subjects may hold spaces.
  std::string log = h.fx.git("w", "log --format='%H%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%ct%x1f%P%x1f%s'");
  std::map<std::string, std::vector<std::string>> by_id;
  for (const std::string& line : GitFixture::lines(log)) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\x1f')) fields.push_back(field);
    while (fields.size() < 8) fields.emplace_back();
    by_id[fields[0]] = fields;
  }
  ASSERT_EQ(by_id.size(), records->size());
  for (const CommitRecord& r : *records) {
    const auto& f = by_id.at(r.id.to_hex());
    EXPECT_EQ(r.author_name, f[1]);
    EXPECT_EQ(r.author_email, f[2]);
    EXPECT_EQ(r.committer_name, f[3]);
    EXPECT_EQ(r.committer_email, f[4]);
    EXPECT_EQ(r.datetime, std::stoll(f[5]));  // UTC seconds; the +0200 offset is not applied
    // Parent ids are 40 hex characters joined by single spaces, so n parents take 41n-1
    // characters: a merge's 81 gives (81+1)/41 = 2.
    std::size_t parents = f[6].empty() ? 0 : (f[6].size() + 1) / 41;
    EXPECT_EQ(r.parents_count, static_cast<std::int64_t>(parents));
    EXPECT_EQ(r.title, f[7]);
    std::string raw = h.fx.git("w", "cat-file commit " + r.id.to_hex());
    // The message is the raw commit object after its first blank line, where the header ends.
    EXPECT_EQ(r.message, raw.substr(raw.find("\n\n") + 2));
  }
  EXPECT_EQ(records->front().message, "feat(parser): add LIMIT\n\nA body line\nanother\n");
}

TEST(CommitWalk, DamagedSignaturesAndInvalidUtf8StillGiveRows) {
  GitFixture fx;
  fx.init("w");
  fx.commit("w", "base", 1700000000);
  std::string tree = fx.rev_parse("w", "HEAD^{tree}");
  std::string parent = fx.rev_parse("w", "HEAD");
  // The author line has no angle brackets, so no name or email can be split from it.
  fx.write("raw", "tree " + tree + "\nparent " + parent +
                      "\nauthor No Brackets 1700000001 +0000\ncommitter Cy <cy@example.com> 1700000002 +0000\n\n"
                      "bad \xff byte\n");
  // --literally makes git store the object despite its malformed author line.
  std::string id = fx.git("w", "hash-object -t commit -w --literally " + fx.path("raw"));
  // Drops the newline git prints after the id.
  id.pop_back();
  fx.git("w", "update-ref refs/heads/main " + id);

  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto records = read_commits(*repo, {});
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  const CommitRecord& top = records->front();
  EXPECT_EQ(top.id.to_hex(), id);
  EXPECT_EQ(top.author_name, "");
  EXPECT_EQ(top.author_email, "");
  EXPECT_EQ(top.committer_name, "Cy");
  // The datetime comes from the committer line, 1700000002, not the author's 1700000001.
  EXPECT_EQ(top.datetime, 1700000002);
  // The 0xff byte becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(top.message, "bad \xEF\xBF\xBD byte\n");
  EXPECT_EQ(top.title, "bad \xEF\xBF\xBD byte");
}

TEST(CommitWalk, HeadFailureTexts) {
  GitFixture fx;
  // A fresh repository's HEAD names a branch with no commits yet.
  fx.init("empty");
  auto repo = open_repository(fx.path("empty"));
  ASSERT_TRUE(repo);
  auto records = read_commits(*repo, {});
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error(), "Branch 'refs/heads/main' does not have any commits");

  fx.init("w");
  fx.commit("w", "one", 1700000000);
  std::string tree = fx.rev_parse("w", "HEAD^{tree}");
  // HEAD holds a tree id directly, so the walk's start is not a commit.
  fx.write("w/.git/HEAD", tree + "\n");
  auto on_tree = open_repository(fx.path("w"));
  ASSERT_TRUE(on_tree);
  auto tree_records = read_commits(*on_tree, {});
  ASSERT_FALSE(tree_records);
  EXPECT_EQ(tree_records.error(),
            "Object named " + tree + " was supposed to be of kind commit, but was kind tree.");

  // Forty '1' characters form a well-shaped id that names no stored object.
  std::string missing(40, '1');
  fx.write("w/.git/HEAD", missing + "\n");
  auto dangling = read_commits(*on_tree, {});
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error(), "An object with id " + missing + " could not be found");

  fx.write("w/.git/HEAD", "ref: refs/other/thing\n");
  auto other = read_commits(*on_tree, {});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "The reference 'refs/other/thing' did not exist");

  // HEAD is there but unreadable: the library's own text, not "did not exist".
  fx.write("w/.git/HEAD", "garbage\n");
  auto garbage = read_commits(*on_tree, {});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().find("did not exist"), std::string::npos) << garbage.error();
  EXPECT_NE(garbage.error().find("HEAD"), std::string::npos) << garbage.error();

  // The branch HEAD names lives in a packed-refs file that cannot be used.
  fx.write("w/.git/HEAD", "ref: refs/heads/main\n");
  // Moves refs/heads/main into packed-refs, then replaces that file with text that has no header.
  fx.git("w", "pack-refs --all");
  fx.write("w/.git/packed-refs", "this is not\na packed refs file\n");
  auto packed = read_commits(*on_tree, {});
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error(), "The packed-refs file did not have a header or wasn't sorted and could not be iterated");
}

TEST(CommitWalk, BatchesAtEveryWorkerCountGiveTheWalkAndStopWhereAsked) {
  MergeHistory h;
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  auto all = read_commits(*repo, {});
  ASSERT_TRUE(all);
  const std::vector<std::string> walk = ids_of(*all);
  for (unsigned workers : {1u, 2u, 4u}) {
    // Row budgets of 0, 1, 5, six (the walk's full length) and unlimited; expected below is the
    // smaller of the budget and the walk's length.
    for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{6}, SIZE_MAX}) {
      RecordingStages recording;
      auto walked = for_each_commit_batch(*repo, {}, WalkOptions{max, workers}, recording.stages());
      ASSERT_TRUE(walked) << walked.error();
      // True means no stage stopped the walk, even when the row budget cut it short.
      EXPECT_TRUE(*walked) << workers << " workers, max " << max;  // ran to its end, row_budget included
      const std::size_t expected = std::min(max, walk.size());
      EXPECT_EQ(recording.taken, std::vector<std::string>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(expected)))
          << workers << " workers, max " << max;
    }
    // A stage that fails ends the walk with its exception on the caller's thread.
    for (const bool in_prepare : {true, false}) {
      // The int piece carries nothing; only the throwing stage matters.
      CommitBatchStages<int> failing;
      failing.prepare = [&](std::vector<CommitRecord>&, int&) {
        if (in_prepare) throw std::bad_alloc();
      };
      failing.take = [&](int&) -> bool {
        if (!in_prepare) throw std::bad_alloc();
        return true;
      };
      EXPECT_THROW((void)for_each_commit_batch(*repo, {}, WalkOptions{SIZE_MAX, workers}, failing), std::bad_alloc)
          << workers << in_prepare;
    }
  }
}

TEST(CommitWalk, VisitorThatAnswersFalseEndsTheWalkThere) {
  LineHistory& h = LineHistory::get();
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  const std::vector<std::string>& walk = h.walk;
  ASSERT_EQ(walk.size(), std::size_t{LineHistory::kCommits});
  // The visit that answers false is the last one, wherever it falls in a batch
  // (the first batches are small, later ones larger).
  for (std::size_t stop_at : {std::size_t{1}, std::size_t{2}, std::size_t{16}, std::size_t{17}, std::size_t{600},
                              walk.size()}) {
    std::vector<std::string> seen;
    auto walked = for_each_commit(*repo, {}, {}, [&](CommitRecord& record) {
      seen.push_back(record.id.to_hex());
      // Answers false on the stop_at-th visit, making it the last one seen.
      return seen.size() < stop_at;
    });
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_FALSE(*walked) << "stopped at " << stop_at;  // even at the last commit: the visitor ended it
    EXPECT_EQ(seen, std::vector<std::string>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(stop_at)))
        << "stopped at " << stop_at;
  }

  // A visitor that always goes on sees the whole walk, or row_budget of it.
  for (std::size_t max : {std::size_t{3}, SIZE_MAX}) {
    WalkOptions walk_options;
    walk_options.row_budget = max;
    std::size_t count = 0;
    auto walked = for_each_commit(*repo, {}, walk_options, [&](CommitRecord&) {
      ++count;
      return true;
    });
    ASSERT_TRUE(walked);
    EXPECT_TRUE(*walked) << max;
    EXPECT_EQ(count, std::min(max, walk.size()));
  }
}

TEST(CommitWalk, BatchesAreTakenInWalkOrderOnTheCallingThreadUntilTheTakerHasEnough) {
  LineHistory& h = LineHistory::get();
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  const std::vector<std::string>& walk = h.walk;
  ASSERT_EQ(walk.size(), std::size_t{LineHistory::kCommits});
  const std::set<std::thread::id> caller{std::this_thread::get_id()};

  for (unsigned workers : {1u, 2u, 4u}) {
    // The whole walk, in order, every batch taken on this thread.
    RecordingStages whole;
    auto walked = for_each_commit_batch(*repo, {}, WalkOptions{SIZE_MAX, workers}, whole.stages());
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_TRUE(*walked) << workers;
    EXPECT_EQ(whole.taken, walk) << workers;
    EXPECT_EQ(whole.taking, caller) << workers;
    // When the walk runs to its end, every prepared batch was also taken.
    EXPECT_EQ(whole.prepared.load(), whole.batches_taken) << workers;
    EXPECT_GT(whole.batches_taken, 4u) << workers;  // more batches than the most workers here

    // A taker that has had enough: no batch after it is taken, and the walk
    // stops within the few batches it may run ahead.
    for (std::size_t stop_after : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      RecordingStages part;
      part.take_batches = stop_after;
      auto stopped = for_each_commit_batch(*repo, {}, WalkOptions{SIZE_MAX, workers}, part.stages());
      ASSERT_TRUE(stopped) << stopped.error();
      EXPECT_FALSE(*stopped) << workers << " workers, " << stop_after;
      EXPECT_EQ(part.batches_taken, stop_after);
      ASSERT_LE(part.taken.size(), walk.size());
      EXPECT_EQ(part.taken, std::vector<std::string>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(part.taken.size())))
          << workers << " workers, " << stop_after;
      EXPECT_EQ(part.taking, caller) << workers;
      // The walk may prepare ahead of the taker, but no more than five batches per worker beyond
      // the batches taken.
      EXPECT_LE(part.prepared.load(), stop_after + 5 * std::size_t{workers}) << workers << " workers, " << stop_after;
    }
  }
}
