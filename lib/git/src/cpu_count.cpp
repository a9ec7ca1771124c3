/*
 * Works out how many CPUs the process may use: the smaller of its affinity mask's count and any
 * cgroup CPU quota, but at least one. When the unified cgroup v2 files sit at /sys/fs/cgroup, the
 * quota comes from cpu.max, checked from the process's own group up to the root, and the smallest
 * limit is kept. Otherwise the v1 cfs quota and period are read from the cpu controller directory.
 * A quota is rounded up to whole CPUs, and a missing, unreadable or unlimited setting yields 0,
 * meaning no limit.
 */
#include "lorvo/git/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace lorvo::git {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  // A missing or unreadable file gives an empty string, which later parses as no limit.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool parse_number(std::string_view text, long long& out) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

unsigned affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    // When the affinity call fails or reports no CPUs, hardware_concurrency is used instead, and
    // never less than 1.
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned quota_cpus() {
  // Only a pure cgroup v2 system has cpu.max at the top of /sys/fs/cgroup.
  if (!read_file("/sys/fs/cgroup/cgroup.controllers").empty() || !read_file("/sys/fs/cgroup/cpu.max").empty()) {
    return cgroup_v2_quota_cpus(read_file("/proc/self/cgroup"), "/sys/fs/cgroup");
  }
  // The v1 controller may be mounted under either name, and the first directory with both files
  // wins; an unlimited quota of -1 gives 0.
  for (const char* dir : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    long long quota = 0, period = 0;
    if (parse_number(read_file(std::string(dir) + "/cpu.cfs_quota_us"), quota) &&
        parse_number(read_file(std::string(dir) + "/cpu.cfs_period_us"), period)) {
      return cpus_from_quota(quota, period);
    }
  }
  return 0;
}

}  // namespace

unsigned cpus_from_quota(long long quota_us, long long period_us) {
  if (quota_us <= 0 || period_us <= 0) return 0;
  // The count is rounded up, so 150000 over 100000 gives 2 CPUs and 50000 over 100000 gives 1.
  long long cpus = (quota_us + period_us - 1) / period_us;
  return static_cast<unsigned>(std::clamp<long long>(cpus, 1, 1 << 20));
}

unsigned cpus_from_cpu_max(std::string_view text) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  long long quota = 0, period = 0;
  // An unlimited "max 100000" fails to parse here and so returns 0.
  if (!parse_number(text.substr(0, space), quota) || !parse_number(text.substr(space + 1), period)) return 0;
  return cpus_from_quota(quota, period);
}

unsigned cgroup_v2_quota_cpus(std::string_view proc_cgroup, const std::string& root) {
  // The v2 line is "0::<path>"; v1 lines name their controllers between the colons.
  std::string_view path;
  bool found = false;
  while (!proc_cgroup.empty()) {
    std::size_t eol = proc_cgroup.find('\n');
    std::string_view line = proc_cgroup.substr(0, eol);
    // A last line with no newline ends the loop once it has been examined.
    proc_cgroup = eol == std::string_view::npos ? std::string_view() : proc_cgroup.substr(eol + 1);
    if (line.starts_with("0::")) {
      path = line.substr(3);
      found = true;
      break;
    }
  }
  // A process outside the hierarchy, or a path that would leave it, gets only the root's limit.
  if (!found || !path.starts_with('/') || path.find("/..") != std::string_view::npos) path = "/";
  // A quota anywhere above the process's own group binds it too: the smallest wins.
  unsigned cpus = 0;
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::string dir = root;
    if (path != "/") dir.append(path);
    if (unsigned quota = cpus_from_cpu_max(read_file(dir + "/cpu.max")); quota != 0) {
      // The first quota found is taken as it is, and each later one can only lower it.
      cpus = cpus == 0 ? quota : std::min(cpus, quota);
    }
    if (path == "/") break;
    // This moves to the parent group: "/a/b" becomes "/a", and "/a" becomes "/" because rfind
    // returns 0 and is raised to 1.
    path = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  }
  return cpus;
}

unsigned usable_cpu_count() {
  unsigned cpus = affinity_cpus();
  // A quota of 0 means no limit, so the affinity count stands.
  if (unsigned quota = quota_cpus(); quota != 0) cpus = std::min(cpus, quota);
  return std::max(cpus, 1u);
}

}  // namespace lorvo::git
