#include "lorvo/lorvo_data_provider.h"

#include <array>
#include <string_view>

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

ValuePtr text(std::string value) { return std::make_unique<core::TextValue>(std::move(value)); }
ValuePtr integer(std::int64_t value) { return std::make_unique<core::IntValue>(value); }
ValuePtr boolean(bool value) { return std::make_unique<core::BooleanValue>(value); }
ValuePtr date_time(std::int64_t value) { return std::make_unique<core::DateTimeValue>(value); }
ValuePtr null() { return std::make_unique<core::NullValue>(); }

// The repository's path as users see it; bytes that are not UTF-8 read as U+FFFD.
std::string repo_text(const Repository& repo) { return unicode::to_valid_utf8(repo.path_text()); }

// The columns a table fills, by position in its own list; every other selected name
// reads Null. Matching happens once per fetch, not once per row.
template <std::size_t N>
std::vector<int> match_columns(const std::array<std::string_view, N>& filled, const std::vector<std::string>& selected) {
  std::vector<int> ids;
  ids.reserve(selected.size());
  for (const auto& name : selected) {
    int id = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (filled[i] == name) {
        id = static_cast<int>(i);
        break;
      }
    }
    ids.push_back(id);
  }
  return ids;
}

bool selects(const std::vector<int>& ids, int column) {
  for (int id : ids) {
    if (id == column) return true;
  }
  return false;
}

// Builds one row by asking `value_of` for every selected column in order.
template <typename F>
Row build_row(const std::vector<int>& ids, F&& value_of) {
  ValueList values;
  values.reserve(ids.size());
  for (int id : ids) values.push_back(id < 0 ? null() : value_of(id));
  return Row(std::move(values));
}

constexpr std::array<std::string_view, 4> kRefsColumns = {"name", "full_name", "type", "repo"};

Result<Rows> refs_rows(const Repository& repo, const std::vector<std::string>& selected) {
  auto refs = read_refs(repo);
  if (!refs) return make_error(refs.error());
  const auto ids = match_columns(kRefsColumns, selected);
  Rows rows;
  rows.reserve(refs->size());
  for (const auto& ref : *refs) {
    rows.push_back(build_row(ids, [&](int id) {
      switch (id) {
        case 0: return text(ref.name);
        case 1: return text(ref.full_name);
        case 2: return text(ref.type);
        default: return text(repo_text(repo));
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 2> kTagsColumns = {"name", "repo"};

Result<Rows> tags_rows(const Repository& repo, const std::vector<std::string>& selected) {
  auto tags = read_tags(repo);
  if (!tags) return make_error(tags.error());
  const auto ids = match_columns(kTagsColumns, selected);
  Rows rows;
  rows.reserve(tags->size());
  for (const auto& tag : *tags) {
    rows.push_back(build_row(ids, [&](int id) { return id == 0 ? text(tag) : text(repo_text(repo)); }));
  }
  return rows;
}

constexpr std::array<std::string_view, 6> kBranchesColumns = {"name",    "commit_count", "is_head",
                                                               "is_remote", "updated",    "repo"};

Result<Rows> branches_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kBranchesColumns, selected);
  BranchColumns wanted;
  wanted.commit_count = selects(ids, 1);
  wanted.updated = selects(ids, 4);
  auto branches = read_branches(repo, wanted);
  if (!branches) return make_error(branches.error());
  Rows rows;
  rows.reserve(branches->size());
  for (const auto& branch : *branches) {
    rows.push_back(build_row(ids, [&](int id) {
      switch (id) {
        case 0: return text(branch.name);
        case 1: return integer(branch.commit_count);
        case 2: return boolean(branch.is_head);
        case 3: return boolean(branch.is_remote);
        case 4: return branch.updated ? date_time(*branch.updated) : null();
        default: return text(repo_text(repo));
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 10> kCommitsColumns = {
    "commit_id",      "title",           "message",  "author_name",   "author_email",
    "committer_name", "committer_email", "datetime", "parents_count", "repo"};

Result<Rows> commits_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kCommitsColumns, selected);
  CommitColumns wanted;
  wanted.title = selects(ids, 1);
  wanted.message = selects(ids, 2);
  wanted.author = selects(ids, 3) || selects(ids, 4);
  wanted.committer = selects(ids, 5) || selects(ids, 6);
  auto commits = read_commits(repo, wanted);
  if (!commits) return make_error(commits.error());
  Rows rows;
  rows.reserve(commits->size());
  for (const auto& commit : *commits) {
    rows.push_back(build_row(ids, [&](int id) {
      switch (id) {
        case 0: return text(commit.id.to_hex());
        case 1: return text(commit.title);
        case 2: return text(commit.message);
        case 3: return text(commit.author_name);
        case 4: return text(commit.author_email);
        case 5: return text(commit.committer_name);
        case 6: return text(commit.committer_email);
        case 7: return date_time(commit.datetime);
        case 8: return integer(commit.parents_count);
        default: return text(repo_text(repo));
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 9> kDiffsColumns = {"commit_id", "author_name",   "author_email",
                                                           "insertions", "removals",     "files_changed",
                                                           "diff_changes", "datetime",   "repo"};

Result<Rows> diffs_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kDiffsColumns, selected);
  const bool counts = selects(ids, 3) || selects(ids, 4);
  const bool changes = selects(ids, 6);
  CommitDiffOptions options;
  options.compute_changes = counts || changes || selects(ids, 5);
  // Line counts and blob contents are read only for the columns that show them.
  options.line_counts = counts;
  options.content = changes;
  auto diffs = read_commit_diffs(repo, options);
  if (!diffs) return make_error(diffs.error());
  Rows rows;
  rows.reserve(diffs->size());
  for (auto& diff : *diffs) {
    const ChangeSet& set = diff.changes;
    rows.push_back(build_row(ids, [&](int id) -> ValuePtr {
      switch (id) {
        case 0: return text(diff.id.to_hex());
        case 1: return text(diff.author_name);
        case 2: return text(diff.author_email);
        case 3: return integer(static_cast<std::int64_t>(set.insertions));
        case 4: return integer(static_cast<std::int64_t>(set.removals));
        case 5: return integer(static_cast<std::int64_t>(set.files_changed));
        case 6: return std::make_unique<core::DiffChangesValue>(set.changes);
        case 7: return date_time(diff.datetime);
        default: return text(repo_text(repo));
      }
    }));
  }
  return rows;
}

constexpr std::array<std::string_view, 6> kDiffsChangesColumns = {"commit_id", "insertions", "removals",
                                                                  "mode",      "path",       "repo"};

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

Result<Rows> diffs_changes_rows(const Repository& repo, const std::vector<std::string>& selected) {
  const auto ids = match_columns(kDiffsChangesColumns, selected);
  CommitDiffOptions options;
  options.compute_changes = true;
  options.line_counts = selects(ids, 1) || selects(ids, 2);
  options.content = false;
  auto diffs = read_commit_diffs(repo, options);
  if (!diffs) return make_error(diffs.error());
  Rows rows;
  for (const auto& diff : *diffs) {
    if (!diff.has_parent) continue;
    const std::string id_text = diff.id.to_hex();
    for (const auto& change : diff.changes.changes) {
      rows.push_back(build_row(ids, [&](int id) {
        switch (id) {
          case 0: return text(id_text);
          case 1: return integer(change.insertions);
          case 2: return integer(change.removals);
          case 3: return text(mode_letter(change.kind));
          case 4: return text(change.path);
          default: return text(repo_text(repo));
        }
      }));
    }
  }
  return rows;
}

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
  rows.emplace_back();
  return rows;
}

}  // namespace

Result<std::vector<core::Row>> GitDataProvider::provide(const std::string& table_name,
                                                        const std::vector<std::string>& selected_columns) {
  std::vector<core::Row> rows;
  for (const auto& repo : repositories_) {
    auto fetched = fetch_repository_rows(repo, table_name, selected_columns);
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

}  // namespace lorvo::git
