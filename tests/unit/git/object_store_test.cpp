#include <git2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "git_fixture.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/object_cursor.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::shell_quote;

namespace {

struct Expected {
  int type;
  std::string bytes;
};
using ObjectMap = std::map<std::string, Expected>;

int type_code(const std::string& name) {
  if (name == "commit") return GIT_OBJECT_COMMIT;
  if (name == "tree") return GIT_OBJECT_TREE;
  if (name == "blob") return GIT_OBJECT_BLOB;
  if (name == "tag") return GIT_OBJECT_TAG;
  return -1;
}

// Every object the repository can reach through its object directories, as
// `git cat-file --batch` prints them.
ObjectMap all_objects(const GitFixture& fx, const std::string& dir) {
  std::string out = fx.git(dir, "cat-file --batch-all-objects --batch");
  ObjectMap objects;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t eol = out.find('\n', pos);
    std::istringstream header(out.substr(pos, eol - pos));
    std::string id, type;
    std::size_t size = 0;
    header >> id >> type >> size;
    objects[id] = Expected{type_code(type), out.substr(eol + 1, size)};
    pos = eol + 1 + size + 1;
  }
  return objects;
}

// A history shaped like a real one in small: files that change a few lines at a
// time over many commits (so repacking makes long delta chains), one larger
// file, a binary one, a rename, a deletion and an annotated tag.
class ObjectStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new GitFixture();
    GitFixture& fx = *base_;
    fx.init("w");
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i) + " of the main text\n");
    std::string large;
    for (int i = 0; i < 4000; ++i) large += "generated row " + std::to_string(i * 7919 % 10007) + "\n";
    for (int c = 0; c < 60; ++c) {
      lines[static_cast<std::size_t>(c * 37 % 300)] = "edited in commit " + std::to_string(c) + "\n";
      if (c % 3 == 0) lines.insert(lines.begin() + c, "inserted " + std::to_string(c) + "\n");
      std::string text;
      for (const auto& l : lines) text += l;
      fx.write("w/src/main.txt", text);
      fx.write("w/src/small.txt", "version " + std::to_string(c / 4) + "\n");
      large.replace(static_cast<std::size_t>(c * 613 % 40000), 5, "XXXXX");
      fx.write("w/gen/large.txt", large);
      if (c == 10) fx.write("w/bin.dat", std::string("\0\1\2binary\0", 10));
      if (c == 20) fx.git("w", "mv src/small.txt src/renamed.txt");
      if (c == 30) std::filesystem::remove(fx.path("w/bin.dat"));
      if (c >= 20) fx.write("w/src/renamed.txt", "version " + std::to_string(c / 4) + "\n");
      fx.commit("w", "commit " + std::to_string(c), 1700000000 + c * 60);
    }
    fx.git("w", "tag -a -m 'a tag' v1 HEAD~5");
    // Blobs staged but never committed would stay loose through every repack.
    fx.git("w", "prune --expire=now");
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  void SetUp() override { fx_.shell("cp -a " + shell_quote(base_->path("w")) + " " + shell_quote(fx_.path("w"))); }

  std::string pack_dir(const std::string& dir = "w") const { return fx_.path(dir + "/.git/objects/pack"); }

  std::size_t loose_count(const std::string& dir = "w") const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(fx_.path(dir + "/.git/objects"))) {
      if (e.path().filename().string().size() != 2) continue;
      for (const auto& f : std::filesystem::directory_iterator(e.path())) n += f.is_regular_file();
    }
    return n;
  }

  std::vector<std::string> packs(const std::string& dir = "w") const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(pack_dir(dir))) return names;
    for (const auto& e : std::filesystem::directory_iterator(pack_dir(dir))) {
      if (e.path().extension() == ".pack") names.push_back(e.path().string());
    }
    return names;
  }

  // The entry types (6 offset delta, 7 reference delta) and longest chain of a pack.
  struct PackShape {
    int offset_deltas = 0;
    int reference_deltas = 0;
    int longest_chain = 0;
  };
  PackShape shape(const std::string& pack) const {
    PackShape s;
    std::string idx = pack.substr(0, pack.size() - 5) + ".idx";
    std::string listing = fx_.shell("git verify-pack -v " + shell_quote(idx));
    std::ifstream in(pack, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& line : GitFixture::lines(listing)) {
      std::istringstream fields(line);
      std::string id, type;
      std::uint64_t size = 0, packed = 0, offset = 0;
      int depth = 0;
      if (!(fields >> id >> type >> size >> packed >> offset) || id.size() != 40) continue;
      if (fields >> depth) s.longest_chain = std::max(s.longest_chain, depth);
      int kind = (static_cast<unsigned char>(bytes.at(offset)) >> 4) & 7;
      if (kind == 6) ++s.offset_deltas;
      if (kind == 7) ++s.reference_deltas;
    }
    return s;
  }

  // Reads every expected object through `cursor` and compares type and bytes.
  static void expect_all_equal(ObjectCursor& cursor, const ObjectMap& expected) {
    std::string bytes;
    for (const auto& [hex, object] : expected) {
      ObjectId id;
      ASSERT_TRUE(ObjectId::parse_hex(hex, id));
      EXPECT_EQ(cursor.read(id, bytes), object.type) << hex;
      EXPECT_TRUE(bytes == object.bytes) << hex;
    }
  }

  static GitFixture* base_;
  GitFixture fx_;
};

GitFixture* ObjectStoreTest::base_ = nullptr;

TEST_F(ObjectStoreTest, EveryObjectEqualsGitsOwnForEachPackShape) {
  struct Case {
    const char* name;
    const char* repack;  // empty: loose objects only
    bool reference_deltas;
  };
  const Case cases[] = {
      {"loose", "", false},
      {"offset deltas", "repack -adf --depth=50 --window=250", false},
      {"reference deltas", "-c repack.useDeltaBaseOffset=false repack -adf --depth=50 --window=250", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture fx;
    fx.shell("cp -a " + shell_quote(fx_.path("w")) + " " + shell_quote(fx.path("w")));
    if (*c.repack) fx.git("w", c.repack);
    ObjectMap expected = all_objects(fx, "w");
    ASSERT_GT(expected.size(), 150u);

    auto repo = open_repository(fx.path("w"));
    ASSERT_TRUE(repo) << repo.error();
    auto odb = repo->odb();
    ASSERT_TRUE(odb);
    ObjectCursor cursor(repo->object_store(), *odb);
    expect_all_equal(cursor, expected);
    {
      // The headers alone tell every object's type and size, deltas included.
      ObjectCursor headers(repo->object_store(), *odb);
      for (const auto& [hex, object] : expected) {
        ObjectId id;
        ASSERT_TRUE(ObjectId::parse_hex(hex, id));
        std::uint64_t size = 0;
        EXPECT_EQ(headers.read_header(id, size), object.type) << hex;
        EXPECT_EQ(size, object.bytes.size()) << hex;
      }
      // Nothing was inflated whole or made from a delta to tell them.
      EXPECT_EQ(headers.stats().packed + headers.stats().loose + headers.stats().bases + headers.stats().deltas, 0u);
    }
    if (*c.repack) {
      // Served by our reader alone, and the pack really has the shape the case names.
      EXPECT_EQ(cursor.stats().fallback, 0u);
      EXPECT_EQ(cursor.stats().packed, expected.size());
      std::string pack_bytes;
      for (const auto& e : std::filesystem::directory_iterator(fx.path("w/.git/objects/pack"))) {
        if (e.path().extension() == ".pack") pack_bytes = e.path().string();
      }
      PackShape s = shape(pack_bytes);
      EXPECT_GT(s.longest_chain, 10);
      if (c.reference_deltas) {
        EXPECT_GT(s.reference_deltas, 0);
        EXPECT_EQ(s.offset_deltas, 0);
      } else {
        EXPECT_GT(s.offset_deltas, 0);
      }
    } else {
      EXPECT_EQ(cursor.stats().packed, 0u);
    }
  }
}

TEST_F(ObjectStoreTest, ChainsLongerThanTheCacheStillResolve) {
  fx_.git("w", "repack -adf --depth=50 --window=250");
  ASSERT_GT(shape(packs().at(0)).longest_chain, 20);
  ObjectMap expected = all_objects(fx_, "w");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  // No cache at all, one that holds a single small base, and the default.
  for (std::size_t budget : {std::size_t{0}, std::size_t{2048}, kDefaultDeltaBaseCache}) {
    SCOPED_TRACE(budget);
    ObjectCursor cursor(repo->object_store(), nullptr, budget);
    expect_all_equal(cursor, expected);
    // Twice: the second pass reads with whatever the first left cached.
    expect_all_equal(cursor, expected);
    if (budget == 0) { EXPECT_EQ(cursor.stats().cache_hits, 0u); }
    if (budget == kDefaultDeltaBaseCache) { EXPECT_GT(cursor.stats().cache_hits, 0u); }
  }
}

TEST_F(ObjectStoreTest, TheCacheHoldsNoMoreThanItsBudget) {
  // A cursor reuses its buffers from object to object, so a small base may be
  // read into a buffer a large object left behind. Kept in the cache, it must
  // be charged what it holds, or a small budget keeps many times its size.
  fx_.git("w", "repack -adf --depth=50 --window=250");
  ObjectMap expected = all_objects(fx_, "w");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  for (std::size_t budget : {std::size_t{4096}, std::size_t{16384}, std::size_t{65536}}) {
    SCOPED_TRACE(budget);
    ObjectCursor cursor(repo->object_store(), nullptr, budget);
    std::string bytes;
    std::size_t most = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [hex, object] : expected) {
        ObjectId id;
        ASSERT_TRUE(ObjectId::parse_hex(hex, id));
        ASSERT_EQ(cursor.read(id, bytes), object.type) << hex;
        ASSERT_TRUE(bytes == object.bytes) << hex;
        most = std::max(most, cursor.cache_held_bytes());
      }
    }
    EXPECT_LE(most, budget);
    if (budget == 65536) { EXPECT_GT(cursor.stats().cache_hits, 0u); }
  }
}

TEST_F(ObjectStoreTest, AChainsBaseOutlastsTheObjectsMadeFromIt) {
  // Walking history reads each file's versions newest first, every one a delta
  // from the one read before. The objects those deltas make are cheap to make
  // again; the whole base their chain ends in is not, and a small cache must
  // keep it while they come and go. Read with room for a few versions and with
  // room for all, the same reads inflate the same bases.
  fx_.git("w", "repack -adf --depth=50 --window=250");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  std::vector<ObjectId> versions;
  std::istringstream commits(fx_.git("w", "rev-list HEAD -- gen/large.txt"));
  for (std::string commit; commits >> commit && versions.size() < 12;) {
    std::string hex = fx_.git("w", "rev-parse " + commit + ":gen/large.txt");
    hex.erase(hex.find_last_not_of('\n') + 1);
    ObjectId id;
    ASSERT_TRUE(ObjectId::parse_hex(hex, id)) << hex;
    versions.push_back(id);
  }
  ASSERT_EQ(versions.size(), 12u);
  // Back through the versions, then to the newest ones again, long after they
  // were made.
  std::vector<ObjectId> reads(versions.begin(), versions.end());
  reads.push_back(versions[1]);
  reads.push_back(versions[2]);
  auto bases_inflated = [&](std::size_t budget) {
    ObjectCursor cursor(repo->object_store(), nullptr, budget);
    std::string bytes;
    for (const ObjectId& id : reads) EXPECT_EQ(cursor.read(id, bytes), GIT_OBJECT_BLOB);
    return cursor.stats().bases;
  };
  std::string one;
  ObjectCursor(repo->object_store(), nullptr, 0).read(versions[0], one);
  const std::uint64_t with_room_for_all = bases_inflated(std::size_t{1} << 30);
  ASSERT_GT(with_room_for_all, 0u);
  EXPECT_EQ(bases_inflated(5 * one.size() + 4096), with_room_for_all);
}

TEST_F(ObjectStoreTest, SeveralPacksAndLooseObjectsTogether) {
  fx_.git("w", "repack -adf");
  fx_.write("w/src/more.txt", "more\n");
  fx_.commit("w", "after the first pack", 1700010000);
  fx_.git("w", "repack -d");  // a second pack of what was loose
  fx_.write("w/src/more.txt", "more and more\n");
  fx_.commit("w", "still loose", 1700010060);
  ASSERT_EQ(packs().size(), 2u);
  const std::size_t loose = loose_count();
  ASSERT_GT(loose, 0u);
  ObjectMap expected = all_objects(fx_, "w");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ObjectCursor cursor(repo->object_store(), *odb);
  expect_all_equal(cursor, expected);
  EXPECT_EQ(cursor.stats().loose, loose);
  EXPECT_EQ(cursor.stats().fallback, 0u);
  EXPECT_EQ(cursor.stats().packed, expected.size() - loose);
}

TEST_F(ObjectStoreTest, AlternateObjectStoresAreReadToo) {
  fx_.git("w", "repack -adf --depth=50 --window=250");
  fx_.shell("git clone -q --shared " + shell_quote(fx_.path("w")) + " " + shell_quote(fx_.path("c")));
  ASSERT_TRUE(std::filesystem::exists(fx_.path("c/.git/objects/info/alternates")));
  fx_.write("c/src/main.txt", "rewritten in the clone\n");
  fx_.commit("c", "in the clone", 1700020000);
  fx_.git("c", "repack -adl");  // packs only the clone's own objects
  ObjectMap expected = all_objects(fx_, "c");
  ASSERT_GT(expected.size(), all_objects(fx_, "w").size());
  auto repo = open_repository(fx_.path("c"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ObjectCursor cursor(repo->object_store(), *odb);
  expect_all_equal(cursor, expected);
  EXPECT_EQ(cursor.stats().fallback, 0u);
}

TEST_F(ObjectStoreTest, PacksAddedOrRemovedWhileReading) {
  fx_.git("w", "repack -adf --depth=50 --window=250");
  const ObjectMap before = all_objects(fx_, "w");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  // No library fallback: every answer below comes from mapped packs.
  ObjectCursor cursor(repo->object_store(), nullptr, 4096);
  expect_all_equal(cursor, before);

  // A pack written after the store looked is found when an id is missing.
  fx_.write("w/src/new.txt", "new\n");
  fx_.commit("w", "new", 1700030000);
  fx_.git("w", "repack -d");
  ASSERT_EQ(packs().size(), 2u);
  const ObjectMap after = all_objects(fx_, "w");
  ObjectMap added;
  for (const auto& [id, object] : after) {
    if (!before.contains(id)) added.emplace(id, object);
  }
  ASSERT_EQ(added.size(), 4u);  // commit, two trees, blob
  expect_all_equal(cursor, added);

  // A gc beside us writes a new pack and unlinks the ones we mapped; then even
  // the new one goes. What the store mapped stays readable, by this cursor and
  // by a new one.
  fx_.git("w", "repack -adf");
  for (const std::string& pack : packs()) {
    std::filesystem::remove(pack);
    std::filesystem::remove(pack.substr(0, pack.size() - 5) + ".idx");
  }
  expect_all_equal(cursor, after);
  ObjectCursor later(repo->object_store(), nullptr);
  expect_all_equal(later, after);
}

// Damaged packs and indexes: every read either fails or answers exactly git's
// bytes (the streams carry checksums), and nothing is read outside the files.
TEST_F(ObjectStoreTest, DamagedPacksAndIndexesFailReads) {
  fx_.git("w", "repack -adf --depth=50 --window=250");
  const ObjectMap expected = all_objects(fx_, "w");
  const std::string pack = packs().at(0);
  const std::string idx = pack.substr(0, pack.size() - 5) + ".idx";
  const std::string pack_bytes = lorvo::testing::file_bytes(pack), idx_bytes = lorvo::testing::file_bytes(idx);
  const std::size_t count = expected.size();
  const std::size_t offsets_at = 8 + 1024 + count * 24;

  struct Damage {
    const char* name;
    std::function<void(std::string& pack, std::string& idx)> apply;
    bool all_fail;
  };
  auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  const std::vector<Damage> damages = {
      {"pack truncated to half", [](std::string& p, std::string&) { p.resize(p.size() / 2); }, false},
      {"pack cut inside its header", [](std::string& p, std::string&) { p.resize(10); }, true},
      {"index truncated", [](std::string&, std::string& i) { i.resize(i.size() / 2); }, true},
      {"index of another version", [&](std::string&, std::string& i) { put32(i, 4, 3); }, true},
      {"fan-out not ascending", [&](std::string&, std::string& i) { put32(i, 8 + 4 * 10, 0xFFFFFF); }, true},
      {"object counts disagree", [&](std::string& p, std::string&) { put32(p, 8, 5); }, true},
      {"offsets past the end and into the large table",
       [&](std::string&, std::string& i) {
         for (std::size_t k = 0; k < count; k += 2) put32(i, offsets_at + 4 * k, k % 4 ? 0x7FFFFFFF : 0x80000005);
       },
       false},
      {"entry headers overwritten",
       [&](std::string& p, std::string&) {
         for (std::size_t k = 12; k + 20 < p.size(); k += 97) p[k] = static_cast<char>(0xFF);
       },
       false},
  };
  std::vector<Damage> all = damages;
  // And a few deterministic scatterings of random bytes over the pack. (An
  // index whose offsets are changed to another entry's answers that entry, as
  // git's own reading would: no reader re-hashes what it reads.)
  for (unsigned seed = 1; seed <= 4; ++seed) {
    all.push_back({"random bytes",
                   [seed](std::string& p, std::string&) {
                     std::mt19937 rng(seed);
                     for (int k = 0; k < 40; ++k) p[rng() % p.size()] = static_cast<char>(rng());
                   },
                   false});
  }
  for (const Damage& d : all) {
    SCOPED_TRACE(d.name);
    std::string p = pack_bytes, i = idx_bytes;
    d.apply(p, i);
    for (const auto& [path, bytes] : {std::pair{pack, &p}, std::pair{idx, &i}}) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
    }
    auto repo = open_repository(fx_.path("w"));
    ASSERT_TRUE(repo);
    // No library fallback: only our reader answers.
    ObjectCursor cursor(repo->object_store(), nullptr, 4096);
    std::size_t failed = 0;
    std::string bytes;
    for (const auto& [hex, object] : expected) {
      ObjectId id;
      ObjectId::parse_hex(hex, id);
      // The headers of a damaged pack answer what a whole read answers, or nothing.
      std::uint64_t told_size = 0;
      const int told = cursor.read_header(id, told_size);
      int type = cursor.read(id, bytes);
      if (type < 0) {
        ++failed;
        continue;
      }
      EXPECT_EQ(type, object.type) << hex;
      EXPECT_TRUE(bytes == object.bytes) << hex;
      if (told > 0) {
        EXPECT_EQ(told, type) << hex;
        EXPECT_EQ(told_size, bytes.size()) << hex;
      }
    }
    EXPECT_GT(failed, 0u);
    if (d.all_fail) { EXPECT_EQ(failed, expected.size()); }
  }
}

TEST_F(ObjectStoreTest, DiffsAreTheSameForEveryWorkerCount) {
  fx_.git("w", "-c repack.useDeltaBaseOffset=false repack -adf --depth=50 --window=250");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  // `wanted` commits handed over, by a sink that says when it has had enough, or
  // by a walk that ends there.
  auto digest = [&](unsigned threads, std::size_t wanted = SIZE_MAX, bool walk_ends = false) {
    CommitDiffOptions options;
    options.walk.threads = threads;
    if (walk_ends) options.walk.row_budget = wanted;
    std::string text;
    std::size_t handed = 0;
    auto done = for_each_commit_diff(*repo, options, [&](CommitDiff& d) {
      EXPECT_LT(handed, wanted) << "handed over after the sink had enough";
      text += d.id.to_hex() + " " + std::to_string(d.changes.insertions) + " " + std::to_string(d.changes.removals);
      for (const auto& c : d.changes.changes) text += " " + c.path + ":" + std::to_string(static_cast<int>(c.kind));
      text += "\n";
      return ++handed < wanted;
    });
    EXPECT_TRUE(done) << done.error();
    return text;
  };
  const std::string one = digest(1);
  EXPECT_EQ(GitFixture::lines(one).size(), 60u);
  for (unsigned threads : {0u, 2u, 5u, 16u}) EXPECT_EQ(digest(threads), one) << threads;
  // Stopping early hands over exactly the first commits, whatever the workers.
  const auto first = [&](std::size_t n) {
    std::string text;
    for (const auto& line : GitFixture::lines(one)) {
      if (n-- == 0) break;
      text += line + "\n";
    }
    return text;
  };
  for (unsigned threads : {1u, 2u, 5u}) {
    for (std::size_t wanted : {1u, 7u, 33u}) {
      EXPECT_EQ(digest(threads, wanted), first(wanted)) << threads << " " << wanted;
      EXPECT_EQ(digest(threads, wanted, true), first(wanted)) << threads << " " << wanted;
    }
  }
}

TEST_F(ObjectStoreTest, ReadObjectOnAHandleUsesThePacks) {
  fx_.git("w", "repack -adf");
  ObjectMap expected = all_objects(fx_, "w");
  auto repo = open_repository(fx_.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  std::string bytes;
  for (const auto& [hex, object] : expected) {
    ObjectId id;
    ObjectId::parse_hex(hex, id);
    EXPECT_EQ(read_object(*repo, id, bytes), object.type);
    EXPECT_TRUE(bytes == object.bytes) << hex;
  }
  ObjectId missing;
  ObjectId::parse_hex(std::string(40, 'e'), missing);
  EXPECT_LT(read_object(*repo, missing, bytes), 0);
}

}  // namespace
