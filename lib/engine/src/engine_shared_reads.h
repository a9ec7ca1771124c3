#pragma once
// One statement that reads a table more than once (a subquery over the table the query
// reads, a table joined with itself, a WITH entry over it) walks the table once: the
// first whole read keeps every column the statement's reads ask for, and the later
// reads are handed their rows from it, as the provider would have handed them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"

namespace lorvo::engine {

// One read of a provider's table that running a statement makes.
struct PlannedRead {
  std::string table;
  // The names asked of the table, in the order the engine asks them.
  std::vector<std::string> columns;
  // The table's own columns: a name asked that is none of them reads Null.
  std::vector<std::string> table_columns;
  // The conditions, by column and kind (no texts but the one empty text a prefix or a
  // revision needs), that the conjuncts of the query's WHERE and ONs may ask the read
  // to serve: one the provider serves may make the read much cheaper than a whole one.
  std::vector<TextCondition> conditions;
  // Whether a join may hand the read keys another table read: a read of the rows they
  // name, which may be much cheaper than a whole one.
  bool may_take_keys = false;
  // A LIMIT may make the read ask for its first rows only: the one table of a query
  // without joins.
  bool may_stop_early = false;
};

// The reads of the schema's tables that running `query` makes: its FROM and JOINs, its
// subqueries at any depth and the tables it defines for itself, each once, as the
// engine runs each of them once a statement. Tables the statement defines are not
// provider reads and are left out, as are their reads when nothing reads them.
std::vector<PlannedRead> planned_reads(const core::Environment& env, const parser::SelectQuery& query);

// Serves a statement's reads of a table it reads more than once from one read of the
// provider underneath, where that gives every read exactly what the provider would:
// the first read that asks for every row, with no condition the provider would serve,
// fetches every row with the columns of all such reads, and keeps them until the last
// read the statement plans is served. A read the provider would narrow, or one that
// asks for a column the kept rows lack, is passed on. Should the shared read fail or
// outgrow half the memory budget, the read that started it runs on its own, as it
// would have, and the table is not shared again.
class SharedReads final : public DataProvider {
 public:
  SharedReads(DataProvider& base, const std::vector<PlannedRead>& reads);

  Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override;
  std::vector<std::size_t> serves(const ScanRequest& request) override { return base_.serves(request); }
  bool reads_cache(const ScanRequest& request) const override { return base_.reads_cache(request); }
  bool shares_read(const ScanRequest& request) override;
  Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) override {
    return base_.write_into(statement, table);
  }

 private:
  struct Table {
    std::string name;
    // The union of the columns of the reads expected to ask for every row.
    std::vector<std::string> columns;
    std::vector<std::string> table_columns;
    std::size_t planned = 0;
    std::size_t planned_whole = 0;
    std::size_t seen = 0;
    std::size_t seen_whole = 0;
    bool tried = false;
    std::optional<std::vector<core::Row>> rows;
  };

  Table* find(const std::string& name);
  // Whether the provider would hand over every row for the request: no row budget and
  // no condition it serves.
  bool reads_whole(const ScanRequest& request);
  // Whether the kept rows hold every column the request asks for that the table has.
  static bool covers(const Table& table, const ScanRequest& request);
  // Reads every row with the table's columns; false when the read failed or the rows
  // would take too much of the memory budget.
  bool keep_rows(Table& table);
  void hand_over(Table& table, const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink);

  DataProvider& base_;
  std::vector<Table> tables_;
};

}  // namespace lorvo::engine
