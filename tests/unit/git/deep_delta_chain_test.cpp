// A delta chain far deeper than git ever writes, in a pack that git itself
// indexes and reads: the reader must make every object of it, as git does,
// without recursing and without keeping a copy of each object on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "git_fixture.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/repository.h"
#include "pack_writer.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::varint;
using lorvo::testing::zlib_stored;

namespace {

constexpr unsigned kDepth = 100000;
const std::string kCommon = "a chain of deltas\n";

// The k-th version: the common text, then its number.
std::string version(unsigned k) {
  char number[16];
  std::snprintf(number, sizeof number, "%06u\n", k);
  return kCommon + number;
}

using lorvo::testing::pack_entry_header;

// The distance back to an offset delta's base, as packs write it.
std::string base_distance(std::uint64_t distance) {
  std::string encoded(1, static_cast<char>(distance & 0x7f));
  while (distance >>= 7) encoded.insert(encoded.begin(), static_cast<char>(0x80 | (--distance & 0x7f)));
  return encoded;
}

// Version k made from version k - 1: the common text copied, the number inserted.
std::string next_version_delta(unsigned k) {
  const std::string made = version(k);
  const std::string number = made.substr(kCommon.size());
  std::string delta = varint(version(k - 1).size()) + varint(made.size());
  delta += static_cast<char>(0x80 | 0x10);  // copy from offset 0, one size byte
  delta += static_cast<char>(kCommon.size());
  delta += static_cast<char>(number.size());  // insert
  delta += number;
  return delta;
}

class DeepDeltaChain : public ::testing::Test {
 protected:
  // A bare repository whose one pack holds version 0 whole and each later
  // version as an offset delta on the one before it; the index is git's own.
  static void SetUpTestSuite() {
    fx_ = new GitFixture();
    fx_->init("r", true);
    std::string pack("PACK\0\0\0\2", 8);
    const std::uint32_t count = kDepth + 1;
    for (int i = 0; i < 4; ++i) pack += static_cast<char>(count >> (24 - 8 * i));
    std::uint64_t previous = pack.size();
    pack += pack_entry_header(3, version(0).size()) + zlib_stored(version(0));
    for (unsigned k = 1; k <= kDepth; ++k) {
      const std::uint64_t here = pack.size();
      const std::string delta = next_version_delta(k);
      pack += pack_entry_header(6, delta.size()) + base_distance(here - previous) + zlib_stored(delta);
      previous = here;
    }
    const std::string path = fx_->path("r/objects/pack/pack-deep.pack");
    fx_->write("r/objects/pack/pack-deep.pack", pack);
    // The trailing checksum, which git checks.
    const std::string sum = fx_->shell("sha1sum " + lorvo::testing::shell_quote(path)).substr(0, 40);
    ObjectId checksum;
    ASSERT_TRUE(ObjectId::parse_hex(sum, checksum));
    pack.append(reinterpret_cast<const char*>(checksum.bytes.data()), 20);
    fx_->write("r/objects/pack/pack-deep.pack", pack);
    fx_->git("r", "index-pack objects/pack/pack-deep.pack");
    fx_->write("version", version(kDepth));
    top_ = new std::string(fx_->git("r", "hash-object -t blob ../version").substr(0, 40));
  }
  static void TearDownTestSuite() {
    delete top_;
    delete fx_;
  }

  static GitFixture* fx_;
  static std::string* top_;
};

GitFixture* DeepDeltaChain::fx_ = nullptr;
std::string* DeepDeltaChain::top_ = nullptr;

TEST_F(DeepDeltaChain, TheDeepestObjectReadsAsGitReadsIt) {
  ASSERT_EQ(fx_->git("r", "cat-file blob " + *top_), version(kDepth));

  auto repo = open_repository(fx_->path("r"));
  ASSERT_TRUE(repo) << repo.error();
  auto odb = repo->odb();
  ASSERT_TRUE(odb);
  ObjectId top;
  ASSERT_TRUE(ObjectId::parse_hex(*top_, top));

  // With a small cache, so that what the chain makes on its way up is kept
  // only within the cache's budget, not once per delta.
  constexpr std::size_t kBudget = 64 * 1024;
  ObjectCursor cursor(repo->object_store(), *odb, kBudget);
  // Its header alone tells its type and size, down the whole chain.
  std::uint64_t size = 0;
  EXPECT_EQ(cursor.read_header(top, size), 3);
  EXPECT_EQ(size, version(kDepth).size());
  std::string bytes;
  ASSERT_EQ(cursor.read(top, bytes), 3) << cursor.failure();
  EXPECT_EQ(bytes, version(kDepth));
  EXPECT_EQ(cursor.stats().deltas, kDepth);  // every delta applied, none by the library
  EXPECT_EQ(cursor.stats().fallback, 0u);
  EXPECT_LE(cursor.cache_held_bytes(), kBudget);
}

}  // namespace
