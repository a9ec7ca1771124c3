// Seeded damage to a small repository's index and pack, read through the
// tables' own paths (the commit walk, the diffs with line counts): every run
// must end with the undamaged rows or an error text, never other rows, a
// crash, a hang or a read out of bounds. The seeds are fixed, so a failing run
// can be replayed alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/object_store.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::file_bytes;
using lorvo::testing::overwrite_file;

namespace {

// Everything the commit walk and the diffs with line counts show, or the error.
struct Answers {
  std::string commits, diffs;
  bool commits_ok = false, diffs_ok = false;
};

Answers answers(const std::string& path, unsigned threads) {
  Answers out;
  auto repo = open_repository(path);
  if (!repo) return out;
  auto commits = read_commits(*repo, CommitColumns{});
  out.commits_ok = static_cast<bool>(commits);
  if (commits) {
    for (const CommitRecord& c : *commits) out.commits += c.id.to_hex() + " " + c.message + "\n";
  } else {
    EXPECT_FALSE(commits.error().empty());
  }
  CommitDiffOptions options;
  options.walk.threads = threads;
  auto done = for_each_commit_diff(*repo, options, [&](CommitDiff& d) {
    out.diffs += d.id.to_hex() + " " + std::to_string(d.changes.insertions) + " " +
                 std::to_string(d.changes.removals) + "\n";
    for (const FileChange& c : d.changes.changes) {
      out.diffs += " " + c.path + " " + std::to_string(c.insertions) + " " + std::to_string(c.removals) + "\n";
    }
    return true;
  });
  out.diffs_ok = static_cast<bool>(done);
  if (!done) {
    EXPECT_FALSE(done.error().empty());
  }
  return out;
}

// Changes one byte: a flipped bit or one of the values that most often mean
// something to a reader (end, all ones, largest and smallest signed byte).
void mutate(std::string& bytes, std::mt19937& rng) {
  if (bytes.empty()) return;
  const std::size_t at = rng() % bytes.size();
  switch (rng() % 5) {
    case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1u << (rng() % 8))); break;
    case 1: bytes[at] = '\x00'; break;
    case 2: bytes[at] = '\xff'; break;
    case 3: bytes[at] = '\x7f'; break;
    default: bytes[at] = '\x80'; break;
  }
}

TEST(PackMutation, DamagedIndexAndPackEndInRowsOrAnError) {
  GitFixture fx;
  fx.init("w");
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
  for (int c = 0; c < 12; ++c) {
    text.insert(static_cast<std::size_t>(c * 41 % static_cast<int>(text.size())), "edit " + std::to_string(c) + "\n");
    fx.write("w/a.txt", text);
    fx.write("w/dir/b.txt", "b " + std::to_string(c / 3) + "\n" + text.substr(0, 200));
    if (c == 6) fx.write("w/dir/c.bin", std::string("\0\1\2", 3));
    fx.commit("w", "commit " + std::to_string(c), 1700000000 + c * 60);
  }
  fx.git("w", "repack -adf -q --depth=20 --window=50");
  fx.git("w", "prune --expire=now");
  std::string pack;
  for (const auto& e : std::filesystem::directory_iterator(fx.path("w/.git/objects/pack"))) {
    if (e.path().extension() == ".pack") pack = e.path().string();
  }
  ASSERT_FALSE(pack.empty());
  const std::string idx = pack.substr(0, pack.size() - 5) + ".idx";
  const std::string pristine_pack = file_bytes(pack), pristine_idx = file_bytes(idx);
  const Answers intact = answers(fx.path("w"), 1);
  ASSERT_TRUE(intact.commits_ok && intact.diffs_ok);

  std::size_t with_rows = 0, with_errors = 0;
  for (unsigned seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::string p = pristine_pack, i = pristine_idx;
    const unsigned changes = 1 + rng() % 6;
    for (unsigned k = 0; k < changes; ++k) {
      // Damage to the index mostly refuses the whole pack, so the pack gets more.
      if (rng() % 4 == 0) mutate(i, rng);
      else mutate(p, rng);
    }
    overwrite_file(pack, p);
    overwrite_file(idx, i);

    const Answers got = answers(fx.path("w"), seed % 3 + 1);
    if (got.commits_ok) {
      ++with_rows;
      EXPECT_EQ(got.commits, intact.commits);
    }
    if (got.diffs_ok) EXPECT_EQ(got.diffs, intact.diffs);
    else ++with_errors;
  }
  // Both endings were reached: the loop damaged more than the checksums.
  EXPECT_GT(with_rows, 0u);
  EXPECT_GT(with_errors, 0u);

  // Beside an intact copy of every object in another pack, damage to the
  // first pack's entries costs nothing: each object is read from the copy.
  overwrite_file(pack, pristine_pack);
  overwrite_file(idx, pristine_idx);
  fx.shell("cd " + lorvo::testing::shell_quote(fx.path("w")) +
           " && git rev-list --objects --all | git pack-objects -q --window=0 .git/objects/pack/copy");
  std::size_t read_from_the_copy = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::string p = pristine_pack;
    const unsigned changes = 1 + rng() % 6;
    // Past the pack's header and before its trailing checksum: the entries only.
    for (unsigned k = 0; k < changes; ++k) {
      std::string middle = p.substr(12, p.size() - 32);
      mutate(middle, rng);
      p.replace(12, middle.size(), middle);
    }
    overwrite_file(pack, p);
    const Answers got = answers(fx.path("w"), seed % 3 + 1);
    EXPECT_TRUE(got.commits_ok && got.diffs_ok);
    EXPECT_EQ(got.commits, intact.commits);
    EXPECT_EQ(got.diffs, intact.diffs);
    read_from_the_copy += got.diffs == intact.diffs;
  }
  EXPECT_EQ(read_from_the_copy, 200u);
}

}  // namespace
