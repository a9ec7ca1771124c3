#pragma once
// The git tables, each written once: an enumeration of its columns and, for each
// column in that order, its name, its type and whether every row holds a value
// there. The schema, DESCRIBE, SHOW TABLES and the provider's reading and filling of
// rows all read these lists, so a new column is one entry here and its value in the
// provider.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lorvo/ast/types.h"

namespace lorvo::provider {

struct ColumnSpec {
  std::uint8_t id;  // the column's enumerator
  std::string_view name;
  ast::TypePtr (*make_type)();
  // Every row holds a value of the type here; otherwise a row holds a value of the
  // type or Null.
  bool never_null;
};

enum class GitTable : std::uint8_t {
  Refs = 0, Commits = 1, Branches = 2, Diffs = 3, DiffsChanges = 4, Tags = 5, Files = 6, RevisionChanges = 7
};

struct TableSpec {
  GitTable table;
  std::string_view name;
  std::span<const ColumnSpec> columns;
};

enum class RefsColumn : std::uint8_t { Name = 0, FullName = 1, Type = 2, Repo = 3, CommitId = 4 };
enum class TagsColumn : std::uint8_t {
  Name = 0, Repo = 1, CommitId = 2, TaggerName = 3, TaggerEmail = 4, TaggerDate = 5, Message = 6
};
enum class BranchesColumn : std::uint8_t {
  Name = 0, CommitCount = 1, IsHead = 2, IsRemote = 3, Updated = 4, Repo = 5, CommitId = 6
};
enum class CommitsColumn : std::uint8_t {
  CommitId = 0, Title = 1, Message = 2, AuthorName = 3, AuthorEmail = 4, CommitterName = 5, CommitterEmail = 6,
  Datetime = 7, ParentsCount = 8, Repo = 9, Parents = 10, FirstParent = 11, AuthorDatetime = 12,
  AuthorOffset = 13, CommitterOffset = 14, AuthorLocalDatetime = 15
};
enum class DiffsColumn : std::uint8_t {
  CommitId = 0, AuthorName = 1, AuthorEmail = 2, Insertions = 3, Removals = 4, FilesChanged = 5, DiffChanges = 6,
  Datetime = 7, Repo = 8
};
enum class DiffsChangesColumn : std::uint8_t {
  CommitId = 0, Insertions = 1, Removals = 2, Mode = 3, Path = 4, Repo = 5, OldPath = 6, Type = 7
};
enum class FilesColumn : std::uint8_t {
  Path = 0, Type = 1, Mode = 2, Size = 3, BlobId = 4, Revision = 5, Repo = 6, LineCount = 7
};
enum class RevisionChangesColumn : std::uint8_t {
  FromRevision = 0, ToRevision = 1, Path = 2, OldPath = 3, Status = 4, Insertions = 5, Removals = 6, Type = 7,
  Repo = 8
};

namespace columns {

template <typename Column>
constexpr ColumnSpec spec(Column id, std::string_view name, ast::TypePtr (*make_type)(), bool never_null = true) {
  return {static_cast<std::uint8_t>(id), name, make_type, never_null};
}

template <std::size_t N>
constexpr bool in_order(const std::array<ColumnSpec, N>& specs) {
  for (std::size_t i = 0; i < N; ++i) {
    if (specs[i].id != i) return false;
  }
  return true;
}

using ast::make_boolean_type, ast::make_date_time_type, ast::make_diff_changes_type, ast::make_int_type,
    ast::make_text_type;

inline ast::TypePtr make_text_array_type() { return ast::make_array_type(ast::make_text_type()); }

inline constexpr std::array<ColumnSpec, 5> kRefs = {
    spec(RefsColumn::Name, "name", make_text_type),
    spec(RefsColumn::FullName, "full_name", make_text_type),
    spec(RefsColumn::Type, "type", make_text_type),
    spec(RefsColumn::Repo, "repo", make_text_type),
    // Null for a reference that names no commit.
    spec(RefsColumn::CommitId, "commit_id", make_text_type, false),
};
inline constexpr std::array<ColumnSpec, 16> kCommits = {
    spec(CommitsColumn::CommitId, "commit_id", make_text_type),
    spec(CommitsColumn::Title, "title", make_text_type),
    spec(CommitsColumn::Message, "message", make_text_type),
    spec(CommitsColumn::AuthorName, "author_name", make_text_type),
    spec(CommitsColumn::AuthorEmail, "author_email", make_text_type),
    spec(CommitsColumn::CommitterName, "committer_name", make_text_type),
    spec(CommitsColumn::CommitterEmail, "committer_email", make_text_type),
    spec(CommitsColumn::Datetime, "datetime", make_date_time_type),
    spec(CommitsColumn::ParentsCount, "parents_count", make_int_type),
    spec(CommitsColumn::Repo, "repo", make_text_type),
    spec(CommitsColumn::Parents, "parents", make_text_array_type),
    // Null for a root commit.
    spec(CommitsColumn::FirstParent, "first_parent", make_text_type, false),
    // The author's time in UTC, and the zone offsets (minutes east of UTC) the author
    // and the committer wrote; Null where the commit has no readable such line.
    spec(CommitsColumn::AuthorDatetime, "author_datetime", make_date_time_type, false),
    spec(CommitsColumn::AuthorOffset, "author_offset", make_int_type, false),
    spec(CommitsColumn::CommitterOffset, "committer_offset", make_int_type, false),
    // The author's time as the clock on the author's wall read it: the UTC time moved
    // by the author's offset, so that hour() of it is the author's local hour.
    spec(CommitsColumn::AuthorLocalDatetime, "author_local_datetime", make_date_time_type, false),
};
inline constexpr std::array<ColumnSpec, 7> kBranches = {
    spec(BranchesColumn::Name, "name", make_text_type),
    spec(BranchesColumn::CommitCount, "commit_count", make_int_type),
    spec(BranchesColumn::IsHead, "is_head", make_boolean_type),
    spec(BranchesColumn::IsRemote, "is_remote", make_boolean_type),
    // A branch whose commit cannot be read has no time of update.
    spec(BranchesColumn::Updated, "updated", make_date_time_type, false),
    spec(BranchesColumn::Repo, "repo", make_text_type),
    // Null for a branch that names no commit.
    spec(BranchesColumn::CommitId, "commit_id", make_text_type, false),
};
inline constexpr std::array<ColumnSpec, 9> kDiffs = {
    spec(DiffsColumn::CommitId, "commit_id", make_text_type),
    spec(DiffsColumn::AuthorName, "author_name", make_text_type),
    spec(DiffsColumn::AuthorEmail, "author_email", make_text_type),
    spec(DiffsColumn::Insertions, "insertions", make_int_type),
    spec(DiffsColumn::Removals, "removals", make_int_type),
    spec(DiffsColumn::FilesChanged, "files_changed", make_int_type),
    spec(DiffsColumn::DiffChanges, "diff_changes", make_diff_changes_type),
    spec(DiffsColumn::Datetime, "datetime", make_date_time_type),
    spec(DiffsColumn::Repo, "repo", make_text_type),
};
inline constexpr std::array<ColumnSpec, 8> kDiffsChanges = {
    spec(DiffsChangesColumn::CommitId, "commit_id", make_text_type),
    spec(DiffsChangesColumn::Insertions, "insertions", make_int_type),
    spec(DiffsChangesColumn::Removals, "removals", make_int_type),
    spec(DiffsChangesColumn::Mode, "mode", make_text_type),
    spec(DiffsChangesColumn::Path, "path", make_text_type),
    spec(DiffsChangesColumn::Repo, "repo", make_text_type),
    // Null but for a rename or a copy.
    spec(DiffsChangesColumn::OldPath, "old_path", make_text_type, false),
    spec(DiffsChangesColumn::Type, "type", make_text_type),
};
inline constexpr std::array<ColumnSpec, 7> kTags = {
    spec(TagsColumn::Name, "name", make_text_type),
    spec(TagsColumn::Repo, "repo", make_text_type),
    // Null for a tag of a tree or a blob.
    spec(TagsColumn::CommitId, "commit_id", make_text_type, false),
    // A light tag has no fields of its own, and an old tag object may have no tagger.
    spec(TagsColumn::TaggerName, "tagger_name", make_text_type, false),
    spec(TagsColumn::TaggerEmail, "tagger_email", make_text_type, false),
    spec(TagsColumn::TaggerDate, "tagger_date", make_date_time_type, false),
    spec(TagsColumn::Message, "message", make_text_type, false),
};
// The files of one revision, as `git ls-tree -r -l` lists them.
inline constexpr std::array<ColumnSpec, 8> kFiles = {
    spec(FilesColumn::Path, "path", make_text_type),
    // `file`, `symlink` or `submodule`.
    spec(FilesColumn::Type, "type", make_text_type),
    // As git prints it: 100644, 100755, 120000, 160000.
    spec(FilesColumn::Mode, "mode", make_text_type),
    // Null for a submodule, which has no bytes here.
    spec(FilesColumn::Size, "size", make_int_type, false),
    // The blob's id; a submodule's is the commit it names.
    spec(FilesColumn::BlobId, "blob_id", make_text_type),
    // The revision as the query named it (HEAD when it named none).
    spec(FilesColumn::Revision, "revision", make_text_type),
    spec(FilesColumn::Repo, "repo", make_text_type),
    // Null for a binary file and a submodule.
    spec(FilesColumn::LineCount, "line_count", make_int_type, false),
};
// What changed between two named revisions, as `git diff -M` lists it.
inline constexpr std::array<ColumnSpec, 9> kRevisionChanges = {
    spec(RevisionChangesColumn::FromRevision, "from_revision", make_text_type),
    spec(RevisionChangesColumn::ToRevision, "to_revision", make_text_type),
    spec(RevisionChangesColumn::Path, "path", make_text_type),
    // Null but for a rename or a copy.
    spec(RevisionChangesColumn::OldPath, "old_path", make_text_type, false),
    // A, D, M, R, C or T, as `mode` in diffs_changes.
    spec(RevisionChangesColumn::Status, "status", make_text_type),
    spec(RevisionChangesColumn::Insertions, "insertions", make_int_type),
    spec(RevisionChangesColumn::Removals, "removals", make_int_type),
    spec(RevisionChangesColumn::Type, "type", make_text_type),
    spec(RevisionChangesColumn::Repo, "repo", make_text_type),
};
// Each column stands where its enumerator says: the provider fills rows by it.
static_assert(in_order(kRefs) && in_order(kCommits) && in_order(kBranches) && in_order(kDiffs) &&
              in_order(kDiffsChanges) && in_order(kTags) && in_order(kFiles) && in_order(kRevisionChanges));

}  // namespace columns

// In the order SHOW TABLES lists them.
inline constexpr std::array<TableSpec, 8> kGitTables = {{
    {GitTable::Refs, "refs", columns::kRefs},
    {GitTable::Commits, "commits", columns::kCommits},
    {GitTable::Branches, "branches", columns::kBranches},
    {GitTable::Diffs, "diffs", columns::kDiffs},
    {GitTable::DiffsChanges, "diffs_changes", columns::kDiffsChanges},
    {GitTable::Tags, "tags", columns::kTags},
    {GitTable::Files, "files", columns::kFiles},
    {GitTable::RevisionChanges, "revision_changes", columns::kRevisionChanges},
}};

// The column's entry in its table's list.
constexpr const ColumnSpec& column_spec(RefsColumn c) { return columns::kRefs[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(TagsColumn c) { return columns::kTags[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(BranchesColumn c) { return columns::kBranches[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(CommitsColumn c) { return columns::kCommits[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(DiffsColumn c) { return columns::kDiffs[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(DiffsChangesColumn c) {
  return columns::kDiffsChanges[static_cast<std::size_t>(c)];
}
constexpr const ColumnSpec& column_spec(FilesColumn c) { return columns::kFiles[static_cast<std::size_t>(c)]; }
constexpr const ColumnSpec& column_spec(RevisionChangesColumn c) {
  return columns::kRevisionChanges[static_cast<std::size_t>(c)];
}

// The table of that name, or none.
inline const TableSpec* find_git_table(std::string_view name) {
  for (const auto& table : kGitTables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

}  // namespace lorvo::provider
