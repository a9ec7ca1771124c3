#pragma once
// Queries combined by UNION, INTERSECT and EXCEPT: each query runs as a SELECT of its
// own, their rows combine left to right, and the ORDER BY, OFFSET, LIMIT and INTO of
// the whole take the combined rows.
#include <functional>

#include "lorvo/core/environment.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

using SetOperationStep = std::function<Result<EvaluationResult>(DataProvider&)>;

// What a set operation takes from the engine's run of one SELECT.
struct SetOperationRuns {
  // The result of one SELECT read through `provider`.
  std::function<Result<EvaluationResult>(DataProvider&, const parser::SelectQuery&)> select;
  // Runs `step` over the provider that serves the tables `query` defines for itself
  // besides those of `provider`, once the subqueries of its own clauses have answered.
  std::function<Result<EvaluationResult>(DataProvider&, const parser::SelectQuery&, const SetOperationStep&)>
      with_tables;
};

// The result of `query`, which holds a set operation. Rows are one row when their values
// are one value each as DISTINCT tells them (Null is one value with Null). The rows come
// in the order the queries give them: UNION ALL the first query's then the next one's,
// the other steps the rows so far that they keep, each at its first place.
Result<EvaluationResult> evaluate_set_operation(core::Environment& env, DataProvider& provider,
                                                const parser::SelectQuery& query, const SetOperationRuns& runs);

}  // namespace lorvo::engine
