// The git tables are written once; the schema and the provider read that one list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lorvo/provider/schema.h"
#include "lorvo/provider/tables.h"

namespace lorvo::provider {
namespace {

TEST(GitTables, SchemaAndProviderReadTheOneList) {
  const core::Schema schema = build_schema();
  ASSERT_EQ(schema.tables.size(), kGitTables.size());
  // A bare column name read before its table is known takes the type of the first
  // table that has it, so a name shared by tables must have one type in all of them.
  std::map<std::string, std::string> type_of_name;
  for (std::size_t t = 0; t < kGitTables.size(); ++t) {
    const TableSpec& table = kGitTables[t];
    const std::string name(table.name);
    EXPECT_EQ(schema.tables[t].name, name);
    ASSERT_TRUE(schema.has_table(name)) << name;
    const auto columns = schema.find_table(name)->column_names();
    ASSERT_EQ(columns.size(), table.columns.size()) << name;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnSpec& spec = table.columns[c];
      EXPECT_EQ(columns[c], spec.name) << name;
      const std::string type = spec.make_type()->literal();
      ASSERT_NE(schema.column_type(name, columns[c]), nullptr) << name << "." << columns[c];
      EXPECT_EQ((*schema.column_type(name, columns[c]))->literal(), type) << name << "." << columns[c];
      const auto [known, added] = type_of_name.emplace(columns[c], type);
      EXPECT_EQ(known->second, type) << "column " << columns[c] << " has two types";
      EXPECT_EQ(schema.never_null(name, columns[c]), spec.never_null) << name << "." << columns[c];
    }
    EXPECT_FALSE(schema.never_null(name, "no_such_column")) << name;
  }
  EXPECT_FALSE(schema.never_null("branches", "updated"));
  EXPECT_FALSE(schema.never_null("no_such_table", "name"));
}

}  // namespace
}  // namespace lorvo::provider
