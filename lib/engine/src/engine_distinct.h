#pragma once
// DISTINCT and DISTINCT ON over the first group of the working table.
#include <cstddef>

#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Keeps the first row of every key, in row order. For DISTINCT the key is every
// visible value (the values after the first `hidden_count`); for DISTINCT ON it is
// the value under the first title equal to each field name. Values are told apart as
// value_key.h says: Nulls are one value. Fails only when the query is cancelled.
Result<void> apply_distinct(const parser::Distinct& distinct, core::ResultTable& table, std::size_t hidden_count);

}  // namespace lorvo::engine
