#include "lorvo/provider/schema.h"

#include "lorvo/ast/types.h"

namespace lorvo::provider {

const TablesFields& tables_fields_registry() {
  static const TablesFields registry = {
      {"refs", {"name", "full_name", "type", "repo"}},
      {"commits",
       {"commit_id", "title", "message", "author_name", "author_email", "committer_name", "committer_email",
        "datetime", "parents_count", "repo"}},
      {"branches", {"name", "commit_count", "is_head", "is_remote", "updated", "repo"}},
      {"diffs",
       {"commit_id", "author_name", "author_email", "insertions", "removals", "files_changed", "diff_changes",
        "datetime", "repo"}},
      {"diffs_changes", {"commit_id", "insertions", "removals", "mode", "path", "repo"}},
      {"tags", {"name", "repo"}},
  };
  return registry;
}

core::Schema build_schema() {
  using namespace ast;
  core::Schema schema;
  for (const auto& [table, columns] : tables_fields_registry()) schema.add_table(table, columns);
  auto& types = schema.tables_fields_types;
  for (const char* name : {"commit_id", "title", "message", "name", "author_name", "author_email", "committer_name",
                           "committer_email", "full_name"}) {
    types[name] = make_text_type();
  }
  types["insertions"] = make_int_type();
  types["removals"] = make_int_type();
  types["diff_changes"] = make_diff_changes_type();
  types["files_changed"] = make_int_type();
  types["type"] = make_text_type();
  types["datetime"] = make_date_time_type();
  types["is_head"] = make_boolean_type();
  types["is_remote"] = make_boolean_type();
  types["commit_count"] = make_int_type();
  types["parents_count"] = make_int_type();
  types["updated"] = make_date_time_type();
  types["path"] = make_text_type();
  types["mode"] = make_text_type();
  types["repo"] = make_text_type();
  return schema;
}

}  // namespace lorvo::provider
