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

  Result<std::vector<core::Row>> provide(const std::string& table_name,
                                         const std::vector<std::string>& selected_columns) override;
  Result<std::vector<core::Row>> provide_first(const std::string& table_name,
                                               const std::vector<std::string>& selected_columns,
                                               std::size_t count) override;
  Result<engine::ScanOutcome> provide_each(const std::string& table_name,
                                           const std::vector<std::string>& selected_columns,
                                           const engine::RowFilter& filter, bool ends_early,
                                           const engine::RowSink& sink) override;
  bool never_null(const std::string& table_name, const std::string& column) const override;

 private:
  // Starts every repository's read (so that its failures come first), then hands
  // at most `max_rows` rows to `sink` in order until it answers false.
  Result<void> read(const std::string& table_name, const std::vector<std::string>& selected_columns,
                    const engine::RowFilter& filter, bool ends_early, std::size_t max_rows,
                    const engine::RowSink& sink);

  std::vector<git::Repository> repositories_;
};

}  // namespace lorvo::provider
