#pragma once
// The bridge from the git layer's change records to the values the diff tables and
// the git functions see.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lorvo/core/diff_change.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/repository.h"

namespace lorvo::provider {

// Reads change contents from a repository's object database when a function asks
// for them. It holds its own copy of the repository handle, so values keep working
// after the query's provider is gone; reads are serialised because the handle and
// the cursor are not for concurrent use. The cursor is made at the first read, so
// a table whose contents are never asked for holds no store open.
class BlobContentSource final : public core::DiffContentSource {
 public:
  explicit BlobContentSource(git::Repository repo) : repo_(std::move(repo)) {}
  std::optional<std::string> read(const core::ContentId& id) const override;

 private:
  git::Repository repo_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<git::ObjectCursor> cursor_;
};

core::DiffChangeKind diff_change_kind(git::ChangeKind kind);

// Whether the change came from another path: only a rename or a copy has an old path.
inline bool has_old_path(const git::FileChange& change) {
  return change.kind == git::ChangeKind::Renamed || change.kind == git::ChangeKind::Copied;
}

// The records of one commit as change-list values; the paths are moved out of `changes`.
core::DiffChangeList to_diff_changes(std::vector<git::FileChange>&& changes);

}  // namespace lorvo::provider
