#include "engine_plan.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/ast/expr_text.h"
#include "lorvo/ast/walk.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_executor.h"
#include "engine_full_join.h"
#include "engine_join.h"
#include "engine_pushdown.h"
#include "engine_subquery.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::engine {

std::size_t rows_wanted(ast::SubqueryForm form) {
  switch (form) {
    case ast::SubqueryForm::Exists: return 1;
    case ast::SubqueryForm::Scalar: return 2;
    case ast::SubqueryForm::In: return kEveryRow;
  }
  return kEveryRow;
}

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string source_of(const parser::TableSelection& selection) {
  return selection.source_name.empty() ? selection.table_name : selection.source_name;
}

// A subquery's answers are worked out before the query's own rows; an assignment stores
// a value that later evaluations read, in the order the whole-table run evaluates them.
bool flows_through(const ast::Expr& expr) {
  return !ast::any_node(expr, [](const ast::Expr& node) {
    return node.is(ast::ExprKind::Subquery) || node.is(ast::ExprKind::Assignment);
  });
}

RowFlow row_flow(core::Environment& env, const parser::SelectQuery& query) {
  using Kind = parser::StatementKind;
  RowFlow flow;
  if (!query.select) return flow;
  const parser::SelectStatement& select = *query.select;
  const bool one_table = select.table_selections.size() == 1 && select.joins.empty();

  // A taker that needs only the first rows may end the read where each row of the one
  // table becomes a row of the result as it is read (no aggregation, grouping, ordering
  // or DISTINCT, and only columns or literals selected) and the WHERE cannot fail on any
  // row: then no row left unread could have made the whole read fail. An OFFSET is read
  // on a row, and may fail there.
  if (one_table && !query.has_aggregation_function && select.distinct.is<parser::NoDistinct>() &&
      query.only({Kind::Select, Kind::Where, Kind::Limit})) {
    const bool plain = std::all_of(select.selected_exprs.begin(), select.selected_exprs.end(), [](const auto& expr) {
      return expr->is(ast::ExprKind::Symbol) || is_literal_expression(*expr);
    });
    flow.may_stop_early = plain && (!query.where || always_boolean(query, select, env, *query.where->condition));
  }

  // The rows flow for one table without joins, nothing but SELECT, WHERE, OFFSET and
  // LIMIT, no DISTINCT or aggregation, no subquery, no assignment (whose values the
  // whole-table run computes for every row before the WHERE sees any), no INTO.
  if (!one_table || query.has_aggregation_function || !query.derived_tables.empty()) return flow;
  if (!query.only({Kind::Select, Kind::Where, Kind::Offset, Kind::Limit})) return flow;
  if (select.table_selections.front().table_name.empty()) return flow;
  if (!select.distinct.is<parser::NoDistinct>()) return flow;
  if (!std::all_of(select.selected_exprs.begin(), select.selected_exprs.end(),
                   [](const ast::ExprPtr& expr) { return flows_through(*expr); })) {
    return flow;
  }
  if (query.where && !flows_through(*query.where->condition)) return flow;
  // A WHERE that reads a selected value by its name needs it on every row before any
  // row's WHERE.
  if (query.where) {
    const auto read = selected_read_by(select, {query.where->condition.get()});
    if (std::find(read.begin(), read.end(), 1) != read.end()) return flow;
  }
  if (query.offset && !flows_through(*query.offset->count)) return flow;
  flow.flows = true;
  return flow;
}

// A taker that needs only the first `wanted` rows of a query whose rows may stop early
// has the table read until that many rows passed the WHERE.
void read_only_wanted(const parser::SelectQuery& query, FetchPlan& plan, std::size_t wanted) {
  if (wanted == kEveryRow) return;
  const std::size_t budget = query.limit ? std::min<std::uint64_t>(wanted, query.limit->count) : wanted;
  if (query.where) plan.stream_condition = query.where->condition.get();
  plan.row_budget = std::min(plan.row_budget, budget);
}

thread_local PlanAnalysis* active_analysis = nullptr;

}  // namespace

bool same_step(parser::SetStep a, parser::SetStep b) { return a.op == b.op && a.all == b.all; }

namespace {

// A step of one line and no inputs yet.
std::unique_ptr<PlanNode> step_node(PlanStep step, std::string line) {
  auto node = std::make_unique<PlanNode>();
  node->step = step;
  node->lines.push_back(std::move(line));
  return node;
}

// Steps the last first: each one added is the input of the one added before it.
class StepChain {
 public:
  PlanNode* attach(std::unique_ptr<PlanNode> node) {
    PlanNode* made = node.get();
    if (bottom_) {
      bottom_->inputs.push_back(std::move(node));
    } else {
      root_ = std::move(node);
    }
    bottom_ = made;
    return made;
  }
  PlanNode* push(PlanStep step, std::string line) { return attach(step_node(step, std::move(line))); }
  PlanNode* bottom() const { return bottom_; }
  std::unique_ptr<PlanNode> take() { return std::move(root_); }

 private:
  std::unique_ptr<PlanNode> root_;
  PlanNode* bottom_ = nullptr;
};

class PlanBuilder {
 public:
  PlanBuilder(core::Environment& env, DataProvider& provider, const PlanOptions& options)
      : env_(env), provider_(provider), options_(options) {}

  SelectPlan build(const parser::SelectQuery& query, std::size_t wanted) {
    SelectPlan plan;
    plan.query = &query;
    if (query.set_operation) {
      if (options_.texts) plan.root = set_operation_tree(query);
      return plan;
    }
    if (!query.select) return plan;
    decide(query, wanted, plan);
    if (!options_.texts) return plan;
    // Each query names its own calls; an inner one's are its own.
    const ast::NameText outer = names_;
    name_calls(query);
    plan.root = tree(query, plan);
    names_ = outer;
    return plan;
  }

 private:
  // What the run follows: whether the rows flow, what each table is asked and in which
  // order, how many sorted rows are shown.
  void decide(const parser::SelectQuery& query, std::size_t wanted, SelectPlan& plan) {
    const parser::SelectStatement& select = *query.select;
    if (options_.every_row) {
      plan.reads = plan_joins(env_, query, select);
      for (auto& table_plan : plan.reads.tables) table_plan = FetchPlan{};
      plan.reads.handoffs.clear();
      plan.join_decisions = decide_joins(env_, query, plan.reads.conditions.get());
      return;
    }
    plan.flow = row_flow(env_, query);
    plan.reads = plan_joins(env_, query, select);
    keep_shared_reads(query, select, plan.reads);
    if (select.joins.empty()) {
      // Without joins every table is read alike.
      FetchPlan single = plan_fetch(env_, query, select);
      if (plan.flow.may_stop_early) read_only_wanted(query, single, wanted);
      for (auto& table_plan : plan.reads.tables) table_plan = single;
    }
    // Rows past OFFSET plus LIMIT are never shown; DISTINCT may need them to fill in.
    if (query.order_by && select.distinct.is<parser::NoDistinct>()) {
      plan.shown = offset_plus_limit(env_, query).value_or(SIZE_MAX);
    }
    plan.join_decisions = decide_joins(env_, query, plan.reads.conditions.get());
    // Pairs go straight into a grouping only where every join finds them through a hash,
    // each later join adding one table to the pairs before it.
    bool pairs_stream = true;
    for (std::size_t j = 0; j < select.joins.size(); ++j) {
      const bool own_start = select.joins[j].operand.is<parser::OuterAndInnerJoinOperand>();
      pairs_stream = pairs_stream && plan.join_decisions[j] && own_start == (j == 0) &&
                     !merges_right_values(select.joins[j]);
    }
    if ((query.aggregations || query.group_by) && pairs_stream) {
      // The conditions checked on each table's rows as they are read hold on every row
      // made from them, as the WHERE step over the joined table takes them.
      std::vector<const ast::Expr*> checked;
      for (const FetchPlan& table_plan : plan.reads.tables) {
        if (!table_plan.stream_condition) {
          checked.insert(checked.end(), table_plan.row_conditions.begin(), table_plan.row_conditions.end());
        }
      }
      const WorkingTitles titles = working_titles(query, select);
      plan.grouping = GroupStream::plan(env_, query, titles.titles, titles.hidden_count, std::move(checked));
    }
  }

  // A table the statement reads whole for another read as well is handed the rows of
  // that one read, which keys would turn into a walk of its own: where the read without
  // its keys is shared, the keys are given up and the join alone pairs its rows.
  void keep_shared_reads(const parser::SelectQuery& query, const parser::SelectStatement& select, JoinPlan& reads) {
    std::vector<char> keep_whole(select.table_selections.size(), 0);
    bool any = false;
    for (const KeyHandoff& handoff : reads.handoffs) {
      if (handoff.to >= select.table_selections.size() || handoff.to >= reads.tables.size()) continue;
      const parser::TableSelection& selection = select.table_selections[handoff.to];
      const ScanRequest request = scan_request(reads.tables[handoff.to], selection.table_name,
                                               fetched_columns(query, selection).columns);
      if (provider_.shares_read(request)) {
        keep_whole[handoff.to] = 1;
        any = true;
      }
    }
    if (any) give_up_keys(reads, keep_whole);
  }

  // The steps, the last first: each new step is the input of the one before.
  std::unique_ptr<PlanNode> tree(const parser::SelectQuery& query, const SelectPlan& plan) {
    const parser::SelectStatement& select = *query.select;
    StepChain chain;
    const auto push = [&](PlanStep step, std::string line) { return chain.push(step, std::move(line)); };
    result_steps(query, chain);
    if (const auto* on = select.distinct.as_if<parser::DistinctOn>()) {
      push(PlanStep::Distinct, "Distinct on " + joined(on->fields, ", "));
    } else if (select.distinct.is<parser::DistinctAll>()) {
      push(PlanStep::Distinct, "Distinct");
    }
    if (query.order_by) push(PlanStep::Sort, "Sort by " + ordering_text(*query.order_by));
    if (query.qualify) push(PlanStep::Qualify, "Filter (QUALIFY): " + text(*query.qualify->condition));
    if (query.window_functions) {
      PlanNode* windows = nullptr;
      for (const auto& [name, value] : query.window_functions->window_values) {
        if (const auto* call = value.as_if<parser::WindowFunctionValue>()) {
          std::string line = "Window " + call_text(*call);
          if (windows) {
            windows->lines.push_back(std::move(line));
          } else {
            windows = push(PlanStep::Window, std::move(line));
          }
        }
      }
    }
    push(PlanStep::Select, "Select " + selection_text(select));
    if (query.having) push(PlanStep::Having, "Filter (HAVING): " + text(*query.having->condition));
    if (query.aggregations || query.group_by) {
      push(PlanStep::Aggregate, aggregation_text(query) + (plan.grouping ? ", as the rows come" : ""));
    }

    std::vector<const ast::Expr*> where;
    if (query.where) ast::conjuncts_of(*query.where->condition, where);
    std::optional<std::size_t> stream_until;
    if (select.joins.empty() && !plan.reads.tables.empty() && plan.reads.tables.front().stream_condition) {
      stream_until = plan.reads.tables.front().row_budget;
    }
    // What the scans check or the tables serve is not checked again.
    std::vector<const ast::Expr*> settled;
    std::vector<std::unique_ptr<PlanNode>> scans(select.table_selections.size());
    for (std::size_t i = 0; i < select.table_selections.size(); ++i) {
      scans[i] = scan_node(select.table_selections[i], plan.reads.tables[i], plan.reads, i, select, settled);
    }
    std::vector<const ast::Expr*> remaining;
    for (const ast::Expr* conjunct : where) {
      if (std::find(settled.begin(), settled.end(), conjunct) == settled.end()) remaining.push_back(conjunct);
    }
    if (stream_until) {
      push(PlanStep::Where, format_message("Filter (WHERE), as the rows are read until {} pass{}{}", *stream_until,
                                           remaining.empty() ? "" : ": ", conjuncts_text(remaining)));
    } else if (!remaining.empty()) {
      push(PlanStep::Where, "Filter (WHERE): " + conjuncts_text(remaining));
    }

    if (select.joins.empty()) {
      for (auto& scan : scans) chain.bottom()->inputs.push_back(std::move(scan));
    } else {
      chain.bottom()->inputs.push_back(joins(query, select, select.joins.size(), scans, plan));
    }
    subqueries(query, *chain.bottom());
    for (const auto& table : query.derived_tables) {
      auto node = std::make_unique<PlanNode>();
      node->step = PlanStep::Table;
      node->lines.push_back("Table " + table.name + " (computed once, when first read)");
      node->nested = &table.body->query;
      if (options_.nested) nest(*node, table.body->query, kEveryRow);
      chain.bottom()->inputs.push_back(std::move(node));
    }
    return chain.take();
  }

  // The steps of queries combined by set operations, the last first: the clauses of the
  // whole, then one node per run of equal steps over the queries, left to right.
  std::unique_ptr<PlanNode> set_operation_tree(const parser::SelectQuery& query) {
    const parser::SetOperation& operation = *query.set_operation;
    const ast::NameText outer = names_;
    // The ORDER BY reads the result's columns by their place; it shows their names.
    names_ = [&operation, outer](const std::string& name) -> std::optional<std::string> {
      for (std::size_t i = 0; i < operation.columns.size(); ++i) {
        if (name == parser::set_column_title(i)) return operation.columns[i].name;
      }
      return outer ? outer(name) : std::nullopt;
    };
    StepChain chain;
    result_steps(query, chain);
    if (query.order_by) chain.push(PlanStep::Sort, "Sort by " + ordering_text(*query.order_by));
    names_ = outer;

    auto operand_node = [&](const parser::SelectQuery& operand) {
      auto node = std::make_unique<PlanNode>();
      node->step = PlanStep::Operand;
      node->nested = &operand;
      if (options_.nested) nest(*node, operand, kEveryRow, false);
      return node;
    };
    std::unique_ptr<PlanNode> combined = operand_node(operation.operands.front()->query);
    for (std::size_t i = 0; i < operation.steps.size();) {
      const parser::SetStep step = operation.steps[i];
      auto node = step_node(PlanStep::SetOperation, set_step_title(step));
      node->inputs.push_back(std::move(combined));
      for (; i < operation.steps.size() && same_step(operation.steps[i], step); ++i) {
        node->inputs.push_back(operand_node(operation.operands[i + 1]->query));
      }
      combined = std::move(node);
    }
    for (const auto& table : query.derived_tables) {
      auto node = step_node(PlanStep::Table, "Table " + table.name + " (computed once, when first read)");
      node->nested = &table.body->query;
      if (options_.nested) nest(*node, table.body->query, kEveryRow);
      combined->inputs.push_back(std::move(node));
    }
    chain.attach(std::move(combined));
    return chain.take();
  }

  // What every query writes last, the last first: INTO, LIMIT, OFFSET.
  void result_steps(const parser::SelectQuery& query, StepChain& chain) {
    if (query.into) chain.push(PlanStep::Write, format_message("Write to '{}'", query.into->file_path));
    if (query.limit) chain.push(PlanStep::Limit, format_message("Limit {}", query.limit->count));
    if (query.offset) chain.push(PlanStep::Offset, "Offset " + text(*query.offset->count));
  }

  static std::string set_step_title(parser::SetStep step) {
    std::string title;
    switch (step.op) {
      case parser::SetOperator::Union: title = "Union"; break;
      case parser::SetOperator::Intersect: title = "Intersect"; break;
      case parser::SetOperator::Except: title = "Except"; break;
    }
    return step.all ? title + " all" : title;
  }

  // The plan of a query nested in this one, under its step; a query of a set operation
  // stands as deep as the operation.
  void nest(PlanNode& node, const parser::SelectQuery& query, std::size_t wanted, bool deeper = true) {
    if (!query.select && !query.set_operation) return;
    const QueryTablesInSchema known(env_.schema, query.derived_tables);
    PlanOptions inner = options_;
    if (deeper) ++inner.nesting;
    PlanBuilder builder(env_, provider_, inner);
    builder.names_ = names_;
    SelectPlan nested = builder.build(query, wanted);
    if (nested.root) node.inputs.push_back(std::move(nested.root));
  }

  // The join of the first `count` joins, with its inputs under it.
  std::unique_ptr<PlanNode> joins(const parser::SelectQuery& query, const parser::SelectStatement& select,
                                  std::size_t count, std::vector<std::unique_ptr<PlanNode>>& scans,
                                  const SelectPlan& plan) {
    const parser::Join& join = select.joins[count - 1];
    auto node = std::make_unique<PlanNode>();
    node->step = PlanStep::Join;
    node->index = count - 1;
    node->lines.push_back(join_text(select, count - 1, plan));
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      take_scan(select, first->left, scans, *node);
      right_name = first->right;
    } else {
      node->inputs.push_back(joins(query, select, count - 1, scans, plan));
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    take_scan(select, right_name, scans, *node);
    return node;
  }

  static void take_scan(const parser::SelectStatement& select, const std::string& name,
                        std::vector<std::unique_ptr<PlanNode>>& scans, PlanNode& into) {
    for (std::size_t i = 0; i < select.table_selections.size(); ++i) {
      if (source_of(select.table_selections[i]) != name || !scans[i]) continue;
      into.inputs.push_back(std::move(scans[i]));
      return;
    }
  }

  // A scan and its notes.
  std::unique_ptr<PlanNode> scan_node(const parser::TableSelection& selection, const FetchPlan& table_plan,
                                      const JoinPlan& plan, std::size_t index, const parser::SelectStatement& select,
                                      std::vector<const ast::Expr*>& settled) {
    auto node = std::make_unique<PlanNode>();
    node->step = PlanStep::Scan;
    node->index = index;
    if (selection.table_name.empty()) {
      node->lines.push_back("One row without a table");
      return node;
    }
    std::string head = "Scan " + selection.table_name;
    if (source_of(selection) != selection.table_name) head += " AS " + source_of(selection);
    node->lines.push_back(std::move(head));
    std::vector<std::string>& notes = node->notes;

    ScanRequest request = scan_request(table_plan, selection.table_name, selection.columns_names);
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
    // Keys handed on narrow the read as the run asks it, whatever keys they turn out to be.
    ScanRequest as_run = request;
    for (const KeyHandoff& handoff : plan.handoffs) {
      if (handoff.to == index) as_run.filter.conditions.push_back({handoff.to_column, TextCondition::Kind::OneOf, {}});
    }
    if (provider_.shares_read(as_run)) {
      notes.push_back("one read of " + selection.table_name + " for every read of all its rows in the statement");
    }
    std::vector<std::string> checked;
    for (const ast::Expr* conjunct : table_plan.row_conditions) {
      settled.push_back(conjunct);
      if (std::find(served_texts.begin(), served_texts.end(), text(*conjunct)) == served_texts.end()) {
        checked.push_back(text(*conjunct));
      }
    }
    if (!checked.empty()) notes.push_back("checked as the rows are read: " + joined(checked, " AND "));
    for (const KeyHandoff& handoff : plan.handoffs) {
      if (handoff.to != index) continue;
      notes.push_back(format_message("keys: {} IN the values of {} read from {}", handoff.to_column,
                                     handoff.from_title, source_of(select.table_selections[handoff.from])));
    }
    if (table_plan.row_budget != kEveryRow && !table_plan.stream_condition) {
      notes.push_back(format_message("reads at most {} rows", table_plan.row_budget));
    }
    return node;
  }

  void subqueries(const parser::SelectQuery& query, PlanNode& into) {
    std::vector<const ast::SubqueryExpr*> found;
    parser::for_each_expression(query, [&](const ast::Expr& expr) {
      ast::any_node(expr, [&](const ast::Expr& node) {
        if (const auto* subquery = node.as_if<ast::SubqueryExpr>()) {
          if (std::find(found.begin(), found.end(), subquery) == found.end()) found.push_back(subquery);
        }
        return false;
      });
    });
    for (const auto* subquery : found) {
      auto node = std::make_unique<PlanNode>();
      node->step = PlanStep::Subquery;
      node->lines.push_back(subquery_text(*subquery));
      node->nested = &subquery->query->query;
      if (options_.nested) nest(*node, subquery->query->query, rows_wanted(subquery->form));
      into.inputs.push_back(std::move(node));
    }
  }

  // Sets the names of the query's calls. An expression over calls is registered after
  // the calls it reads, so each is written with the names before it in place.
  void name_calls(const parser::SelectQuery& query) {
    auto calls = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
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
          calls->emplace_back(name, call_text(*call));
        } else if (const auto* expression = value.as_if<parser::AggregateExpressionValue>()) {
          calls->emplace_back(name, text(*expression->expression));
        }
      }
    }
    if (query.window_functions) {
      for (const auto& [name, value] : query.window_functions->window_values) {
        if (const auto* call = value.as_if<parser::WindowFunctionValue>()) {
          calls->emplace_back(name, call_text(*call));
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
        for (std::size_t i = fetched.hidden_count; i < fetched.names.size(); ++i) {
          if (fetched.titles[i] != fetched.names[i] && env_.schema.has_column(selection.table_name, fetched.columns[i])) {
            calls->emplace_back(fetched.titles[i], fetched.names[i]);
          }
        }
      }
    }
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

  std::string window_text(const parser::WindowDefinition& window) {
    std::vector<std::string> parts;
    if (window.name) parts.push_back(*window.name);
    if (window.partition_by) {
      // Several keys travel as one row of them, written as the query wrote them.
      const auto* keys = window.partition_by->as_if<ast::RowExpr>();
      parts.push_back("PARTITION BY " + (keys ? list_text(keys->exprs) : text(*window.partition_by)));
    }
    if (window.ordering) parts.push_back("ORDER BY " + ordering_text(*window.ordering));
    return joined(parts, " ");
  }

  std::string selection_text(const parser::SelectStatement& select) {
    if (select.selected_exprs.empty()) return "*";
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < select.selected_exprs.size(); ++i) {
      const ast::Expr& expr = *select.selected_exprs[i];
      std::string part = text(expr);
      // A call's own generated title is no alias.
      const auto* symbol = expr.as_if<ast::SymbolExpr>();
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

  // A call as the query wrote it.
  std::string call_text(const parser::AggregateFunctionValue& call) {
    return call.function_name + "(" + (call.distinct ? "DISTINCT " : "") + list_text(call.arguments) + ")";
  }
  std::string call_text(const parser::WindowFunctionValue& call) {
    return call.function_name + "(" + list_text(call.arguments) + ") OVER (" + window_text(call.window) + ")";
  }

  std::string aggregation_text(const parser::SelectQuery& query) {
    std::vector<std::string> calls;
    if (query.aggregations) {
      for (const auto& [name, value] : query.aggregations->aggregations) {
        if (const auto* call = value.as_if<parser::AggregateFunctionValue>()) {
          calls.push_back(call_text(*call));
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

  // How the pairs are found, as the join decides when it runs (`decide_join`): by a
  // hash of the keys that ON compares with `=`, each side's own conditions checked on
  // its rows and the rest on each pair of equal keys, or by trying every pair. Which
  // side is hashed (the one with fewer rows that can pair) only the rows tell, so the
  // plan does not say.
  std::string join_text(const parser::SelectStatement& select, std::size_t index, const SelectPlan& plan) {
    const parser::Join& join = select.joins[index];
    std::string kind;
    switch (join.kind) {
      case parser::JoinKind::Left: kind = "Left join"; break;
      case parser::JoinKind::Right: kind = "Right join"; break;
      case parser::JoinKind::Full: kind = "Full join"; break;
      case parser::JoinKind::Cross: kind = "Cross join"; break;
      default: kind = "Join"; break;
    }
    if (!join.predicate) return kind + ", every pair";
    const auto& decision = plan.join_decisions[index];
    if (!decision) return kind + ", every pair tried: ON " + text(*join.predicate);
    std::vector<std::string> keys;
    for (const ast::Expr* conjunct : decision->key_conjuncts) keys.push_back(text(*conjunct));
    std::vector<std::string> checks;
    for (const ast::Expr* conjunct : decision->checked) checks.push_back(text(*conjunct));
    std::string text = kind + ", pairs by a hash of " + joined(keys, " AND ");
    if (!checks.empty()) text += ", then " + joined(checks, " AND ");
    return text;
  }

  // How a subquery is answered: once, or for the outer values it reads.
  std::string subquery_text(const ast::SubqueryExpr& subquery) {
    const CorrelationPlan plan = plan_correlation(subquery.query->query, subquery.form, options_.nesting);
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
    // Runs that compare the outer values with the table's own take only the rows they can match.
    const bool narrowed = plan_read_narrowing(env_, subquery.query->query, options_.nesting).narrows;
    return format_message("Subquery, run once for each distinct {} of the rows{}: {}", joined(read, ", "),
                          narrowed ? ", each run given only the rows its outer values can match" : "",
                          text(subquery));
  }

  static std::string shown_name(const std::string& name) {
    const auto outer = parser::outer_column(name);
    return outer ? outer->title : name;
  }

  core::Environment& env_;
  DataProvider& provider_;
  PlanOptions options_;
  ast::NameText names_;
};

std::string counted(const PlanNode& node) {
  std::string out = " (";
  if (node.runs > 1) out += format_message("runs: {}, ", node.runs);
  out += format_message("rows: {}", node.rows);
  if (node.timed) {
    const double ms = static_cast<double>(node.time.count()) / 1e6;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    out += format_message(", time: {} ms", text);
  }
  return out + ")";
}

class PlanPrinter {
 public:
  explicit PlanPrinter(const PlanAnalysis* analysis) : analysis_(analysis) {}

  void node(const PlanNode& node, std::size_t depth) {
    // A step without a line of its own (a query of a set operation) shows what stands
    // under it in its place.
    const std::size_t inner = node.lines.empty() ? depth : depth + 1;
    for (std::size_t i = 0; i < node.lines.size(); ++i) {
      std::string text = node.lines[i];
      if (i == 0 && analysis_ != nullptr && node.step != PlanStep::Subquery && node.step != PlanStep::Table) {
        text += node.runs > 0 ? counted(node) : std::string(" (never ran)");
      }
      line(depth, std::move(text));
    }
    for (const auto& note : node.notes) line(depth + 1, note);
    // A nested query that ran shows the plan it ran by; one that never ran, the plan
    // it would have.
    const SelectPlan* ran = analysis_ != nullptr && node.nested != nullptr ? analysis_->find(node.nested) : nullptr;
    if (ran && ran->root) {
      this->node(*ran->root, inner);
      return;
    }
    for (const auto& input : node.inputs) this->node(*input, inner);
  }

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
  void line(std::size_t depth, std::string text) {
    std::string indented(2 * depth, ' ');
    indented += text;
    lines_.push_back(std::move(indented));
  }

  const PlanAnalysis* analysis_;
  std::vector<std::string> lines_;
};

PlanNode* find_node(PlanNode* node, PlanStep step, std::size_t index, bool by_index) {
  if (node == nullptr) return nullptr;
  if (node->step == step && (!by_index || node->index == index)) return node;
  // A nested query's steps are its own.
  if (node->step == PlanStep::Subquery || node->step == PlanStep::Table || node->step == PlanStep::Operand) {
    return nullptr;
  }
  for (const auto& input : node->inputs) {
    if (PlanNode* found = find_node(input.get(), step, index, by_index)) return found;
  }
  return nullptr;
}

// Adds the counts of `from` to `into`, step by step, where the two trees have one shape.
void add_counts(PlanNode& into, const PlanNode& from) {
  if (into.step != from.step || into.inputs.size() != from.inputs.size()) return;
  into.runs += from.runs;
  into.rows += from.rows;
  into.time += from.time;
  into.timed = into.timed || from.timed;
  for (std::size_t i = 0; i < into.inputs.size(); ++i) add_counts(*into.inputs[i], *from.inputs[i]);
}

}  // namespace

PlanNode* SelectPlan::find(PlanStep step) const { return find_node(root.get(), step, 0, false); }
PlanNode* SelectPlan::scan(std::size_t table_index) const {
  return find_node(root.get(), PlanStep::Scan, table_index, true);
}
PlanNode* SelectPlan::join(std::size_t join_index) const {
  return find_node(root.get(), PlanStep::Join, join_index, true);
}

SelectPlan plan_select(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                       std::size_t wanted, const PlanOptions& options) {
  PlanBuilder builder(env, provider, options);
  return builder.build(query, wanted);
}

StepMeter::StepMeter(PlanNode* node) : node_(node) {
  if (node_ != nullptr) start_ = std::chrono::steady_clock::now();
}

StepMeter::~StepMeter() {
  if (node_ == nullptr) return;
  node_->time += std::chrono::steady_clock::now() - start_;
  node_->timed = true;
  node_->runs += 1;
  node_->rows += rows_;
}

void count_rows(PlanNode* node, std::uint64_t rows) {
  if (node == nullptr) return;
  node->runs += 1;
  node->rows += rows;
}

PlanAnalysis* PlanAnalysis::active() { return active_analysis; }

PlanAnalysis::Scope::Scope(PlanAnalysis& analysis) : saved_(active_analysis) { active_analysis = &analysis; }
PlanAnalysis::Scope::~Scope() { active_analysis = saved_; }

void PlanAnalysis::record(std::unique_ptr<SelectPlan> plan) {
  if (!plan || plan->query == nullptr) return;
  auto& kept = plans_[plan->query];
  if (!kept) {
    kept = std::move(plan);
  } else if (kept->root && plan->root) {
    add_counts(*kept->root, *plan->root);
  }
}

const SelectPlan* PlanAnalysis::find(const parser::SelectQuery* query) const {
  const auto found = plans_.find(query);
  return found == plans_.end() ? nullptr : found->second.get();
}

core::ResultTable plan_table(const SelectPlan& plan, const PlanAnalysis* analysis) {
  PlanPrinter printer(analysis);
  if (plan.root) printer.node(*plan.root, 0);
  return printer.table();
}

JoinDecisions decide_joins(core::Environment& env, const parser::SelectQuery& query, const JoinConditionCheck* check) {
  if (!query.select) return {};
  const parser::SelectStatement& select = *query.select;
  // The titles each table's rows will carry, as the run reads them; a later selection of
  // the same name stands for it, as in the run.
  std::unordered_map<std::string, FetchedTable> tables;
  for (const auto& selection : select.table_selections) {
    FetchedColumns columns = fetched_columns(query, selection);
    tables[source_of(selection)] = FetchedTable{std::move(columns.titles), columns.hidden_count, {}};
  }
  const auto titles = join_titles(select.joins, [&](const std::string& name) -> const FetchedTable* {
    const auto found = tables.find(name);
    return found == tables.end() ? nullptr : &found->second;
  });
  if (!titles) return JoinDecisions(select.joins.size());
  return decide_joins(env, select.joins, *titles, check);
}

}  // namespace lorvo::engine
