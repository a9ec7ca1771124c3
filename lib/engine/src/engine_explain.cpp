/*
 * Builds the plan of a SELECT as a one-column table of indented text lines, without reading any
 * rows. PlanWriter writes a query from its last step inward: INTO, LIMIT, OFFSET, DISTINCT, ORDER
 * BY, QUALIFY, windows, the selection, HAVING, aggregation and WHERE. It then writes the scans or
 * the join tree, followed by each subquery and derived table, whose own queries go one level
 * deeper. Expressions are printed through names_, a lookup rebuilt for each query and restored
 * after it, so engine-generated names show as the calls or columns the query wrote. While the
 * scans are written, the WHERE conjuncts they handle are gathered so the WHERE line leaves them
 * out.
 */
#include "engine_explain.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/ast/expr_text.h"
#include "lorvo/ast/walk.h"
#include "lorvo/core/values.h"
#include "engine_executor.h"
#include "engine_join.h"
#include "engine_pushdown.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/subquery.h"
#include "engine_subquery.h"

namespace lorvo::engine {

namespace {


// The separator goes in only once out is non-empty, so an empty leading part adds no separator.
// For example, {"a", "b"} with ", " gives "a, b", and {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The name the rest of the query uses for the table: its alias when it has one, else the table
// name. For example, FROM t AS x gives x.
std::string source_of(const parser::TableSelection& selection) {
  return selection.source_name.empty() ? selection.table_name : selection.source_name;
}

class PlanWriter {
 public:
  PlanWriter(core::Environment& env, DataProvider& provider) : env_(env), provider_(provider) {}

  // The copy of names_ is restored after write, so the derived tables and subqueries written
  // inside do not leave their lookup behind. known lives until this query is written.
  void query(const parser::SelectQuery& query, std::size_t depth) {
    if (!query.select) return;
    // Each query names its own calls; an inner one's are its own.
    const ast::NameText outer = names_;
    const QueryTablesInSchema known(env_.schema, query.derived_tables);
    name_calls(query);
    write(query, depth);
    names_ = outer;
  }

  // Each clause that is present writes one line and then deepens depth by one, so every step's
  // input stands under it, and absent clauses take no level. For example, LIMIT 10 with ORDER BY a
  // gives "Limit 10" at depth 0 and "Sort by a" at depth 1.
  void write(const parser::SelectQuery& query, std::size_t depth) {
    const parser::SelectStatement& select = *query.select;
    if (query.into) line(depth++, format_message("Write to '{}'", query.into->file_path));
    if (query.limit) line(depth++, format_message("Limit {}", query.limit->count));
    if (query.offset) line(depth++, "Offset " + text(*query.offset->count));
    if (const auto* on = select.distinct.as_if<parser::DistinctOn>()) {
      line(depth++, "Distinct on " + joined(on->fields, ", "));
    } else if (select.distinct.is<parser::DistinctAll>()) {
      line(depth++, "Distinct");
    }
    if (query.order_by) line(depth++, "Sort by " + ordering_text(*query.order_by));
    if (query.qualify) line(depth++, "Filter (QUALIFY): " + text(*query.qualify->condition));
    // All window calls are written as siblings at one depth, and the level is deepened once after
    // the loop.
    if (query.window_functions) {
      for (const auto& [name, value] : query.window_functions->window_values) {
        if (const auto* call = value.as_if<parser::WindowFunctionValue>()) {
          line(depth, "Window " + call->function_name + "(" + list_text(call->arguments) + ") OVER (" +
                          window_text(call->window) + ")");
        }
      }
      ++depth;
    }
    line(depth++, "Select " + selection_text(select));
    if (query.having) line(depth++, "Filter (HAVING): " + text(*query.having->condition));
    if (query.aggregations || query.group_by) line(depth++, aggregation_text(query));

    // Without joins, the single table's fetch plan replaces every per-table entry. A streamed
    // condition makes its row budget the count shown on the WHERE line.
    JoinPlan plan = plan_joins(env_, query, select);
    std::vector<const ast::Expr*> where;
    if (query.where) ast::conjuncts_of(*query.where->condition, where);
    std::optional<std::size_t> stream_until;
    if (select.joins.empty()) {
      const FetchPlan single = plan_fetch(env_, query, select);
      for (auto& table_plan : plan.tables) table_plan = single;
      if (single.stream_condition) stream_until = single.row_budget;
    }
    // What the scans check or the tables serve is not checked again.
    std::vector<const ast::Expr*> settled;
    // Note lists are index-aligned with table_selections. The first entry is the scan line and the
    // rest are its notes.
    std::vector<std::vector<std::string>> scan_notes(select.table_selections.size());
    for (std::size_t i = 0; i < select.table_selections.size(); ++i) {
      scan_notes[i] = scan_text(select.table_selections[i], plan.tables[i], plan, i, select, settled);
    }
    // Settled conjuncts are matched by pointer, so a conjunct whose text merely equals a settled
    // one still stays.
    std::vector<const ast::Expr*> remaining;
    for (const ast::Expr* conjunct : where) {
      if (std::find(settled.begin(), settled.end(), conjunct) == settled.end()) remaining.push_back(conjunct);
    }
    // A streamed WHERE is written even with nothing left to check, because its line carries the
    // row budget. With budget 5 and no conjuncts left it reads "...until 5 pass".
    if (stream_until) {
      line(depth++, format_message("Filter (WHERE), as the rows are read until {} pass{}{}", *stream_until,
                                   remaining.empty() ? "" : ": ", conjuncts_text(remaining)));
    } else if (!remaining.empty()) {
      line(depth++, "Filter (WHERE): " + conjuncts_text(remaining));
    }

    if (select.joins.empty()) {
      for (const auto& notes : scan_notes) {
        // The scan line goes at depth and its notes one level deeper.
        for (std::size_t n = 0; n < notes.size(); ++n) line(depth + (n > 0 ? 1 : 0), notes[n]);
      }
    } else {
      joins(query, select, select.joins.size(), depth, scan_notes, plan);
    }
    // Subqueries and derived tables stand at the same depth as the scans, each with its query
    // indented one level under its line.
    subqueries(query, depth);
    for (const auto& table : query.derived_tables) {
      line(depth, "Table " + table.name + " (computed once, when first read)");
      ++nesting_;
      this->query(table.body->query, depth + 1);
      --nesting_;
    }
  }

  // Moves every written line into a row of one group under the title "plan". The moved-from lines
  // stay in lines_, so a second call would not repeat the text.
  core::ResultTable table() {
    core::ResultTable out;
    out.titles = {"plan"};
    core::Group group;
    for (auto& text : lines_) {
      core::Row row;
      row.push_back(std::make_unique<core::TextValue>(std::move(text)));
      group.rows.push_back(std::move(row));
    }
    out.groups.push_back(std::move(group));
    return out;
  }

 private:
  // Sets the names of the query's calls. An expression over calls is registered after
  // the calls it reads, so each is written with the names before it in place.
  void name_calls(const parser::SelectQuery& query) {
    auto calls = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    // The search is linear, and the first entry with a matching generated name wins.
    names_ = [calls](const std::string& name) -> std::optional<std::string> {
      for (const auto& [generated, shown] : *calls) {
        if (generated == name) return shown;
      }
      // A column of a query around a subquery shows as that query names it.
      if (auto outer = parser::outer_column(name)) return std::move(outer->title);
      return std::nullopt;
    };
    if (query.aggregations) {
      for (const auto& [name, value] : query.aggregations->aggregations) {
        if (const auto* call = value.as_if<parser::AggregateFunctionValue>()) {
          calls->emplace_back(name, call->function_name + "(" + (call->distinct ? "DISTINCT " : "") +
                                        list_text(call->arguments) + ")");
        } else if (const auto* expression = value.as_if<parser::AggregateExpressionValue>()) {
          calls->emplace_back(name, text(*expression->expression));
        }
      }
    }
    if (query.window_functions) {
      for (const auto& [name, value] : query.window_functions->window_values) {
        if (const auto* call = value.as_if<parser::WindowFunctionValue>()) {
          calls->emplace_back(name, call->function_name + "(" + list_text(call->arguments) + ") OVER (" +
                                        window_text(call->window) + ")");
        } else if (const auto* expression = value.as_if<parser::WindowExpressionValue>()) {
          calls->emplace_back(name, text(*expression->expression));
        }
      }
    }
    // A column shown under an alias is still the column: a condition on it shows as
    // written, whatever the selection calls it.
    if (query.select) {
      for (const auto& selection : query.select->table_selections) {
        const FetchedColumns fetched = fetched_columns(query, selection);
        // Positions below hidden_count are skipped. Only a real column of the table that shows
        // under a different title is mapped back to its own name.
        for (std::size_t i = fetched.hidden_count; i < fetched.names.size(); ++i) {
          if (fetched.titles[i] != fetched.names[i] && env_.schema.has_column(selection.table_name, fetched.columns[i])) {
            calls->emplace_back(fetched.titles[i], fetched.names[i]);
          }
        }
      }
    }
  }

  // Two spaces per level of depth.
  void line(std::size_t depth, std::string text) {
    std::string indented(2 * depth, ' ');
    indented += text;
    lines_.push_back(std::move(indented));
  }

  // An expression as the query wrote it: a value the engine computes under a name of
  // its own (an aggregation or window call) shows as the call.
  std::string text(const ast::Expr& expr) const { return ast::expression_text(expr, names_); }

  std::string conjuncts_text(const std::vector<const ast::Expr*>& conjuncts) const {
    std::vector<std::string> parts;
    for (const ast::Expr* conjunct : conjuncts) parts.push_back(text(*conjunct));
    return joined(parts, " AND ");
  }

  std::string list_text(const ast::ExprList& list) {
    std::vector<std::string> parts;
    for (const auto& item : list) parts.push_back(text(*item));
    return joined(parts, ", ");
  }

  // sorting_orders may be shorter than arguments; an argument without an order prints with no
  // suffix. For example, a DESC with b unset gives "a DESC, b".
  std::string ordering_text(const parser::OrderByStatement& order) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < order.arguments.size(); ++i) {
      std::string part = text(*order.arguments[i]);
      if (i < order.sorting_orders.size() && order.sorting_orders[i] == parser::SortingOrder::Descending) {
        part += " DESC";
      }
      parts.push_back(std::move(part));
    }
    return joined(parts, ", ");
  }

  // Parts print in the order name, PARTITION BY, ORDER BY. An empty window gives "", so the call
  // reads "OVER ()".
  std::string window_text(const parser::WindowDefinition& window) {
    std::vector<std::string> parts;
    if (window.name) parts.push_back(*window.name);
    if (window.partition_by) parts.push_back("PARTITION BY " + text(*window.partition_by));
    if (window.ordering) parts.push_back("ORDER BY " + ordering_text(*window.ordering));
    return joined(parts, " ");
  }

  std::string selection_text(const parser::SelectStatement& select) {
    // A selection with no expressions prints as "*".
    if (select.selected_exprs.empty()) return "*";
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < select.selected_exprs.size(); ++i) {
      const ast::Expr& expr = *select.selected_exprs[i];
      std::string part = text(expr);
      // A call's own generated title is no alias.
      const auto* symbol = expr.as_if<ast::SymbolExpr>();
      // No alias is printed when the title is missing, equals the printed text, or equals a bare
      // symbol's own name. For example, SELECT a AS b gives "a AS b", while SELECT a gives "a".
      const bool own_title = i >= select.selected_expr_titles.size() ||
                             select.selected_expr_titles[i] == part ||
                             (symbol != nullptr && symbol->value == select.selected_expr_titles[i]);
      if (!own_title) {
        part += " AS " + select.selected_expr_titles[i];
      }
      parts.push_back(std::move(part));
    }
    return joined(parts, ", ");
  }

  // Only aggregate function calls are listed; expressions over them are left out. With calls and
  // GROUP BY this reads like "Aggregate count(x) by a WITH ROLLUP", and without GROUP BY it reads
  // "... over all rows".
  std::string aggregation_text(const parser::SelectQuery& query) {
    std::vector<std::string> calls;
    if (query.aggregations) {
      for (const auto& [name, value] : query.aggregations->aggregations) {
        if (const auto* call = value.as_if<parser::AggregateFunctionValue>()) {
          calls.push_back(call->function_name + "(" + (call->distinct ? "DISTINCT " : "") +
                          list_text(call->arguments) + ")");
        }
      }
    }
    std::string text = "Aggregate";
    if (!calls.empty()) text += " " + joined(calls, ", ");
    if (query.group_by) {
      text += " by " + list_text(query.group_by->values);
      if (query.group_by->has_with_rollup) text += " WITH ROLLUP";
    } else {
      text += " over all rows";
    }
    return text;
  }

  // The scan line and its notes.
  std::vector<std::string> scan_text(const parser::TableSelection& selection, const FetchPlan& table_plan,
                                     const JoinPlan& plan, std::size_t index, const parser::SelectStatement& select,
                                     std::vector<const ast::Expr*>& settled) {
    std::vector<std::string> notes;
    // A selection with no table gets a single note and settles no conjunct.
    if (selection.table_name.empty()) {
      notes.push_back("One row without a table");
      return notes;
    }
    std::string head = "Scan " + selection.table_name;
    if (source_of(selection) != selection.table_name) head += " AS " + source_of(selection);
    notes.push_back(std::move(head));

    ScanRequest request = scan_request(table_plan, selection.table_name, selection.columns_names);
    // serves answers positions into request.filter.conditions. Positions out of range or without a
    // conjunct are skipped, and each served conjunct is marked settled.
    const std::vector<std::size_t> served = provider_.serves(request);
    std::vector<std::string> served_texts;
    for (const std::size_t position : served) {
      if (position >= request.filter.conditions.size()) continue;
      const ast::Expr* conjunct = request.filter.conditions[position].conjunct;
      if (conjunct == nullptr) continue;
      served_texts.push_back(text(*conjunct));
      settled.push_back(conjunct);
    }
    if (!served_texts.empty()) notes.push_back("served by the table: " + joined(served_texts, " AND "));
    if (provider_.reads_cache(request)) notes.push_back("changes read from the cache where it kept them");
    std::vector<std::string> checked;
    // Every row condition is marked settled. One whose text matches a served condition is not
    // listed a second time.
    for (const ast::Expr* conjunct : table_plan.row_conditions) {
      settled.push_back(conjunct);
      if (std::find(served_texts.begin(), served_texts.end(), text(*conjunct)) == served_texts.end()) {
        checked.push_back(text(*conjunct));
      }
    }
    if (!checked.empty()) notes.push_back("checked as the rows are read: " + joined(checked, " AND "));
    // Only handoffs into this table's index are noted here. The source is named through its own
    // selection.
    for (const KeyHandoff& handoff : plan.handoffs) {
      if (handoff.to != index) continue;
      notes.push_back(format_message("keys: {} IN the values of {} read from {}", handoff.to_column,
                                     handoff.from_title, source_of(select.table_selections[handoff.from])));
    }
    // A streamed budget is shown on the WHERE line instead, so it is noted here only for a scan
    // that does not stream.
    if (table_plan.row_budget != kEveryRow && !table_plan.stream_condition) {
      notes.push_back(format_message("reads at most {} rows", table_plan.row_budget));
    }
    return notes;
  }

  // The join of the first `count` joins, with its inputs indented under it.
  void joins(const parser::SelectQuery& query, const parser::SelectStatement& select, std::size_t count,
             std::size_t depth, const std::vector<std::vector<std::string>>& scan_notes, const JoinPlan& plan) {
    // Writes the join at count - 1 and then its inputs one level deeper. A join that starts from
    // its own pair of tables scans both. Any other join nests the earlier joins as its left input
    // before scanning its right table. For example, a JOIN b JOIN c gives the second join, under
    // it the first with a and b, and then c.
    const parser::Join& join = select.joins[count - 1];
    line(depth, join_text(query, select, count - 1, plan));
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      scan(select, first->left, depth + 1, scan_notes);
      right_name = first->right;
    } else {
      joins(query, select, count - 1, depth + 1, scan_notes, plan);
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    scan(select, right_name, depth + 1, scan_notes);
  }

  // The first selection whose source matches gets its notes written. A name that matches no
  // selection writes nothing.
  void scan(const parser::SelectStatement& select, const std::string& name, std::size_t depth,
            const std::vector<std::vector<std::string>>& scan_notes) {
    for (std::size_t i = 0; i < select.table_selections.size(); ++i) {
      if (source_of(select.table_selections[i]) != name) continue;
      const auto& notes = scan_notes[i];
      for (std::size_t n = 0; n < notes.size(); ++n) line(depth + (n > 0 ? 1 : 0), notes[n]);
      return;
    }
  }

  // How the pairs are found, as the join decides when it runs (`decide_join`): by a
  // hash of the keys that ON compares with `=`, each side's own conditions checked on
  // its rows and the rest on each pair of equal keys, or by trying every pair. Which
  // side is hashed (the one with fewer rows that can pair) only the rows tell, so the
  // plan does not say.
  std::string join_text(const parser::SelectQuery& query, const parser::SelectStatement& select, std::size_t index,
                        const JoinPlan& plan) {
    const parser::Join& join = select.joins[index];
    std::string kind;
    switch (join.kind) {
      case parser::JoinKind::Left: kind = "Left join"; break;
      case parser::JoinKind::Right: kind = "Right join"; break;
      case parser::JoinKind::Cross: kind = "Cross join"; break;
      default: kind = "Join"; break;
    }
    // A join without ON has nothing to hash, so every pair is formed.
    if (!join.predicate) return kind + ", every pair";
    // The tables on each side: the join's left is every table joined before it, from
    // the last join that starts from a table of its own.
    std::vector<std::string> left_tables;
    std::string right_table;
    // A join that starts from its own pair of tables resets the left side; any other join adds the
    // previous right table to it. For a JOIN b JOIN c at index 1: j=0 gives left {a}, right b, and
    // j=1 gives left {a, b}, right c.
    for (std::size_t j = 0; j <= index; ++j) {
      if (j > 0) left_tables.push_back(right_table);
      const parser::Join& step = select.joins[j];
      if (const auto* first = step.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
        left_tables = {first->left};
        right_table = first->right;
      } else {
        right_table = step.operand.as<parser::InnerJoinOperand>().table;
      }
    }
    // A name is placed on a side only when it reads exactly one table and that table is on one
    // side of this join. Otherwise it belongs to no side.
    const JoinSideOf side_of = [&](const std::string& name) -> std::optional<JoinSide> {
      const ast::SymbolExpr symbol(name, ast::make_any_type(), ast::SymbolFlag::None);
      const auto read = tables_read(env_, query, select, symbol);
      if (!read || read->size() != 1) return std::nullopt;
      const std::string source = source_of(select.table_selections[read->front()]);
      if (source == right_table) return JoinSide::Right;
      if (std::find(left_tables.begin(), left_tables.end(), source) != left_tables.end()) return JoinSide::Left;
      return std::nullopt;
    };
    // When no decision comes back there are no hash keys, and the whole ON is tried on every pair.
    // Otherwise the key conjuncts are listed, followed by the conjuncts checked on each pair.
    const auto decision = decide_join(env_, *join.predicate, side_of, plan.conditions.get());
    if (!decision) return kind + ", every pair tried: ON " + text(*join.predicate);
    std::vector<std::string> keys;
    for (const ast::Expr* conjunct : decision->key_conjuncts) keys.push_back(text(*conjunct));
    std::vector<std::string> checks;
    for (const ast::Expr* conjunct : decision->checked) checks.push_back(text(*conjunct));
    std::string text = kind + ", pairs by a hash of " + joined(keys, " AND ");
    if (!checks.empty()) text += ", then " + joined(checks, " AND ");
    return text;
  }

  void subqueries(const parser::SelectQuery& query, std::size_t depth) {
    std::vector<const ast::SubqueryExpr*> found;
    // Every expression of the query is walked. Each distinct SubqueryExpr pointer is kept once, in
    // the order first met.
    parser::for_each_expression(query, [&](const ast::Expr& expr) {
      ast::any_node(expr, [&](const ast::Expr& node) {
        if (const auto* subquery = node.as_if<ast::SubqueryExpr>()) {
          if (std::find(found.begin(), found.end(), subquery) == found.end()) found.push_back(subquery);
        }
        return false;
      });
    });
    for (const auto* subquery : found) {
      line(depth, subquery_text(*subquery));
      // nesting_ is raised around the inner query, so plan_correlation for its own subqueries sees
      // the deeper level.
      ++nesting_;
      this->query(subquery->query->query, depth + 1);
      --nesting_;
    }
  }

  // How a subquery is answered: once, or for the outer values it reads.
  std::string subquery_text(const ast::SubqueryExpr& subquery) {
    // With no outer parameters the subquery runs once. A keyed plan runs once and is looked up by
    // pairs of inner and outer keys taken at the same index. Any other plan runs again for each
    // distinct set of the outer values it reads.
    const CorrelationPlan plan = plan_correlation(subquery.query->query, subquery.form, nesting_);
    if (plan.parameters.empty()) return "Subquery, run once before the rows: " + text(subquery);
    if (plan.keyed) {
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < plan.inner_keys.size(); ++i) {
        const std::string inner = text(ast::unwrapped(*plan.inner_keys[i]));
        keys.push_back(inner + " = " + text(ast::unwrapped(*plan.outer_keys[i])));
      }
      return format_message("Subquery, run once without {} and looked up by a hash of its keys{}: {}",
                            joined(keys, " AND "), plan.aggregates ? ", aggregated by key" : "", text(subquery));
    }
    std::vector<std::string> read;
    for (const auto& name : plan.parameters) read.push_back(shown_name(name));
    return format_message("Subquery, run once for each distinct {} of the rows: {}", joined(read, ", "),
                          text(subquery));
  }

  // An outer-column name shows under its title; any other name shows as it is.
  static std::string shown_name(const std::string& name) {
    const auto outer = parser::outer_column(name);
    return outer ? outer->title : name;
  }

  core::Environment& env_;
  DataProvider& provider_;
  // How deeply the query being written is nested in the statement.
  std::uint32_t nesting_ = 0;
  // Output lines in the order written, already indented.
  std::vector<std::string> lines_;
  // Lookup for the query being written. It is replaced by name_calls and restored by query.
  ast::NameText names_;
};

}  // namespace

// The plan is built only from the parsed query and the planners; no rows are read.
Result<core::ResultTable> explain_select(core::Environment& env, DataProvider& provider,
                                         const parser::SelectQuery& query) {
  PlanWriter writer(env, provider);
  writer.query(query, 0);
  return writer.table();
}

}  // namespace lorvo::engine
