// Objects that cannot be read: every other copy is tried first (another pack,
// the loose objects), and when none reads, the walk fails with the object's id
// and the cause instead of counting it as empty.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::file_bytes;
using lorvo::testing::overwrite_file;
using lorvo::testing::shell_quote;

namespace {

std::string zlib_bytes(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

// "<insertions> <removals> <files>" of every commit, or the walk's error.
std::string walk_answer(const std::string& repo_path, const CommitDiffOptions& options = {}) {
  auto repo = open_repository(repo_path);
  if (!repo) return "open: " + repo.error();
  auto diffs = read_commit_diffs(*repo, options);
  if (!diffs) return "error: " + diffs.error();
  std::string out;
  for (const CommitDiff& d : *diffs) {
    out += d.id.to_hex().substr(0, 7) + " " + std::to_string(d.changes.insertions) + " " +
           std::to_string(d.changes.removals) + " " + std::to_string(d.changes.files_changed) + "\n";
    for (const FileChange& c : d.changes.changes) {
      out += "  " + c.path + " " + std::to_string(c.insertions) + " " + std::to_string(c.removals) + "\n";
    }
  }
  return out;
}

// Two commits: a.txt changes one line of two; docs/b.txt is added.
struct SmallHistory {
  GitFixture fx;
  std::string first, second;
  SmallHistory() {
    fx.init("w");
    fx.write("w/a.txt", "keep\none\n");
    fx.write("w/bin.dat", std::string("\0\1", 2));
    first = fx.commit("w", "first", 1700000000);
    fx.write("w/a.txt", "keep\ntwo\n");
    fx.write("w/docs/b.txt", "b\n");
    fx.write("w/bin.dat", std::string("\0\2", 2));
    second = fx.commit("w", "second", 1700000060);
  }
  std::string id(const std::string& rev) { return fx.rev_parse("w", rev); }
};

TEST(DamagedObjects, DuplicatePacksReadTheGoodCopyWhicheverIsSpoiled) {
  SmallHistory h;
  h.fx.git("w", "repack -adq");
  const std::string blob = h.id("HEAD:a.txt");
  // A second pack holding only that blob, as a fetch beside a repack leaves one.
  h.fx.shell("cd " + shell_quote(h.fx.path("w")) + " && echo " + blob + " | git pack-objects -q .git/objects/pack/extra");
  std::vector<std::string> packs;
  for (const auto& e : std::filesystem::directory_iterator(h.fx.path("w/.git/objects/pack"))) {
    if (e.path().extension() == ".pack") packs.push_back(e.path().string());
  }
  ASSERT_EQ(packs.size(), 2u);
  const std::string intact = walk_answer(h.fx.path("w"));
  ASSERT_NE(intact.find("a.txt 1 1"), std::string::npos) << intact;

  // The blob's deflated bytes in `pack`, spoiled; answers the pristine pack.
  auto spoil = [&](const std::string& pack) {
    const std::string idx = pack.substr(0, pack.size() - 5) + ".idx";
    std::string offset;
    for (const std::string& line : GitFixture::lines(h.fx.shell("git show-index < " + shell_quote(idx)))) {
      if (line.find(blob) != std::string::npos) offset = line.substr(0, line.find(' '));
    }
    EXPECT_FALSE(offset.empty());
    const std::string pristine = file_bytes(pack);
    std::string bytes = pristine;
    // One byte of entry header, two of zlib header, then the deflated data.
    for (std::size_t k = 3; k < 7; ++k) bytes[std::stoul(offset) + k] ^= '\xff';
    overwrite_file(pack, bytes);
    return pristine;
  };
  for (const std::string& pack : packs) {
    SCOPED_TRACE(pack);
    const std::string pristine = spoil(pack);
    EXPECT_EQ(walk_answer(h.fx.path("w")), intact);
    overwrite_file(pack, pristine);
  }
  // Both copies spoiled: the walk fails with the blob's id and the cause.
  spoil(packs[0]);
  spoil(packs[1]);
  const std::string failed = walk_answer(h.fx.path("w"));
  EXPECT_EQ(failed.rfind("error: Could not read blob " + blob + ": inflate error", 0), 0u) << failed;
}

TEST(DamagedObjects, AMissingObjectFailsWhereItIsNeededOnly) {
  SmallHistory h;
  const std::string intact = walk_answer(h.fx.path("w"));
  const std::string docs = h.id("HEAD:docs");
  std::filesystem::remove(h.fx.loose_object_path("w", docs));
  EXPECT_EQ(walk_answer(h.fx.path("w")),
            "error: Could not read tree " + docs + ": the object is missing");
  // At every worker count, and without line counts too: the rows would lack the tree's entries.
  for (unsigned threads : {1u, 3u}) {
    CommitDiffOptions options;
    options.threads = threads;
    options.line_counts = threads == 1;
    EXPECT_EQ(walk_answer(h.fx.path("w"), options).rfind("error: Could not read tree " + docs, 0), 0u);
  }
  // A filter that never enters docs, and a walk that stops before it, read nothing missing.
  CommitDiffOptions outside;
  outside.paths.exact = {"a.txt"};
  const std::string filtered = walk_answer(h.fx.path("w"), outside);
  EXPECT_NE(filtered.find("a.txt 1 1"), std::string::npos) << filtered;
  CommitDiffOptions inside;
  inside.paths.exact = {"docs/b.txt"};
  EXPECT_EQ(walk_answer(h.fx.path("w"), inside).rfind("error: Could not read tree " + docs, 0), 0u);

  // A binary file is no damage and counts 0 0; a missing blob fails its count,
  // a binary one too, since only its bytes tell that it is binary.
  EXPECT_NE(intact.find("bin.dat 0 0"), std::string::npos) << intact;
  SmallHistory g;
  const std::string blob = g.id("HEAD~1:a.txt");
  std::filesystem::remove(g.fx.loose_object_path("w", blob));
  EXPECT_EQ(walk_answer(g.fx.path("w")), "error: Could not read blob " + blob + ": the object is missing");
  CommitDiffOptions counts_off;
  counts_off.line_counts = false;
  EXPECT_EQ(walk_answer(g.fx.path("w"), counts_off).find("error"), std::string::npos);
  std::filesystem::remove(g.fx.loose_object_path("w", g.id("HEAD:bin.dat")));
  CommitDiffOptions binary;
  binary.paths.exact = {"bin.dat"};
  EXPECT_EQ(walk_answer(g.fx.path("w"), binary).rfind("error: Could not read blob " + g.id("HEAD:bin.dat"), 0), 0u);

  // The first parent of the first commit walked is missing: an error, not an empty change set.
  SmallHistory p;
  const std::string parent = p.id("HEAD~1");
  std::filesystem::remove(p.fx.loose_object_path("w", parent));
  CommitDiffOptions first_only;
  first_only.max_commits = 1;
  EXPECT_EQ(walk_answer(p.fx.path("w"), first_only), "error: Could not read commit " + parent + ": the object is missing");
  auto repo = open_repository(p.fx.path("w"));
  ASSERT_TRUE(repo);
  auto commits = read_commits(*repo, {});
  ASSERT_FALSE(commits);
  EXPECT_EQ(commits.error(), "Could not read commit " + parent + ": the object is missing");
  // Stopping at the first commit never reads its parent's commit object for the commits table.
  CommitColumns one;
  one.max_commits = 1;
  auto first = read_commits(*repo, one);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 1u);
}

// The library's own loose reader spins on a stream cut short and writes past
// its buffer when the header understates the size: every such file must end
// in an error naming the object.
TEST(DamagedObjects, DamagedLooseObjectsEndInAnError) {
  struct Damage {
    const char* name;
    std::string (*make)(const std::string& compressed, const std::string& type, const std::string& body);
  };
  const Damage damages[] = {
      {"cut in half", [](const std::string& z, const std::string&, const std::string&) { return z.substr(0, z.size() / 2); }},
      {"bad zlib",
       [](const std::string& z, const std::string&, const std::string&) {
         std::string bad = z;
         for (std::size_t k = z.size() / 2; k < z.size() / 2 + 3 && k < z.size(); ++k) bad[k] ^= '\x5a';
         return bad;
       }},
      {"not zlib", [](const std::string& z, const std::string&, const std::string&) { return "\x01" + z.substr(1); }},
      {"header smaller than the body",
       [](const std::string&, const std::string& type, const std::string& body) {
         return zlib_bytes(type + " " + std::to_string(body.size() / 2) + std::string(1, '\0') + body);
       }},
      {"header larger than the body",
       [](const std::string&, const std::string& type, const std::string& body) {
         return zlib_bytes(type + " " + std::to_string(body.size() * 2 + 5) + std::string(1, '\0') + body);
       }},
      {"bytes after the stream",
       [](const std::string& z, const std::string&, const std::string&) { return z + "tail"; }},
      {"empty file", [](const std::string&, const std::string&, const std::string&) { return std::string(); }},
  };
  struct Target {
    const char* type;
    const char* rev;
  };
  for (const Target& target : {Target{"blob", "HEAD~1:a.txt"}, Target{"tree", "HEAD~1^{tree}"}, Target{"commit", "HEAD~1"}}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(target.type) + ", " + damage.name);
      SmallHistory h;
      const std::string id = h.id(target.rev);
      const std::string body = h.fx.git("w", std::string("cat-file ") + target.type + " " + id);
      const std::string path = h.fx.loose_object_path("w", id);
      overwrite_file(path, damage.make(file_bytes(path), target.type, body));
      const std::string answer = walk_answer(h.fx.path("w"));
      EXPECT_EQ(answer.rfind(std::string("error: Could not read ") + target.type + " " + id + ": loose object ", 0), 0u)
          << answer;
      auto repo = open_repository(h.fx.path("w"));
      ASSERT_TRUE(repo);
      auto commits = read_commits(*repo, {});
      EXPECT_EQ(!commits, std::string(target.type) == "commit");
      // The branch walk reads the commit through the same reader.
      auto branches = read_branches(*repo, {});
      ASSERT_TRUE(branches) << branches.error();
      EXPECT_EQ(branches->size(), 1u);
    }
  }
}

TEST(DamagedObjects, APartialClonesAbsentBlobsAreMissing) {
  SmallHistory h;
  h.fx.git("w", "config uploadpack.allowFilter true");
  h.fx.shell("git clone -q --bare --filter=blob:none " + shell_quote("file://" + h.fx.path("w")) + " " +
             shell_quote(h.fx.path("partial.git")));
  // The library leaks a little on every open of a repository of format 1
  // (its look for extensions), which the leak checker of this test build
  // reports; the objects are the partial clone's either way.
  h.fx.git("partial.git", "config core.repositoryformatversion 0");
  ASSERT_NE(h.fx.shell("ls " + shell_quote(h.fx.path("partial.git/objects/pack")) + "/*.promisor", true), "");
  const std::string answer = walk_answer(h.fx.path("partial.git"));
  EXPECT_EQ(answer.rfind("error: Could not read blob ", 0), 0u) << answer;
  EXPECT_NE(answer.find(": the object is missing"), std::string::npos) << answer;
  CommitDiffOptions no_counts;
  no_counts.line_counts = false;
  EXPECT_EQ(walk_answer(h.fx.path("partial.git"), no_counts).find("error"), std::string::npos);
}

}  // namespace
