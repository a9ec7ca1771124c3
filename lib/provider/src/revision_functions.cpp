#include "lorvo/provider/revision_functions.h"

#include <git2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "lorvo/ast/types.h"
#include "lorvo/git/reachability.h"
#include "lorvo/std/arguments.h"

namespace lorvo::provider {

namespace {

using Reach = std::unordered_set<git::ObjectId, git::ObjectIdHash>;

// The repositories of the running query, and what was learnt of them: a function is
// called once a row, and the commits a revision reaches are walked once a query.
struct Scope {
  const RevisionFunctionScope* owner = nullptr;
  const std::vector<git::Repository>* repositories = nullptr;
  // By repository and revision: the commit it names (none: it names none).
  std::map<std::pair<std::size_t, std::string>, std::optional<git::ObjectId>> revisions;
  std::map<std::pair<std::size_t, git::ObjectId>, std::shared_ptr<const Reach>> reaches;
  // What walks of a range learnt, by repository and tip: commits known to be reachable
  // from it, and commits known not to be.
  std::map<std::pair<std::size_t, git::ObjectId>, std::pair<Reach, Reach>> learnt;
};

std::mutex scope_mutex;
Scope scope;

// A commit id as the tables show it: 40 lower-case hexadecimal digits.
std::optional<git::ObjectId> shown_id(const std::string& text) {
  git::ObjectId id;
  const bool lower = text.find_first_of("ABCDEF") == std::string::npos;
  if (text.size() == 40 && lower && git::ObjectId::parse_hex(text, id)) return id;
  return std::nullopt;
}

std::optional<git::ObjectId> resolve(std::size_t repo, const std::string& revision) {
  const auto key = std::make_pair(repo, revision);
  if (auto found = scope.revisions.find(key); found != scope.revisions.end()) return found->second;
  std::optional<git::ObjectId> id;
  if (auto resolved = git::resolve_revision((*scope.repositories)[repo], revision)) id = *resolved;
  scope.revisions.emplace(key, id);
  return id;
}

// The commit `text` names in the repository: an id shown by a table names itself (an
// id the repository lacks is reachable from nothing there).
std::optional<git::ObjectId> commit_of(std::size_t repo, const std::string& text) {
  if (auto id = shown_id(text)) return id;
  return resolve(repo, text);
}

std::shared_ptr<const Reach> reach_of(std::size_t repo, const git::ObjectId& tip) {
  const auto key = std::make_pair(repo, tip);
  if (auto found = scope.reaches.find(key); found != scope.reaches.end()) return found->second;
  auto reach = git::reachable_commits((*scope.repositories)[repo], tip);
  // A history that cannot be read answers nothing, as a revision that names nothing.
  std::shared_ptr<const Reach> kept = reach ? std::make_shared<const Reach>(std::move(*reach)) : nullptr;
  scope.reaches.emplace(key, kept);
  return kept;
}

}  // namespace

RevisionFunctionScope::RevisionFunctionScope(const std::vector<git::Repository>& repositories) {
  std::lock_guard lock(scope_mutex);
  scope = Scope{};
  scope.owner = this;
  scope.repositories = &repositories;
}

RevisionFunctionScope::~RevisionFunctionScope() {
  std::lock_guard lock(scope_mutex);
  if (scope.owner == this) scope = Scope{};
}

void remember_ancestry(const git::Repository& repo, const git::ObjectId& tip, const std::vector<git::ObjectId>& commits,
                       bool reachable) {
  std::lock_guard lock(scope_mutex);
  if (!scope.repositories) return;
  for (std::size_t index = 0; index < scope.repositories->size(); ++index) {
    if (&(*scope.repositories)[index] != &repo) continue;
    auto& [reached, not_reached] = scope.learnt[{index, tip}];
    (reachable ? reached : not_reached).insert(commits.begin(), commits.end());
  }
}

core::ValuePtr is_ancestor(core::ValueList& arguments) {
  const auto* commit = stdlib::text_arg(arguments, 0);
  const auto* revision = stdlib::text_arg(arguments, 1);
  if (!commit || !revision) return stdlib::make_null();
  std::lock_guard lock(scope_mutex);
  if (!scope.repositories) return stdlib::make_null();
  // The answer of the first repository that knows both; a commit of one repository is
  // no ancestor of a revision of another.
  bool known_revision = false;
  for (std::size_t repo = 0; repo < scope.repositories->size(); ++repo) {
    const auto tip = resolve(repo, *revision);
    if (!tip) continue;
    known_revision = true;
    const auto id = commit_of(repo, *commit);
    if (!id) continue;
    if (auto learnt = scope.learnt.find({repo, *tip}); learnt != scope.learnt.end()) {
      if (learnt->second.first.contains(*id)) return stdlib::make_bool(true);
      if (learnt->second.second.contains(*id)) continue;
    }
    const auto reach = reach_of(repo, *tip);
    if (reach && reach->contains(*id)) return stdlib::make_bool(true);
  }
  return known_revision ? stdlib::make_bool(false) : stdlib::make_null();
}

core::ValuePtr merge_base(core::ValueList& arguments) {
  const auto* first = stdlib::text_arg(arguments, 0);
  const auto* second = stdlib::text_arg(arguments, 1);
  if (!first || !second) return stdlib::make_null();
  std::lock_guard lock(scope_mutex);
  if (!scope.repositories) return stdlib::make_null();
  for (std::size_t repo = 0; repo < scope.repositories->size(); ++repo) {
    const auto a = commit_of(repo, *first);
    const auto b = a ? commit_of(repo, *second) : std::nullopt;
    if (!a || !b) continue;
    git_oid one, other, base;
    git_oid_fromraw(&one, a->bytes.data());
    git_oid_fromraw(&other, b->bytes.data());
    if (git_merge_base(&base, (*scope.repositories)[repo].handle(), &one, &other) != 0) return stdlib::make_null();
    return stdlib::make_text(git::ObjectId::from_raw(base.id).to_hex());
  }
  return stdlib::make_null();
}

void register_revision_functions(stdlib::ScalarRegistrar& registrar) {
  const auto text = [] { return ast::make_text_type(); };
  registrar.add("is_ancestor", is_ancestor,
                core::Signature(ast::make_type_list(text(), text()), ast::make_boolean_type()),
                "Whether the commit (an id, or a revision as git names it: a branch, a tag, an abbreviated id, "
                "`HEAD~3`) is reachable from the revision, itself included. `is_ancestor(commit_id, 'v2') AND NOT "
                "is_ancestor(commit_id, 'v1')` in a WHERE walks only what v2 added since v1. Null for Null or a "
                "revision that names no commit.");
  registrar.add("merge_base", merge_base,
                core::Signature(ast::make_type_list(text(), text()), ast::make_text_type()),
                "The id of the best common ancestor of two commits or revisions, as `git merge-base` answers it. "
                "Null for Null, a revision that names no commit, or commits without a common ancestor.");
}

}  // namespace lorvo::provider
