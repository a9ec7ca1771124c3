#include "lorvo/provider/schema.h"

#include "lorvo/provider/tables.h"

namespace lorvo::provider {

core::Schema build_schema() {
  core::Schema schema;
  for (const auto& table : kGitTables) {
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const auto& column : table.columns) {
      names.emplace_back(column.name);
      // Types are kept by column name: a name shared by several tables has one type.
      schema.tables_fields_types[std::string(column.name)] = column.make_type();
    }
    schema.add_table(std::string(table.name), std::move(names));
  }
  return schema;
}

}  // namespace lorvo::provider
