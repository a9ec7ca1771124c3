// Queries run under a limit on the address space: whatever runs out (a thread's
// stack, a worker's buffers, the result), the run ends with the program's own
// report and exit code 1, or with an answer when fewer threads suffice; never
// with an abort.
#include <random>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// Many commits, each rewriting a large file, so every diff worker has real line
// counting to do and the commit walk has real messages to hold.
class LargeEdits {
 public:
  static LargeEdits& get() {
    static LargeEdits repo;
    return repo;
  }
  GitFixture fx;
  std::string path;
  static constexpr int kCommits = 48;

 private:
  LargeEdits() {
    fx.init("large");
    std::mt19937 random(7);
    std::string stream;
    auto data = [&](const std::string& bytes) { stream += "data " + std::to_string(bytes.size()) + "\n" + bytes + "\n"; };
    for (int k = 1; k <= kCommits; ++k) {
      stream += "commit refs/heads/main\nmark :" + std::to_string(k) + "\n";
      const std::string when = std::to_string(1700000000 + k) + " +0000\n";
      stream += "author Ada <ada@example.com> " + when + "committer Cy <cy@example.com> " + when;
      data("edit " + std::to_string(k) + "\n\n" + std::string(2000, 'm') + "\n");
      if (k > 1) stream += "from :" + std::to_string(k - 1) + "\n";
      std::string big;
      for (int line = 0; line < 40000; ++line) big += "line " + std::to_string(line) + " " + std::to_string(random() % 4) + "\n";
      stream += "M 100644 inline big.txt\n";
      data(big);
    }
    fx.write("stream", stream);
    fx.git("large", "fast-import --quiet < " + fx.path("stream"));
    path = fx.path("large");
  }
};

ProcessResult run_limited(long long kib, const std::vector<std::string>& args) {
  std::vector<std::string> shell_args = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                         lorvo_binary()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  ProcessOptions options;
  const std::string& home = testing::isolated_home();
  options.env.emplace_back("HOME", home);
  options.env.emplace_back("XDG_CONFIG_HOME", home + "/.config");
  options.env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  return testing::run_process("/bin/sh", shell_args, options);
}

TEST(ResourceLimits, RunningOutOfMemoryOrThreadsIsReportedNeverAnAbort) {
  // The address sanitizer reserves terabytes of address space at start, so a
  // build with it cannot run under any limit that could make the workers fail.
  const auto probe = run_limited(4LL << 20, {"--version"});
  if (probe.exit_code != 0) GTEST_SKIP() << "the program cannot start under a 4 GiB address-space limit (a sanitizer build)";

  LargeEdits& repo = LargeEdits::get();
  struct Query {
    std::string text;
  };
  const std::vector<Query> queries = {
      {"SELECT count(commit_id) FROM diffs WHERE insertions > 100"},
      {"SELECT count(path) FROM diffs_changes WHERE removals > 100"},
      {"SELECT count(message) FROM commits"},
  };
  std::vector<std::string> answers;
  for (const Query& q : queries) {
    const auto full = run_lorvo({"-r", repo.path, "-o", "csv", "-q", q.text});
    ASSERT_EQ(full.exit_code, 0) << q.text << "\n" << full.err;
    answers.push_back(full.out);
  }

  // From limits where little more than the program itself fits, through those
  // where some threads cannot start or a worker's allocation fails, up to where
  // everything fits.
  int reported = 0, answered = 0;
  for (long long mib = 40; mib <= 232; mib += 8) {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const Query& q = queries[i];
      const auto r = run_limited(mib * 1024, {"-r", repo.path, "-o", "csv", "-q", q.text});
      ASSERT_NE(r.exit_code, -1) << q.text << " under " << mib << " MiB ended by signal " << r.signal << "\n" << r.err;
      if (r.exit_code == 0) {
        // An object that could not be read for want of memory is no damaged
        // object: skipping it would answer wrongly instead of failing.
        EXPECT_EQ(r.out, answers[i]) << q.text << " under " << mib << " MiB";
        ++answered;
        continue;
      }
      // Under the smallest limits the loader itself cannot map the program.
      if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
      EXPECT_EQ(r.exit_code, 1) << q.text << " under " << mib << " MiB\n" << r.out << r.err;
      // A pack that cannot be mapped is reported as such, before any row; a limit
      // that leaves the program no room to start is reported before anything runs.
      const std::string said = r.out + r.err;
      EXPECT_TRUE(said.find("Out of memory while running the query") != std::string::npos ||
                  said.find("Out of memory while starting") != std::string::npos ||
                  said.find("Could not map packfile") != std::string::npos)
          << q.text << " under " << mib << " MiB\n" << said;
      ++reported;
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(answered, 0);
}

}  // namespace
}  // namespace lorvo::e2e
