#pragma once
// The engine's source of rows for the six git tables, one repository after another.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "lorvo/engine/engine.h"
#include "lorvo/git/repository.h"

namespace lorvo::provider {

class GitDataProvider final : public engine::DataProvider {
 public:
  explicit GitDataProvider(std::vector<git::Repository> repositories) : repositories_(std::move(repositories)) {}

  // Serves the conditions on the repository column of every table, on commit_id of
  // commits, diffs and diffs_changes, and the exact paths on path of diffs_changes.
  Result<void> scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                    const engine::RowSink& sink) override;
  std::vector<std::size_t> serves(const engine::ScanRequest& request) override;

 private:
  std::vector<git::Repository> repositories_;
};

}  // namespace lorvo::provider
