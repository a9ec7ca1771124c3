#pragma once
// `is_ancestor` and `merge_base`: functions of the history, so they read the
// repositories of the provider that runs the query. Where a query's WHERE states
// `is_ancestor(commit_id, 'revision')` the provider walks only that part of the
// history instead (data_provider.h); elsewhere these answer row by row.
#include <vector>

#include "lorvo/git/repository.h"
#include "lorvo/std/registry.h"

namespace lorvo::provider {

// While it lives, the functions read `repositories` (which must outlive it); without
// one they answer Null. The latest made wins; each forgets its own on going.
class RevisionFunctionScope {
 public:
  explicit RevisionFunctionScope(const std::vector<git::Repository>& repositories);
  ~RevisionFunctionScope();
  RevisionFunctionScope(const RevisionFunctionScope&) = delete;
  RevisionFunctionScope& operator=(const RevisionFunctionScope&) = delete;
};

// Tells the functions what a walk of `repo` (one of the scope's) learnt: each of
// `commits` is reachable from `tip`, or, with `reachable` false, is not. A query whose
// WHERE the provider served may still ask the function of its rows.
void remember_ancestry(const git::Repository& repo, const git::ObjectId& tip, const std::vector<git::ObjectId>& commits,
                       bool reachable);

core::ValuePtr is_ancestor(core::ValueList& arguments);
core::ValuePtr merge_base(core::ValueList& arguments);

void register_revision_functions(stdlib::ScalarRegistrar& registrar);

}  // namespace lorvo::provider
