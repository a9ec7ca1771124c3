#include "lorvo/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace lorvo::memory {
namespace {

// Sets a limit for one test and puts the one before back.
class LimitScope {
 public:
  explicit LimitScope(std::uint64_t bytes) : before_(set_limit(bytes)) {}
  ~LimitScope() { set_limit(before_); }
  LimitScope(const LimitScope&) = delete;
  LimitScope& operator=(const LimitScope&) = delete;

 private:
  std::uint64_t before_;
};

constexpr std::uint64_t kMiB = 1 << 20;
// What the count may lag by on the thread that asks: its own batch is in it,
// every other thread's may not be.
constexpr std::uint64_t kSlack = 4 * static_cast<std::uint64_t>(kThreadBatch);

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

TEST(MemoryBudget, CountsWhatIsHeldAndWhatIsLetGo) {
  const std::uint64_t before = in_use();
  {
    std::vector<char> big(64 * kMiB);
    EXPECT_GE(in_use(), before + 64 * kMiB);
    auto aligned = std::make_unique<std::array<std::max_align_t, 1>>();
    struct alignas(256) Wide {
      char bytes[8 * kMiB];
    };
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 256, 0u);
    EXPECT_GE(in_use(), before + 72 * kMiB);
  }
  EXPECT_LE(distance(in_use(), before), kSlack);
}

TEST(MemoryBudget, AnAllocationPastTheLimitFailsAndTheNextOneFits) {
  const LimitScope scope(in_use() + 32 * kMiB);
  EXPECT_THROW((void)std::vector<char>(64 * kMiB), std::bad_alloc);
  EXPECT_EQ(::operator new(64 * kMiB, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](64 * kMiB, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_THROW((void)::operator new(64 * kMiB, std::align_val_t{64}), std::bad_alloc);
  // Many small ones past it fail too, once a batch reaches the shared count.
  std::vector<std::unique_ptr<char[]>> small;
  EXPECT_THROW(
      {
        for (int k = 0; k < 64 * 1024; ++k) small.push_back(std::make_unique<char[]>(1024));
      },
      std::bad_alloc);
  EXPECT_LE(small.size() * 1024, 33 * kMiB);
  small.clear();
  // Nothing of the failed ones stays counted: the same room is there again.
  std::vector<char> fits(16 * kMiB);
  EXPECT_EQ(fits.size(), 16 * kMiB);
  EXPECT_TRUE(memory::fits(8 * kMiB));
  EXPECT_FALSE(memory::fits(64 * kMiB));
  EXPECT_FALSE(memory::fits(UINT64_MAX));
}

TEST(MemoryBudget, NoLimitLetsEverythingThrough) {
  const LimitScope scope(kNoLimit);
  EXPECT_EQ(limit(), kNoLimit);
  EXPECT_TRUE(fits(std::uint64_t{1} << 50));
  std::vector<char> big(64 * kMiB);
  EXPECT_EQ(big.size(), 64 * kMiB);
}

// Blocks allocated on one thread and freed on another, by threads that end
// with less than a batch counted: each ending thread hands its batch on, or
// every query's workers would leave the count a little off for good.
TEST(MemoryBudget, ThreadsThatEndLeaveTheCountWhereItWas) {
  const std::uint64_t before = in_use();
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<char[]>> made(8);
    std::vector<std::thread> makers;
    for (int t = 0; t < 8; ++t) makers.emplace_back([&made, t] { made[t] = std::make_unique<char[]>(200 * 1024); });
    for (auto& thread : makers) thread.join();
    made.clear();  // freed here, counted there

    std::vector<std::unique_ptr<char[]>> handed(8);
    for (auto& block : handed) block = std::make_unique<char[]>(200 * 1024);
    std::vector<std::thread> freers;
    for (int t = 0; t < 8; ++t) freers.emplace_back([&handed, t] { handed[t].reset(); });
    for (auto& thread : freers) thread.join();
  }
  EXPECT_LE(distance(in_use(), before), kSlack);
}

TEST(MemoryBudget, TheDefaultIsAShareOfTheMachine) {
  const std::uint64_t chosen = default_limit();
  ASSERT_NE(chosen, kNoLimit);
  EXPECT_GT(chosen, 64 * kMiB);
  const std::uint64_t physical =
      static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(chosen, physical / 4 * 3);
}

}  // namespace
}  // namespace lorvo::memory
