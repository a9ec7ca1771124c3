#include "lorvo/provider/data_provider.h"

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
#include "lorvo/provider/content_source.h"
#include "lorvo/unicode.h"

namespace lorvo::provider {

namespace {

using core::Row;
using git::BranchColumns;
using git::ChangeSet;
using git::CommitDiff;
using git::CommitDiffOptions;
using git::CommitColumns;
using git::CommitRecord;
using git::Repository;
using Rows = std::vector<Row>;

// The repository's path as users see it; bytes that are not UTF-8 read as U+FFFD.
core::LastingText repo_text(const Repository& repo) {
  return core::LastingText::intern(unicode::to_valid_utf8(repo.path_text()));
}

// The columns a table fills, by position in its own list (-1: a name the table
// does not fill, which reads Null). Matching happens once per fetch, not once per row.
using Columns = std::vector<int>;

template <std::size_t N>
Columns match_columns(const std::array<std::string_view, N>& filled, const std::vector<std::string>& selected) {
  Columns columns;
  columns.reserve(selected.size());
  for (const auto& name : selected) {
    int id = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (filled[i] == name) {
        id = static_cast<int>(i);
        break;
      }
    }
    columns.push_back(id);
  }
  return columns;
}

bool selects(const Columns& columns, int column) { return std::find(columns.begin(), columns.end(), column) != columns.end(); }

// Builds one compact row by asking `add(id)` to append every selected column's
// value to `out`, in order. Rows of tables with tens of thousands of entries are
// what a query holds until it prints, so they are packed, not boxed per cell.
template <typename F>
Row build_row(const Columns& columns, core::CompactRowBuilder& out, F&& add) {
  for (const int id : columns) {
    if (id < 0) {
      out.add_null();
    } else {
      add(id);
    }
  }
  return out.finish();
}

// Rows gathered in pieces while their number is unknown, joined into one list of
// exactly that size; each piece is freed once moved, so the rows' slots never
// exist twice over as they would in a list that doubles.
Rows join_pieces(std::vector<Rows>& pieces) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  Rows rows;
  rows.reserve(total);
  for (auto& piece : pieces) {
    std::move(piece.begin(), piece.end(), std::back_inserter(rows));
    Rows().swap(piece);
  }
  return rows;
}

// Appends rows to the last piece, starting a new one every few thousand rows.
void push_piece(std::vector<Rows>& pieces, Row row) {
  constexpr std::size_t kPieceRows = 4096;
  if (pieces.empty() || pieces.back().size() == kPieceRows) {
    pieces.emplace_back();
    pieces.back().reserve(kPieceRows);
  }
  pieces.back().push_back(std::move(row));
}

constexpr std::array<std::string_view, 4> kRefsColumns = {"name", "full_name", "type", "repo"};

Result<Rows> refs_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  auto refs = read_refs(repo);
  if (!refs) return make_error(refs.error());
  const auto ids = match_columns(kRefsColumns, selected);
  const auto repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(refs->size());
  core::CompactRowBuilder out;
  for (const auto& ref : *refs) {
    if (rows.size() == max_rows) break;
    rows.push_back(build_row(ids, out, [&](int id) {
      switch (id) {
        case 0: return out.add_text(ref.name);
        case 1: return out.add_text(ref.full_name);
        case 2: return out.add_text(ref.type);
        default: return out.add_text(repo_path);
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 2> kTagsColumns = {"name", "repo"};

Result<Rows> tags_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  auto tags = read_tags(repo);
  if (!tags) return make_error(tags.error());
  const auto ids = match_columns(kTagsColumns, selected);
  const auto repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(tags->size());
  core::CompactRowBuilder out;
  for (const auto& tag : *tags) {
    if (rows.size() == max_rows) break;
    rows.push_back(build_row(ids, out, [&](int id) { return id == 0 ? out.add_text(tag) : out.add_text(repo_path); }));
  }
  return rows;
}

constexpr std::array<std::string_view, 6> kBranchesColumns = {"name",    "commit_count", "is_head",
                                                               "is_remote", "updated",    "repo"};

Result<Rows> branches_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  const auto ids = match_columns(kBranchesColumns, selected);
  BranchColumns wanted;
  wanted.commit_count = selects(ids, 1);
  wanted.updated = selects(ids, 4);
  auto branches = read_branches(repo, wanted);
  if (!branches) return make_error(branches.error());
  const auto repo_path = repo_text(repo);
  Rows rows;
  rows.reserve(branches->size());
  core::CompactRowBuilder out;
  for (const auto& branch : *branches) {
    if (rows.size() == max_rows) break;
    rows.push_back(build_row(ids, out, [&](int id) {
      switch (id) {
        case 0: return out.add_text(branch.name);
        case 1: return out.add_int(branch.commit_count);
        case 2: return out.add_boolean(branch.is_head);
        case 3: return out.add_boolean(branch.is_remote);
        case 4: return branch.updated ? out.add_date_time(*branch.updated) : out.add_null();
        default: return out.add_text(repo_path);
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 10> kCommitsColumns = {
    "commit_id",      "title",           "message",  "author_name",   "author_email",
    "committer_name", "committer_email", "datetime", "parents_count", "repo"};

Result<Rows> commits_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  const auto ids = match_columns(kCommitsColumns, selected);
  CommitColumns wanted;
  wanted.title = selects(ids, 1);
  wanted.message = selects(ids, 2);
  wanted.author = selects(ids, 3) || selects(ids, 4);
  wanted.committer = selects(ids, 5) || selects(ids, 6);
  wanted.max_commits = max_rows;  // one row per commit
  const auto repo_path = repo_text(repo);
  // Rows are built as the walk goes, each taking its commit's texts, so the
  // commits never exist twice; the batches are built on several threads (a row
  // is mostly allocations) and put back in walk order afterwards.
  std::mutex pieces_mutex;
  std::vector<Rows> pieces;
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  auto walked = for_each_commit_batch(repo, wanted, workers, [&](std::size_t index, std::vector<CommitRecord>& batch) {
    Rows piece;
    piece.reserve(batch.size());
    core::CompactRowBuilder out;
    for (const CommitRecord& commit : batch) {
      piece.push_back(build_row(ids, out, [&](int id) {
        switch (id) {
          case 0: return out.add_hex_text(commit.id.bytes);
          case 1: return out.add_text(commit.title);
          case 2: return out.add_text(commit.message);
          case 3: return out.add_text(commit.author_name);
          case 4: return out.add_text(commit.author_email);
          case 5: return out.add_text(commit.committer_name);
          case 6: return out.add_text(commit.committer_email);
          case 7: return out.add_date_time(commit.datetime);
          case 8: return out.add_int(commit.parents_count);
          default: return out.add_text(repo_path);
        }
      }));
    }
    std::lock_guard lock(pieces_mutex);
    if (pieces.size() <= index) pieces.resize(index + 1);
    pieces[index] = std::move(piece);
  });
  if (!walked) return make_error(walked.error());
  return join_pieces(pieces);
}

constexpr std::array<std::string_view, 9> kDiffsColumns = {"commit_id", "author_name",   "author_email",
                                                           "insertions", "removals",     "files_changed",
                                                           "diff_changes", "datetime",   "repo"};

Result<Rows> diffs_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  const auto ids = match_columns(kDiffsColumns, selected);
  const bool counts = selects(ids, 3) || selects(ids, 4);
  const bool changes = selects(ids, 6);
  CommitDiffOptions options;
  options.compute_changes = counts || changes || selects(ids, 5);
  // Line counts are read only for the columns that show them; contents only when
  // a function asks for them, through the change list's source.
  options.line_counts = counts;
  options.max_commits = max_rows;  // one row per commit
  std::shared_ptr<const core::DiffContentSource> contents;
  if (changes) contents = std::make_shared<BlobContentSource>(repo);
  const auto repo_path = repo_text(repo);
  // The change list is moved into the last cell that shows it, copied into others.
  const auto change_cells = std::count(ids.begin(), ids.end(), 6);
  std::vector<Rows> pieces;
  core::CompactRowBuilder out;
  auto walked = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
    ChangeSet& set = diff.changes;
    std::ptrdiff_t change_cell = 0;
    core::DiffChangeList list;
    push_piece(pieces, build_row(ids, out, [&](int id) {
      switch (id) {
        case 0: return out.add_hex_text(diff.id.bytes);
        case 1: return out.add_text(diff.author_name);
        case 2: return out.add_text(diff.author_email);
        case 3: return out.add_int(static_cast<std::int64_t>(set.insertions));
        case 4: return out.add_int(static_cast<std::int64_t>(set.removals));
        case 5: return out.add_int(static_cast<std::int64_t>(set.files_changed));
        case 6: {
          if (++change_cell == 1) list = to_diff_changes(std::move(set.changes));
          const bool last = change_cell == change_cells;
          return out.add_value(std::make_unique<core::DiffChangesValue>(last ? std::move(list) : list, contents));
        }
        case 7: return out.add_date_time(diff.datetime);
        default: return out.add_text(repo_path);
      }
    }));
    return true;
  });
  if (!walked) return make_error(walked.error());
  return join_pieces(pieces);
}

constexpr std::array<std::string_view, 6> kDiffsChangesColumns = {"commit_id", "insertions", "removals",
                                                                  "mode",      "path",       "repo"};

const char* mode_letter(git::ChangeKind kind) {
  switch (kind) {
    case git::ChangeKind::Added: return "A";
    case git::ChangeKind::Deleted: return "D";
    case git::ChangeKind::Modified: return "M";
    case git::ChangeKind::Renamed: return "R";
    case git::ChangeKind::Copied: return "C";
  }
  return "M";
}

Result<Rows> diffs_changes_rows(const Repository& repo, const std::vector<std::string>& selected, std::size_t max_rows) {
  const auto ids = match_columns(kDiffsChangesColumns, selected);
  CommitDiffOptions options;
  options.compute_changes = true;
  options.line_counts = selects(ids, 1) || selects(ids, 2);
  options.signatures = false;  // no column of this table shows them
  const auto repo_path = repo_text(repo);
  std::vector<Rows> pieces;
  core::CompactRowBuilder out;
  // How many rows there are is known only as commits are diffed: the sink says
  // when it has enough.
  std::size_t row_count = 0;
  auto walked = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
    if (!diff.has_parent) return row_count < max_rows;
    for (const auto& change : diff.changes.changes) {
      if (row_count == max_rows) break;
      ++row_count;
      push_piece(pieces, build_row(ids, out, [&](int id) {
        switch (id) {
          case 0: return out.add_hex_text(diff.id.bytes);
          case 1: return out.add_int(change.insertions);
          case 2: return out.add_int(change.removals);
          case 3: return out.add_text(mode_letter(change.kind));
          case 4: return out.add_text(change.path);
          default: return out.add_text(repo_path);
        }
      }));
    }
    return row_count < max_rows;
  });
  if (!walked) return make_error(walked.error());
  return join_pieces(pieces);
}

Result<Rows> fetch_repository_rows(const Repository& repo, const std::string& table,
                                   const std::vector<std::string>& selected, std::size_t max_rows) {
  if (table == "refs") return refs_rows(repo, selected, max_rows);
  if (table == "tags") return tags_rows(repo, selected, max_rows);
  if (table == "branches") return branches_rows(repo, selected, max_rows);
  if (table == "commits") return commits_rows(repo, selected, max_rows);
  if (table == "diffs") return diffs_rows(repo, selected, max_rows);
  if (table == "diffs_changes") return diffs_changes_rows(repo, selected, max_rows);
  // Any other name is answered, not refused: one row without values.
  Rows rows;
  if (max_rows > 0) rows.emplace_back();
  return rows;
}

}  // namespace

Result<std::vector<core::Row>> GitDataProvider::provide(const std::string& table_name,
                                                        const std::vector<std::string>& selected_columns) {
  return provide_first(table_name, selected_columns, SIZE_MAX);
}

// Repositories answer in turn; once the rows asked for are there, the rest are not read.
Result<std::vector<core::Row>> GitDataProvider::provide_first(const std::string& table_name,
                                                              const std::vector<std::string>& selected_columns,
                                                              std::size_t count) {
  std::vector<core::Row> rows;
  for (const auto& repo : repositories_) {
    if (rows.size() >= count) break;
    auto fetched = fetch_repository_rows(repo, table_name, selected_columns, count - rows.size());
    if (!fetched) return make_error(fetched.error());
    if (rows.empty()) {
      rows = std::move(*fetched);
    } else {
      rows.reserve(rows.size() + fetched->size());
      for (auto& row : *fetched) rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace lorvo::provider
