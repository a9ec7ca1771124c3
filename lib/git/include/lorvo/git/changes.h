#pragma once
// What each commit changed against its first parent: our own tree diff (which
// reports directories too), rename and copy pairing, line counts, and the blob ids
// that contents are read from later, spread over worker threads while the results
// keep the walk's order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <deque>

#include "lorvo/git/line_count.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

enum class RenameMode : std::uint8_t { Off, Renames, Copies };

struct DiffSettings {
  RenameMode renames = RenameMode::Renames;
  std::uint64_t rename_limit = 1000;  // candidate pairs; 0 means no limit
  LineAlgorithm algorithm = LineAlgorithm::Myers;
};

// Reads diff.renames, diff.renameLimit and diff.algorithm from the repository's configuration.
Result<DiffSettings> read_diff_settings(const Repository& repo);

struct TreeEntry {
  std::string_view name;  // points into the tree's bytes
  std::uint32_t mode = 0;
  ObjectId id;
};

struct ParsedTree {
  std::shared_ptr<const std::string> bytes;  // shared with the object cache
  std::vector<TreeEntry> entries;
};

// Object access for one thread, with small caches so consecutive commits do
// not read the same tree or blob twice.
class ObjectReader {
 public:
  // Reads through a cursor of its own on the repository's store.
  explicit ObjectReader(const Repository& repo);
  // Reads through `cursor`, which must outlive the reader.
  explicit ObjectReader(ObjectCursor& cursor) : cursor_(&cursor) {}
  // Null when the object cannot be read, is not a tree or does not parse;
  // error() then says which and why.
  std::shared_ptr<const ParsedTree> tree(const ObjectId& id);
  // Null when the object cannot be read or is not a blob; error() then says why.
  std::shared_ptr<const std::string> blob(const ObjectId& id);
  // The first failed read since clear_error(), naming the object and the cause;
  // empty when every read succeeded.
  const std::string& error() const { return error_; }
  void clear_error() { error_.clear(); }
  git_odb* odb() const { return cursor_->fallback(); }
  ObjectCursor& cursor() { return *cursor_; }
  // Called between commits: trees not used by this commit or the previous one are dropped.
  void next_commit();

 private:
  std::unique_ptr<ObjectCursor> own_cursor_;
  ObjectCursor* cursor_;
  // Two generations: the trees of the current commit and of the one before.
  std::unordered_map<ObjectId, std::shared_ptr<const ParsedTree>, ObjectIdHash> trees_, older_trees_;
  std::unordered_map<ObjectId, std::shared_ptr<const std::string>, ObjectIdHash> blobs_;
  std::deque<ObjectId> blob_order_;
  std::size_t blob_bytes_ = 0;
  std::string error_;
  void failed(const char* kind, const ObjectId& id, std::string_view cause);
};

// The paths a query can show. A path is wanted when it equals one of `exact` or
// starts with one of `prefixes`; with both lists empty every path is wanted.
struct PathFilter {
  std::vector<std::string> exact;
  std::vector<std::string> prefixes;
  bool empty() const { return exact.empty() && prefixes.empty(); }
  bool wants(std::string_view path) const;
};

struct DiffRequest {
  bool line_counts = true;  // insertions and removals of every record
  // With a filter, the change list holds every wanted change exactly as the whole
  // diff reports it (kind, counts, place among the wanted ones) and may leave the
  // others out; the totals then count only what the list holds.
  const PathFilter* paths = nullptr;
  // Contents are never read here: every record that has a blob carries its id, for
  // the reader of contents to read when a function asks.
};

enum class ChangeKind : std::uint8_t { Added, Deleted, Modified, Renamed, Copied };

// One changed entry of a commit: a file, a directory or a submodule.
struct FileChange {
  std::string path;  // new-side path for renames and copies; valid UTF-8
  // The current side's stored bytes; none for directories and submodules.
  std::optional<ObjectId> blob;
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
  ChangeKind kind = ChangeKind::Modified;
};

struct ChangeSet {
  std::vector<FileChange> changes;  // in the order the tree diff reports them, directories included
  std::uint64_t files_changed = 0;
  std::uint64_t insertions = 0;
  std::uint64_t removals = 0;
  // Set when an object the diff needed could not be read: the commit has no
  // answer then, and the other fields are empty.
  std::string error;
};

// Changes from `old_tree` (the parent's) to `new_tree` (the commit's own). A
// tree or blob the diff needs that cannot be read leaves `error` set; one that
// a path filter never needs is never read.
ChangeSet compute_commit_changes(ObjectReader& reader, const ObjectId& old_tree, const ObjectId& new_tree,
                                 const DiffSettings& settings, const DiffRequest& request);

struct CommitDiffOptions {
  bool compute_changes = true;  // false: only the commit columns, no tree diff at all
  bool line_counts = true;
  unsigned threads = 0;  // 0: the default, one worker per usable CPU (at most 16)
  bool signatures = true;  // false: author and time are left empty
  // The walk ends after this many commits were handed over, for a query that
  // shows only the first rows.
  std::size_t max_commits = SIZE_MAX;
  // Only changes whose path the filter wants need to be in the change lists (see DiffRequest).
  PathFilter paths;
  // When set, a commit it answers false for is neither diffed nor handed to the
  // sink (nor counted against max_commits); the walk still decides which commits
  // there are and their order. Asked in walk order, one call at a time, on any
  // of the workers' threads.
  std::function<bool(const ObjectId&)> wanted_commit;
};

struct CommitDiff {
  ObjectId id;
  std::string author_name;   // empty when the author line is missing or does not decode
  std::string author_email;
  std::int64_t datetime = 0;  // committer time, zone offset not applied
  bool has_parent = false;
  ChangeSet changes;          // empty for root commits and when no changes were asked for
};

// Hands `sink` one entry per commit reachable from HEAD, in walk order, as soon
// as the commit and every commit before it are diffed; the entry is released when
// `sink` returns, so a caller that keeps only what it needs never holds every
// commit's change list at once. The sink answers false when it needs no more:
// then no later commit is walked, diffed or handed over. It is called one entry
// at a time, not always on the calling thread. An exception from the sink, from
// wanted_commit or from a worker (std::bad_alloc) ends the walk and reaches the caller.
using CommitDiffSink = std::function<bool(CommitDiff&)>;
Result<void> for_each_commit_diff(const Repository& repo, const CommitDiffOptions& options, const CommitDiffSink& sink);

// One entry per commit reachable from HEAD, in walk order.
Result<std::vector<CommitDiff>> read_commit_diffs(const Repository& repo, const CommitDiffOptions& options);

}  // namespace lorvo::git
