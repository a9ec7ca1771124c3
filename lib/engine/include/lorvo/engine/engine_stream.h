#pragma once
// A SELECT whose rows come out in the order the provider hands them over, run so that
// each row of its result is handed on as soon as it is known instead of once the whole
// result exists: a reader of a pipe sees rows while the walk goes on, and a reader that
// has had enough ends the walk.
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Where a streamed result goes.
class RowStream {
 public:
  virtual ~RowStream() = default;
  // The result's titles, once, before any row.
  virtual void titles(const std::vector<std::string>& titles) = 0;
  // One row of the result; answers false once no more rows are wanted.
  virtual bool row(core::Row row) = 0;
};

// Whether the query's result can be streamed with the same rows and errors as the
// whole-table run: one table without joins, nothing but SELECT, WHERE, OFFSET and
// LIMIT, no DISTINCT or aggregation, no subquery, no assignment (whose values the
// whole-table run computes for every row before the WHERE sees any), no INTO.
bool can_stream(const parser::SelectQuery& query);

// Runs a query `can_stream` accepts, handing the titles and then each row of its result
// to `out`. The rows and the error are those evaluate_queries gives, the error perhaps
// after some rows. Answers false, having run nothing, where the query cannot be
// streamed after all. A stream that wants no more rows ends the run without error.
Result<bool> stream_select(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                           RowStream& out);

}  // namespace lorvo::engine
