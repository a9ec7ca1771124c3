// Packs written byte by byte, for shapes git never writes: delta cycles, chains
// past any sensible depth and sizes no stream could hold. Each is read through
// a repository's own handles, so a fallback that could reach the pack would.
#include <git2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "git_fixture.h"
#include "pack_writer.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/object_reader.h"
#include "lorvo/memory_budget.h"
#include "lorvo/git/repository.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;
using lorvo::testing::PackWriter;
using lorvo::testing::varint;

namespace {

// Copies `size` bytes (1 to 65535) from the start of the base.
std::string copy_instruction(std::size_t size) {
  std::string c(1, static_cast<char>(0x80 | 0x10 | 0x20));
  c += static_cast<char>(size & 0xff);
  c += static_cast<char>(size >> 8);
  return c;
}

// A delta that copies all of a base of `size` bytes.
std::string copy_all_delta(std::size_t size) { return varint(size) + varint(size) + copy_instruction(size); }

// A delta that keeps a base of `size` bytes and appends `text` (under 128 bytes).
std::string append_delta(std::size_t size, const std::string& text) {
  return varint(size) + varint(size + text.size()) + copy_instruction(size) + static_cast<char>(text.size()) + text;
}

ObjectId numbered_id(unsigned n) {
  ObjectId id;
  for (std::size_t i = 0; i < 20; ++i) id.bytes[i] = static_cast<unsigned char>((n * 37 + i * 11) & 0xff);
  id.bytes[0] = static_cast<unsigned char>(n & 0xff);
  id.bytes[1] = static_cast<unsigned char>(n >> 8);
  return id;
}

class CraftedPack : public ::testing::Test {
 protected:
  void SetUp() override { fx_.init("r", true); }

  Repository open() {
    auto repo = open_repository(fx_.path("r"));
    EXPECT_TRUE(repo) << repo.error();
    return std::move(*repo);
  }
  std::string pack_dir() const { return fx_.path("r/objects/pack"); }

  GitFixture fx_;
};

// Reference deltas that lead back into their own chain: onto themselves, two
// onto each other, a ring, and a ring entered from an offset delta. Each is
// unreadable at once; the well-formed chain beside them reads, so the writer
// is not what fails them.
TEST_F(CraftedPack, DeltaCyclesAreUnreadableInsteadOfEndless) {
  const std::string text = "base text\n";
  PackWriter w;
  const ObjectId base = numbered_id(1), good1 = numbered_id(2), good2 = numbered_id(3);
  w.whole(base, 3, text);
  w.reference_delta(good1, base, append_delta(text.size(), "one\n"));
  w.reference_delta(good2, good1, append_delta(text.size() + 4, "two\n"));

  const ObjectId self = numbered_id(10);
  w.reference_delta(self, self, copy_all_delta(5));
  const ObjectId pair_a = numbered_id(11), pair_b = numbered_id(12);
  w.reference_delta(pair_a, pair_b, copy_all_delta(5));
  w.reference_delta(pair_b, pair_a, copy_all_delta(5));
  std::vector<ObjectId> ring;
  for (unsigned k = 0; k < 50; ++k) ring.push_back(numbered_id(100 + k));
  for (std::size_t k = 0; k < ring.size(); ++k) {
    w.reference_delta(ring[k], ring[(k + 1) % ring.size()], copy_all_delta(5));
  }
  // An offset delta onto a reference delta that names the offset delta again.
  const ObjectId mixed_ref = numbered_id(20), mixed_ofs = numbered_id(21);
  const std::uint64_t at = w.reference_delta(mixed_ref, mixed_ofs, copy_all_delta(5));
  w.offset_delta(mixed_ofs, at, copy_all_delta(5));
  w.write(pack_dir());

  Repository repo = open();
  ASSERT_TRUE(repo.object_store()->check());
  auto odb = repo.odb();
  ASSERT_TRUE(odb);
  ObjectCursor cursor(repo.object_store(), *odb);
  std::string bytes;
  EXPECT_EQ(cursor.read(good2, bytes), 3);
  EXPECT_EQ(bytes, text + "one\ntwo\n");

  std::vector<ObjectId> cyclic = {self, pair_a, pair_b, mixed_ref, mixed_ofs};
  cyclic.insert(cyclic.end(), ring.begin(), ring.end());
  const auto before = cursor.stats();
  for (const ObjectId& id : cyclic) EXPECT_LT(cursor.read(id, bytes), 0) << id.to_hex();
  EXPECT_EQ(cursor.stats().fallback, before.fallback);
  EXPECT_EQ(cursor.stats().deltas, before.deltas);
  EXPECT_EQ(cursor.stats().unreadable, before.unreadable + cyclic.size());
}

// A chain deeper than any git writes reads from any point of it, header and
// bytes, through the reader's own packs; one that leads back into itself far
// down is still found out, however deep it got first.
TEST_F(CraftedPack, DeepChainsReadAndDeepCyclesAreUnreadable) {
  const std::string text = "x";
  PackWriter w;
  std::uint64_t previous = w.whole(numbered_id(0), 3, text);
  const unsigned depth = 10001;
  for (unsigned k = 1; k <= depth; ++k) previous = w.offset_delta(numbered_id(k), previous, copy_all_delta(1));
  // A ring of reference deltas under a deep chain of offset deltas.
  const ObjectId ring_a = numbered_id(60001), ring_b = numbered_id(60002);
  w.reference_delta(ring_a, ring_b, copy_all_delta(1));
  previous = w.reference_delta(ring_b, ring_a, copy_all_delta(1));
  for (unsigned k = 1; k <= depth; ++k) previous = w.offset_delta(numbered_id(20000 + k), previous, copy_all_delta(1));
  w.write(pack_dir());

  Repository repo = open();
  auto odb = repo.odb();
  ASSERT_TRUE(odb);
  ObjectCursor cursor(repo.object_store(), *odb, 0);  // no cache: every read walks the whole chain
  std::string bytes;
  for (unsigned k : {9000u, depth}) {
    EXPECT_EQ(cursor.read(numbered_id(k), bytes), 3) << k << ": " << cursor.failure();
    EXPECT_EQ(bytes, text);
    std::uint64_t size = 0;
    EXPECT_EQ(cursor.read_header(numbered_id(k), size), 3) << k;
    EXPECT_EQ(size, 1u) << k;
  }
  const ObjectId looped = numbered_id(20000 + depth);
  EXPECT_LT(cursor.read(looped, bytes), 0);
  EXPECT_NE(cursor.failure().find("leads back into itself"), std::string::npos) << cursor.failure();
  std::uint64_t size = 0;
  EXPECT_EQ(cursor.read_header(looped, size), 0);
  EXPECT_EQ(cursor.stats().fallback, 0u);
}

// Sizes that the bytes after an entry's header could never inflate to are
// refused before anything is allocated; so are delta targets that the delta's
// instructions could never produce from its base, and sizes written with bits
// beyond 64, which the headers alone do not tell either. (A whole entry that
// declares one byte more than it holds is found out only by inflating it.)
TEST_F(CraftedPack, ImplausibleSizesAreRefusedBeforeAllocating) {
  PackWriter w;
  const ObjectId huge = numbered_id(1), short_by_one = numbered_id(2), base = numbered_id(3), grown = numbered_id(4);
  const ObjectId wide = numbered_id(5), made = numbered_id(6);
  w.whole(huge, 3, "tiny", 0xa58a55294289aull);
  w.whole(short_by_one, 3, "tiny", 5);
  w.whole(base, 3, "0123456789");
  // 128 delta bytes cannot make 2 GiB out of a 10-byte base.
  std::string delta = varint(10) + varint(std::uint64_t{1} << 31);
  delta += std::string(128 - delta.size(), '\x91');
  w.reference_delta(grown, base, delta);
  // 10 written in ten bytes, the tenth holding bits 64 and up.
  std::string ten_bytes = "\x8a";
  ten_bytes += std::string(8, '\x80') + '\x02';
  w.reference_delta(wide, base, varint(10) + ten_bytes + copy_instruction(10));
  w.reference_delta(made, base, copy_all_delta(10));
  w.write(pack_dir());

  Repository repo = open();
  auto odb = repo.odb();
  ASSERT_TRUE(odb);
  ObjectCursor cursor(repo.object_store(), *odb);
  std::string bytes;
  std::uint64_t size = 0;
  for (const ObjectId& id : {huge, short_by_one, grown, wide}) {
    if (id != short_by_one) {
      EXPECT_EQ(cursor.read_header(id, size), 0) << id.to_hex();
    }
    EXPECT_LT(cursor.read(id, bytes), 0) << id.to_hex();
  }
  EXPECT_EQ(cursor.read_header(made, size), 3);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(cursor.read(made, bytes), 3);
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_EQ(cursor.stats().fallback, 0u);
  EXPECT_EQ(cursor.stats().unreadable, 4u);
}

}  // namespace

namespace {

// Sets the memory budget for one test and puts the one before back.
class BudgetScope {
 public:
  explicit BudgetScope(std::uint64_t bytes) : before_(lorvo::memory::set_limit(bytes)) {}
  ~BudgetScope() { lorvo::memory::set_limit(before_); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  std::uint64_t before_;
};

}  // namespace

// A valid delta of a quarter of a MiB that copies a 64 KiB base 262,144 times
// makes a 16 GiB blob. Its size stands at the delta's start: past the whole
// memory budget, the blob is refused before anything is allocated, with a
// reason naming the blob; a delta that fits still applies.
TEST_F(CraftedPack, ADeltaWhoseResultPassesTheMemoryBudgetIsRefusedNamingTheBlob) {
  const std::string base_text(65536, 'b');
  constexpr std::uint64_t kCopies = 262144;
  // 0x80 alone: copy with offset 0 and size 0, which stands for 64 KiB.
  const std::string bomb = varint(base_text.size()) + varint(base_text.size() * kCopies) + std::string(kCopies, '\x80');
  const std::string small = varint(base_text.size()) + varint(base_text.size() * 3) + std::string(3, '\x80');
  PackWriter w;
  const ObjectId base = numbered_id(1), huge = numbered_id(2), fits = numbered_id(3);
  w.whole(base, 3, base_text);
  const std::uint64_t huge_at = w.reference_delta(huge, base, bomb);
  w.reference_delta(fits, base, small);
  w.write(pack_dir());

  Repository repo = open();
  const BudgetScope budget(std::uint64_t{1} << 30);
  ObjectReader reader(repo);
  const auto made = reader.blob(fits);
  ASSERT_TRUE(made) << reader.error();
  EXPECT_EQ(*made, base_text + base_text + base_text);

  EXPECT_EQ(reader.blob(huge), nullptr);
  const std::string pack_file = pack_dir() + "/pack-crafted.pack";
  EXPECT_EQ(reader.error(), "Could not read blob " + huge.to_hex() + ": the delta at offset " + std::to_string(huge_at) +
                                " of \"" + pack_file + "\" makes 17179869184 bytes, more than the memory limit of "
                                "1073741824 bytes");
  // The size alone is read as it stands: nothing was made for it.
  EXPECT_EQ(reader.blob_size(huge), base_text.size() * kCopies);
}
