// Times the git layer (commit walk, branches, per-commit changes) against the
// git command doing the same work on the same repository, and prints ours/git.
//
// usage: walk_bench <repository> [threads]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;

namespace {

// Wall time of a single call, taken on the steady clock so that clock adjustments during the run
// cannot skew it.
double seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, so a busy machine disturbs the ratios less.
double best_seconds(const std::function<void()>& work) {
  // The work runs exactly three times, so any counters the lambda fills must be reset inside it,
  // and they end up holding the last run's values.
  double best = seconds(work);
  for (int i = 0; i < 2; ++i) best = std::min(best, seconds(work));
  return best;
}

// Wraps the text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double run_git(const std::string& repo, const std::string& args) {
  // Output goes to /dev/null, so the terminal's drawing speed does not enter git's time; a failing
  // command is only reported, and its time still counts.
  std::string command = "git -C " + quote(repo) + " " + args + " > /dev/null";
  return best_seconds([&] {
    if (std::system(command.c_str()) != 0) std::cerr << "failed: " << command << "\n";
  });
}

// A ratio below 1 means ours is faster: 0.5 s against 2 s prints 0.25.
void report(const char* what, double ours, double theirs, const std::string& detail) {
  std::printf("%-34s ours %8.3f s   git %8.3f s   ratio %5.2f   %s\n", what, ours, theirs, ours / theirs,
              detail.c_str());
  std::fflush(stdout);
}

long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB.
  return usage.ru_maxrss / 1024;
}

CommitDiffOptions diff_options(bool line_counts, unsigned threads) {
  CommitDiffOptions options;
  options.line_counts = line_counts;
  options.walk.threads = threads;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: walk_bench <repository> [threads]\n";
    return 2;
  }
  std::string path = argv[1];
  // Without a second argument, or with one that atoi cannot read, threads is 0, which is passed on
  // unchanged.
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  auto repo = open_repository(path);
  if (!repo) {
    std::cerr << repo.error() << "\n";
    return 1;
  }

  std::size_t count = 0, text_bytes = 0;
  double ours = best_seconds([&] {
    auto records = read_commits(*repo, {});
    if (!records) return;
    count = records->size();
    // Reset on each of the three runs so the total is not counted three times.
    text_bytes = 0;
    for (const auto& r : *records) {
      // A size estimate: the field lengths plus a fixed 40 and 20 bytes per commit, printed in
      // whole MiB.
      text_bytes += 40 + r.title.size() + r.message.size() + r.author_name.size() + r.author_email.size() +
                    r.committer_name.size() + r.committer_email.size() + 20;
    }
  });
  // The git counterpart prints the same kinds of fields, separated by NUL bytes.
  double theirs = run_git(path, "log --format='%H%x00%s%x00%B%x00%an%x00%ae%x00%cn%x00%ce%x00%ct%x00%P'");
  report("commits, all columns", ours, theirs,
         std::to_string(count) + " commits, " + std::to_string(text_bytes >> 20) + " MiB of text");

  ours = best_seconds([&] {
    auto records = read_commits(*repo, {false, false, false, false});
    count = records ? records->size() : 0;
  });
  theirs = run_git(path, "rev-list --count HEAD");
  report("commits, count only", ours, theirs, std::to_string(count) + " commits");

  std::size_t branches = 0;
  std::string rev_list_loop;
  // Branches are timed once on each side, not as the best of three.
  ours = seconds([&] {
    auto records = read_branches(*repo, {true, true});
    if (!records) return;
    branches = records->size();
  });
  // The names are read outside the timing; git's side then starts one rev-list process per branch,
  // so its time includes a process start for each branch.
  auto names = read_branches(*repo, {false, false});
  theirs = seconds([&] {
    for (const auto& b : *names) {
      std::string command = "git -C " + quote(path) + " rev-list --count " + quote(b.name) + " > /dev/null";
      if (std::system(command.c_str()) != 0) std::cerr << "failed: " << command << "\n";
    }
  });
  report("branches with commit_count", ours, theirs, std::to_string(branches) + " branches");

  std::uint64_t changes = 0, insertions = 0;
  ours = best_seconds([&] {
    // Both totals restart on each run for the same reason as text_bytes.
    changes = insertions = 0;
    auto diffs = read_commit_diffs(*repo, diff_options(true, threads));
    if (!diffs) {
      std::cerr << diffs.error() << "\n";
      return;
    }
    for (const auto& d : *diffs) {
      changes += d.changes.changes.size();
      insertions += d.changes.insertions;
    }
  });
  // git diffs merges against their first parent and detects renames with -M.
  theirs = run_git(path, "log --numstat -M --diff-merges=first-parent --format='%H%x00%an%x00%ae%x00%ct'");
  // Kept so that the four-worker run below is compared with the same git time, without running git
  // a third time.
  const double numstat_git = theirs;
  report("diffs with line counts", ours, theirs,
         std::to_string(changes) + " changes, " + std::to_string(insertions) + " insertions");

  ours = best_seconds([&] {
    changes = 0;
    auto diffs = read_commit_diffs(*repo, diff_options(false, threads));
    if (!diffs) return;
    for (const auto& d : *diffs) changes += d.changes.changes.size();
  });
  theirs = run_git(path, "log --name-status -M --diff-merges=first-parent --format='%H'");
  report("diffs without line counts", ours, theirs, std::to_string(changes) + " changes");

  ours = best_seconds([&] {
    // A fixed four workers, whatever thread count was given.
    auto diffs = read_commit_diffs(*repo, diff_options(true, 4));
    (void)diffs;
  });
  report("diffs with line counts, 4 workers", ours, numstat_git, "");

  // The peak covers every run above, since ru_maxrss is the highest value over the process's whole
  // life.
  std::printf("peak memory of this process: %ld MiB\n", peak_rss_mb());
  return 0;
}
