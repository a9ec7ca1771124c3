// The git tables are written once; the schema and the provider read that one list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lorvo/provider/data_provider.h"
#include "lorvo/provider/schema.h"
#include "lorvo/provider/tables.h"

namespace lorvo::provider {
namespace {

TEST(GitTables, SchemaAndProviderReadTheOneList) {
  const core::Schema schema = build_schema();
  ASSERT_EQ(schema.table_order.size(), kGitTables.size());
  GitDataProvider provider({});
  // The schema keeps one type per column name, so a name shared by tables must have
  // one type in all of them.
  std::map<std::string, std::string> type_of_name;
  for (std::size_t t = 0; t < kGitTables.size(); ++t) {
    const TableSpec& table = kGitTables[t];
    const std::string name(table.name);
    EXPECT_EQ(schema.table_order[t], name);
    ASSERT_TRUE(schema.tables_fields_names.contains(name)) << name;
    const auto& columns = schema.tables_fields_names.at(name);
    ASSERT_EQ(columns.size(), table.columns.size()) << name;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnSpec& spec = table.columns[c];
      EXPECT_EQ(columns[c], spec.name) << name;
      const std::string type = spec.make_type()->literal();
      EXPECT_EQ(schema.tables_fields_types.at(columns[c])->literal(), type) << name << "." << columns[c];
      const auto [known, added] = type_of_name.emplace(columns[c], type);
      EXPECT_EQ(known->second, type) << "column " << columns[c] << " has two types";
      EXPECT_EQ(provider.never_null(name, columns[c]), spec.never_null) << name << "." << columns[c];
    }
    EXPECT_FALSE(provider.never_null(name, "no_such_column")) << name;
  }
  EXPECT_FALSE(provider.never_null("branches", "updated"));
  EXPECT_FALSE(provider.never_null("no_such_table", "name"));
}

}  // namespace
}  // namespace lorvo::provider
