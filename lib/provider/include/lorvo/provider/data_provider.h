#pragma once
// The engine's source of rows for the six git tables, one repository after another.
#include <string>
#include <vector>

#include "lorvo/engine/engine.h"
#include "lorvo/git/repository.h"

namespace lorvo::provider {

class GitDataProvider final : public engine::DataProvider {
 public:
  explicit GitDataProvider(std::vector<git::Repository> repositories) : repositories_(std::move(repositories)) {}

  Result<std::vector<core::Row>> provide(const std::string& table_name,
                                         const std::vector<std::string>& selected_columns) override;
  Result<std::vector<core::Row>> provide_first(const std::string& table_name,
                                               const std::vector<std::string>& selected_columns,
                                               std::size_t count) override;

 private:
  std::vector<git::Repository> repositories_;
};

}  // namespace lorvo::provider
