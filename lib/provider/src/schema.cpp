/*
 * Builds the query schema from kGitTables: each table entry becomes a schema table, each column
 * gets an owned name, a freshly made type and its never_null flag.
 */
#include "lorvo/provider/schema.h"

#include "lorvo/provider/tables.h"

namespace lorvo::provider {

core::Schema build_schema() {
  core::Schema schema;
  for (const auto& table : kGitTables) {
    core::SchemaTable entry{std::string(table.name), {}};
    entry.columns.reserve(table.columns.size());
    for (const auto& column : table.columns) {
      // make_type is called once per column, so each schema column holds its own type object.
      entry.columns.push_back(core::SchemaColumn{std::string(column.name), column.make_type(), column.never_null});
    }
    schema.add_table(std::move(entry));
  }
  return schema;
}

}  // namespace lorvo::provider
