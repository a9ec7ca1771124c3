// Objects that cannot be read: every other copy is tried first (another pack,
// the loose objects), and when none reads, the walk fails with the object's id
// and the cause instead of counting it as empty.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "git_fixture.h"
#include "pack_writer.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::file_bytes;
using lorvo::testing::overwrite_file;
using lorvo::testing::PackWriter;
using lorvo::testing::shell_quote;

namespace {

constexpr int kBlobType = 3;  // ObjectCursor::read's code for a blob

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
    options.walk.threads = threads;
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
  first_only.walk.row_budget = 1;
  EXPECT_EQ(walk_answer(p.fx.path("w"), first_only), "error: Could not read commit " + parent + ": the object is missing");
  auto repo = open_repository(p.fx.path("w"));
  ASSERT_TRUE(repo);
  auto commits = read_commits(*repo, {});
  ASSERT_FALSE(commits);
  EXPECT_EQ(commits.error(), "Could not read commit " + parent + ": the object is missing");
  // Stopping at the first commit never reads its parent's commit object for the commits table.
  WalkOptions one;
  one.row_budget = 1;
  std::size_t visited = 0;
  auto first = for_each_commit(*repo, {}, one, [&](CommitRecord&) { return ++visited > 0; });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(visited, 1u);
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
      // The branch count reads the commit through the same reader, and fails with it.
      auto branches = read_branches(*repo, {});
      if (std::string(target.type) == "commit") {
        ASSERT_FALSE(branches);
        EXPECT_EQ(branches.error().rfind("Could not read commit " + id + ": loose object ", 0), 0u) << branches.error();
      } else {
        ASSERT_TRUE(branches) << branches.error();
        EXPECT_EQ(branches->size(), 1u);
      }
    }
  }
}

// A delta whose base is damaged in its pack is made from another copy of the
// base (loose here), as git makes it; with no good copy the error names the base.
TEST(DamagedObjects, ADamagedDeltaBaseIsReadFromAnotherCopy) {
  GitFixture fx;
  fx.init("w");
  std::string text;
  for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + " of a file that changes a little\n";
  for (int version = 0; version < 4; ++version) {
    text += "version " + std::to_string(version) + "\n";
    fx.write("w/f.txt", text);
    fx.commit("w", "v" + std::to_string(version), 1700000000 + version);
  }
  fx.git("w", "repack -adfq --depth=50 --window=10");
  std::string idx;
  for (const auto& e : std::filesystem::directory_iterator(fx.path("w/.git/objects/pack"))) {
    if (e.path().extension() == ".idx") idx = e.path().string();
  }
  ASSERT_FALSE(idx.empty());
  const std::string pack = idx.substr(0, idx.size() - 4) + ".pack";
  // verify-pack: "id type size packed-size offset [depth base]"; a delta whose
  // base is a whole blob.
  std::map<std::string, std::vector<std::string>> entries;
  for (const std::string& line : GitFixture::lines(fx.shell("git verify-pack -v " + shell_quote(idx)))) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (words.size() >= 5 && words[0].size() == 40) entries[words[0]] = words;
  }
  std::string delta, base;
  for (const auto& [id, words] : entries) {
    if (words[1] == "blob" && words.size() == 7 && entries.count(words[6]) && entries[words[6]].size() == 5) {
      delta = id;
      base = words[6];
    }
  }
  ASSERT_FALSE(delta.empty()) << "no blob delta on a whole blob";
  const std::string delta_bytes = fx.git("w", "cat-file blob " + delta);
  const std::string base_bytes = fx.git("w", "cat-file blob " + base);
  // Spoil the base's deflated bytes in the pack: two bytes of entry header, two of zlib header.
  const std::uint64_t base_offset = std::stoull(entries[base][4]);
  std::string bytes = file_bytes(pack);
  for (std::size_t k = 4; k < 10; ++k) bytes[base_offset + k] ^= '\xff';
  overwrite_file(pack, bytes);

  ObjectId delta_id, base_id;
  ASSERT_TRUE(ObjectId::parse_hex(delta, delta_id));
  ASSERT_TRUE(ObjectId::parse_hex(base, base_id));
  auto read_delta = [&](std::string& out) {
    auto repo = open_repository(fx.path("w"));
    EXPECT_TRUE(repo);
    ObjectCursor cursor(repo->object_store(), nullptr, 0);
    const int type = cursor.read(delta_id, out);
    if (type < 0) out = cursor.failure();
    return type;
  };
  std::string out;
  EXPECT_EQ(read_delta(out), -1);
  EXPECT_EQ(out.rfind("the delta base " + base + " cannot be read: inflate error at offset " + entries[base][4], 0), 0u)
      << out;
  // The walk fails on it too, naming the base (read as a delta's base, or as itself).
  const std::string failed = walk_answer(fx.path("w"));
  EXPECT_EQ(failed.rfind("error: Could not read blob ", 0), 0u) << failed;
  EXPECT_NE(failed.find(base), std::string::npos) << failed;

  // A good loose copy of the base: the delta reads, and so does the history.
  const std::string loose = fx.loose_object_path("w", base);
  std::filesystem::create_directories(std::filesystem::path(loose).parent_path());
  fx.write(loose.substr(fx.root().size() + 1),
           zlib_bytes("blob " + std::to_string(base_bytes.size()) + std::string(1, '\0') + base_bytes));
  EXPECT_EQ(read_delta(out), kBlobType) << out;
  EXPECT_EQ(out, delta_bytes);
  const std::string answer = walk_answer(fx.path("w"));
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
}

// zlib counts in 32 bits: an object of 4 GiB or more is inflated in steps, and
// a header that states such a size for a stream that holds far less is refused
// instead of passing with the rest of its bytes never written.
TEST(DamagedObjects, ALooseObjectsSizeIsNotCutTo32Bits) {
  SmallHistory h;
  const std::string id = h.id("HEAD:a.txt");
  const std::uint64_t stated = (std::uint64_t{1} << 32) + 40;
  const std::string raw = "blob " + std::to_string(stated) + std::string(1, '\0') + std::string(40, 'x');
  // Stored blocks by hand: the header and 40 bytes, then enough empty blocks
  // that the file's size makes the stated size plausible.
  std::string z = "\x78\x01";
  auto stored = [&](const std::string& data, bool last) {
    z += last ? '\x01' : '\x00';
    const auto n = static_cast<std::uint16_t>(data.size());
    z += static_cast<char>(n & 0xff);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xff);
    z += static_cast<char>((~n >> 8) & 0xff);
    z += data;
  };
  stored(raw, false);
  while (z.size() < stated / 1000) stored("", false);
  stored("", true);
  const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()),
                            static_cast<uInt>(raw.size()));
  for (int shift = 24; shift >= 0; shift -= 8) z += static_cast<char>((sum >> shift) & 0xff);
  overwrite_file(h.fx.loose_object_path("w", id), z);

  auto repo = open_repository(h.fx.path("w"));
  ASSERT_TRUE(repo);
  ObjectCursor cursor(repo->object_store(), nullptr, 0);
  ObjectId oid;
  ASSERT_TRUE(ObjectId::parse_hex(id, oid));
  std::string out;
  EXPECT_EQ(cursor.read(oid, out), -1);
  EXPECT_NE(cursor.failure().find("the stream holds 40 bytes, fewer than the header's " + std::to_string(stated)),
            std::string::npos)
      << cursor.failure();

  // A loose object larger than the pieces the file is read in reads whole.
  std::string big;
  for (std::uint64_t k = 0; big.size() < (std::size_t{3} << 20); ++k) big += std::to_string(k * 7919 % 100003) + ",";
  h.fx.write("w/big.txt", big);
  const std::string big_id = h.fx.git("w", "hash-object -w big.txt").substr(0, 40);
  ASSERT_GT(std::filesystem::file_size(h.fx.loose_object_path("w", big_id)), std::size_t{256} << 10);
  ObjectId big_oid;
  ASSERT_TRUE(ObjectId::parse_hex(big_id, big_oid));
  EXPECT_EQ(cursor.read(big_oid, out), kBlobType) << cursor.failure();
  EXPECT_EQ(out, big);
}

// The second commit renames src.c to dst.c, a third of its lines replaced.
struct RenameHistory {
  GitFixture fx;
  std::string source, destination, head;
  std::string source_bytes, destination_bytes;
  RenameHistory() {
    fx.init("w");
    for (int i = 0; i < 60; ++i) {
      const std::string line = "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
      source_bytes += line;
      destination_bytes += i % 3 == 1 ? "long other_" + std::to_string(i) + " = 0;\n" : line;
    }
    fx.write("w/src.c", source_bytes);
    fx.write("w/keep.txt", "kept\n");
    fx.commit("w", "first", 1700000000);
    std::filesystem::remove(fx.path("w/src.c"));
    fx.write("w/dst.c", destination_bytes);
    head = fx.commit("w", "second", 1700000060);
    source = fx.rev_parse("w", "HEAD~1:src.c");
    destination = fx.rev_parse("w", "HEAD:dst.c");
  }
};

// A blob stored as a delta whose header declares a size its instructions do
// not make: too few bytes (a pair with it is then ruled out by size alone),
// more than any delta of its length could make, or a size written in ten bytes
// whose last one holds bits no 64-bit size has. Pairing must not rule a pair
// out by such a size: the walk answers as the undamaged history does when a
// good copy is there to read, and fails naming the blob when none is.
TEST(DamagedObjects, ADeclaredSizeThatIsNotTheBlobsIsNeverTakenOnItsWord) {
  RenameHistory h;
  CommitDiffOptions counts, no_counts;
  no_counts.line_counts = false;
  const std::string undamaged = walk_answer(h.fx.path("w"), counts);
  ASSERT_NE(undamaged.find("  dst.c 20 20\n"), std::string::npos) << undamaged;
  ASSERT_EQ(undamaged.find("src.c"), std::string::npos) << undamaged;  // renamed
  const std::string undamaged_no_counts = walk_answer(h.fx.path("w"), no_counts);

  const auto objects = lorvo::testing::objects_of(h.fx, "w");
  ObjectId source, destination;
  ASSERT_TRUE(ObjectId::parse_hex(h.source, source));
  ASSERT_TRUE(ObjectId::parse_hex(h.destination, destination));
  const std::size_t size = h.source_bytes.size();
  // The same size in ten bytes, the tenth with more than the one bit a 64-bit size has room for.
  std::string ten_bytes;
  for (int k = 0; k < 9; ++k) ten_bytes += static_cast<char>(0x80 | ((size >> (7 * k)) & 0x7f));
  ten_bytes += '\x02';
  struct Case {
    const char* name;
    std::uint64_t declared;
    std::optional<std::string> written;
  };
  const Case cases[] = {
      {"a third of its size", size / 3, std::nullopt},
      {"more than its instructions can make", std::uint64_t{1} << 40, std::nullopt},
      {"bits beyond 64", 0, ten_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitFixture damaged;
    PackWriter pack;
    for (const auto& [id, object] : objects) {
      if (id == source) {
        pack.reference_delta(id, destination,
                             lorvo::testing::inserting_delta(h.destination_bytes.size(), h.source_bytes, c.declared,
                                                             c.written));
      } else {
        pack.whole(id, object.first, object.second);
      }
    }
    lorvo::testing::bare_repository_of(damaged, "d.git", pack, h.head);
    for (const unsigned threads : {1u, 3u}) {
      counts.walk.threads = no_counts.walk.threads = threads;
      for (const CommitDiffOptions* options : {&counts, &no_counts}) {
        const std::string failed = walk_answer(damaged.path("d.git"), *options);
        EXPECT_EQ(failed.rfind("error: Could not read blob " + h.source + ": ", 0), 0u) << failed;
      }
    }
    // A good loose copy beside the damaged one: the undamaged answer, by the
    // size of the copy whose bytes were read.
    const std::string loose = damaged.path("d.git/objects/" + h.source.substr(0, 2) + "/" + h.source.substr(2));
    damaged.write(loose.substr(damaged.root().size() + 1),
                  zlib_bytes("blob " + std::to_string(size) + std::string(1, '\0') + h.source_bytes));
    for (const unsigned threads : {1u, 3u}) {
      counts.walk.threads = no_counts.walk.threads = threads;
      EXPECT_EQ(walk_answer(damaged.path("d.git"), counts), undamaged);
      EXPECT_EQ(walk_answer(damaged.path("d.git"), no_counts), undamaged_no_counts);
    }
  }

  // The only copy is loose, and its header declares a third of its bytes.
  const std::string file = h.fx.loose_object_path("w", h.source);
  overwrite_file(file, zlib_bytes("blob " + std::to_string(size / 3) + std::string(1, '\0') + h.source_bytes));
  for (const CommitDiffOptions* options : {&counts, &no_counts}) {
    const std::string failed = walk_answer(h.fx.path("w"), *options);
    EXPECT_EQ(failed.rfind("error: Could not read blob " + h.source + ": loose object", 0), 0u) << failed;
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
