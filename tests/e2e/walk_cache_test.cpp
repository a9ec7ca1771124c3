/*
 * End-to-end tests of the cache the program keeps between runs over the history fixture. Each test
 * runs the same text twice: once with the cache off through LORVO_CACHE=off, and once with a cache
 * root of its own through LORVO_CACHE_DIR. It then requires the same output, error text and exit
 * code from both. CacheRoot supplies that root and counts the .sqlite stores left under it, so a
 * test can also check that many queries, and runs made at once, share one store. Options that turn
 * the cache off or move it must leave the root empty. An unwritable root must cost only one
 * warning.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// A cache root of the test's own, removed afterwards.
struct CacheRoot {
  // dir is declared before path, so it is built first; path copies dir.path() when the struct is
  // constructed and depends on this member order.
  lorvo::testing::TempDir dir{"lorvo-cache"};
  const std::string path = dir.path();
  // Each call makes fresh options whose added variable points the cache at this root, so runs
  // given them read what earlier runs stored there.
  ProcessOptions options() const {
    ProcessOptions options;
    options.env.emplace_back("LORVO_CACHE_DIR", path);
    return options;
  }
  // Counts files ending in .sqlite at any depth; with the error_code form, a root that cannot be
  // opened gives an end iterator and a count of zero instead of an exception.
  std::size_t stores() const {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) {
      count += entry.path().extension() == ".sqlite";
    }
    return count;
  }
};

// The reference runs: with the cache off, their output is what the program computes with no store
// at all.
ProcessOptions without_cache() {
  ProcessOptions options;
  options.env.emplace_back("LORVO_CACHE", "off");
  return options;
}

// Full scans, grouping, a LIMIT, filters on path and mode, and a text of two statements, all over
// diffs and diffs_changes of the same history.
const std::vector<std::string> kQueries = {
    "SELECT commit_id, insertions, removals, files_changed FROM diffs",
    "SELECT * FROM diffs_changes",
    "SELECT path, sum(insertions), sum(removals) FROM diffs_changes GROUP BY path ORDER BY path",
    "SELECT author_name, year(datetime), sum(insertions) FROM diffs GROUP BY 1, 2 ORDER BY 1, 2",
    "SELECT commit_id, files_changed FROM diffs LIMIT 2",
    "SELECT commit_id, path, mode FROM diffs_changes WHERE path = 'a.txt'",
    "SELECT commit_id, path, old_path FROM diffs_changes WHERE mode = 'R'",
    "SELECT commit_id, diff_changes FROM diffs",
    "SELECT count() FROM diffs WHERE insertions > 0; SELECT sum(removals) FROM diffs",
};

TEST(WalkCacheTest, OutputsAreTheSameColdWarmAndOff) {
  CacheRoot root;
  for (const std::string& query : kQueries) {
    const auto off = run_in_history({"-o", "csv", "-q", query}, without_cache());
    ASSERT_EQ(off.exit_code, 0) << query << off.out << off.err;
    // The root is shared across queries, so the first cached run of every query but the first
    // finds a store already partly filled by earlier ones; the second run is warm.
    for (const char* run : {"cold or partly warm", "warm"}) {
      const auto cached = run_in_history({"-o", "csv", "-q", query}, root.options());
      EXPECT_EQ(cached.out, off.out) << query << ", " << run;
      EXPECT_EQ(cached.err, off.err) << query << ", " << run;
      EXPECT_EQ(cached.exit_code, 0) << query << ", " << run;
    }
  }
  // Nine queries over one history leave a single store.
  EXPECT_EQ(root.stores(), 1u);
}

TEST(WalkCacheTest, OptionsTurnItOffOrPointItElsewhere) {
  CacheRoot root;
  const std::string query = "SELECT commit_id, insertions FROM diffs";
  const auto off = run_in_history({"-q", query}, without_cache());
  // --no-cache overrides LORVO_CACHE_DIR: the answer is unchanged and nothing is stored under
  // root.
  auto r = run_in_history({"--no-cache", "-q", query}, root.options());
  EXPECT_EQ(r.out, off.out);
  EXPECT_EQ(root.stores(), 0u);
  CacheRoot other;
  // --cache-dir overrides the environment variable: the store appears under other and root stays
  // empty.
  r = run_in_history({"--cache-dir", other.path, "-q", query}, root.options());
  EXPECT_EQ(r.out, off.out);
  EXPECT_EQ(root.stores(), 0u);
  EXPECT_EQ(other.stores(), 1u);
  // Without its directory, --cache-dir fails with exit code 1 and a message on standard output.
  r = run_in_history({"--cache-dir"});
  EXPECT_EQ(r.out, "Argument --cache-dir must be followed by the directory\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(WalkCacheTest, TwoRunsAtOnceShareOneStore) {
  CacheRoot root;
  const std::string query = "SELECT * FROM diffs_changes";
  const auto off = run_in_history({"-o", "csv", "-q", query}, without_cache());
  ASSERT_EQ(off.exit_code, 0);
  // Three rounds of two runs started together: in the first they race to create the store, in the
  // later ones they read it at once; neither may print anything on standard error.
  for (int round = 0; round < 3; ++round) {
    auto first = std::async(std::launch::async, [&] { return run_in_history({"-o", "csv", "-q", query}, root.options()); });
    auto second = std::async(std::launch::async, [&] { return run_in_history({"-o", "csv", "-q", query}, root.options()); });
    for (auto* run : {&first, &second}) {
      const auto r = run->get();
      EXPECT_EQ(r.out, off.out) << round;
      EXPECT_EQ(r.err, "") << round;
      EXPECT_EQ(r.exit_code, 0) << round;
    }
  }
  EXPECT_EQ(root.stores(), 1u);
}

TEST(WalkCacheTest, AnUnwritableCacheWarnsOnceAndAnswersRight) {
  const std::string text = "SELECT sum(insertions) FROM diffs; SELECT count() FROM diffs_changes";
  const auto off = run_in_history({"-o", "csv", "-q", text}, without_cache());
  ASSERT_EQ(off.exit_code, 0);
  CacheRoot root;
  // A path under a regular file can never become a directory.
  std::vector<std::string> unwritable = {root.path + "/file/cache"};
  std::ofstream(root.path + "/file") << "a file, no directory";
  if (::geteuid() != 0) {  // permissions bind everyone but root
    const std::string read_only = root.path + "/read-only";
    std::filesystem::create_directories(read_only);
    ::chmod(read_only.c_str(), 0500);
    // Mode 0500 lets the directory be read and entered but not written.
    unwritable.push_back(read_only);
  }
  for (const std::string& directory : unwritable) {
    ProcessOptions options;
    options.env.emplace_back("LORVO_CACHE_DIR", directory);
    const auto r = run_in_history({"-o", "csv", "-q", text}, options);
    EXPECT_EQ(r.out, off.out) << directory;
    EXPECT_EQ(r.exit_code, 0) << directory;
    const std::string warning = "Warning: the cache in " + directory + " cannot be used (";
    // rfind at position 0 answers 0 only when the error text starts with the warning.
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    // Exactly one line on standard error, though the text holds two statements: the warning is
    // printed once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("); answers are computed without it\n"), std::string::npos) << r.err;
  }
  ::chmod((root.path + "/read-only").c_str(), 0700);
}

// A shallow clone's edge commit is diffed as git diffs it there: against an empty
// tree, every file it holds added; a real root commit still has no changes.
TEST(WalkCacheTest, ShallowEdgeCountsWhatGitCountsThere) {
  // A clone of depth 2 keeps HEAD~1 but none of its parents, which makes it the shallow edge.
  GitFixture local;
  local.shell("git clone -q --depth 2 file://" + testing::shell_quote(Fixtures::get().path("history")) + " " +
              testing::shell_quote(local.path("shallow")));
  const std::string edge = local.rev_parse("shallow", "HEAD~1");
  const std::string numstat = local.git("shallow", "log -1 --numstat --format= " + edge);
  long long insertions = 0, removals = 0, files = 0;
  // Each numstat line is insertions, a tab, removals, a tab, then the path; atoll stops at the
  // first tab. For "3\t1\ta.txt" it counts 3 and 1. A binary file's "-" reads as 0.
  for (const std::string& line : GitFixture::lines(numstat)) {
    if (line.empty()) continue;
    ++files;
    insertions += std::atoll(line.c_str());
    removals += std::atoll(line.substr(line.find('\t') + 1).c_str());
  }
  ASSERT_GT(files, 0);
  // parents_count stays 2, as the edge commit's object records, even though the diff is taken
  // against an empty tree.
  const std::string expected = "insertions,removals,files_changed,parents_count\n" + std::to_string(insertions) + "," +
                               std::to_string(removals) + "," + std::to_string(files) + ",2\n\n";
  CacheRoot root;
  // The first run fills the store and the second reads it; both must give git's numbers.
  for (int run = 0; run < 2; ++run) {
    const auto r = run_lorvo({"-r", local.path("shallow"), "-o", "csv", "-q",
                              "SELECT insertions, removals, files_changed, "
                              "(SELECT parents_count FROM commits WHERE commit_id = '" + edge +
                                  "') AS parents_count FROM diffs WHERE commit_id = '" + edge + "'"},
                             root.options());
    EXPECT_EQ(r.out, expected) << r.err;
    // Directory rows are left out, so the count lines up with numstat's one line per file.
    const auto changes = run_lorvo({"-r", local.path("shallow"), "-o", "csv", "-q",
                                    "SELECT count() AS n FROM diffs_changes WHERE commit_id = '" + edge +
                                        "' AND mode = 'A' AND type <> 'directory'"},
                                   root.options());
    EXPECT_EQ(changes.out, "n\n" + std::to_string(files) + "\n\n") << changes.err;
  }
}

}  // namespace
}  // namespace lorvo::e2e
