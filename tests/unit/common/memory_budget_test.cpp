#include "lorvo/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <map>
#include <optional>
#include <string>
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

// The system's files as a test gives them: what is not in the map cannot be read.
SystemFileReader files(std::map<std::string, std::string> contents) {
  return [contents = std::move(contents)](const std::string& path) -> std::optional<std::string> {
    const auto found = contents.find(path);
    if (found == contents.end()) return std::nullopt;
    return found->second;
  };
}

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const std::string kMeminfo8GiBFree =
    "MemTotal:       24117248 kB\nMemFree:         1048576 kB\nMemAvailable:    8388608 kB\n";

// The default is three quarters of the least of the physical memory, the control
// groups' limits on the way to the top and the memory available, whichever of them
// can be read.
TEST(MemoryBudget, TheDefaultIsBoundByTheControlGroupAndTheAvailableMemory) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> contents;
    std::uint64_t physical;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"nothing readable: the physical memory", {}, 32 * kGiB, 24 * kGiB},
      {"nothing known at all", {}, kNoLimit, kNoLimit},
      {"a second-version group smaller than the machine",
       {{"/proc/self/cgroup", "0::/user.slice/job\n"}, {"/sys/fs/cgroup/user.slice/job/memory.max", "4294967296\n"}},
       32 * kGiB, 3 * kGiB},
      {"the limit of a parent group rules a child without one",
       {{"/proc/self/cgroup", "0::/user.slice/job\n"},
        {"/sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "2147483648\n"}},
       32 * kGiB, 3 * kGiB / 2},
      {"a first-version memory group",
       {{"/proc/self/cgroup", "12:cpu,cpuacct:/x\n4:memory:/docker/abc\n"},
        {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/docker/memory.limit_in_bytes", "9223372036854771712\n"}},
       32 * kGiB, 3 * kGiB / 4},
      // 23 GB of which 8 GiB are free: a 16 GiB object must be refused by the budget.
      {"the memory available, below the physical memory", {{"/proc/meminfo", kMeminfo8GiBFree}}, 23 * kGiB,
       6 * kGiB},
      {"the least of a group's limit and the memory available",
       {{"/proc/meminfo", kMeminfo8GiBFree},
        {"/proc/self/cgroup", "0::/\n"},
        {"/sys/fs/cgroup/memory.max", "4294967296\n"}},
       23 * kGiB, 3 * kGiB},
      {"a group without a limit file and a meminfo without the field",
       {{"/proc/meminfo", "MemTotal: 1024 kB\nMemFree: 512 kB\n"}, {"/proc/self/cgroup", "0::/a\n"}}, 8 * kGiB,
       6 * kGiB},
      {"a field in other units is not trusted", {{"/proc/meminfo", "MemAvailable: 1024 pages\n"}}, 8 * kGiB,
       6 * kGiB},
      {"only the field that starts a line", {{"/proc/meminfo", "XMemAvailable: 1 kB\nMemAvailable: 4194304 kB\n"}},
       8 * kGiB, 3 * kGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(default_limit(files(c.contents), c.physical), c.expected);
  }
}

}  // namespace
}  // namespace lorvo::memory
