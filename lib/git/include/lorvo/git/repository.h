#pragma once
// Opened repositories: the library's handle, the object store shared by every
// handle on one git directory, and the library's fallback database.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/error_text.h"
#include "lorvo/git/object_id.h"
#include "lorvo/result.h"

struct git_repository;
struct git_odb;

namespace lorvo::git {

class ObjectStore;
class ObjectCursor;
class CommitGraphs;

// A shared handle of one opened repository; copies share the same library handle.
// Worker threads must not share it: they take their own with `reopen`.
class Repository {
 public:
  Repository(std::shared_ptr<git_repository> handle, std::string path_text);

  // The library's handle. Objects it reads on its own come through our object
  // store (and loose objects), never from a pack the store refused.
  git_repository* handle() const { return handle_.get(); }
  // The git directory as the user named it (plus ".git" when the work tree's
  // git directory was opened); this is what the repo column shows.
  const std::string& path_text() const { return path_text_; }
  // An independent handle on the same git directory.
  Result<Repository> reopen() const;
  // The library's object database for this handle (owned by the handle), made
  // of what the object store does not read itself: packs whose index version
  // it does not read. Never a pack the store refused, never a loose object.
  Result<git_odb*> odb() const;
  // The packs of this repository, mapped once and shared by this handle, its
  // copies and every handle `reopen` makes; objects are read from it through a
  // cursor per thread.
  std::shared_ptr<ObjectStore> object_store() const;
  // Lets go of the store once nothing reads through it any more (its mappings and
  // cache go with the last cursor); a later read opens it again.
  void release_object_store() const;
  // git's commit-graph of this repository, opened with the store and shared as
  // it is; null when there is none that passes the checks, or when git would
  // not read it either: core.commitGraph off, replace references in use,
  // grafts, or a shallow clone.
  std::shared_ptr<const CommitGraphs> commit_graph() const;

 private:
  struct StoreSlot;
  struct FallbackSlot;
  Repository(std::shared_ptr<git_repository> handle, std::string path_text, std::shared_ptr<StoreSlot> slot);
  void replace_library_odb() const;

  std::shared_ptr<git_repository> handle_;
  std::string path_text_;
  std::shared_ptr<StoreSlot> store_;
  std::shared_ptr<FallbackSlot> fallback_;
};

// Opens one path without searching parent directories.
Result<Repository> open_repository(const std::string& path);
// Opens every path in order; the first failure's text wins and nothing opened survives.
Result<std::vector<Repository>> open_repositories(const std::vector<std::string>& paths);

// A cursor on the repository's store, reading the packs left to the library
// through the repository's fallback handle (or failing those reads with the
// reason that handle could not be opened).
std::unique_ptr<ObjectCursor> make_cursor(const Repository& repo);

// Initialises the library once per process.
void ensure_library();

}  // namespace lorvo::git
