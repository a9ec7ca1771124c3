// Seeded damage to a small repository's index and pack, read through the
// tables' own paths (the commit walk, the diffs with line counts): every run
// must end with rows or an error text, never a crash, a hang or a read out of
// bounds. The seeds are fixed, so a failing run can be replayed alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "git_fixture.h"
#include "lorvo/git/changes.h"
#include "lorvo/git/commit.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::file_bytes;
using lorvo::testing::overwrite_file;

namespace {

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

    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    CommitColumns columns;
    auto commits = read_commits(*repo, columns);
    if (commits) ++with_rows;
    else EXPECT_FALSE(commits.error().empty());
    CommitDiffOptions options;
    options.threads = seed % 3 + 1;
    auto done = for_each_commit_diff(*repo, options, [](CommitDiff&) { return true; });
    if (!done) {
      ++with_errors;
      EXPECT_FALSE(done.error().empty());
    }
  }
  // Both endings were reached: the loop damaged more than the checksums.
  EXPECT_GT(with_rows, 0u);
  EXPECT_GT(with_errors, 0u);
}

}  // namespace
