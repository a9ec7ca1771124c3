#include "lorvo/provider/data_provider.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "lorvo/ast/types.h"
#include "lorvo/cancellation.h"
#include "lorvo/core/values.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/reachability.h"
#include "lorvo/git/references.h"
#include "lorvo/git/revision_files.h"
#include "lorvo/provider/content_source.h"
#include "lorvo/provider/revision_functions.h"
#include "lorvo/provider/tables.h"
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

// The columns a table fills, as its enumerators (-1: a name the table does not fill,
// which reads Null). Matching happens once per fetch, not once per row.
using Columns = std::vector<int>;

Columns match_columns(const TableSpec* table, const std::vector<std::string>& selected) {
  Columns columns;
  columns.reserve(selected.size());
  for (const auto& name : selected) {
    int id = -1;
    for (const auto& column : table ? table->columns : std::span<const ColumnSpec>()) {
      if (column.name == name) {
        id = column.id;
        break;
      }
    }
    columns.push_back(id);
  }
  return columns;
}

template <typename Column>
bool selects(const Columns& columns, Column column) {
  return std::find(columns.begin(), columns.end(), static_cast<int>(column)) != columns.end();
}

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

// A row handed on; answers false once no more rows are wanted.
using Emit = std::function<bool(Row)>;

// The commits a query can show, from its conditions on commit_id. An id reads as 40
// lower-case hexadecimal digits on one line, so LIKE 'abc%' on it is a plain prefix
// test of the lower-cased prefix, and a text that is no such id equals no commit.
class CommitChoice {
 public:
  // From here on `wants` holds only for ids that `condition` holds for.
  void add(const engine::TextCondition& condition) {
    Wanted& wanted = conditions_.emplace_back();
    if (condition.kind == engine::TextCondition::Kind::LikePrefix) {
      wanted.is_prefix = true;
      // A condition stated without its text (a probe of what would be served) is the
      // empty prefix, which every id has.
      if (condition.texts.empty()) return;
      for (const char c : condition.texts.front()) {
        wanted.prefix.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      }
      return;
    }
    for (const auto& text : condition.texts) {
      git::ObjectId id;
      const bool lower = std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; });
      if (lower && git::ObjectId::parse_hex(text, id)) wanted.ids.push_back(id);
    }
    std::sort(wanted.ids.begin(), wanted.ids.end());
  }

  bool active() const { return !conditions_.empty(); }

  // A reference that names no commit shows Null, which no condition holds for.
  bool wants(const std::optional<git::ObjectId>& id) const { return id && wants(*id); }

  bool wants(const git::ObjectId& id) const {
    return std::all_of(conditions_.begin(), conditions_.end(), [&](const Wanted& wanted) {
      if (!wanted.is_prefix) return std::binary_search(wanted.ids.begin(), wanted.ids.end(), id);
      if (wanted.prefix.size() > 40) return false;
      constexpr std::string_view kDigits = "0123456789abcdef";
      for (std::size_t i = 0; i < wanted.prefix.size(); ++i) {
        const unsigned char byte = id.bytes[i / 2];
        if (kDigits[i % 2 == 0 ? byte >> 4 : byte & 0xF] != wanted.prefix[i]) return false;
      }
      return true;
    });
  }

 private:
  struct Wanted {
    bool is_prefix = false;
    std::vector<git::ObjectId> ids;
    std::string prefix;
  };
  std::vector<Wanted> conditions_;
};

// The name of the table's commit id column; none for a table without one.
std::string_view commit_id_column(const TableSpec* table) {
  switch (table ? table->table : GitTable::Refs) {
    case GitTable::Commits: return column_spec(CommitsColumn::CommitId).name;
    case GitTable::Diffs: return column_spec(DiffsColumn::CommitId).name;
    case GitTable::DiffsChanges: return column_spec(DiffsChangesColumn::CommitId).name;
    case GitTable::Refs: return column_spec(RefsColumn::CommitId).name;
    case GitTable::Branches: return column_spec(BranchesColumn::CommitId).name;
    case GitTable::Tags: return column_spec(TagsColumn::CommitId).name;
    case GitTable::Files:
    case GitTable::RevisionChanges: return {};
  }
  return {};
}

// The name of the table's repository column; every git table has one.
std::string_view repo_column(const TableSpec* table) {
  switch (table ? table->table : GitTable::Refs) {
    case GitTable::Refs: return column_spec(RefsColumn::Repo).name;
    case GitTable::Commits: return column_spec(CommitsColumn::Repo).name;
    case GitTable::Branches: return column_spec(BranchesColumn::Repo).name;
    case GitTable::Diffs: return column_spec(DiffsColumn::Repo).name;
    case GitTable::DiffsChanges: return column_spec(DiffsChangesColumn::Repo).name;
    case GitTable::Tags: return column_spec(TagsColumn::Repo).name;
    case GitTable::Files: return column_spec(FilesColumn::Repo).name;
    case GitTable::RevisionChanges: return column_spec(RevisionChangesColumn::Repo).name;
  }
  return {};
}

std::string_view mode_letter(git::ChangeKind kind) {
  switch (kind) {
    case git::ChangeKind::Added: return "A";
    case git::ChangeKind::Deleted: return "D";
    case git::ChangeKind::Modified: return "M";
    case git::ChangeKind::Renamed: return "R";
    case git::ChangeKind::Copied: return "C";
    case git::ChangeKind::TypeChanged: return "T";
  }
  return "M";
}

std::string_view entry_kind_name(git::EntryKind kind) {
  switch (kind) {
    case git::EntryKind::File: return "file";
    case git::EntryKind::Directory: return "directory";
    case git::EntryKind::Symlink: return "symlink";
    case git::EntryKind::Submodule: return "submodule";
  }
  return "file";
}

// The conditions on the columns of a change that the diff itself can tell before it
// counts lines: its mode, its type and its old path (Null but for a rename or a copy,
// which no condition holds for).
class ChangeChoice {
 public:
  enum class Column : std::uint8_t { Mode, Kind, OldPath };

  void add(Column column, const engine::TextCondition& condition) { conditions_.push_back({column, &condition}); }
  bool active() const { return !conditions_.empty(); }

  bool wants(const git::FileChange& change) const {
    return std::all_of(conditions_.begin(), conditions_.end(), [&](const Wanted& wanted) {
      switch (wanted.column) {
        case Column::Mode: return wanted.condition->holds(mode_letter(change.kind));
        case Column::Kind: return wanted.condition->holds(entry_kind_name(change.entry));
        case Column::OldPath: return has_old_path(change) && wanted.condition->holds(change.old_path);
      }
      return true;
    });
  }

 private:
  struct Wanted {
    Column column;
    const engine::TextCondition* condition;
  };
  std::vector<Wanted> conditions_;
};

// The revisions a table of named revisions reads, from the conditions on one of its
// columns: the texts of the first condition, in the order the query lists them and
// each once, that every condition holds for.
class RevisionChoice {
 public:
  void add(const engine::TextCondition& condition) { conditions_.push_back(&condition); }
  bool active() const { return !conditions_.empty(); }

  std::vector<std::string> revisions() const {
    std::vector<std::string> out;
    if (conditions_.empty()) return out;
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : conditions_.front()->texts) {
      if (!seen.insert(text).second) continue;
      const bool held = std::all_of(conditions_.begin(), conditions_.end(),
                                    [&](const engine::TextCondition* condition) { return condition->holds(text); });
      if (held) out.push_back(text);
    }
    return out;
  }

 private:
  std::vector<const engine::TextCondition*> conditions_;
};

// A tree entry's mode as git prints it: six octal digits.
std::string mode_text(std::uint32_t mode) {
  std::string text(6, '0');
  for (std::size_t i = text.size(); i-- > 0 && mode != 0; mode >>= 3) text[i] = static_cast<char>('0' + (mode & 7));
  return text;
}

constexpr std::string_view kTwoRevisions =
    "The table revision_changes compares two revisions: name them in the WHERE, as "
    "from_revision = '...' AND to_revision = '...'";

bool commit_wanted(const CommitChoice& choice, const std::optional<git::ObjectId>& id) {
  return !choice.active() || choice.wants(id);
}

// Null where a reference names no commit.
void add_commit_id(core::CompactRowBuilder& out, const std::optional<git::ObjectId>& id) {
  if (id) {
    out.add_hex_text(id->bytes);
  } else {
    out.add_null();
  }
}

// One table's read over the repositories, in two passes: `start` does for a
// repository everything that can fail for it as a whole (HEAD, the references, the
// diff settings), and `rows` then hands its rows on. Every repository is started
// before the first row, so a query that stops early fails exactly when, and with
// the same text as, the read of every row would.
class TableRead {
 public:
  TableRead(const std::string& table, const std::vector<std::string>& selected, const engine::RowFilter& filter,
            git::WalkCacheSettings cache = {})
      : table_(find_git_table(table)), ids_(match_columns(table_, selected)), cache_(std::move(cache)) {
    for (std::size_t i = 0; i < filter.conditions.size(); ++i) {
      if (install(filter.conditions[i])) served_.push_back(i);
    }
  }

  // The positions in the filter of the conditions the read applies: each holds, as
  // the condition itself decides it, on every row the read hands over.
  const std::vector<std::size_t>& served() const { return served_; }

  // `read_next`: the repository's rows are the next ones read, so the packs this
  // opens (or found open) stay open for them; any other repository's are
  // closed until its turn.
  Result<void> start(const Repository& repo, bool read_next) {
    Started started;
    if (!table_) {
      started_.push_back(std::move(started));
      return {};
    }
    switch (table_->table) {
      case GitTable::Refs: {
        auto refs = read_refs(repo, selects(ids_, RefsColumn::CommitId) || commits_.active());
        if (!refs) return make_error(refs.error());
        started.refs = std::move(*refs);
        break;
      }
      case GitTable::Tags: {
        git::TagColumns wanted;
        wanted.commit_id = selects(ids_, TagsColumn::CommitId) || commits_.active();
        wanted.annotation = selects(ids_, TagsColumn::TaggerName) || selects(ids_, TagsColumn::TaggerEmail) ||
                            selects(ids_, TagsColumn::TaggerDate) || selects(ids_, TagsColumn::Message);
        auto tags = read_tag_records(repo, wanted);
        if (!tags) return make_error(tags.error());
        started.tags = std::move(*tags);
        break;
      }
      case GitTable::Branches: {
        BranchColumns wanted;
        wanted.commit_count = selects(ids_, BranchesColumn::CommitCount);
        wanted.updated = selects(ids_, BranchesColumn::Updated);
        wanted.commit_id = selects(ids_, BranchesColumn::CommitId) || commits_.active();
        // A branch the filter rules out needs no count of its commits.
        if (commits_.active()) {
          wanted.wanted_commit = [this](const std::optional<git::ObjectId>& id) { return commit_wanted(commits_, id); };
        }
        auto branches = read_branches(repo, wanted);
        if (!branches) return make_error(branches.error());
        started.branches = std::move(*branches);
        break;
      }
      case GitTable::Files: {
        // A repository the filter rules out is not asked for the revisions.
        if (!wants_repository(repo)) break;
        auto trees = revisions_.active() ? named_trees(repo, revisions_.revisions()) : head_tree(repo);
        if (!read_next || !trees) repo.release_object_store();
        if (!trees) return make_error(trees.error());
        started.trees = std::move(*trees);
        break;
      }
      case GitTable::RevisionChanges: {
        if (!from_revisions_.active() || !to_revisions_.active()) return make_error(std::string(kTwoRevisions));
        if (!wants_repository(repo)) break;
        auto settings = git::read_diff_settings(repo);
        if (!settings) return make_error(settings.error());
        started.settings = *settings;
        auto from = named_trees(repo, from_revisions_.revisions());
        auto to = from ? named_trees(repo, to_revisions_.revisions()) : Result<std::vector<NamedTree>>();
        if (!read_next || !from || !to) repo.release_object_store();
        if (!from) return make_error(from.error());
        if (!to) return make_error(to.error());
        started.trees = std::move(*from);
        started.to_trees = std::move(*to);
        break;
      }
      case GitTable::Diffs:
      case GitTable::DiffsChanges:
        if (diff_options().compute_changes) {
          if (auto settings = git::read_diff_settings(repo); !settings) return make_error(settings.error());
        }
        [[fallthrough]];
      case GitTable::Commits: {
        auto head = git::resolve_head_commit(repo);
        if (head && !ancestry_.empty()) {
          auto range = ancestry_range(repo, *head);
          if (!range) {
            repo.release_object_store();
            return make_error(range.error());
          }
          if (!is(GitTable::Commits)) started.in_range.insert(range->begin(), range->end());
          started.range = std::move(*range);
        }
        // The check opened the repository's packs; unless it is read next, the read
        // opens them again when its turn comes.
        if (!read_next || !head) repo.release_object_store();
        if (!head) return make_error(head.error());
        break;
      }
    }
    started_.push_back(std::move(started));
    return {};
  }

  // Whether the filter leaves any row of the repository.
  bool wants_repository(const Repository& repo) const {
    if (repository_conditions_.empty()) return true;
    const std::string text = unicode::to_valid_utf8(repo.path_text());
    return std::all_of(repository_conditions_.begin(), repository_conditions_.end(),
                       [&](const engine::TextCondition* condition) { return condition->holds(text); });
  }

  // The rows of the `index`-th started repository; answers false once `emit` has
  // had enough. `row_budget` bounds how many rows `emit` can still take.
  Result<bool> rows(std::size_t index, const Repository& repo, std::size_t row_budget, const Emit& emit) {
    Started& started = started_[index];
    if (!wants_repository(repo)) return true;
    // Any other name is answered, not refused: one row without values.
    if (!table_) return emit(Row());
    switch (table_->table) {
      case GitTable::Refs: return refs_rows(repo, started, emit);
      case GitTable::Tags: return tags_rows(repo, started, emit);
      case GitTable::Branches: return branches_rows(repo, started, emit);
      case GitTable::Commits: return commits_rows(repo, started, row_budget, emit);
      case GitTable::Diffs:
        in_range_ = started.range ? &started.in_range : nullptr;
        return diffs_rows(repo, row_budget, emit);
      case GitTable::DiffsChanges:
        in_range_ = started.range ? &started.in_range : nullptr;
        return diffs_changes_rows(repo, emit);
      case GitTable::Files: return files_rows(repo, started, emit);
      case GitTable::RevisionChanges: return revision_changes_rows(repo, started, emit);
    }
    return true;
  }

  // Whether `condition` names the revisions a table of named revisions reads: those
  // are what its rows are read at, rather than a test of them, so a read of the
  // table's first row keeps them.
  static bool names_revisions(const TableSpec* table, const engine::TextCondition& condition) {
    if (!table || condition.kind != engine::TextCondition::Kind::OneOf) return false;
    switch (table->table) {
      case GitTable::Files: return condition.column == column_spec(FilesColumn::Revision).name;
      case GitTable::RevisionChanges:
        return condition.column == column_spec(RevisionChangesColumn::FromRevision).name ||
               condition.column == column_spec(RevisionChangesColumn::ToRevision).name;
      default: return false;
    }
  }

 private:
  struct NamedTree {
    std::string revision;  // as the query names it
    git::ObjectId tree;
  };

  struct Started {
    std::vector<git::RefRecord> refs;
    std::vector<git::TagRecord> tags;
    std::vector<git::BranchRecord> branches;
    // The commits the conditions on ancestry leave, in the order of a walk of them.
    std::optional<std::vector<git::ObjectId>> range;
    std::unordered_set<git::ObjectId, git::ObjectIdHash> in_range;  // for the diff tables
    // The named revisions' trees: of `files`, and the old sides of `revision_changes`.
    std::vector<NamedTree> trees;
    std::vector<NamedTree> to_trees;  // the new sides of `revision_changes`
    git::DiffSettings settings;
  };

  // The trees of the revisions, in order; the first revision that names no commit
  // fails the read.
  static Result<std::vector<NamedTree>> named_trees(const Repository& repo, const std::vector<std::string>& revisions) {
    std::vector<NamedTree> trees;
    if (revisions.empty()) return trees;
    git::ObjectReader reader(repo);
    for (const std::string& revision : revisions) {
      auto commit = git::resolve_revision(repo, revision);
      if (!commit) return make_error(commit.error());
      auto tree = git::commit_tree(reader, *commit);
      if (!tree) return make_error(tree.error());
      trees.push_back(NamedTree{revision, *tree});
    }
    return trees;
  }

  // HEAD's tree, when the query names no revision; a HEAD without commits fails as
  // it fails the commits table.
  static Result<std::vector<NamedTree>> head_tree(const Repository& repo) {
    auto head = git::resolve_head_commit(repo);
    if (!head) return make_error(head.error());
    git::ObjectReader reader(repo);
    auto tree = git::commit_tree(reader, *head);
    if (!tree) return make_error(tree.error());
    return std::vector<NamedTree>{NamedTree{"HEAD", *tree}};
  }

  static bool is_ancestry(const engine::TextCondition& condition) {
    using Kind = engine::TextCondition::Kind;
    return condition.kind == Kind::AncestorOf || condition.kind == Kind::NotAncestorOf;
  }

  // The commits reachable from HEAD and from every revision of an AncestorOf, and from
  // no revision of a NotAncestorOf. A revision that names no commit makes the function
  // Null on every row, and so leaves no row.
  Result<std::vector<git::ObjectId>> ancestry_range(const Repository& repo, const git::ObjectId& head) const {
    std::vector<git::ObjectId> tips{head};
    std::vector<git::ObjectId> hidden;
    std::vector<git::ObjectId> shown;
    for (const engine::TextCondition* condition : ancestry_) {
      auto revision = git::resolve_revision(repo, condition->texts.empty() ? "" : condition->texts.front());
      if (!revision) return std::vector<git::ObjectId>{};
      if (condition->kind == engine::TextCondition::Kind::NotAncestorOf) {
        hidden.push_back(*revision);
        continue;
      }
      shown.push_back(*revision);
      // What two commits both reach is what their merge bases reach.
      std::vector<git::ObjectId> narrowed;
      for (const git::ObjectId& tip : tips) {
        auto bases = git::merge_bases(repo, tip, *revision);
        if (!bases) return make_error(bases.error());
        for (const git::ObjectId& base : *bases) {
          if (std::find(narrowed.begin(), narrowed.end(), base) == narrowed.end()) narrowed.push_back(base);
        }
      }
      tips = std::move(narrowed);
    }
    if (tips.empty()) return std::vector<git::ObjectId>{};
    auto range = git::range_commits(repo, tips, hidden);
    if (!range) return range;
    // A WHERE the read served may still be evaluated row by row (under grouping, say):
    // what the walk learnt answers it without another walk.
    for (const git::ObjectId& tip : shown) remember_ancestry(repo, tip, *range, true);
    for (const git::ObjectId& tip : hidden) remember_ancestry(repo, tip, *range, false);
    return range;
  }

  bool is(GitTable table) const { return table_ && table_->table == table; }

 public:
  // Whether the read diffs commits (and so goes through the walk cache when it has one).
  bool reads_changes() const {
    return (is(GitTable::Diffs) || is(GitTable::DiffsChanges)) && diff_options().compute_changes;
  }

 private:

  // Puts `condition` where the read applies it, if the read can apply it to every row
  // it hands over exactly as the condition decides it, and answers whether it did: a
  // condition goes nowhere else, so what the read reports served is what it applies.
  bool install(const engine::TextCondition& condition) {
    if (!table_) return false;
    // Whole repositories pass or fail, before any of their rows is read.
    if (condition.column == repo_column(table_)) {
      repository_conditions_.push_back(&condition);
      return true;
    }
    // A range of history is walked instead of the whole of it, for the commits table;
    // the diff tables diff only the commits inside it.
    if (is_ancestry(condition)) {
      if (condition.column != commit_id_column(table_) ||
          !(is(GitTable::Commits) || is(GitTable::Diffs) || is(GitTable::DiffsChanges))) {
        return false;
      }
      ancestry_.push_back(&condition);
      return true;
    }
    if (names_revisions(table_, condition)) {
      if (is(GitTable::Files)) {
        revisions_.add(condition);
      } else if (condition.column == column_spec(RevisionChangesColumn::FromRevision).name) {
        from_revisions_.add(condition);
      } else {
        to_revisions_.add(condition);
      }
      return true;
    }
    // Exact paths leave the directories that cannot hold them unread.
    if ((is(GitTable::Files) && condition.column == column_spec(FilesColumn::Path).name) ||
        (is(GitTable::RevisionChanges) && condition.column == column_spec(RevisionChangesColumn::Path).name)) {
      if (condition.kind != engine::TextCondition::Kind::OneOf) return false;
      path_conditions_.push_back(&condition);
      if (paths_.exact.empty() || condition.texts.size() < paths_.exact.size()) paths_.exact = condition.texts;
      return true;
    }
    if (is(GitTable::RevisionChanges)) {
      using Column = ChangeChoice::Column;
      static constexpr std::array<std::pair<RevisionChangesColumn, Column>, 3> kChangeColumns = {{
          {RevisionChangesColumn::Status, Column::Mode},
          {RevisionChangesColumn::Type, Column::Kind},
          {RevisionChangesColumn::OldPath, Column::OldPath},
      }};
      for (const auto& [table_column, column] : kChangeColumns) {
        if (condition.column == column_spec(table_column).name) {
          changes_.add(column, condition);
          return true;
        }
      }
    }
    if (is(GitTable::Commits) && condition.kind == engine::TextCondition::Kind::TimeRange &&
        condition.column == column_spec(CommitsColumn::AuthorDatetime).name) {
      author_times_.push_back(&condition);
      return true;
    }
    // Commits pass or fail in the walks, by a test equal to the condition on every id;
    // a reference that names no commit (Null) fails every condition.
    if (const std::string_view column = commit_id_column(table_); !column.empty() && condition.column == column) {
      commits_.add(condition);
      return true;
    }
    if (is(GitTable::DiffsChanges)) {
      using Column = ChangeChoice::Column;
      static constexpr std::array<std::pair<DiffsChangesColumn, Column>, 3> kChangeColumns = {{
          {DiffsChangesColumn::Mode, Column::Mode},
          {DiffsChangesColumn::Type, Column::Kind},
          {DiffsChangesColumn::OldPath, Column::OldPath},
      }};
      for (const auto& [table_column, column] : kChangeColumns) {
        if (condition.column == column_spec(table_column).name) {
          changes_.add(column, condition);
          return true;
        }
      }
    }
    // Exact paths narrow the diff, and every change is then held to each of them. Of
    // the conditions on path the one with the fewest texts narrows the diff most. A
    // LIKE prefix is of no use to the diff: LIKE ignores case and may match after a
    // line break inside a path, which no path prefix can stand for.
    // The diff walk reads each commit's author and time before it diffs the commit, so
    // a commit they rule out costs no diff.
    if (is(GitTable::Diffs)) {
      const bool time = condition.kind == engine::TextCondition::Kind::TimeRange &&
                        condition.column == column_spec(DiffsColumn::Datetime).name;
      const bool author = condition.kind != engine::TextCondition::Kind::TimeRange &&
                          (condition.column == column_spec(DiffsColumn::AuthorName).name ||
                           condition.column == column_spec(DiffsColumn::AuthorEmail).name);
      if (time || author) {
        const auto field = time ? SignatureField::Time
                           : condition.column == column_spec(DiffsColumn::AuthorName).name ? SignatureField::Name
                                                                                          : SignatureField::Email;
        signature_conditions_.push_back({&condition, field});
        return true;
      }
    }
    if (is(GitTable::DiffsChanges) && condition.column == column_spec(DiffsChangesColumn::Path).name &&
        condition.kind == engine::TextCondition::Kind::OneOf) {
      path_conditions_.push_back(&condition);
      if (paths_.exact.empty() || condition.texts.size() < paths_.exact.size()) paths_.exact = condition.texts;
      return true;
    }
    return false;
  }

  CommitDiffOptions diff_options() const {
    CommitDiffOptions options;
    options.cache = cache_;
    if (is(GitTable::Diffs)) {
      const bool counts = selects(ids_, DiffsColumn::Insertions) || selects(ids_, DiffsColumn::Removals);
      options.compute_changes =
          counts || selects(ids_, DiffsColumn::DiffChanges) || selects(ids_, DiffsColumn::FilesChanged);
      // Line counts are read only for the columns that show them; contents only when
      // a function asks for them, through the change list's source.
      options.line_counts = counts;
      options.change_list = selects(ids_, DiffsColumn::DiffChanges);
      // A walk without author and time columns can read the commits from the commit-graph.
      options.signatures = selects(ids_, DiffsColumn::AuthorName) || selects(ids_, DiffsColumn::AuthorEmail) ||
                           selects(ids_, DiffsColumn::Datetime);
    } else {
      options.compute_changes = true;
      options.line_counts = selects(ids_, DiffsChangesColumn::Insertions) || selects(ids_, DiffsChangesColumn::Removals);
      // Whether an added file came by a rename shows only in these two columns.
      options.kinds = selects(ids_, DiffsChangesColumn::Mode) || selects(ids_, DiffsChangesColumn::OldPath);
      options.signatures = false;  // no column of this table shows them
      options.paths = paths_;
      if (changes_.active()) options.wanted_change = [this](const git::FileChange& change) { return changes_.wants(change); };
    }
    if (commits_.active() || !ancestry_.empty()) {
      options.wanted_commit = [this](const git::ObjectId& id) {
        return (!commits_.active() || commits_.wants(id)) && (!in_range_ || in_range_->contains(id));
      };
    }
    if (!signature_conditions_.empty()) {
      options.wanted_signature = [this](const git::CommitSignature& signature) {
        return std::all_of(signature_conditions_.begin(), signature_conditions_.end(), [&](const auto& wanted) {
          switch (wanted.field) {
            case SignatureField::Time: return wanted.condition->holds_time(signature.datetime);
            case SignatureField::Name: return wanted.condition->holds(signature.author_name);
            case SignatureField::Email: return wanted.condition->holds(signature.author_email);
          }
          return true;
        });
      };
    }
    return options;
  }

  bool refs_rows(const Repository& repo, Started& started, const Emit& emit) {
    const auto repo_path = repo_text(repo);
    core::CompactRowBuilder out;
    for (const auto& ref : started.refs) {
      if (!commit_wanted(commits_, ref.commit_id)) continue;
      const bool more = emit(build_row(ids_, out, [&](int id) {
        switch (static_cast<RefsColumn>(id)) {
          case RefsColumn::Name: return out.add_text(ref.name);
          case RefsColumn::FullName: return out.add_text(ref.full_name);
          case RefsColumn::Type: return out.add_text(ref.type);
          case RefsColumn::Repo: return out.add_text(repo_path);
          case RefsColumn::CommitId: return add_commit_id(out, ref.commit_id);
        }
      }));
      if (!more) return false;
    }
    return true;
  }

  bool tags_rows(const Repository& repo, Started& started, const Emit& emit) {
    const auto repo_path = repo_text(repo);
    core::CompactRowBuilder out;
    for (const auto& tag : started.tags) {
      if (!commit_wanted(commits_, tag.commit_id)) continue;
      const bool more = emit(build_row(ids_, out, [&](int id) {
        switch (static_cast<TagsColumn>(id)) {
          case TagsColumn::Name: return out.add_text(tag.name);
          case TagsColumn::Repo: return out.add_text(repo_path);
          case TagsColumn::CommitId: return add_commit_id(out, tag.commit_id);
          case TagsColumn::TaggerName: return tag.tagger ? out.add_text(tag.tagger->name) : out.add_null();
          case TagsColumn::TaggerEmail: return tag.tagger ? out.add_text(tag.tagger->email) : out.add_null();
          case TagsColumn::TaggerDate: return tag.tagger ? out.add_date_time(tag.tagger->time) : out.add_null();
          case TagsColumn::Message: return tag.annotated ? out.add_text(tag.message) : out.add_null();
        }
      }));
      if (!more) {
        return false;
      }
    }
    return true;
  }

  bool branches_rows(const Repository& repo, Started& started, const Emit& emit) {
    const auto repo_path = repo_text(repo);
    core::CompactRowBuilder out;
    for (const auto& branch : started.branches) {
      if (!commit_wanted(commits_, branch.commit_id)) continue;
      const bool more = emit(build_row(ids_, out, [&](int id) {
        switch (static_cast<BranchesColumn>(id)) {
          case BranchesColumn::Name: return out.add_text(branch.name);
          case BranchesColumn::CommitCount: return out.add_int(branch.commit_count);
          case BranchesColumn::IsHead: return out.add_boolean(branch.is_head);
          case BranchesColumn::IsRemote: return out.add_boolean(branch.is_remote);
          case BranchesColumn::Updated: return branch.updated ? out.add_date_time(*branch.updated) : out.add_null();
          case BranchesColumn::Repo: return out.add_text(repo_path);
          case BranchesColumn::CommitId: return add_commit_id(out, branch.commit_id);
        }
      }));
      if (!more) return false;
    }
    return true;
  }

  Row commit_row(core::CompactRowBuilder& out, const CommitRecord& commit, const core::LastingText& repo_path) const {
    return build_row(ids_, out, [&](int id) {
      switch (static_cast<CommitsColumn>(id)) {
        case CommitsColumn::AuthorDatetime:
          return commit.author_time ? out.add_date_time(*commit.author_time) : out.add_null();
        case CommitsColumn::AuthorOffset:
          return commit.author_offset ? out.add_int(*commit.author_offset) : out.add_null();
        case CommitsColumn::CommitterOffset:
          return commit.committer_offset ? out.add_int(*commit.committer_offset) : out.add_null();
        case CommitsColumn::AuthorLocalDatetime:
          return commit.author_time && commit.author_offset
                     ? out.add_date_time(*commit.author_time + std::int64_t{*commit.author_offset} * 60)
                     : out.add_null();
        case CommitsColumn::CommitId: return out.add_hex_text(commit.id.bytes);
        case CommitsColumn::Title: return out.add_text(commit.title);
        case CommitsColumn::Message: return out.add_text(commit.message);
        case CommitsColumn::AuthorName: return out.add_text(commit.author_name);
        case CommitsColumn::AuthorEmail: return out.add_text(commit.author_email);
        case CommitsColumn::CommitterName: return out.add_text(commit.committer_name);
        case CommitsColumn::CommitterEmail: return out.add_text(commit.committer_email);
        case CommitsColumn::Datetime: return out.add_date_time(commit.datetime);
        case CommitsColumn::ParentsCount: return out.add_int(commit.parents_count);
        case CommitsColumn::Repo: return out.add_text(repo_path);
        case CommitsColumn::Parents: {
          core::ValueList parents;
          parents.reserve(commit.parents.size());
          for (const git::ObjectId& parent : commit.parents) {
            parents.push_back(std::make_unique<core::TextValue>(parent.to_hex()));
          }
          return out.add_value(std::make_unique<core::ArrayValue>(std::move(parents), ast::make_text_type()));
        }
        case CommitsColumn::FirstParent:
          return commit.parents.empty() ? out.add_null() : out.add_hex_text(commit.parents.front().bytes);
      }
    });
  }

  CommitColumns commit_columns() const {
    CommitColumns wanted;
    wanted.title = selects(ids_, CommitsColumn::Title);
    wanted.message = selects(ids_, CommitsColumn::Message);
    wanted.author = selects(ids_, CommitsColumn::AuthorName) || selects(ids_, CommitsColumn::AuthorEmail);
    wanted.committer = selects(ids_, CommitsColumn::CommitterName) || selects(ids_, CommitsColumn::CommitterEmail);
    wanted.parents = selects(ids_, CommitsColumn::Parents) || selects(ids_, CommitsColumn::FirstParent);
    wanted.datetime = selects(ids_, CommitsColumn::Datetime);
    wanted.times = !author_times_.empty() || selects(ids_, CommitsColumn::AuthorDatetime) ||
                   selects(ids_, CommitsColumn::AuthorOffset) || selects(ids_, CommitsColumn::CommitterOffset) ||
                   selects(ids_, CommitsColumn::AuthorLocalDatetime);
    return wanted;
  }

  bool author_time_wanted(const CommitRecord& commit) const {
    return std::all_of(author_times_.begin(), author_times_.end(), [&](const engine::TextCondition* condition) {
      return commit.author_time && condition->holds_time(*commit.author_time);
    });
  }

  Result<bool> commits_rows(const Repository& repo, Started& started, std::size_t row_budget, const Emit& emit) {
    const CommitColumns wanted = commit_columns();
    git::WalkOptions walk;
    if (!commits_.active() && author_times_.empty()) walk.row_budget = row_budget;  // one row per commit
    const auto repo_path = repo_text(repo);
    // The row of a commit known by its id alone, where the rows show no more than that;
    // false when the sink has had enough.
    core::CompactRowBuilder id_row;
    const auto emit_id = [&](const git::ObjectId& id) {
      if (commits_.active() && !commits_.wants(id)) return true;
      if (ids_.empty()) return emit(Row{});
      CommitRecord record;
      record.id = id;
      return emit(commit_row(id_row, record, repo_path));
    };
    // Rows with no cell of their own (what a count reads) need nothing of a commit
    // but its id: they are made on this thread as the walk goes, with no records.
    const bool cellless = std::all_of(ids_.begin(), ids_.end(), [](int id) {
      return id < 0 || id == static_cast<int>(CommitsColumn::Repo);
    });
    if (cellless && !started.range && author_times_.empty()) {
      std::size_t visited = 0;
      // The rows show no id: only a condition on it needs it.
      auto walked = git::for_each_commit_id(repo, walk.row_budget, commits_.active(), [&](const git::ObjectId& id) {
        if (++visited % 1024 == 0 && cancel_requested()) return false;
        return emit_id(id);
      });
      if (!walked) return make_error(walked.error());
      return *walked;
    }
    // A range whose rows show no more than their ids (a count, say) needs no commit read
    // again: the walk of the range read them all.
    const bool ids_only = std::all_of(ids_.begin(), ids_.end(), [](int id) {
      return id < 0 || id == static_cast<int>(CommitsColumn::CommitId) || id == static_cast<int>(CommitsColumn::Repo);
    });
    if (started.range && ids_only && author_times_.empty()) {
      for (const git::ObjectId& id : *started.range) {
        if (cancel_requested() || !emit_id(id)) return false;
      }
      return true;
    }
    git::CommitSelection selection;
    if (started.range) selection.listed = std::move(started.range);
    // Rows are built on several threads as the walk goes (a row is mostly
    // allocations) and reach the sink in walk order on this thread as they come,
    // so no more than a few batches of them exist at once; once the sink has had
    // enough, the walk stops too.
    git::CommitBatchStages<Rows> stages;
    stages.prepare = [&](std::vector<CommitRecord>& batch, Rows& rows) {
      rows.reserve(batch.size());
      core::CompactRowBuilder out;
      for (const CommitRecord& commit : batch) {
        if (commits_.active() && !commits_.wants(commit.id)) continue;
        if (!author_time_wanted(commit)) continue;
        rows.push_back(commit_row(out, commit, repo_path));
      }
    };
    stages.take = [&](Rows& rows) {
      if (cancel_requested()) return false;  // a batch the filter emptied reaches no sink
      for (Row& row : rows) {
        if (!emit(std::move(row))) return false;
      }
      return true;
    };
    auto walked = git::for_each_commit_batch(repo, wanted, walk, stages, std::move(selection));
    if (!walked) return make_error(walked.error());
    return *walked;  // false: the sink had enough
  }

  Result<bool> diffs_rows(const Repository& repo, std::size_t row_budget, const Emit& emit) {
    CommitDiffOptions options = diff_options();
    if (!commits_.active() && ancestry_.empty()) options.walk.row_budget = row_budget;  // one row per commit
    std::shared_ptr<const core::DiffContentSource> contents;
    if (selects(ids_, DiffsColumn::DiffChanges)) contents = std::make_shared<BlobContentSource>(repo);
    const auto repo_path = repo_text(repo);
    // The change list is moved into the last cell that shows it, copied into others.
    const auto change_cells = std::count(ids_.begin(), ids_.end(), static_cast<int>(DiffsColumn::DiffChanges));
    core::CompactRowBuilder out;
    bool more = true;
    // Commits the filter rules out never reach here: the diff walk passes them by.
    auto walked = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
      ChangeSet& set = diff.changes;
      std::ptrdiff_t change_cell = 0;
      core::DiffChangeList list;
      more = emit(build_row(ids_, out, [&](int id) {
        switch (static_cast<DiffsColumn>(id)) {
          case DiffsColumn::CommitId: return out.add_hex_text(diff.id.bytes);
          case DiffsColumn::AuthorName: return out.add_text(diff.author_name);
          case DiffsColumn::AuthorEmail: return out.add_text(diff.author_email);
          case DiffsColumn::Insertions: return out.add_int(static_cast<std::int64_t>(set.insertions));
          case DiffsColumn::Removals: return out.add_int(static_cast<std::int64_t>(set.removals));
          case DiffsColumn::FilesChanged: return out.add_int(static_cast<std::int64_t>(set.files_changed));
          case DiffsColumn::DiffChanges: {
            if (++change_cell == 1) list = to_diff_changes(std::move(set.changes));
            const bool last = change_cell == change_cells;
            return out.add_value(std::make_unique<core::DiffChangesValue>(last ? std::move(list) : list, contents));
          }
          case DiffsColumn::Datetime: return out.add_date_time(diff.datetime);
          case DiffsColumn::Repo: return out.add_text(repo_path);
        }
      }));
      return more;
    });
    if (!walked) return make_error(walked.error());
    return more;
  }

  Result<bool> diffs_changes_rows(const Repository& repo, const Emit& emit) {
    const CommitDiffOptions options = diff_options();
    const auto repo_path = repo_text(repo);
    core::CompactRowBuilder out;
    // How many rows there are is known only as commits are diffed: the sink says
    // when it has enough.
    bool more = true;
    auto walked = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
      if (cancel_requested()) return more = false;  // the path filter may hand over nothing for long
      if (!diff.has_parent) return true;
      for (const auto& change : diff.changes.changes) {
        const bool path_wanted = std::all_of(path_conditions_.begin(), path_conditions_.end(),
                                             [&](const auto* condition) { return condition->holds(change.path); });
        if (!path_wanted) continue;
        more = emit(build_row(ids_, out, [&](int id) {
          switch (static_cast<DiffsChangesColumn>(id)) {
            case DiffsChangesColumn::CommitId: return out.add_hex_text(diff.id.bytes);
            case DiffsChangesColumn::Insertions: return out.add_int(change.insertions);
            case DiffsChangesColumn::Removals: return out.add_int(change.removals);
            case DiffsChangesColumn::Mode: return out.add_text(mode_letter(change.kind));
            case DiffsChangesColumn::Path: return out.add_text(change.path);
            case DiffsChangesColumn::Repo: return out.add_text(repo_path);
            case DiffsChangesColumn::OldPath:
              return has_old_path(change) ? out.add_text(change.old_path) : out.add_null();
            case DiffsChangesColumn::Type: return out.add_text(entry_kind_name(change.entry));
          }
        }));
        if (!more) return false;
      }
      return true;
    });
    if (!walked) return make_error(walked.error());
    return more;
  }

  bool path_wanted(std::string_view path) const {
    return std::all_of(path_conditions_.begin(), path_conditions_.end(),
                       [&](const engine::TextCondition* condition) { return condition->holds(path); });
  }

  Result<bool> files_rows(const Repository& repo, Started& started, const Emit& emit) {
    const auto repo_path = repo_text(repo);
    const bool sized = selects(ids_, FilesColumn::Size);
    const bool counted = selects(ids_, FilesColumn::LineCount);
    git::ObjectReader reader(repo);
    git::BlobFactReader fact_reader(repo);
    core::CompactRowBuilder out;
    // Entries whose size or lines are still to be read: they are read in batches on
    // every worker, the first batch small so that a query that wants few rows reads
    // few blobs.
    struct Pending {
      std::string path;
      std::uint32_t mode;
      git::ObjectId id;
      git::EntryKind kind;
    };
    std::vector<Pending> pending;
    std::vector<git::ObjectId> blobs;
    std::vector<git::BlobFacts> facts;
    std::size_t batch = 256;
    std::string failure;
    auto row = [&](std::string_view path, std::uint32_t mode, const git::ObjectId& id, git::EntryKind kind,
                   const core::LastingText& revision, const git::BlobFacts& fact) {
      return emit(build_row(ids_, out, [&](int column) {
        switch (static_cast<FilesColumn>(column)) {
          case FilesColumn::Path: return out.add_text(path);
          case FilesColumn::Type: return out.add_text(entry_kind_name(kind));
          case FilesColumn::Mode: return out.add_text(mode_text(mode));
          case FilesColumn::Size: return fact.size ? out.add_int(static_cast<std::int64_t>(*fact.size)) : out.add_null();
          case FilesColumn::BlobId: return out.add_hex_text(id.bytes);
          case FilesColumn::Revision: return out.add_text(revision);
          case FilesColumn::Repo: return out.add_text(repo_path);
          case FilesColumn::LineCount:
            return fact.lines ? out.add_int(static_cast<std::int64_t>(*fact.lines)) : out.add_null();
        }
      }));
    };
    // A submodule has no blob here: its size and lines stay Null.
    auto flush = [&](const core::LastingText& revision) {
      blobs.clear();
      for (const Pending& file : pending) {
        if (file.kind != git::EntryKind::Submodule) blobs.push_back(file.id);
      }
      auto read = fact_reader.read(blobs, sized, counted, facts);
      if (!read) {
        failure = read.error();
        return false;
      }
      if (!*read) return false;
      std::size_t at = 0;
      const git::BlobFacts none;
      for (const Pending& file : pending) {
        const bool submodule = file.kind == git::EntryKind::Submodule;
        if (!row(file.path, file.mode, file.id, file.kind, revision, submodule ? none : facts[at++])) return false;
      }
      pending.clear();
      batch = std::min<std::size_t>(batch * 4, 4096);
      return true;
    };
    for (const NamedTree& named : started.trees) {
      const auto revision = core::LastingText::intern(named.revision);
      auto listed = git::for_each_tree_file(reader, named.tree, paths_, [&](const git::TreeFile& file) {
        if (cancel_requested()) return false;
        if (!path_wanted(file.path)) return true;
        if (!sized && !counted) return row(file.path, file.mode, file.id, file.kind, revision, git::BlobFacts{});
        pending.push_back(Pending{std::string(file.path), file.mode, file.id, file.kind});
        return pending.size() < batch || flush(revision);
      });
      if (!listed) return make_error(listed.error());
      bool more = *listed && (pending.empty() || flush(revision));
      if (!failure.empty()) return make_error(failure);
      if (!more) return false;
      reader.next_commit();  // the trees of one revision are not kept for the next
    }
    return true;
  }

  Result<bool> revision_changes_rows(const Repository& repo, Started& started, const Emit& emit) {
    const auto repo_path = repo_text(repo);
    git::DiffRequest request;
    request.line_counts = selects(ids_, RevisionChangesColumn::Insertions) ||
                          selects(ids_, RevisionChangesColumn::Removals);
    request.paths = &paths_;
    if (changes_.active()) request.wanted_change = [this](const git::FileChange& change) { return changes_.wants(change); };
    git::ObjectReader reader(repo);
    core::CompactRowBuilder out;
    for (const NamedTree& from : started.trees) {
      const auto from_text = core::LastingText::intern(from.revision);
      for (const NamedTree& to : started.to_trees) {
        if (cancel_requested()) return false;
        const auto to_text = core::LastingText::intern(to.revision);
        git::ChangeSet set = git::compare_trees(reader, from.tree, to.tree, started.settings, request);
        if (!set.error.empty()) return make_error(set.error);
        for (const git::FileChange& change : set.changes) {
          if (!path_wanted(change.path)) continue;
          const bool more = emit(build_row(ids_, out, [&](int id) {
            switch (static_cast<RevisionChangesColumn>(id)) {
              case RevisionChangesColumn::FromRevision: return out.add_text(from_text);
              case RevisionChangesColumn::ToRevision: return out.add_text(to_text);
              case RevisionChangesColumn::Path: return out.add_text(change.path);
              case RevisionChangesColumn::OldPath:
                return has_old_path(change) ? out.add_text(change.old_path) : out.add_null();
              case RevisionChangesColumn::Status: return out.add_text(mode_letter(change.kind));
              case RevisionChangesColumn::Insertions: return out.add_int(change.insertions);
              case RevisionChangesColumn::Removals: return out.add_int(change.removals);
              case RevisionChangesColumn::Type: return out.add_text(entry_kind_name(change.entry));
              case RevisionChangesColumn::Repo: return out.add_text(repo_path);
            }
          }));
          if (!more) return false;
        }
        reader.next_commit();
      }
    }
    return true;
  }

  const TableSpec* table_;  // none: a name that is no git table
  Columns ids_;
  git::WalkCacheSettings cache_;
  // The conditions the read applies, pointing into the request's filter; `served_`
  // names them.
  std::vector<const engine::TextCondition*> repository_conditions_;
  CommitChoice commits_;
  std::vector<const engine::TextCondition*> ancestry_;
  std::vector<const engine::TextCondition*> author_times_;
  // The commits of the repository being read that the ancestry conditions leave; none
  // without such conditions.
  const std::unordered_set<git::ObjectId, git::ObjectIdHash>* in_range_ = nullptr;
  ChangeChoice changes_;
  // The revisions of `files`, and the two sides of `revision_changes`.
  RevisionChoice revisions_, from_revisions_, to_revisions_;
  git::PathFilter paths_;
  std::vector<const engine::TextCondition*> path_conditions_;
  // A condition on a commit's author or time, with the field it reads, told once.
  enum class SignatureField : std::uint8_t { Time, Name, Email };
  struct SignatureCondition {
    const engine::TextCondition* condition;
    SignatureField field;
  };
  std::vector<SignatureCondition> signature_conditions_;
  std::vector<std::size_t> served_;
  std::vector<Started> started_;
};

// Starts every repository's read (so that its failures come first), then hands at
// most `row_budget` rows to `sink` in order until it answers false.
Result<void> read(std::vector<Repository>& repositories, TableRead& table_read, std::size_t row_budget,
                  const engine::RowSink& sink) {
  for (std::size_t i = 0; i < repositories.size(); ++i) {
    if (auto started = table_read.start(repositories[i], i == 0); !started) return make_error(started.error());
  }
  std::size_t taken = 0;
  const Emit emit = [&](Row row) {
    if (taken == row_budget) return false;
    ++taken;
    return sink(std::move(row)) && taken < row_budget;
  };
  for (std::size_t i = 0; i < repositories.size() && taken < row_budget; ++i) {
    auto more = table_read.rows(i, repositories[i], row_budget - taken, emit);
    // Its packs and cache of delta bases go before the next repository's are opened;
    // a later read of contents opens them again.
    repositories[i].release_object_store();
    if (!more) return make_error(more.error());
    if (!*more) break;
  }
  return {};
}

}  // namespace

bool GitDataProvider::reads_cache(const engine::ScanRequest& request) const {
  return cache_.enabled && TableRead(request.table, request.columns, request.filter, cache_).reads_changes();
}

std::vector<std::size_t> GitDataProvider::serves(const engine::ScanRequest& request) {
  return TableRead(request.table, request.columns, request.filter).served();
}

Result<void> GitDataProvider::scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                                   const engine::RowSink& sink) {
  outcome = {};
  TableRead table_read(request.table, request.columns, request.filter, cache_);
  outcome.served = table_read.served();
  bool handed = false;
  auto status = read(repositories_, table_read, request.row_budget, [&](Row row) {
    handed = true;
    return sink(std::move(row));
  });
  if (!status) return make_error(std::move(status.error()));
  if (handed || request.filter.empty() || !request.needs_table_has_rows) {
    outcome.table_has_rows = handed;
    return {};
  }
  // Nothing passed the filter: whether the table has rows at all is told by its first
  // row, read without the filter and without columns, which costs no more than
  // reaching that row.
  engine::RowFilter revisions;
  for (const auto& condition : request.filter.conditions) {
    if (TableRead::names_revisions(find_git_table(request.table), condition)) {
      revisions.conditions.push_back(condition);
    }
  }
  TableRead first_row(request.table, {}, revisions, cache_);
  bool any = false;
  status = read(repositories_, first_row, 1, [&](Row) {
    any = true;
    return false;
  });
  if (!status) return make_error(std::move(status.error()));
  outcome.table_has_rows = any;
  return {};
}

}  // namespace lorvo::provider
