#pragma once
// The six git tables, their ordered columns and the column types.
#include <string>
#include <utility>
#include <vector>

#include "lorvo/core/environment.h"

namespace lorvo::provider {

using TablesFields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Process-wide table-to-columns list in insertion order; built once, read-only.
const TablesFields& tables_fields_registry();

// A fresh schema: the tables with their columns and the 23 column types.
core::Schema build_schema();

}  // namespace lorvo::provider
