#pragma once
// The schema of the git tables (tables.h): their ordered columns and the column types.
#include "lorvo/core/environment.h"

namespace lorvo::provider {

// A fresh schema: the tables with their columns, in the order SHOW TABLES lists them,
// and each column's type.
core::Schema build_schema();

}  // namespace lorvo::provider
