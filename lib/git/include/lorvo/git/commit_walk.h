#pragma once
// The breadth-first walk of the commits reachable from HEAD, and the commits
// table's records made from it, on a walking thread and visiting workers.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lorvo/git/commit.h"
#include "lorvo/git/id_set.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

struct WalkEntry {
  ObjectId id;
  bool loaded = false;  // false: the object is missing, not a commit, or does not parse
  bool shallow = false;  // at the edge of a shallow clone: its parents are not followed
  ParsedCommit commit;
  std::string error;     // why it did not load
};

// The breadth-first walk: the start first, then commits in the order they are
// first reached, parents queued in the order their commit lists them.
class CommitWalk {
 public:
  // Reads through a cursor of its own on the repository's store, and ends at
  // the repository's shallow commits.
  CommitWalk(const Repository& repo, const ObjectId& start, bool with_message);
  // Reads through `cursor`, which must outlive the walk; ends at `shallow`.
  CommitWalk(ObjectCursor& cursor, const ObjectId& start, bool with_message, ObjectIdSet shallow = {});
  ~CommitWalk();
  // Fills `out` with the next entry; answers false at the end.
  bool next(WalkEntry& out);

 private:
  void start(const ObjectId& start);

  std::unique_ptr<ObjectCursor> own_cursor_;
  ObjectCursor* cursor_;
  bool with_message_;
  std::deque<ObjectId> queue_;
  detail::IdSet seen_;
  ObjectIdSet shallow_;
  std::string buffer_;  // each commit's bytes, reused
};

struct CommitColumns {
  bool title = true;
  bool message = true;
  bool author = true;
  bool committer = true;
  // The walk ends after this many commits: a query that shows only the first rows
  // does not read the rest of the history.
  std::size_t max_commits = SIZE_MAX;
};

struct CommitRecord {
  ObjectId id;
  std::string title;
  std::string message;
  std::string author_name;
  std::string author_email;
  std::string committer_name;
  std::string committer_email;
  std::int64_t datetime = 0;
  std::int64_t parents_count = 0;
};

// Every commit reachable from HEAD, in walk order; only the requested text columns are filled.
Result<std::vector<CommitRecord>> read_commits(const Repository& repo, const CommitColumns& columns);
// The same commits handed to `visit` one at a time, so a caller that turns them
// into something else never holds the whole list; `visit` may move from the record.
// `visit` answers whether to go on: false ends the walk there, and no further
// commit is read or decoded. Answers true when the walk ran to its end (every
// commit, or `max_commits` of them, visited), false when `visit` ended it.
Result<bool> for_each_commit(const Repository& repo, const CommitColumns& columns,
                             const std::function<bool(CommitRecord&)>& visit);
// The same commits in batches of consecutive ones, numbered from 0 in walk order.
// With `workers` > 1 that many threads decode and visit batches at the same time
// (each batch once, in no particular order), so `visit` must be safe to call
// concurrently; with 1 the batches come in order on the calling thread. `visit`
// answers whether to go on: once one answers false no worker takes a new batch
// (those being visited finish), so with 1 worker no batch after it is visited.
// Answers as `for_each_commit` does. An exception from `visit` (or
// std::bad_alloc from the walk) ends the walk and reaches the caller once every
// thread has stopped.
Result<bool> for_each_commit_batch(const Repository& repo, const CommitColumns& columns, unsigned workers,
                                   const std::function<bool(std::size_t, std::vector<CommitRecord>&)>& visit);

}  // namespace lorvo::git
