#pragma once
// The plan of a SELECT as lines of text, without running it.
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// One row per step, the last step first and each step's inputs indented under it: a
// scan names its table, the conditions the table serves, those checked as its rows are
// read and the keys another table hands it.
Result<core::ResultTable> explain_select(core::Environment& env, DataProvider& provider,
                                         const parser::SelectQuery& query);

}  // namespace lorvo::engine
