/*
 * Reads blob contents for diff change lists through a cursor opened lazily on the repository, and
 * turns git file changes into core diff changes, mapping each change kind one to one.
 */
#include "lorvo/provider/content_source.h"

#include <git2.h>

#include "lorvo/git/object_cursor.h"

namespace lorvo::provider {

std::optional<std::string> BlobContentSource::read(const core::ContentId& id) const {
  // The lock covers the cursor's creation and every read through it, so concurrent readers share
  // one cursor.
  std::lock_guard lock(mutex_);
  if (!cursor_) cursor_ = git::make_cursor(repo_);
  std::string bytes;
  // Any object the cursor reports as other than a blob reads as no content.
  if (cursor_->read(git::ObjectId{id}, bytes) != GIT_OBJECT_BLOB) return std::nullopt;
  return bytes;
}

core::DiffChangeKind diff_change_kind(git::ChangeKind kind) {
  switch (kind) {
    case git::ChangeKind::Added: return core::DiffChangeKind::Added;
    case git::ChangeKind::Deleted: return core::DiffChangeKind::Deleted;
    case git::ChangeKind::Modified: return core::DiffChangeKind::Modified;
    case git::ChangeKind::Renamed: return core::DiffChangeKind::Renamed;
    case git::ChangeKind::Copied: return core::DiffChangeKind::Copied;
    case git::ChangeKind::TypeChanged: return core::DiffChangeKind::TypeChanged;
  }
  // Reached only for a value outside the listed kinds.
  return core::DiffChangeKind::Modified;
}

core::DiffChangeList to_diff_changes(std::vector<git::FileChange>&& changes) {
  core::DiffChangeList list;
  list.reserve(changes.size());
  // Paths are moved out, so the caller's changes are left spent.
  for (git::FileChange& change : changes) {
    core::DiffChange& out = list.emplace_back();
    out.path = std::move(change.path);
    if (has_old_path(change)) out.old_path = std::move(change.old_path);
    if (change.blob) out.content_id = change.blob->bytes;
    out.insertions = change.insertions;
    out.removals = change.removals;
    out.kind = diff_change_kind(change.kind);
  }
  return list;
}

}  // namespace lorvo::provider
