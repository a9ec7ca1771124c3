// How the object store treats the packs it finds: checked against their
// indexes when opened, refused ones kept away from the library, pack
// directories looked at again only when they changed, alternates, and the
// store's memory given back when the repository lets go of it.
#include <git2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::file_bytes;
using lorvo::testing::overwrite_file;
using lorvo::testing::shell_quote;

namespace {

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Eight commits of three files, every text carrying `label`: two histories
// made with different labels have the same shape and object count.
void make_history(GitFixture& fx, const std::string& dir, const std::string& label) {
  fx.init(dir);
  for (int c = 0; c < 8; ++c) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += label + " line " + std::to_string(i + (i % 7 == c ? 100 : 0)) + "\n";
    fx.write(dir + "/main.txt", text);
    fx.write(dir + "/docs/notes.txt", label + " notes " + std::to_string(c) + "\n");
    fx.write(dir + "/docs/fixed.txt", label + " fixed\n");
    fx.commit(dir, label + " commit " + std::to_string(c), 1700000000 + c * 60);
  }
  fx.git(dir, "repack -adf -q");
  fx.git(dir, "prune --expire=now");
}

std::string only_pack(const GitFixture& fx, const std::string& dir) {
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(fx.path(dir + "/.git/objects/pack"))) {
    if (e.path().extension() == ".pack") found = e.path().string();
  }
  return found;
}

std::string index_of(const std::string& pack) { return pack.substr(0, pack.size() - 5) + ".idx"; }

std::vector<ObjectId> listed_ids(const GitFixture& fx, const std::string& dir) {
  std::vector<ObjectId> ids;
  const std::string listing = fx.git(dir, "cat-file --batch-all-objects --batch-check='%(objectname)'");
  for (const std::string& line : GitFixture::lines(listing)) {
    ObjectId id;
    if (ObjectId::parse_hex(line, id)) ids.push_back(id);
  }
  return ids;
}

// How many of `ids` the library reads on its own handle (as when it peels a
// reference), not through a cursor of ours.
std::size_t library_reads(const Repository& repo, const std::vector<ObjectId>& ids) {
  git_odb* odb = nullptr;
  if (git_repository_odb(&odb, repo.handle()) != 0) return 0;
  std::size_t read = 0;
  for (const ObjectId& id : ids) {
    git_oid oid;
    std::memcpy(oid.id, id.bytes.data(), 20);
    git_odb_object* object = nullptr;
    if (git_odb_read(&object, odb, &oid) == 0) ++read;
    git_odb_object_free(object);
  }
  git_odb_free(odb);
  return read;
}

lorvo::Result<std::size_t> commit_rows(const Repository& repo) {
  auto rows = read_commits(repo, CommitColumns{});
  if (!rows) return lorvo::make_error(rows.error());
  return rows->size();
}

// Another pack's bytes under this pack's name would answer other objects' bytes
// for these ids: refused, and said so by every table that reads commits.
TEST(PackChecks, AnotherPacksBytesUnderTheIndexNameAreRefused) {
  GitFixture fx;
  make_history(fx, "a", "alpha");
  make_history(fx, "b", "beta");
  const std::string pack = only_pack(fx, "a");
  ASSERT_EQ(listed_ids(fx, "a").size(), listed_ids(fx, "b").size());
  overwrite_file(pack, file_bytes(only_pack(fx, "b")));

  auto repo = open_repository(fx.path("a"));
  ASSERT_TRUE(repo);
  auto usable = repo->object_store()->check();
  ASSERT_FALSE(usable);
  EXPECT_NE(usable.error().find("does not match index"), std::string::npos) << usable.error();
  EXPECT_NE(usable.error().find(pack), std::string::npos) << usable.error();
  auto rows = commit_rows(*repo);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), usable.error());
  auto diffs = for_each_commit_diff(*repo, CommitDiffOptions{}, [](CommitDiff&) { return true; });
  ASSERT_FALSE(diffs);
  EXPECT_EQ(diffs.error(), usable.error());
  ObjectId head;
  ASSERT_TRUE(ObjectId::parse_hex(fx.rev_parse("a", "HEAD"), head));
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  ObjectCursor cursor(repo->object_store(), *odb);
  std::string bytes;
  EXPECT_LT(cursor.read(head, bytes), 0);
}

// Each damage to an index or its pack refuses the pack with a text that names
// the file; nothing of it is read, not by us and not through the library, and
// a repository that borrows the objects through its alternates fails the same.
TEST(PackChecks, DamagedIndexesAndPacksAreRefusedWithTheirReason) {
  GitFixture base;
  make_history(base, "w", "alpha");
  const std::size_t count = listed_ids(base, "w").size();

  struct Damage {
    const char* name;
    std::function<void(const std::string& pack, std::string& pack_bytes, std::string& idx_bytes)> apply;
    const char* text;
    bool names_index;
  };
  const std::vector<Damage> damages = {
      {"last fan-out entry far too large", [](auto&, auto&, std::string& i) { put32(i, 8 + 255 * 4, 0xfffffff0); },
       "Wrong index v2 file size in", true},
      {"index short by one large offset", [](auto&, auto&, std::string& i) { i.resize(i.size() - 8); },
       "Wrong index v2 file size in", true},
      {"index longer than its large offsets could make it",
       [&](auto&, auto&, std::string& i) { i.insert(i.size() - 40, std::string(8 * count, '\0')); },
       "Wrong index v2 file size in", true},
      {"index far too short", [](auto&, auto&, std::string& i) { i.resize(100); }, "is too small", true},
      {"fan-out not ascending", [](auto&, auto&, std::string& i) { put32(i, 8 + 4 * 200, 0); },
       "Non-monotonic index", true},
      {"index's signature", [](auto&, auto&, std::string& i) { i[1] = 'T'; },
       "is damaged: its signature is not an index's, and it is not a version 1 index either", true},
      {"index's version", [](auto&, auto&, std::string& i) { put32(i, 4, 3); }, "is version 3, which this reader",
       true},
      {"pack header's count", [](auto&, std::string& p, auto&) { put32(p, 8, 5); },
       "claims to have 5 objects while index indicates", false},
      {"pack's signature", [](auto&, std::string& p, auto&) { p[0] = 'J'; }, "is not a GIT packfile", false},
      {"pack's version", [](auto&, std::string& p, auto&) { put32(p, 4, 5); }, "is version 5 and not supported", false},
      {"pack's trailing checksum", [](auto&, std::string& p, auto&) { p[p.size() - 3] ^= 1; },
       "does not match index", false},
      {"pack cut short", [](auto&, std::string& p, auto&) { p.resize(10); }, "too short to be a packfile", false},
      {"pack empty", [](auto&, std::string& p, auto&) { p.clear(); }, "too short to be a packfile", false},
      {"pack that cannot be mapped",
       [](const std::string& pack, auto&, auto&) {
         std::filesystem::remove(pack);
         std::filesystem::create_directory(pack);
       },
       "Could not map packfile", false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    GitFixture fx;
    fx.shell("cp -a " + shell_quote(base.path("w")) + " " + shell_quote(fx.path("w")));
    const std::string pack = only_pack(fx, "w"), idx = index_of(pack);
    const std::vector<ObjectId> ids = listed_ids(fx, "w");
    fx.shell("git clone -q --shared " + shell_quote(fx.path("w")) + " " + shell_quote(fx.path("c")));
    std::string p = file_bytes(pack), i = file_bytes(idx);
    d.apply(pack, p, i);
    if (!std::filesystem::is_directory(pack)) overwrite_file(pack, p);
    overwrite_file(idx, i);

    for (const char* dir : {"w", "c"}) {
      SCOPED_TRACE(dir);
      auto repo = open_repository(fx.path(dir));
      ASSERT_TRUE(repo);
      auto usable = repo->object_store()->check();
      ASSERT_FALSE(usable);
      EXPECT_NE(usable.error().find(d.text), std::string::npos) << usable.error();
      EXPECT_NE(usable.error().find(d.names_index ? idx : pack), std::string::npos) << usable.error();
      auto rows = commit_rows(*repo);
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error(), usable.error());
      auto odb = repo->odb();
      ASSERT_TRUE(odb);
      ObjectCursor cursor(repo->object_store(), *odb);
      std::string bytes;
      std::size_t read = 0;
      for (const ObjectId& id : ids) read += cursor.read(id, bytes) > 0;
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(cursor.stats().fallback, 0u);
      EXPECT_EQ(library_reads(*repo, ids), 0u);
      // Counting a branch's commits meets the refused pack too, and names it
      // rather than calling the branch's commit missing.
      auto branches = read_branches(*repo, BranchColumns{});
      ASSERT_FALSE(branches);
      EXPECT_EQ(branches.error(), usable.error());
      auto named = read_branches(*repo, BranchColumns{false, false});
      EXPECT_TRUE(named) << named.error();
    }
  }
}

// An entry that the own reader cannot decode is unreadable, whatever the
// library might make of it; loose objects are ours to read, and only a pack
// whose index version we do not read is read through the library.
TEST(PackChecks, OnlyWhatOurPacksDoNotListIsReadThroughTheLibrary) {
  GitFixture fx;
  make_history(fx, "w", "alpha");
  const std::string pack = only_pack(fx, "w"), idx = index_of(pack);
  const std::vector<ObjectId> ids = listed_ids(fx, "w");
  const std::size_t count = ids.size();
  const std::string pristine_idx = file_bytes(idx);
  fx.write("w/main.txt", "loose\n");
  fx.commit("w", "loose commit", 1700010000);
  ObjectId loose;
  ASSERT_TRUE(ObjectId::parse_hex(fx.rev_parse("w", "HEAD"), loose));

  // Every third offset points past the end of the pack.
  std::string damaged = pristine_idx;
  const std::size_t offsets_at = 8 + 1024 + count * 24;
  const std::uint32_t past_end = static_cast<std::uint32_t>(std::filesystem::file_size(pack) + 100);
  for (std::size_t k = 0; k < count; k += 3) put32(damaged, offsets_at + 4 * k, past_end);
  overwrite_file(idx, damaged);
  {
    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo);
    EXPECT_TRUE(repo->object_store()->check());
    auto odb = repo->odb();
    ASSERT_TRUE(odb);
    ObjectCursor cursor(repo->object_store(), *odb);
    std::string bytes;
    std::size_t read = 0;
    for (const ObjectId& id : ids) read += cursor.read(id, bytes) > 0;
    EXPECT_EQ(cursor.stats().fallback, 0u);
    EXPECT_GE(cursor.stats().unreadable, (count + 2) / 3);
    EXPECT_EQ(library_reads(*repo, ids), read);
    EXPECT_EQ(cursor.read(loose, bytes), GIT_OBJECT_COMMIT);
    EXPECT_EQ(cursor.stats().loose, 1u);
    EXPECT_EQ(cursor.stats().fallback, 0u);
    // The walk needs what cannot be read: it fails, naming an object.
    auto diffs = for_each_commit_diff(*repo, CommitDiffOptions{}, [](CommitDiff&) { return true; });
    ASSERT_FALSE(diffs);
    EXPECT_EQ(diffs.error().rfind("Could not read ", 0), 0u) << diffs.error();
  }

  // A version-1 index: ours to leave to the library, which reads all of it.
  overwrite_file(idx, pristine_idx);
  std::filesystem::remove(idx);
  fx.git("w", "index-pack --index-version=1 -o " + shell_quote(idx) + " " + shell_quote(pack));
  ASSERT_NE(file_bytes(idx).compare(0, 4, "\377tOc"), 0);
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  EXPECT_TRUE(repo->object_store()->check());
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  ObjectCursor cursor(repo->object_store(), *odb);
  std::string bytes;
  std::size_t read = 0;
  for (const ObjectId& id : ids) read += cursor.read(id, bytes) > 0;
  EXPECT_EQ(read, count);
  EXPECT_EQ(cursor.stats().fallback, count);
  EXPECT_EQ(library_reads(*repo, ids), count);
  auto rows = commit_rows(*repo);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, 9u);
}

// A miss (every loose object is one) does not list the pack directory again
// while its stamp stands still; a directory replaced by another with the same
// modification time is still noticed, by its inode.
TEST(PackDirectories, ListedAgainOnlyWhenTheirStampChanges) {
  GitFixture fx;
  make_history(fx, "w", "alpha");
  const std::string pack_dir = fx.path("w/.git/objects/pack");
  const std::string stamp = " -d @1600000000 ";
  fx.shell("touch" + stamp + shell_quote(pack_dir));
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto store = repo->object_store();
  const std::uint64_t listed = store->directory_listings();
  EXPECT_EQ(listed, 1u);
  ObjectCursor cursor(store, nullptr);
  std::string bytes;
  ObjectId missing;
  ASSERT_TRUE(ObjectId::parse_hex(std::string(40, 'e'), missing));
  for (int k = 0; k < 200; ++k) EXPECT_LT(cursor.read(missing, bytes), 0);
  EXPECT_EQ(store->directory_listings(), listed);

  fx.write("w/main.txt", "later\n");
  fx.commit("w", "later", 1700020000);
  ObjectId later;
  ASSERT_TRUE(ObjectId::parse_hex(fx.rev_parse("w", "HEAD"), later));
  fx.git("w", "repack -d -q");
  fx.shell("cp -a " + shell_quote(pack_dir) + " " + shell_quote(pack_dir + ".new") + " && rm -rf " +
           shell_quote(pack_dir) + " && mv " + shell_quote(pack_dir + ".new") + " " + shell_quote(pack_dir) +
           " && touch" + stamp + shell_quote(pack_dir));
  EXPECT_EQ(cursor.read(later, bytes), GIT_OBJECT_COMMIT);
  EXPECT_EQ(store->directory_listings(), listed + 1);
}

// Alternates: relative and absolute, repeated many times, commented and
// quoted; each directory is searched once, in the order first named.
TEST(Alternates, EachDirectoryOnceInOrderQuotedOnesToo) {
  GitFixture fx;
  make_history(fx, "w", "alpha");
  make_history(fx, "odd\tname", "beta");
  fx.init("c");
  const std::string own = fx.path("c/.git/objects");
  const std::string w_objects = fx.path("w/.git/objects");
  const std::string odd_objects = fx.path("odd\tname/.git/objects");
  std::string alternates = "# borrowed\n\n../../../w/./.git//objects/\n";
  for (int k = 0; k < 20000; ++k) {
    alternates += w_objects + (k % 2 ? "/\n" : "\n");
    alternates += fx.path("nowhere/" + std::to_string(k % 100) + "/objects\n");
  }
  std::string quoted = "\"";
  for (char ch : odd_objects) quoted += ch == '\t' ? std::string("\\t") : std::string(1, ch);
  alternates += quoted + "\"\n" + own + "\n";
  fx.write("c/.git/objects/info/alternates", alternates);

  auto repo = open_repository(fx.path("c"));
  ASSERT_TRUE(repo);
  auto store = repo->object_store();
  const std::vector<std::string> expected = {own, w_objects, odd_objects};
  EXPECT_EQ(store->object_dirs(), expected);
  ObjectCursor cursor(store, nullptr);
  std::string bytes;
  for (const char* dir : {"w", "odd\tname"}) {
    ObjectId head;
    ASSERT_TRUE(ObjectId::parse_hex(fx.rev_parse(dir, "HEAD"), head));
    EXPECT_EQ(cursor.read(head, bytes), GIT_OBJECT_COMMIT) << dir;
  }
}

bool mapped(const std::string& path) {
  return file_bytes("/proc/self/maps").find(path) != std::string::npos;
}

// Letting go of the store frees its mappings and its cache once the last
// cursor on it is gone, and reading again opens a new store.
TEST(StoreLifetime, ReleasedStoreGoesWithItsLastCursor) {
  GitFixture fx;
  make_history(fx, "w", "alpha");
  const std::string pack = only_pack(fx, "w");
  const std::vector<ObjectId> ids = listed_ids(fx, "w");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  std::weak_ptr<ObjectStore> store = repo->object_store();
  std::weak_ptr<detail::DeltaBaseCache> cache = repo->object_store()->shared_cache();
  std::string bytes;
  {
    ObjectCursor cursor(repo->object_store(), *odb);
    for (const ObjectId& id : ids) ASSERT_GT(cursor.read(id, bytes), 0);
    EXPECT_TRUE(mapped(pack));
    repo->release_object_store();
    EXPECT_FALSE(store.expired());
    EXPECT_GT(cursor.read(ids.front(), bytes), 0);
  }
  EXPECT_TRUE(store.expired());
  EXPECT_TRUE(cache.expired());
  EXPECT_FALSE(mapped(pack));

  ObjectCursor again(repo->object_store(), *odb);
  for (const ObjectId& id : ids) EXPECT_GT(again.read(id, bytes), 0);
  EXPECT_EQ(again.stats().packed, ids.size());
  EXPECT_TRUE(mapped(pack));
}

}  // namespace
