/*
 * Provides the diff functions that scripts call on a commit's changed entries, and registers them
 * through a ScalarRegistrar. Each function reads argument 0 as a DiffChangesValue. The content
 * functions join the stored bytes of the changes that a Filter lets through, and the rest read
 * only paths. When argument 0 is missing, each function gives its own empty answer: '' for
 * content, false for the contains and has-file tests, [] for path lists, 0 for the count. Content
 * functions answer Null only when a stored object cannot be read.
 */
#include "lorvo/provider/diff_functions.h"

#include <optional>
#include <unordered_set>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/unicode.h"

namespace lorvo::provider {

using core::DiffChangeKind;
using core::ValueList;
using core::ValuePtr;

namespace {

// Null when stdlib::argument gives nothing or argument 0 holds another kind of value; each
// function below turns that null into its empty answer.
const core::DiffChangesValue* changes_value(const ValueList& args) {
  const auto* v = stdlib::argument(args, 0);
  return v ? v->as_if<core::DiffChangesValue>() : nullptr;
}

// Same null case, giving just the change list to the functions that never read stored content.
const core::DiffChangeList* changes_arg(const ValueList& args) {
  const auto* changes = changes_value(args);
  return changes ? &changes->changes : nullptr;
}

// Used as a template argument, so each registered content function has its filter fixed at compile
// time.
enum class Filter { All, Added, Deleted, Modified };

bool passes(Filter filter, DiffChangeKind kind) {
  switch (filter) {
    case Filter::All: return true;
    case Filter::Added: return kind == DiffChangeKind::Added;
    case Filter::Deleted: return kind == DiffChangeKind::Deleted;
    // A file that became a link or a link that became a file has new content in place,
    // as it had before type changes were told apart.
    case Filter::Modified: return kind == DiffChangeKind::Modified || kind == DiffChangeKind::TypeChanged;
  }
  // Reached only for a value outside the four enumerators, since each named case returns inside
  // the switch.
  return false;
}

// Contents are joined without separator, each decoded lossily as UTF-8.
// Only the changes that pass are read from the repository. None when one of them
// cannot be read: a damaged object must not read as an empty file.
std::optional<std::string> joined_contents(const core::DiffChangesValue& value, Filter filter) {
  std::string out;
  for (const auto& change : value.changes) {
    if (!passes(filter, change.kind)) continue;
    std::optional<std::string> bytes = value.content_of(change);
    // A single unreadable change throws away everything joined so far, so no partial text is
    // returned.
    if (!bytes) return std::nullopt;
    out += unicode::to_valid_utf8(*bytes);
  }
  return out;
}

template <Filter filter>
ValuePtr content(ValueList& args) {
  const auto* changes = changes_value(args);
  // A missing or non-diff argument gives '' rather than Null; Null is kept for unreadable objects.
  if (!changes) return stdlib::make_text(std::string());
  std::optional<std::string> joined = joined_contents(*changes, filter);
  return joined ? stdlib::make_text(std::move(*joined)) : stdlib::make_null();
}

template <Filter filter>
ValuePtr content_contains(ValueList& args) {
  const auto* changes = changes_value(args);
  const auto* needle = stdlib::text_arg(args, 1);
  // Checked before any content is read, so a bad argument never costs a repository read; an empty
  // needle on readable contents gives true, because find of an empty string returns 0.
  if (!changes || !needle) return stdlib::make_bool(false);
  std::optional<std::string> joined = joined_contents(*changes, filter);
  // Files hold no separator between them, so a match may span two files: contents "ab" and "cd"
  // join to "abcd", and the needle "bc" is found.
  return joined ? stdlib::make_bool(joined->find(*needle) != std::string::npos) : stdlib::make_null();
}

ValuePtr changed_files(ValueList& args) {
  ValueList paths;
  if (const auto* changes = changes_arg(args)) {
    paths.reserve(changes->size());
    // One path per change, in change-list order, with duplicates kept; the list lines up index by
    // index with old_paths.
    for (const auto& change : *changes) paths.push_back(stdlib::make_text(change.path));
  }
  return std::make_unique<core::ArrayValue>(std::move(paths), ast::make_text_type());
}

// Beside each changed path, where it came from: a list as long as the one of paths, so
// the two read in step.
ValuePtr old_paths(ValueList& args) {
  ValueList paths;
  if (const auto* changes = changes_arg(args)) {
    paths.reserve(changes->size());
    for (const auto& change : *changes) {
      // A Null entry keeps the index in step for changes that are neither renames nor copies.
      paths.push_back(change.old_path ? stdlib::make_text(*change.old_path) : stdlib::make_null());
    }
  }
  return std::make_unique<core::ArrayValue>(std::move(paths), ast::make_text_type());
}

ValuePtr files_count(ValueList& args) {
  const auto* changes = changes_arg(args);
  if (!changes) return stdlib::make_int(0);
  // The views point into the change list's own strings, which outlive this call; the set folds
  // repeats, so changes at paths a, a, b count 2 while diff_changed_files lists three.
  std::unordered_set<std::string_view> paths;
  for (const auto& change : *changes) paths.insert(change.path);
  return stdlib::make_int(static_cast<std::int64_t>(paths.size()));
}

ValuePtr has_file(ValueList& args) {
  const auto* changes = changes_arg(args);
  const auto* path = stdlib::text_arg(args, 1);
  if (!changes || !path) return stdlib::make_bool(false);
  for (const auto& change : *changes) {
    // Byte-exact comparison, so "docs/" or "Docs" does not match a change at "docs"; the loop
    // stops at the first hit.
    if (change.path == *path) return stdlib::make_bool(true);
  }
  return stdlib::make_bool(false);
}

}  // namespace

void register_diff_functions(stdlib::ScalarRegistrar& r) {
  using namespace ast;
  // The lambdas build a fresh argument type list for each registration instead of sharing one
  // between signatures.
  auto changes_only = [] { return make_type_list(make_diff_changes_type()); };
  auto changes_and_text = [] { return make_type_list(make_diff_changes_type(), make_text_type()); };
  r.add("diff_content", content<Filter::All>, core::Signature(changes_only(), make_text_type()),
        "The whole contents of the commit's changed files joined without a separator: a file's new content, or the "
        "old one for a deleted file; directories add nothing, and bytes that are not UTF-8 read as U+FFFD. `''` for "
        "Null. Null when a file's stored bytes cannot be read (a damaged or missing object), never the empty text; "
        "the other `diff_*_content` functions and the `_contains` ones answer Null then too.");
  r.add("diff_added_content", content<Filter::Added>, core::Signature(changes_only(), make_text_type()),
        "As `diff_content`, for the added files only. `''` for Null.");
  r.add("diff_deleted_content", content<Filter::Deleted>, core::Signature(changes_only(), make_text_type()),
        "As `diff_content`, for the deleted files only: their content before the commit. `''` for Null.");
  // Filter::Modified also lets TypeChanged through, which is why the description names mode T.
  r.add("diff_modified_content", content<Filter::Modified>, core::Signature(changes_only(), make_text_type()),
        "As `diff_content`, for the modified files only: the changes of mode `M` and those that changed type (`T`), not "
        "the renamed or copied ones. `''` for Null.");
  r.add("diff_content_contains", content_contains<Filter::All>, core::Signature(changes_and_text(), make_boolean_type()),
        "Whether `diff_content` holds the text, case-sensitive. False for a Null argument.");
  r.add("diff_added_content_contains", content_contains<Filter::Added>,
        core::Signature(changes_and_text(), make_boolean_type()),
        "Whether `diff_added_content` holds the text, case-sensitive. False for a Null argument.");
  r.add("diff_deleted_content_contains", content_contains<Filter::Deleted>,
        core::Signature(changes_and_text(), make_boolean_type()),
        "Whether `diff_deleted_content` holds the text, case-sensitive. False for a Null argument.");
  r.add("diff_modified_content_contains", content_contains<Filter::Modified>,
        core::Signature(changes_and_text(), make_boolean_type()),
        "Whether `diff_modified_content` holds the text, case-sensitive. False for a Null argument.");
  r.add("diff_changed_files", changed_files, core::Signature(changes_only(), make_array_type(make_text_type())),
        "The paths of the changed entries, directories included (`docs` as well as `docs/cli.md`); a rename's or a "
        "copy's new path, whose old one is in `diff_old_paths`. `[]` for Null.");
  r.add("diff_old_paths", old_paths, core::Signature(changes_only(), make_array_type(make_text_type())),
        "Where each changed entry came from, in the order of `diff_changed_files`: the old path of a rename or a "
        "copy, Null for every other change, so `diff_old_paths(diff_changes)[i]` is the path that "
        "`diff_changed_files(diff_changes)[i]` had before. `[]` for Null.");
  r.add("diff_files_count", files_count, core::Signature(changes_only(), make_int_type()),
        "The number of different changed paths, directories included. 0 for Null.");
  // The name breaks the diff_ prefix that the other functions here use; scripts call it by this
  // exact string.
  r.add("is_diff_has_file", has_file, core::Signature(changes_and_text(), make_boolean_type()),
        "Whether a changed entry has exactly this path, a directory's path included. False for a Null argument.");
}

}  // namespace lorvo::provider
