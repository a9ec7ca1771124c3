#pragma once
// The engine's joins run straight over whole tables of a test provider, without the
// rest of a query around them.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine_join.h"
#include "engine_plan.h"
#include "engine_test_support.h"

namespace lorvo::engine::testing {

// Reads every table of `provider` whole, each with the hidden count `hidden` gives its
// name, then runs the joins of `query` over them, each as the plan decides it.
inline Result<JoinedRows> join_whole_tables(
    core::Environment& env, MemoryProvider& provider, const parser::SelectQuery& query,
    const JoinConditionCheck* check = nullptr, JoinMethod method = JoinMethod::HashWherePossible,
    const std::function<std::size_t(const std::string&)>& hidden = [](const std::string&) { return 0; }) {
  std::map<std::string, FetchedTable> fetched;
  for (const auto& [name, table] : provider.tables) {
    auto rows = provider.rows(name, table.columns);
    if (!rows) return make_error("provider: " + rows.error());
    fetched[name] = FetchedTable{table.columns, hidden(name), std::move(*rows)};
  }
  const std::function<FetchedTable*(const std::string&)> find = [&](const std::string& name) -> FetchedTable* {
    auto found = fetched.find(name);
    return found == fetched.end() ? nullptr : &found->second;
  };
  // Decided over the titles these tables carry, as a query's plan decides over its own.
  const auto titles = join_titles(query.select->joins, find);
  return execute_joins(env, query.select->joins, find,
                       titles ? decide_joins(env, query.select->joins, *titles, check) : JoinDecisions{}, method);
}

// The titles, then each row, their cells' literals between `|`.
inline std::string joined_text(const JoinedRows& joined) {
  std::string out;
  for (const auto& title : joined.titles) out += title + "|";
  out += "\n";
  for (const auto& row : joined.rows) out += join_literals(row.clone_values(), "|") + "\n";
  return out;
}

}  // namespace lorvo::engine::testing
