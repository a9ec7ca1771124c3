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

std::string read_file(const char* path) {
  std::ifstream in(path);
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
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned quota_cpus() {
  if (std::string v2 = read_file("/sys/fs/cgroup/cpu.max"); !v2.empty()) return cpus_from_cpu_max(v2);
  for (const char* dir : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    long long quota = 0, period = 0;
    if (parse_number(read_file((std::string(dir) + "/cpu.cfs_quota_us").c_str()), quota) &&
        parse_number(read_file((std::string(dir) + "/cpu.cfs_period_us").c_str()), period)) {
      return cpus_from_quota(quota, period);
    }
  }
  return 0;
}

}  // namespace

unsigned cpus_from_quota(long long quota_us, long long period_us) {
  if (quota_us <= 0 || period_us <= 0) return 0;
  long long cpus = (quota_us + period_us - 1) / period_us;
  return static_cast<unsigned>(std::clamp<long long>(cpus, 1, 1 << 20));
}

unsigned cpus_from_cpu_max(std::string_view text) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  long long quota = 0, period = 0;
  if (!parse_number(text.substr(0, space), quota) || !parse_number(text.substr(space + 1), period)) return 0;
  return cpus_from_quota(quota, period);
}

unsigned usable_cpu_count() {
  unsigned cpus = affinity_cpus();
  if (unsigned quota = quota_cpus(); quota != 0) cpus = std::min(cpus, quota);
  return std::max(cpus, 1u);
}

}  // namespace lorvo::git
