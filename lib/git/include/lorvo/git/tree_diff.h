#pragma once
// What one commit changed against its first parent: our own tree diff (which
// reports directories too), rename and copy pairing, line counts, and the blob
// ids that contents are read from later.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/diff_settings.h"
#include "lorvo/git/object_reader.h"

namespace lorvo::git {

// The paths a query can show. A path is wanted when it equals one of `exact`;
// with the list empty every path is wanted.
struct PathFilter {
  std::vector<std::string> exact;
  bool empty() const { return exact.empty(); }
  bool wants(std::string_view path) const;
};

// TypeChanged: the same path holds another kind of entry on each side (a file and a
// link, a link and a submodule), as git's raw status `T`.
enum class ChangeKind : std::uint8_t { Added, Deleted, Modified, Renamed, Copied, TypeChanged };

// What a changed entry is: on the commit's side, or the parent's for a deletion.
enum class EntryKind : std::uint8_t { File, Directory, Symlink, Submodule };

// One changed entry of a commit: a file, a directory or a submodule.
struct FileChange {
  std::string path;  // new-side path for renames and copies; valid UTF-8
  std::string old_path;  // the source's path for renames and copies, empty otherwise; valid UTF-8
  // The current side's stored bytes; none for directories and submodules.
  std::optional<ObjectId> blob;
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
  ChangeKind kind = ChangeKind::Modified;
  EntryKind entry = EntryKind::File;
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

struct DiffRequest {
  bool line_counts = true;  // insertions and removals of every record
  // With a filter, the change list holds every wanted change exactly as the whole
  // diff reports it (kind, counts, place among the wanted ones) and may leave the
  // others out; the totals then count only what the list holds.
  const PathFilter* paths = nullptr;
  // When set, a change it answers false for is left out of the list (and the totals)
  // before its lines are counted. It sees the change with every field but the counts
  // filled in; called on the diffing thread.
  std::function<bool(const FileChange&)> wanted_change = nullptr;
  // false: with a filter, what a wanted change was paired with need not be told. An
  // entry added at a wanted path may then be listed as added where it was renamed or
  // copied there (its path, mode and blob the same), and the commit's other entries
  // are not read to find out; a wanted entry that a rename would take away is still
  // paired, so the list holds the same paths. Counts and `wanted_change` need the
  // pairs: with either, they are always told.
  bool kinds = true;
  // Contents are never read here: every record that has a blob carries its id, for
  // the reader of contents to read when a function asks.
};

// Changes from `old_tree` (the parent's) to `new_tree` (the commit's own). A
// tree or blob the diff needs that cannot be read leaves `error` set; one that
// a path filter never needs is never read.
ChangeSet compute_commit_changes(ObjectReader& reader, const ObjectId& old_tree, const ObjectId& new_tree,
                                 const DiffSettings& settings, const DiffRequest& request);

}  // namespace lorvo::git
