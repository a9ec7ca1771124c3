#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <sstream>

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
    fx.set_date(1700000500);
    fx.git("w", "merge -q --no-ff -m M side");
    id["M"] = fx.rev_parse("w", "HEAD");
  }
};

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
  static LineHistory& get() {
    static LineHistory history;
    return history;
  }
  GitFixture fx;

 private:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
  LineHistory() {
    fx.init("w");
    std::string stream;
    for (int k = 0; k < kCommits; ++k) {
      const std::string message = "c" + std::to_string(k) + "\n";
      const std::string when = std::to_string(1700000000 + k) + " +0000\n";
      stream += "commit refs/heads/main\nmark :" + std::to_string(k + 1) + "\n";
      stream += "author Ada <ada@example.com> " + when + "committer Cy <cy@example.com> " + when;
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      if (k > 0) stream += "from :" + std::to_string(k) + "\n";
      stream += "M 100644 inline f.txt\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    }
    fx.write("stream", stream);
    fx.git("w", "fast-import --quiet < " + fx.path("stream"));
    auto repo = open_repository(fx.path("w"));
    if (!repo) return;
    if (auto all = read_commits(*repo, {})) walk = ids_of(*all);
    (void)for_each_commit_batch(*repo, {}, 1, [&](std::size_t, std::vector<CommitRecord>& batch) {
      batch_size = batch.size();
      return false;
    });
  }
#pragma GCC diagnostic pop

 public:
  // The walk's commit ids in order, and how many commits a batch holds.
  std::vector<std::string> walk;
  std::size_t batch_size = 0;
};


}  // namespace

TEST(CommitWalk, IsBreadthFirstWithParentsInOrder) {
  MergeHistory h;
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo) << repo.error();
  auto records = read_commits(*repo, {});
  ASSERT_TRUE(records) << records.error();
  std::vector<std::string> expected;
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
    std::size_t parents = f[6].empty() ? 0 : (f[6].size() + 1) / 41;
    EXPECT_EQ(r.parents_count, static_cast<std::int64_t>(parents));
    EXPECT_EQ(r.title, f[7]);
    std::string raw = h.fx.git("w", "cat-file commit " + r.id.to_hex());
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
  fx.write("raw", "tree " + tree + "\nparent " + parent +
                      "\nauthor No Brackets 1700000001 +0000\ncommitter Cy <cy@example.com> 1700000002 +0000\n\n"
                      "bad \xff byte\n");
  std::string id = fx.git("w", "hash-object -t commit -w --literally " + fx.path("raw"));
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
  EXPECT_EQ(top.datetime, 1700000002);
  EXPECT_EQ(top.message, "bad \xEF\xBF\xBD byte\n");
  EXPECT_EQ(top.title, "bad \xEF\xBF\xBD byte");
}

TEST(CommitWalk, HeadFailureTexts) {
  GitFixture fx;
  fx.init("empty");
  auto repo = open_repository(fx.path("empty"));
  ASSERT_TRUE(repo);
  auto records = read_commits(*repo, {});
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error(), "Branch 'refs/heads/main' does not have any commits");

  fx.init("w");
  fx.commit("w", "one", 1700000000);
  std::string tree = fx.rev_parse("w", "HEAD^{tree}");
  fx.write("w/.git/HEAD", tree + "\n");
  auto on_tree = open_repository(fx.path("w"));
  ASSERT_TRUE(on_tree);
  auto tree_records = read_commits(*on_tree, {});
  ASSERT_FALSE(tree_records);
  EXPECT_EQ(tree_records.error(),
            "Object named " + tree + " was supposed to be of kind commit, but was kind tree.");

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
    for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{6}, SIZE_MAX}) {
      CommitColumns columns;
      columns.max_commits = max;
      std::mutex mutex;
      std::map<std::size_t, std::vector<CommitRecord>> batches;
      auto walked = for_each_commit_batch(*repo, columns, workers, [&](std::size_t index, std::vector<CommitRecord>& batch) {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(batches.emplace(index, batch).second) << index;
        return true;
      });
      ASSERT_TRUE(walked) << walked.error();
      EXPECT_TRUE(*walked) << workers << " workers, max " << max;  // ran to its end, max_commits included
      std::vector<CommitRecord> joined;
      for (auto& [index, batch] : batches) joined.insert(joined.end(), batch.begin(), batch.end());
      const std::size_t expected = std::min(max, walk.size());
      EXPECT_EQ(ids_of(joined), std::vector<std::string>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(expected)))
          << workers << " workers, max " << max;
    }
    // A visit that fails ends the walk with its exception on the caller's thread.
    EXPECT_THROW((void)for_each_commit_batch(*repo, {}, workers,
                                             [](std::size_t, std::vector<CommitRecord>&) -> bool { throw std::bad_alloc(); }),
                 std::bad_alloc)
        << workers;
  }
}

TEST(CommitWalk, VisitorThatAnswersFalseEndsTheWalkThere) {
  LineHistory& h = LineHistory::get();
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  const std::vector<std::string>& walk = h.walk;
  ASSERT_EQ(walk.size(), std::size_t{LineHistory::kCommits});
  const std::size_t batch_size = h.batch_size;
  ASSERT_GT(batch_size, 1u);
  ASSERT_LT(batch_size, walk.size());

  // The visit that answers false is the last one, wherever it falls in a batch.
  for (std::size_t stop_at : {std::size_t{1}, std::size_t{2}, batch_size, batch_size + 1, walk.size()}) {
    std::vector<std::string> seen;
    auto walked = for_each_commit(*repo, {}, [&](CommitRecord& record) {
      seen.push_back(record.id.to_hex());
      return seen.size() < stop_at;
    });
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_FALSE(*walked) << "stopped at " << stop_at;  // even at the last commit: the visitor ended it
    EXPECT_EQ(seen, std::vector<std::string>(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(stop_at)))
        << "stopped at " << stop_at;
  }

  // A visitor that always goes on sees the whole walk, or max_commits of it.
  for (std::size_t max : {std::size_t{3}, SIZE_MAX}) {
    CommitColumns columns;
    columns.max_commits = max;
    std::size_t count = 0;
    auto walked = for_each_commit(*repo, columns, [&](CommitRecord&) {
      ++count;
      return true;
    });
    ASSERT_TRUE(walked);
    EXPECT_TRUE(*walked) << max;
    EXPECT_EQ(count, std::min(max, walk.size()));
  }
}

TEST(CommitWalk, BatchVisitorThatAnswersFalseEndsTheWalk) {
  LineHistory& h = LineHistory::get();
  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  const std::vector<std::string>& walk = h.walk;
  ASSERT_EQ(walk.size(), std::size_t{LineHistory::kCommits});

  // Each visited batch is the walk's slice at its index (all batches but the last
  // have the first one's size); answers the indices seen.
  const std::size_t batch_size = h.batch_size;
  ASSERT_GT(batch_size, 1u);
  const std::size_t batch_count = (walk.size() + batch_size - 1) / batch_size;
  ASSERT_GT(batch_count, 4u);  // more batches than the most workers below
  auto check_slice = [&](std::size_t index, const std::vector<CommitRecord>& batch) {
    const std::size_t begin = index * batch_size;
    ASSERT_LT(begin, walk.size());
    const std::size_t end = std::min(begin + batch_size, walk.size());
    EXPECT_EQ(ids_of(batch), std::vector<std::string>(walk.begin() + static_cast<std::ptrdiff_t>(begin),
                                                      walk.begin() + static_cast<std::ptrdiff_t>(end)))
        << index;
  };

  // One worker: the batches up to the one that answered false, in order, and none after.
  for (std::size_t stop_at : {std::size_t{0}, std::size_t{1}, batch_count - 1, SIZE_MAX}) {
    std::vector<std::size_t> seen;
    auto walked = for_each_commit_batch(*repo, {}, 1, [&](std::size_t index, std::vector<CommitRecord>& batch) {
      check_slice(index, batch);
      seen.push_back(index);
      return index != stop_at;
    });
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_EQ(*walked, stop_at == SIZE_MAX) << "stopped at " << stop_at;
    std::vector<std::size_t> expected;
    const std::size_t visited = stop_at == SIZE_MAX ? batch_count : stop_at + 1;
    for (std::size_t i = 0; i < visited; ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected) << "stopped at " << stop_at;
  }

  // Several workers: once a visit has answered false its worker takes no new batch,
  // nor does any other, so when every visit answers false each worker visits at
  // most one.
  for (unsigned workers : {2u, 4u}) {
    std::mutex mutex;
    std::vector<std::size_t> seen;
    auto walked = for_each_commit_batch(*repo, {}, workers, [&](std::size_t index, std::vector<CommitRecord>& batch) {
      check_slice(index, batch);
      std::lock_guard lock(mutex);
      seen.push_back(index);
      return false;
    });
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_FALSE(*walked) << workers;
    EXPECT_GE(seen.size(), 1u) << workers;
    EXPECT_LE(seen.size(), workers) << workers;

    // A stop on one batch: the others may finish, and the answer still says the
    // walk did not run to its end.
    std::atomic<std::size_t> visits{0};
    auto stopped = for_each_commit_batch(*repo, {}, workers, [&](std::size_t index, std::vector<CommitRecord>& batch) {
      check_slice(index, batch);
      ++visits;
      return index != 1;
    });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(*stopped) << workers;
    EXPECT_GE(visits.load(), 2u) << workers;
  }
}
