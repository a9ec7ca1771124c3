#pragma once
// How many CPUs this process may use, for sizing its worker threads.
#include <string>
#include <string_view>

namespace lorvo::git {

// The CPUs of the process's affinity mask, lowered to a cgroup CPU quota when
// one is set (cgroup v2 cpu.max of the process's own group and those above it,
// or v1 cpu.cfs_quota_us over cpu.cfs_period_us).
// At least 1.
unsigned usable_cpu_count();

// The CPUs a quota allows, rounded up; 0 when the quota sets no limit.
unsigned cpus_from_quota(long long quota_us, long long period_us);
// The same read from the text of a cgroup v2 cpu.max file ("max 100000", "150000 100000").
unsigned cpus_from_cpu_max(std::string_view text);
// The smallest quota of the cgroup v2 group named by the "0::<path>" line of
// `proc_cgroup` (the text of /proc/self/cgroup) and of every group above it, the
// hierarchy being mounted at `root`; 0 when none sets a limit.
unsigned cgroup_v2_quota_cpus(std::string_view proc_cgroup, const std::string& root);

}  // namespace lorvo::git
