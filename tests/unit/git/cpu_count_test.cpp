#include <gtest/gtest.h>

#include <sched.h>

#include "lorvo/git/cpu_count.h"

using namespace lorvo::git;

TEST(CpuCount, QuotasRoundUpAndNoLimitIsZero) {
  struct Case {
    const char* cpu_max;
    unsigned cpus;
  };
  const Case cases[] = {
      {"max 100000\n", 0},      {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000", 1},
      {"1600000 100000\n", 16}, {"", 0},                {"garbage", 0},         {"-1 100000", 0},
      {"100000 0", 0},          {"12x 100000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cpus_from_cpu_max(c.cpu_max), c.cpus) << c.cpu_max;
  // cgroup v1 writes -1 for no quota.
  EXPECT_EQ(cpus_from_quota(-1, 100000), 0u);
  EXPECT_EQ(cpus_from_quota(300000, 100000), 3u);
}

TEST(CpuCount, FollowsTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const unsigned all = usable_cpu_count();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&original)));
  // Pinned to one CPU, one is what may be used.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &original)) {
      CPU_SET(i, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpu_count(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}
