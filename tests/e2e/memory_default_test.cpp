// The memory budget chosen when none is asked for, seen from a real control group
// whose limit is far below the machine's memory: a query that needs more than the
// group allows ends with the program's own report, not killed by the kernel.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A control group of its own under this process's group, with a memory limit; the
// limit file and the file that takes a process into it. Nothing where none can be
// made (no rights, no memory controller).
struct MemoryGroup {
  std::string directory;
  std::string processes;
};

std::optional<MemoryGroup> make_memory_group(std::uint64_t limit) {
  const std::string groups = read_file("/proc/self/cgroup");
  std::istringstream lines(groups);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::string root, limit_file;
    if (line.starts_with("0::") && read_file("/sys/fs/cgroup/cgroup.controllers").find("memory") != std::string::npos) {
      root = "/sys/fs/cgroup";
      limit_file = "memory.max";
    } else if (controllers == "memory") {
      root = "/sys/fs/cgroup/memory";
      limit_file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    const std::string directory =
        root + (path == "/" ? "" : path) + "/lorvo-budget-" + std::to_string(::getpid());
    if (::mkdir(directory.c_str(), 0755) != 0) continue;
    if (!write_file(directory + "/" + limit_file, std::to_string(limit))) {
      ::rmdir(directory.c_str());
      continue;
    }
    return MemoryGroup{directory, directory + "/cgroup.procs"};
  }
  return std::nullopt;
}

// Making a control group changes the machine's state outside the test's own files,
// so it is done only where the one who runs the tests asks for it.
TEST(MemoryDefaultTest, TheDefaultBudgetKeepsWithinTheControlGroupsLimit) {
  const char* asked = std::getenv("LORVO_TEST_CONTROL_GROUPS");
  if (!asked || std::string(asked) != "1") GTEST_SKIP() << "set LORVO_TEST_CONTROL_GROUPS=1 to make a control group";
  constexpr std::uint64_t kLimit = std::uint64_t{512} << 20;
  const auto group = make_memory_group(kLimit);
  if (!group) GTEST_SKIP() << "no control group with a memory limit can be made here";

  // 600 MB in one text: more than three quarters of the group's limit, far less
  // than the machine's memory.
  const std::string command = "echo $$ > " + testing::shell_quote(group->processes) + " && exec env -u " +
                              "LORVO_MEMORY_LIMIT " + testing::shell_quote(lorvo_binary()) + " -r " +
                              testing::shell_quote(Fixtures::get().path("history")) +
                              " -o csv -q \"SELECT len(replicate('x', 600000000)) AS n\"";
  ProcessOptions options;
  options.env.emplace_back("HOME", testing::isolated_home());
  const ProcessResult r = testing::run_process("/bin/sh", {"-c", command}, options);
  ::rmdir(group->directory.c_str());
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Out of memory while running the query"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace lorvo::e2e
