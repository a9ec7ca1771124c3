// Checks the path-restricted diff on a real history: for every commit with a
// parent, the rows a filtered diff answers must be exactly the whole diff's rows
// that the filter keeps (kind, path, counts, contents id, order, totals). Prints
// each mismatch and how long the filtered diffs take next to the whole diffs.
//
// usage: path_filter_check <repository> [--threads N] [--runs N] [--no-check] <filter>...
// --no-check times the filtered diffs alone, without the whole diffs to compare with.
// A filter is a comma-separated list of exact paths, e.g. lib/url.c or docs,src/main.c
#include <git2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lorvo/git/commit_walk.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;

namespace {

struct Pair {
  ObjectId commit;
  ObjectId old_tree;
  ObjectId new_tree;
};

PathFilter parse_filter(const std::string& text) {
  PathFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string term = text.substr(start, comma - start);
    if (!term.empty()) filter.exact.push_back(term);
    start = comma + 1;
  }
  return filter;
}

char letter(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return 'A';
    case ChangeKind::Deleted: return 'D';
    case ChangeKind::Modified: return 'M';
    case ChangeKind::Renamed: return 'R';
    case ChangeKind::Copied: return 'C';
  }
  return '?';
}

std::string describe(const std::vector<const FileChange*>& rows, std::uint64_t files, std::uint64_t ins,
                     std::uint64_t rem, bool complete) {
  std::string out;
  for (const FileChange* c : rows) {
    out += std::string(1, letter(c->kind)) + " " + c->path + " +" + std::to_string(c->insertions) + " -" +
           std::to_string(c->removals) + " " + (c->blob ? c->blob->to_hex().substr(0, 12) : "-") + "\n";
  }
  out += "files " + std::to_string(files) + " +" + std::to_string(ins) + " -" + std::to_string(rem) +
         (complete ? "" : " incomplete") + "\n";
  return out;
}

std::string describe(const ChangeSet& set) {
  std::vector<const FileChange*> rows;
  for (const FileChange& c : set.changes) rows.push_back(&c);
  return describe(rows, set.files_changed, set.insertions, set.removals, set.error.empty());
}

// Whether the entry at `path` of `tree` is a submodule.
bool is_submodule(git_repository* repo, const ObjectId& tree, const std::string& path) {
  git_oid oid;
  std::memcpy(oid.id, tree.bytes.data(), 20);
  git_tree* root = nullptr;
  if (git_tree_lookup(&root, repo, &oid) != 0) return false;
  git_tree_entry* entry = nullptr;
  bool submodule = false;
  if (git_tree_entry_bypath(&entry, root, path.c_str()) == 0) {
    submodule = git_tree_entry_filemode(entry) == GIT_FILEMODE_COMMIT;
    git_tree_entry_free(entry);
  }
  git_tree_free(root);
  return submodule;
}

// The whole diff's rows the filter keeps, with totals over them. A row without
// contents is a directory, or a submodule, which counts as a file.
std::string expected(git_repository* repo, const Pair& pair, const ChangeSet& whole, const PathFilter& filter) {
  std::vector<const FileChange*> rows;
  std::uint64_t files = 0, ins = 0, rem = 0;
  for (const FileChange& c : whole.changes) {
    if (!filter.wants(c.path)) continue;
    rows.push_back(&c);
    const ObjectId& side = c.kind == ChangeKind::Deleted ? pair.old_tree : pair.new_tree;
    if (c.blob || is_submodule(repo, side, c.path)) ++files;
    ins += c.insertions;
    rem += c.removals;
  }
  return describe(rows, files, ins, rem, whole.error.empty());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Diffs every pair on `threads` workers, each taking runs of consecutive commits
// so that its reader's caches help as they do in the real walk.
void diff_all(const Repository& repo, const std::vector<Pair>& pairs, unsigned threads, const DiffSettings& settings,
              const PathFilter* filter, std::vector<ChangeSet>& out) {
  out.assign(pairs.size(), ChangeSet{});
  constexpr std::size_t kChunk = 64;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    auto handle = repo.reopen();
    if (!handle) return;
    ObjectReader reader(*handle);
    DiffRequest request{true};
    request.paths = filter;
    while (true) {
      std::size_t begin = next.fetch_add(kChunk);
      if (begin >= pairs.size()) break;
      std::size_t end = std::min(pairs.size(), begin + kChunk);
      for (std::size_t i = begin; i < end; ++i) {
        reader.next_commit();
        out[i] = compute_commit_changes(reader, pairs[i].old_tree, pairs[i].new_tree, settings, request);
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  for (auto& w : workers) w.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: path_filter_check <repository> [--threads N] [--runs N] [--no-check] <filter>...\n";
    return 2;
  }
  std::string path = argv[1];
  unsigned threads = std::min(usable_cpu_count(), 8u);
  int runs = 1;
  bool check = true;
  std::vector<std::string> filters;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--no-check") check = false;
    else filters.push_back(arg);
  }
  auto repo = open_repository(path);
  if (!repo) {
    std::cerr << repo.error() << "\n";
    return 1;
  }
  auto settings = read_diff_settings(*repo);
  auto head = resolve_head_commit(*repo);
  if (!settings || !head) {
    std::cerr << "cannot read the repository\n";
    return 1;
  }

  // Every commit reachable from HEAD against its first parent, in walk order.
  std::vector<Pair> pairs;
  {
    std::unordered_map<ObjectId, ObjectId, ObjectIdHash> trees;
    std::vector<std::pair<ObjectId, ObjectId>> with_parent;  // commit, first parent
    auto cursor = make_cursor(*repo);
    CommitWalk walk(*cursor, *head, false);
    WalkEntry entry;
    while (walk.next(entry)) {
      if (!entry.loaded) continue;
      trees.emplace(entry.id, entry.commit.tree);
      if (!entry.commit.parents.empty()) with_parent.emplace_back(entry.id, entry.commit.parents.front());
    }
    for (const auto& [commit, parent] : with_parent) {
      auto p = trees.find(parent);
      if (p != trees.end()) pairs.push_back({commit, p->second, trees.at(commit)});
    }
  }
  std::printf("%zu commits with a parent, %u threads, rename mode %d, limit %llu\n", pairs.size(), threads,
              static_cast<int>(settings->renames), static_cast<unsigned long long>(settings->rename_limit));

  auto best_of = [&](const PathFilter* filter, std::vector<ChangeSet>& out) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
      auto start = std::chrono::steady_clock::now();
      diff_all(*repo, pairs, threads, *settings, filter, out);
      best = std::min(best, seconds_since(start));
    }
    return best;
  };
  std::vector<ChangeSet> whole;
  double whole_seconds = 0;
  if (check) {
    whole_seconds = best_of(nullptr, whole);
    std::printf("whole diffs: %.3f s\n", whole_seconds);
  }
  std::fflush(stdout);

  int status = 0;
  for (const std::string& text : filters) {
    PathFilter filter = parse_filter(text);
    std::vector<ChangeSet> filtered;
    double filtered_seconds = best_of(&filter, filtered);
    std::size_t mismatches = 0, rows = 0, commits_with_rows = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      rows += filtered[i].changes.size();
      if (!filtered[i].changes.empty()) ++commits_with_rows;
      if (!check) continue;
      std::string want = expected(repo->handle(), pairs[i], whole[i], filter), got = describe(filtered[i]);
      if (want == got) continue;
      if (++mismatches <= 5) {
        std::printf("MISMATCH %s filter %s\n--- whole diff, filtered:\n%s--- filtered diff:\n%s",
                    pairs[i].commit.to_hex().c_str(), text.c_str(), want.c_str(), got.c_str());
      }
    }
    if (mismatches) status = 1;
    std::printf("%-24s rows %7zu in %6zu commits  filtered %8.3f s", text.c_str(), rows, commits_with_rows,
                filtered_seconds);
    if (check) {
      std::printf("  whole %8.3f s  speedup %6.1fx  mismatches %zu", whole_seconds, whole_seconds / filtered_seconds,
                  mismatches);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return status;
}
