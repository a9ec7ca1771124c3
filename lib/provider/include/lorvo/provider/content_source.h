#pragma once
// The bridge from the git layer's change records to the values the diff tables and
// the git functions see.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lorvo/core/diff_change.h"
#include "lorvo/git/changes.h"
#include "lorvo/git/repository.h"

namespace lorvo::provider {

// Reads change contents from a repository's object database when a function asks
// for them. It holds its own copy of the repository handle, so values keep working
// after the query's provider is gone; reads are serialised because the handle is
// not for concurrent use.
class BlobContentSource final : public core::DiffContentSource {
 public:
  explicit BlobContentSource(git::Repository repo) : repo_(std::move(repo)) {}
  std::string read(const core::ContentId& id) const override;

 private:
  git::Repository repo_;
  mutable std::mutex mutex_;
};

core::DiffChangeKind diff_change_kind(git::ChangeKind kind);

// The records of one commit as change-list values; the paths are moved out of `changes`.
core::DiffChangeList to_diff_changes(std::vector<git::FileChange>&& changes);

}  // namespace lorvo::provider
