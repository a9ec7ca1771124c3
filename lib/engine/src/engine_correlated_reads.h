#pragma once
// The reads of a subquery that runs once for each tuple of the outer values it reads:
// each table is read from the provider once, and every run takes its rows from memory.
// The run's own table is handed only the rows its WHERE could keep for the run's
// outer values, found in indexes of the sides its conjuncts compare them with.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "engine_subquery.h"

namespace lorvo::engine {

class CorrelatedReads final : public DataProvider {
 public:
  // `depth` is the depth of the query the subquery stands in.
  CorrelatedReads(core::Environment& env, DataProvider& base, const parser::SelectQuery& subquery,
                  std::uint32_t depth);
  ~CorrelatedReads() override;
  CorrelatedReads(const CorrelatedReads&) = delete;
  CorrelatedReads& operator=(const CorrelatedReads&) = delete;

  Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override;
  std::vector<std::size_t> serves(const ScanRequest& request) override { return base_.serves(request); }
  bool reads_cache(const ScanRequest& request) const override { return base_.reads_cache(request); }
  Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) override {
    return base_.write_into(statement, table);
  }

 private:
  struct Kept;
  class Index;

  Kept* find(const ScanRequest& request);
  // Reads every row the request asks for once; nothing when they would take too much
  // of the memory budget.
  Result<Kept*> keep(const ScanRequest& request);
  // Whether the read is the subquery's own read of its table, at its own depth.
  bool own_read(const ScanRequest& request) const;
  // The places of the rows a run is handed, in the table's order: those of `order`
  // from `from` to `to` that `kept` marks, or, without `order`, those of `rows`.
  struct Handed {
    const std::vector<std::uint32_t>* order = nullptr;
    std::size_t from = 0;
    std::size_t to = 0;
    const std::vector<bool>* kept = nullptr;
    std::vector<std::uint32_t> rows;
  };
  // The rows of `kept` a run with the outer values bound now is handed; nothing when
  // every row is.
  std::optional<Handed> narrowed(Kept& kept);

  core::Environment& env_;
  DataProvider& base_;
  const parser::SelectQuery& subquery_;
  std::uint32_t depth_;
  ReadNarrowing narrowing_;
  std::vector<std::string> own_columns_;
  std::vector<std::string> own_titles_;
  std::vector<std::unique_ptr<Kept>> kept_;
  // Tables whose rows were too many to keep: read from the provider by every run.
  std::vector<std::string> refused_;
};

}  // namespace lorvo::engine
