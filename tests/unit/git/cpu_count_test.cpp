#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST(CpuCount, CgroupV2QuotaIsTheSmallestOnTheWayFromTheProcessGroupToTheRoot) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("cpu_count_test_" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const std::string& dir, const std::string& cpu_max) {
    fs::create_directories(root / dir);
    std::ofstream(root / dir / "cpu.max") << cpu_max;
  };
  // The root sets no limit; a/ allows 6 CPUs, a/b/ 3, a/b/c/ none of its own.
  write(".", "max 100000\n");
  write("a", "600000 100000\n");
  write("a/b", "300000 100000\n");
  write("a/b/c", "max 100000\n");
  write("x", "150000 100000\n");
  fs::create_directories(root / "a/b/c/d");  // no cpu.max at all: the controller is not enabled there
  const std::string r = root.string();
  struct Case {
    const char* proc_cgroup;
    unsigned cpus;
  };
  const Case cases[] = {
      {"0::/a/b/c\n", 3},
      {"0::/a/b/c/d\n", 3},
      {"0::/a\n", 6},
      {"0::/x", 2},
      {"0::/\n", 0},
      // A hybrid system: v1 lines before the v2 one.
      {"4:memory:/x\n1:cpu:/\n0::/a/b/\n", 3},
      // No v2 line, or a path that is not inside the hierarchy: the root's limit only.
      {"1:cpu:/a/b\n", 0},
      {"", 0},
      {"0::/a/b/../../x\n", 0},
      {"0::relative\n", 0},
      {"0::/gone/away\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cgroup_v2_quota_cpus(c.proc_cgroup, r), c.cpus) << c.proc_cgroup;
  // A limit at the root binds everyone below it.
  write(".", "100000 100000\n");
  EXPECT_EQ(cgroup_v2_quota_cpus("0::/a/b/c\n", r), 1u);
  EXPECT_EQ(cgroup_v2_quota_cpus("0::/gone/away\n", r), 1u);
  fs::remove_all(root);
}
