#pragma once
// References, tags and branches as plain records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/commit.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

enum class ReferenceCategory : std::uint8_t {
  Tag,
  LocalBranch,
  RemoteBranch,
  Note,
  Bisect,
  WorktreePrivate,
  Rewritten,
  PseudoRef,
  MainPseudoRef,
  MainRef,
  LinkedPseudoRef,
  LinkedRef,
};

struct CategorizedName {
  ReferenceCategory category;
  std::string short_name;
  std::string worktree;  // only for the two linked categories

  // "LocalBranch", or "LinkedRef { name: \"wt\" }" for the linked ones.
  std::string debug_text() const;
};

// Answers nothing for a name that fits no category.
std::optional<CategorizedName> categorize_reference(std::string_view full_name);

struct ListedReference {
  std::string full_name;  // raw bytes
  bool symbolic = false;
  ObjectId target;               // when not symbolic
  std::string symbolic_target;   // when symbolic
};

// The text users see when reading the reference `name` failed with the library
// code `code`: a missing reference, an unusable packed-refs file (what is wrong
// with it), or the library's own message.
std::string reference_read_error(const Repository& repo, int code, std::string_view name);

// References whose full name starts with `prefix` (all under refs/ for "refs/"),
// loose and packed merged, ordered by full name. Entries that fail to load are
// skipped; a damaged packed-refs file fails the listing.
Result<std::vector<ListedReference>> list_references(const Repository& repo, std::string_view prefix);

struct RefRecord {
  std::string name;       // short name, or the full name when it has no category
  std::string full_name;
  std::string type;       // the category's debug text, or "Other"
  // The commit the reference names, through symbolic references and annotated tags;
  // none when it leads to no commit (a tree, a blob, a missing or unreadable object,
  // a symbolic reference to nothing). Filled only when asked for.
  std::optional<ObjectId> commit_id;
};

// With `with_commits`, each record's commit_id is filled too, which reads objects:
// a pack the store refuses fails the listing with its reason.
Result<std::vector<RefRecord>> read_refs(const Repository& repo, bool with_commits = false);
// Names after refs/tags/, lossy UTF-8.
Result<std::vector<std::string>> read_tags(const Repository& repo);

struct TagColumns {
  bool commit_id = true;
  bool annotation = true;  // the tag object's own fields
};

struct TagRecord {
  std::string name;  // after refs/tags/, lossy UTF-8
  std::optional<ObjectId> commit_id;  // as RefRecord's
  // An annotated tag's fields, of the tag object the reference names; a light tag
  // has none, and a tag object without a tagger line has no tagger.
  bool annotated = false;
  std::optional<Signature> tagger;
  std::string message;  // everything after the header's blank line, signature included; lossy UTF-8
};

// Tags ordered by name, with the fields `columns` asks for.
Result<std::vector<TagRecord>> read_tag_records(const Repository& repo, const TagColumns& columns);

struct BranchColumns {
  bool commit_count = true;
  bool updated = true;
  bool commit_id = false;
  // When set, only the branches whose commit (none: the branch names no commit) it
  // answers true for are listed, and only theirs are counted; commit_id is filled.
  std::function<bool(const std::optional<ObjectId>&)> wanted_commit = nullptr;
};

struct BranchRecord {
  std::string name;  // full name, lossy UTF-8
  bool is_head = false;
  bool is_remote = false;
  std::int64_t commit_count = 0;
  std::optional<std::int64_t> updated;  // committer time of the commit it points to
  std::optional<ObjectId> commit_id;    // as RefRecord's; filled only when asked for
};

// Local branches, then remote-tracking ones. Listed also when HEAD is detached
// or unborn; then no row is the head. Counting commits fails, naming the
// object, on a branch that points at no commit or reaches one that cannot be
// read, as git's count does; `updated` is left empty then instead.
Result<std::vector<BranchRecord>> read_branches(const Repository& repo, const BranchColumns& columns);

// Follows HEAD to its commit, failing with the texts users see.
Result<ObjectId> resolve_head_commit(const Repository& repo);

}  // namespace lorvo::git
