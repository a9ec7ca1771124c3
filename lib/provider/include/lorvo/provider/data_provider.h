#pragma once
// The engine's source of rows for the git tables, one repository after another.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lorvo/engine/engine.h"
#include "lorvo/git/repository.h"
#include "lorvo/git/walk_cache.h"
#include "lorvo/provider/revision_functions.h"

namespace lorvo::provider {

class GitDataProvider final : public engine::DataProvider {
 public:
  // Without cache settings no diff is read from or kept in the walk cache.
  explicit GitDataProvider(std::vector<git::Repository> repositories, git::WalkCacheSettings cache = {})
      : repositories_(std::move(repositories)), cache_(std::move(cache)) {}

  // Serves the conditions on the repository column of every table, on commit_id of
  // commits, diffs and diffs_changes, and the exact paths on path of diffs_changes;
  // the revisions of files and revision_changes are named by conditions it serves.
  Result<void> scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                    const engine::RowSink& sink) override;
  std::vector<std::size_t> serves(const engine::ScanRequest& request) override;

  // Whether a scan of `request` reads the commits' changes through the walk cache
  // (the diffs a query shows are the same either way).
  bool reads_cache(const engine::ScanRequest& request) const override;

 private:
  std::vector<git::Repository> repositories_;
  git::WalkCacheSettings cache_;
  // is_ancestor and merge_base read these repositories while the provider lives.
  RevisionFunctionScope revision_functions_{repositories_};
};

}  // namespace lorvo::provider
