/*
 * Produces commit records in batches that always carry the author's time and both zone offsets, so
 * each commit is read from its object and the commit-graph is never used. open resolves HEAD and
 * checks the object database before constructing. Commits come either from a list of selected ids,
 * read one by one through a cursor, or from a walk starting at HEAD. fill pulls entries into a
 * batch whose size doubles on each call up to 256, and stops early when the pool has stopped, the
 * row budget is spent, the walk ends or a commit cannot be read. decode then turns each entry into
 * a TimedCommit.
 */
#include "lorvo/git/commit_list.h"

#include <algorithm>

#include "lorvo/git/references.h"
#include "lorvo/git/worker_pool.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

// Decodes as the commit walk does, and keeps the times and offsets it drops.
void decode_timed(WalkEntry& entry, const CommitColumns& columns, TimedCommit& out) {
  // The record is reset first, so that fields left in a reused output from an earlier batch never
  // carry over.
  out = TimedCommit{};
  CommitRecord& record = out.record;
  record.id = entry.id;
  ParsedCommit& c = entry.commit;
  if (columns.title) record.title = commit_title(c.message);
  if (columns.message) {
    // Valid UTF-8 is moved out of the entry without a copy, which leaves the entry's message
    // unusable afterwards; anything else becomes a repaired copy.
    record.message = unicode::is_valid_utf8(c.message) ? std::move(c.message) : unicode::to_valid_utf8(c.message);
  }
  if (c.author) {
    if (auto sig = decode_signature(*c.author)) {
      // The author's time and offset are kept whatever the columns ask for; only the name and
      // email depend on columns.author.
      out.author_time = sig->time;
      out.author_offset = sig->offset_minutes;
      if (columns.author) {
        record.author_name = std::move(sig->name);
        record.author_email = std::move(sig->email);
      }
    }
  }
  std::optional<Signature> committer;
  if (c.committer) committer = decode_signature(*c.committer);
  if (committer) {
    out.committer_offset = committer->offset_minutes;
    if (columns.committer) {
      record.committer_name = std::move(committer->name);
      record.committer_email = std::move(committer->email);
    }
  }
  // A commit with no committer line, or one that cannot be decoded, gets a datetime of 0.
  record.datetime = committer ? committer->time : 0;
  // The parents are counted here because the next line may move them out of the entry.
  record.parents_count = static_cast<std::int64_t>(c.parents.size());
  if (columns.parents) record.parents = std::move(c.parents);
}

constexpr std::size_t kLargestBatch = 256;

}  // namespace

namespace detail {

Result<std::unique_ptr<TimedCommitBatches>> TimedCommitBatches::open(const Repository& repo,
                                                                     const CommitColumns& columns,
                                                                     CommitSelection selection,
                                                                     std::size_t row_budget) {
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  return std::make_unique<TimedCommitBatches>(repo, *head, columns, std::move(selection), row_budget);
}

TimedCommitBatches::TimedCommitBatches(const Repository& repo, const ObjectId& head, const CommitColumns& columns,
                                       CommitSelection selection, std::size_t row_budget)
    : listed_(std::move(selection.listed)), columns_(columns), row_budget_(row_budget) {
  // Times and offsets are in the commit objects only: the commit-graph is of no use.
  if (listed_) {
    cursor_ = make_cursor(repo);
  } else {
    // The message is loaded only when the title or the message is wanted, and the final false
    // keeps the walk off the commit-graph.
    walk_.emplace(repo, head, columns.title || columns.message, false);
  }
}

bool TimedCommitBatches::next(WalkEntry& entry) {
  if (walk_) return walk_->next(entry);
  // listed_at_ advances even when a read fails, so each listed id is handed out exactly once.
  if (listed_at_ == listed_->size()) return false;
  entry = WalkEntry{};
  entry.id = (*listed_)[listed_at_++];
  // An unreadable commit still returns true, with loaded left false and the reason in entry.error,
  // so fill can stop and keep that error.
  auto parsed = read_commit(*cursor_, entry.id, buffer_, columns_.title || columns_.message, entry.error);
  if (parsed) {
    entry.commit = std::move(*parsed);
    entry.loaded = true;
  }
  return true;
}

Produced TimedCommitBatches::fill(std::vector<WalkEntry>& batch, const WorkerPool& pool) {
  if (ended_) return Produced::end;
  const std::size_t size = next_size_;
  // For example, a batch of 100 makes the next one 200, and every batch after that is 256.
  next_size_ = std::min(next_size_ * 2, kLargestBatch);
  batch.reserve(size);
  while (batch.size() < size) {
    if (pool.stopped()) break;
    // walked_ counts commits across all batches, so the row budget ends the walk with no error.
    if (walked_ >= row_budget_) {
      ended_ = true;
      break;
    }
    if (!next(batch.emplace_back())) {
      batch.pop_back();
      ended_ = true;
      break;
    }
    // The failed entry is dropped and its error kept, while the commits already in this batch are
    // still returned.
    if (!batch.back().loaded) {
      error_ = std::move(batch.back().error);
      batch.pop_back();
      ended_ = true;
      break;
    }
    ++walked_;
  }
  // An empty batch, such as one where the pool stopped before the first commit, ends production.
  return batch.empty() ? Produced::end : Produced::piece;
}

void TimedCommitBatches::decode(std::vector<WalkEntry>& batch, std::vector<TimedCommit>& records) const {
  records.resize(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) decode_timed(batch[i], columns_, records[i]);
}

}  // namespace detail

}  // namespace lorvo::git
