#pragma once
// The diff walk: what each commit reachable from HEAD changed (tree_diff.h),
// spread over worker threads while the results keep the walk's order.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/repository.h"
#include "lorvo/git/tree_diff.h"
#include "lorvo/git/walk_cache.h"
#include "lorvo/git/walk_options.h"

namespace lorvo::git {

struct CommitSignature {
  std::string_view author_name;
  std::string_view author_email;
  std::int64_t datetime = 0;
};

struct CommitDiffOptions {
  // The workers diff; by default one a usable CPU (at most 16).
  WalkOptions walk;
  bool compute_changes = true;  // false: only the commit columns, no tree diff at all
  bool line_counts = true;
  // false: with a path filter, a wanted change's kind and old path need not be told
  // (see DiffRequest::kinds).
  bool kinds = true;
  // false: only each commit's totals (files changed, insertions, removals) are
  // read; its list of changes may be left empty.
  bool change_list = true;
  bool signatures = true;  // false: author and time are left empty
  // Only changes whose path the filter wants need to be in the change lists (see DiffRequest).
  PathFilter paths;
  // Only changes it answers true for need to be in the change lists (see DiffRequest);
  // called on the workers' threads, several at once.
  std::function<bool(const FileChange&)> wanted_change;
  // When set, a commit it answers false for is neither diffed nor handed to the
  // sink (nor counted against walk.row_budget); the walk still decides which
  // commits there are and their order. Asked in walk order, one call at a time,
  // on any of the workers' threads.
  std::function<bool(const ObjectId&)> wanted_commit;
  // The same, asked after wanted_commit with the commit's author (empty when the author
  // line is missing or does not decode) and committer time, as CommitDiff holds them.
  std::function<bool(const CommitSignature&)> wanted_signature;
  // Where commits diffed before are read from and new ones kept (walk_cache.h);
  // off by default. Rows are the same with it and without.
  WalkCacheSettings cache;
};

struct CommitDiff {
  ObjectId id;
  std::string author_name;   // empty when the author line is missing or does not decode
  std::string author_email;
  std::int64_t datetime = 0;  // committer time, zone offset not applied
  // Whether it was diffed against a parent: false for root commits; true at the
  // edge of a shallow clone, whose missing parent counts as an empty tree.
  bool has_parent = false;
  ChangeSet changes;          // empty for root commits and when no changes were asked for
};

// Hands `sink` one entry per commit reachable from HEAD, in walk order, as soon
// as the commit and every commit before it are diffed; the entry is released when
// `sink` returns, so a caller that keeps only what it needs never holds every
// commit's change list at once. The sink answers false when it needs no more:
// then no later commit is walked, diffed or handed over. It is called one entry
// at a time, always on the calling thread, so it needs no lock of its own and
// may keep state in thread-local storage. An exception from the sink, from
// wanted_commit or from a worker (std::bad_alloc) ends the walk and reaches the caller.
using CommitDiffSink = std::function<bool(CommitDiff&)>;
Result<void> for_each_commit_diff(const Repository& repo, const CommitDiffOptions& options, const CommitDiffSink& sink);

// One entry per commit reachable from HEAD, in walk order.
Result<std::vector<CommitDiff>> read_commit_diffs(const Repository& repo, const CommitDiffOptions& options);

}  // namespace lorvo::git
