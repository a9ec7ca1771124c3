/*
 * Serves a git repository's tables (refs, tags, branches, commits, diffs and diffs_changes) as
 * rows holding only the selected column names, in the order selected. Each fetch first maps the
 * selected names to positions in the table's own column list. The table's reader then fetches the
 * repository records, and build_row asks a per-table lambda for each selected column's value. The
 * last position that reads a column may move a record's string out, while earlier positions copy
 * it. The selection also turns off reading of columns nobody asked for. provide concatenates the
 * rows of each repository in repositories_ order and stops at the first error.
 */
#include "lorvo/lorvo_data_provider.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"
#include "lorvo/git/changes.h"
#include "lorvo/git/commit.h"
#include "lorvo/git/references.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

using core::Row;
using core::ValueList;
using core::ValuePtr;
using Rows = std::vector<Row>;

// Small makers that box plain values into the value types a Row holds.
ValuePtr text(std::string value) { return std::make_unique<core::TextValue>(std::move(value)); }
ValuePtr integer(std::int64_t value) { return std::make_unique<core::IntValue>(value); }
ValuePtr boolean(bool value) { return std::make_unique<core::BooleanValue>(value); }
ValuePtr date_time(std::int64_t value) { return std::make_unique<core::DateTimeValue>(value); }
ValuePtr null() { return std::make_unique<core::NullValue>(); }

// The repository's path as users see it; bytes that are not UTF-8 read as U+FFFD.
std::string repo_text(const Repository& repo) { return unicode::to_valid_utf8(repo.path_text()); }

// The columns a table fills, by position in its own list (-1: a name the table
// does not fill, which reads Null), and for each position whether it is the last
// one to read its column: that one may take the source's value instead of
// copying it. Matching happens once per fetch, not once per row.
struct Columns {
  // One entry per selected position: the column's index in the table's list, or -1.
  std::vector<int> ids;
  // True at the last position that reads its column, where the source value may be moved instead
  // of copied.
  std::vector<bool> last;
};

template <std::size_t N>
Columns match_columns(const std::array<std::string_view, N>& filled, const std::vector<std::string>& selected) {
  Columns columns;
  columns.ids.reserve(selected.size());
  for (const auto& name : selected) {
    int id = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (filled[i] == name) {
        id = static_cast<int>(i);
        break;
      }
    }
    columns.ids.push_back(id);
  }
  columns.last.assign(columns.ids.size(), false);
  for (std::size_t i = 0; i < columns.ids.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < columns.ids.size() && !later; ++j) later = columns.ids[j] == columns.ids[i];
    columns.last[i] = !later;
  }
  return columns;
}

// Whether any selected position reads the column; the tables use this to skip reading data no row
// shows.
bool selects(const Columns& columns, int column) {
  for (int id : columns.ids) {
    if (id == column) return true;
  }
  return false;
}

// Builds one row by asking `value_of(id, take)` for every selected column in order;
// `take` is true when no later position reads the same column.
template <typename F>
Row build_row(const Columns& columns, F&& value_of) {
  ValueList values;
  values.reserve(columns.ids.size());
  for (std::size_t i = 0; i < columns.ids.size(); ++i) {
    const int id = columns.ids[i];
    // A -1 position gets Null without calling value_of, so the lambdas only ever see ids of real
    // columns.
    values.push_back(id < 0 ? null() : value_of(id, static_cast<bool>(columns.last[i])));
  }
  return Row(std::move(values));
}

// The source's text, moved out when nothing reads it afterwards.
ValuePtr text_of(std::string& source, bool take) { return take ? text(std::move(source)) : text(source); }

constexpr std::array<std::string_view, 4> kRefsColumns = {"name", "full_name", "type", "repo"};

// Errors from reading refs are passed on unchanged. The loop takes each ref by non-const reference
// so that text_of can move its strings into the row.
Result<Rows> refs_rows(const Repository& repo, const std::vector<std::string>& selected) {
  auto refs = read_refs(repo);
  if (!refs) return make_error(refs.error());
  const auto ids = match_columns(kRefsColumns, selected);
  const std::string repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(refs->size());
  for (auto& ref : *refs) {
    rows.push_back(build_row(ids, [&](int id, bool take) {
      switch (id) {
        case 0: return text_of(ref.name, take);
        case 1: return text_of(ref.full_name, take);
        case 2: return text_of(ref.type, take);
        // Position 3, the repository's path, is shared by every row, so it is always copied.
        default: return text(repo_path);
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 2> kTagsColumns = {"name", "repo"};

// Each tag is a plain string, moved into its row on the last read of "name".
Result<Rows> tags_rows(const Repository& repo, const std::vector<std::string>& selected) {
  auto tags = read_tags(repo);
  if (!tags) return make_error(tags.error());
  const auto ids = match_columns(kTagsColumns, selected);
  const std::string repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(tags->size());
  for (auto& tag : *tags) {
    rows.push_back(build_row(ids, [&](int id, bool take) { return id == 0 ? text_of(tag, take) : text(repo_path); }));
  }
  return rows;
}

constexpr std::array<std::string_view, 6> kBranchesColumns = {"name",    "commit_count", "is_head",
                                                               "is_remote", "updated",    "repo"};

// Commit counts and update times are read only when their columns are selected.
Result<Rows> branches_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kBranchesColumns, selected);
  BranchColumns wanted;
  wanted.commit_count = selects(ids, 1);
  wanted.updated = selects(ids, 4);
  auto branches = read_branches(repo, wanted);
  if (!branches) return make_error(branches.error());
  const std::string repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(branches->size());
  for (auto& branch : *branches) {
    rows.push_back(build_row(ids, [&](int id, bool take) {
      switch (id) {
        case 0: return text_of(branch.name, take);
        case 1: return integer(branch.commit_count);
        case 2: return boolean(branch.is_head);
        case 3: return boolean(branch.is_remote);
        // A branch without an update time reads Null.
        case 4: return branch.updated ? date_time(*branch.updated) : null();
        default: return text(repo_path);
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 10> kCommitsColumns = {
    "commit_id",      "title",           "message",  "author_name",   "author_email",
    "committer_name", "committer_email", "datetime", "parents_count", "repo"};

// Only titles, messages, authors and committers are gated by the selection. Ids, times and parent
// counts are always read.
Result<Rows> commits_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kCommitsColumns, selected);
  CommitColumns wanted;
  wanted.title = selects(ids, 1);
  wanted.message = selects(ids, 2);
  // One flag covers both the name and the email of the author; the committer's flag on the next
  // line does the same.
  wanted.author = selects(ids, 3) || selects(ids, 4);
  wanted.committer = selects(ids, 5) || selects(ids, 6);
  const std::string repo_path = repo_text(repo);
  // Rows are built as the walk goes, each taking its commit's texts, so the
  // commits never exist twice; the batches are built on several threads (a row
  // is mostly allocations) and put back in walk order afterwards.
  std::mutex pieces_mutex;
  std::vector<Rows> pieces;
  // hardware_concurrency may report 0, which the clamp turns into one worker; more than four are
  // never used.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // Batches can be finished in any order. index gives each batch its place in walk order, and
  // pieces is the only state the callbacks share, so every write to it holds the mutex.
  auto walked = for_each_commit_batch(repo, wanted, workers, [&](std::size_t index, std::vector<CommitRecord>& batch) {
    Rows piece;
    piece.reserve(batch.size());
    for (CommitRecord& commit : batch) {
      piece.push_back(build_row(ids, [&](int id, bool take) {
        switch (id) {
          case 0: return text(commit.id.to_hex());
          case 1: return text_of(commit.title, take);
          case 2: return text_of(commit.message, take);
          case 3: return text_of(commit.author_name, take);
          case 4: return text_of(commit.author_email, take);
          case 5: return text_of(commit.committer_name, take);
          case 6: return text_of(commit.committer_email, take);
          case 7: return date_time(commit.datetime);
          case 8: return integer(commit.parents_count);
          default: return text(repo_path);
        }
      }));
    }
    std::lock_guard lock(pieces_mutex);
    // A batch can land before earlier ones, so the vector grows to its index; the gaps stay empty
    // until their batches arrive.
    if (pieces.size() <= index) pieces.resize(index + 1);
    pieces[index] = std::move(piece);
  });
  // On a walk error the rows built so far are dropped and only the error is returned.
  if (!walked) return make_error(walked.error());
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  Rows rows;
  rows.reserve(total);
  // Batches are joined in index order, which restores walk order; the rows are moved, not copied.
  for (auto& piece : pieces) std::move(piece.begin(), piece.end(), std::back_inserter(rows));
  return rows;
}

constexpr std::array<std::string_view, 9> kDiffsColumns = {"commit_id", "author_name",   "author_email",
                                                           "insertions", "removals",     "files_changed",
                                                           "diff_changes", "datetime",   "repo"};

Result<Rows> diffs_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kDiffsColumns, selected);
  // The insertion and removal columns need line counts. diff_changes needs the change list itself,
  // as does files_changed on the line after.
  const bool counts = selects(ids, 3) || selects(ids, 4);
  const bool changes = selects(ids, 6);
  CommitDiffOptions options;
  options.compute_changes = counts || changes || selects(ids, 5);
  // Line counts are read only for the columns that show them; contents only when
  // a function asks for them, through the change list's source.
  options.line_counts = counts;
  auto diffs = read_commit_diffs(repo, options);
  std::shared_ptr<const core::DiffContentSource> contents;
  // The content source is made only when diff_changes is selected, and every change value in the
  // fetch shares it.
  if (changes) contents = std::make_shared<BlobContentSource>(repo);
  if (!diffs) return make_error(diffs.error());
  const std::string repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(diffs->size());
  for (auto& diff : *diffs) {
    ChangeSet& set = diff.changes;
    // The explicit return type is needed because the cases return unique_ptrs to different value
    // types.
    rows.push_back(build_row(ids, [&](int id, bool take) -> ValuePtr {
      switch (id) {
        case 0: return text(diff.id.to_hex());
        case 1: return text_of(diff.author_name, take);
        case 2: return text_of(diff.author_email, take);
        case 3: return integer(static_cast<std::int64_t>(set.insertions));
        case 4: return integer(static_cast<std::int64_t>(set.removals));
        case 5: return integer(static_cast<std::int64_t>(set.files_changed));
        // The change list is moved only on its last read; an earlier read of the same column
        // copies it.
        case 6: return std::make_unique<core::DiffChangesValue>(take ? std::move(set.changes) : set.changes, contents);
        case 7: return date_time(diff.datetime);
        default: return text(repo_path);
      }
    }));
    // What the row did not take is not needed any more.
    diff = CommitDiff{};
  }
  return rows;
}

constexpr std::array<std::string_view, 6> kDiffsChangesColumns = {"commit_id", "insertions", "removals",
                                                                  "mode",      "path",       "repo"};

// Maps a change kind to its one-letter mode; any value outside the listed kinds reads "M".
const char* mode_letter(core::DiffChangeKind kind) {
  switch (kind) {
    case core::DiffChangeKind::Added: return "A";
    case core::DiffChangeKind::Deleted: return "D";
    case core::DiffChangeKind::Modified: return "M";
    case core::DiffChangeKind::Renamed: return "R";
    case core::DiffChangeKind::Copied: return "C";
  }
  return "M";
}

// One row per changed file. Only commits with a parent contribute rows, so a root commit yields
// none, and change lists are always read because the rows come from them.
Result<Rows> diffs_changes_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kDiffsChangesColumns, selected);
  CommitDiffOptions options;
  options.compute_changes = true;
  options.line_counts = selects(ids, 1) || selects(ids, 2);
  auto diffs = read_commit_diffs(repo, options);
  if (!diffs) return make_error(diffs.error());
  const std::string repo_path = repo_text(repo);
  // Counting first lets the row vector be reserved exactly once.
  std::size_t total = 0;
  for (const auto& diff : *diffs) {
    if (diff.has_parent) total += diff.changes.changes.size();
  }
  Rows rows;
  rows.reserve(total);
  for (auto& diff : *diffs) {
    if (!diff.has_parent) continue;
    // The hex id is made once per commit and copied into each of its rows.
    const std::string id_text = diff.id.to_hex();
    for (auto& change : diff.changes.changes) {
      rows.push_back(build_row(ids, [&](int id, bool take) {
        switch (id) {
          case 0: return text(id_text);
          case 1: return integer(change.insertions);
          case 2: return integer(change.removals);
          case 3: return text(mode_letter(change.kind));
          case 4: return text_of(change.path, take);
          default: return text(repo_path);
        }
      }));
    }
    // Frees the commit's changes once its rows are built.
    diff = CommitDiff{};
  }
  return rows;
}

// Tables are chosen by exact name.
Result<Rows> fetch_repository_rows(const Repository& repo, const std::string& table,
                                   const std::vector<std::string>& selected) {
  if (table == "refs") return refs_rows(repo, selected);
  if (table == "tags") return tags_rows(repo, selected);
  if (table == "branches") return branches_rows(repo, selected);
  if (table == "commits") return commits_rows(repo, selected);
  if (table == "diffs") return diffs_rows(repo, selected);
  if (table == "diffs_changes") return diffs_changes_rows(repo, selected);
  // Any other name is answered, not refused: one row without values.
  Rows rows;
  // A default-constructed Row, so each repository contributes exactly one such row for the name.
  rows.emplace_back();
  return rows;
}

}  // namespace

// With no repositories the result is empty. With an unknown table name, each repository adds one
// empty row.
Result<std::vector<core::Row>> GitDataProvider::provide(const std::string& table_name,
                                                        const std::vector<std::string>& selected_columns) {
  std::vector<core::Row> rows;
  for (const auto& repo : repositories_) {
    auto fetched = fetch_repository_rows(repo, table_name, selected_columns);
    if (!fetched) return make_error(fetched.error());
    // The first repository's rows are moved in whole; later ones are appended row by row, also by
    // move.
    if (rows.empty()) {
      rows = std::move(*fetched);
    } else {
      rows.reserve(rows.size() + fetched->size());
      for (auto& row : *fetched) rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace lorvo::git
