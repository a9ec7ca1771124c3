#include "engine_stream_group.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_executor.h"
#include "engine_filter.h"
#include "engine_group.h"
#include "engine_window_functions.h"

namespace lorvo::engine {

namespace {

// One aggregation call's running state in every group.
struct CallState {
  std::vector<BoundExpr> bound;
  const parser::AggregateFunctionValue* call = nullptr;
  core::AggregationFunction function = nullptr;
  core::FrameAccumulatorFactory factory = nullptr;
  std::size_t target = 0;
  // `count` needs no more than a number per group.
  bool counts_only = false;
  std::vector<std::int64_t> counts;
  std::vector<std::unique_ptr<core::FrameAccumulator>> accumulators;
  // Whether a row entered the group's state: with DISTINCT a group may end with none.
  std::vector<char> entered;
  // With DISTINCT, the values met in each group: the group's number, then the value.
  core::KeyIndex seen;
};

// Whether evaluating `expr` twice gives the same and changes nothing: the stream may
// evaluate a row's expressions and then leave the row to the path over all rows.
bool repeatable(const core::Environment& env, const ast::Expr& expr) {
  return !ast::any_node(expr, [&](const ast::Expr& node) {
    switch (node.kind()) {
      case ast::ExprKind::Assignment:
      case ast::ExprKind::BenchmarkCall:
        return true;
      case ast::ExprKind::Call: {
        const auto* signature = env.find_std_signature(node.as<ast::CallExpr>().function_name);
        return signature == nullptr || !signature->deterministic;
      }
      default:
        return false;
    }
  });
}

bool g_stream_allowed = true;
std::uint64_t g_streams_finished = 0;

// Whether `condition` is true on every row because each conjunct of its ANDs holds
// already (as `evaluate_condition` takes them): it then need not be evaluated.
bool served_throughout(const ast::Expr& condition, const ServedConjuncts& served) {
  const ast::Expr& e = unwrapped(condition);
  if (std::find(served.begin(), served.end(), &e) != served.end()) return true;
  const auto* node = e.as_if<ast::LogicalExpr>();
  return node != nullptr && node->op == ast::LogicalOperator::And && served_throughout(*node->left, served) &&
         served_throughout(*node->right, served);
}

void collect_names(const ast::Expr& expr, std::vector<std::string>& names) {
  ast::any_node(expr, [&](const ast::Expr& node) {
    if (const auto* symbol = node.as_if<ast::SymbolExpr>()) names.push_back(symbol->value);
    return false;
  });
}

}  // namespace

struct GroupStream::State {
  core::Environment* env = nullptr;
  const parser::SelectQuery* query = nullptr;
  std::vector<std::string> titles;
  ServedConjuncts checked;
  std::optional<SelectionValues> selection;
  std::vector<BoundExpr> selection_bound;
  // The selected values the WHERE reads, and those the grouping reads.
  std::vector<char> read_by_where;
  std::vector<char> read_by_grouping;
  bool any_read_by_where = false;
  bool any_read_by_grouping = false;
  std::optional<GroupKeys> keys;
  // A key of more than one value writes its texts by number (see GroupKeys::append).
  bool number_texts = false;
  core::KeyIndex texts;
  std::optional<BoundExpr> where;
  // Which positions of a group's first row are read after grouping.
  std::vector<char> kept;
  // Which positions of a row are read at all.
  std::vector<char> read;
  std::vector<CallState> calls;

  core::KeyIndex groups;
  std::vector<core::Row> first_rows;
  std::string key;
  std::string seen_key;
  core::ValueList arguments;
  bool saw_rows = false;

  core::Row first_row_of(const core::Row& row) const;
};

void allow_group_stream(bool allowed) { g_stream_allowed = allowed; }

std::uint64_t group_streams_finished() { return g_streams_finished; }

GroupStream::GroupStream() = default;
GroupStream::~GroupStream() = default;
GroupStream::GroupStream(GroupStream&&) noexcept = default;
GroupStream& GroupStream::operator=(GroupStream&&) noexcept = default;

std::optional<GroupStream> GroupStream::plan(core::Environment& env, const parser::SelectQuery& query,
                                             const std::vector<std::string>& titles, std::size_t hidden_count,
                                             std::vector<const ast::Expr*> checked) {
  if (!g_stream_allowed || !query.select || !query.aggregations || query.window_functions) return std::nullopt;
  if (query.group_by && query.group_by->has_with_rollup) return std::nullopt;
  bool repeatable_everywhere = true;
  parser::for_each_expression(query, [&](const ast::Expr& expr) {
    repeatable_everywhere = repeatable_everywhere && repeatable(env, expr);
  });
  if (!repeatable_everywhere) return std::nullopt;

  auto state = std::make_unique<State>();
  state->env = &env;
  state->query = &query;
  state->titles = titles;
  state->checked = std::move(checked);
  // A WHERE whose every conjunct held as the tables were read is not evaluated again.
  if (query.where && !served_throughout(*query.where->condition, state->checked)) {
    state->where.emplace(bind_expression(env, *query.where->condition, state->titles));
  }
  for (const auto& [name, aggregate] : query.aggregations->aggregations) {
    const auto* call = aggregate.as_if<parser::AggregateFunctionValue>();
    if (call == nullptr) continue;
    const auto function = env.find_aggregation_function(call->function_name);
    const auto factory = env.find_frame_accumulator(call->function_name);
    auto target = find_target_column(titles, name, query.alias_table);
    if (!function || !factory || !target) return std::nullopt;
    CallState calling;
    calling.call = call;
    calling.function = *function;
    calling.factory = *factory;
    calling.target = *target;
    calling.counts_only = call->function_name == "count";
    for (const auto& argument : call->arguments) calling.bound.push_back(bind_expression(env, *argument, state->titles));
    state->calls.push_back(std::move(calling));
  }
  if (state->calls.empty()) return std::nullopt;

  auto selection = SelectionValues::resolve(*query.select, titles);
  if (!selection) return std::nullopt;
  state->selection.emplace(std::move(*selection));
  state->selection_bound = state->selection->bind(env, state->titles);
  if (state->where) state->read_by_where = selected_read_by(*query.select, {query.where->condition.get()});
  std::vector<const ast::Expr*> grouping;
  if (query.group_by) {
    for (const auto& value : query.group_by->values) grouping.push_back(value.get());
    state->keys.emplace(env, *query.group_by, state->titles);
    state->number_texts = query.group_by->values.size() > 1;
  }
  for (const auto& [name, aggregate] : query.aggregations->aggregations) {
    if (const auto* call = aggregate.as_if<parser::AggregateFunctionValue>()) {
      for (const auto& argument : call->arguments) grouping.push_back(argument.get());
    } else if (const auto* expression = aggregate.as_if<parser::AggregateExpressionValue>()) {
      grouping.push_back(expression->expression.get());
    }
  }
  state->read_by_grouping = selected_read_by(*query.select, grouping);
  for (char c : state->read_by_where) state->any_read_by_where = state->any_read_by_where || c;
  for (char c : state->read_by_grouping) state->any_read_by_grouping = state->any_read_by_grouping || c;

  // What the steps after grouping read of a group's first row: every visible value,
  // the selected values' places, and the hidden values named by the clauses after
  // the grouping. The other hidden values are read by the WHERE, the GROUP BY or the
  // calls' arguments only, which are done with the row by then.
  std::vector<std::string> names;
  for (const auto& expr : query.select->selected_exprs) collect_names(*expr, names);
  for (const auto& [name, aggregate] : query.aggregations->aggregations) {
    if (const auto* expression = aggregate.as_if<parser::AggregateExpressionValue>()) {
      collect_names(*expression->expression, names);
    }
  }
  if (query.having) collect_names(*query.having->condition, names);
  if (query.qualify) collect_names(*query.qualify->condition, names);
  if (query.order_by) {
    for (const auto& argument : query.order_by->arguments) collect_names(*argument, names);
  }
  if (query.offset) collect_names(*query.offset->count, names);
  if (const auto* on = query.select->distinct.as_if<parser::DistinctOn>()) {
    names.insert(names.end(), on->fields.begin(), on->fields.end());
  }
  names.insert(names.end(), query.select->selected_expr_titles.begin(), query.select->selected_expr_titles.end());
  // A subquery may read the row's values by names of its own, in the clauses after the
  // grouping as well as before it: then every position is read and kept.
  bool any_subquery = false;
  parser::for_each_expression(query, [&](const ast::Expr& expr) {
    any_subquery = any_subquery || ast::any_node(expr, [](const ast::Expr& node) {
                     return node.kind() == ast::ExprKind::Subquery;
                   });
  });
  state->kept.assign(titles.size(), 0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    state->kept[i] =
        i >= hidden_count || any_subquery || std::find(names.begin(), names.end(), titles[i]) != names.end();
  }

  if (state->where) collect_names(*query.where->condition, names);
  for (const ast::Expr* expr : grouping) collect_names(*expr, names);
  state->read.assign(titles.size(), 0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    state->read[i] = any_subquery || state->kept[i] || std::find(names.begin(), names.end(), titles[i]) != names.end();
  }

  GroupStream stream;
  stream.state_ = std::move(state);
  return stream;
}

const std::vector<char>& GroupStream::positions_read() const { return state_->read; }

core::Row GroupStream::State::first_row_of(const core::Row& row) const {
  core::CompactRowBuilder builder;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i < kept.size() && kept[i]) {
      builder.add_cell(row, i);
    } else {
      builder.add_null();
    }
  }
  return builder.finish();
}

bool GroupStream::add(const core::Row& source) {
  State& s = *state_;
  core::Environment& env = *s.env;
  s.saw_rows = true;
  const core::Row* row = &source;
  // A selected value that the WHERE or the grouping reads by its name is computed on
  // a copy of the row, as the path over all rows computes it in the table.
  core::Row computed;
  if (s.any_read_by_where || s.any_read_by_grouping) {
    computed = source.clone();
    row = &computed;
  }
  if (s.any_read_by_where && !s.selection->compute_on_row(env, s.selection_bound, computed, s.read_by_where)) return false;
  if (s.where) {
    auto value = evaluate_condition(env, *s.where, s.checked, *row);
    if (!value) return false;
    if (!condition_holds(**value)) return true;
  }
  if (s.any_read_by_grouping && !s.selection->compute_on_row(env, s.selection_bound, computed, s.read_by_grouping)) {
    return false;
  }

  s.key.clear();
  if (s.query->group_by) {
    for (std::size_t i = 0; i < s.query->group_by->values.size(); ++i) {
      const auto appended =
          s.number_texts ? s.keys->append(env, i, *row, s.key, s.texts) : s.keys->append(env, i, *row, s.key);
      if (!appended) return false;
    }
  }
  const auto [group, is_new] = s.groups.insert(s.key);
  if (is_new) {
    s.first_rows.push_back(s.first_row_of(*row));
    for (CallState& call : s.calls) {
      call.entered.push_back(0);
      if (call.counts_only) {
        call.counts.push_back(0);
      } else {
        call.accumulators.push_back(call.factory());
      }
    }
  }

  for (CallState& call : s.calls) {
    s.arguments.clear();
    for (const auto& argument : call.bound) {
      auto value = evaluate_bound(env, argument, *row);
      if (!value) return false;
      s.arguments.push_back(std::move(*value));
    }
    const core::Value* first = s.arguments.empty() ? nullptr : s.arguments.front().get();
    const bool first_is_null = first == nullptr || first->is(core::ValueKind::Null);
    if (call.call->distinct) {
      if (first_is_null) continue;
      s.seen_key.assign(reinterpret_cast<const char*>(&group), sizeof group);
      core::append_value_key(*first, s.seen_key);
      if (!call.seen.insert(s.seen_key).second) continue;
    }
    call.entered[group] = 1;
    if (call.counts_only) {
      if (s.arguments.empty() || !first_is_null) ++call.counts[group];
    } else {
      call.accumulators[group]->enter(s.arguments);
    }
  }
  return true;
}

bool GroupStream::finish(core::ResultTable& table) {
  State& s = *state_;
  if (s.first_rows.empty()) return false;
  // The keys are done with: their memory goes before the table's rows are made.
  s.groups = core::KeyIndex();
  s.texts = core::KeyIndex();
  for (CallState& call : s.calls) call.seen = core::KeyIndex();
  std::vector<core::ValueList> no_rows;
  table.groups.clear();
  table.groups.reserve(s.first_rows.size());
  for (std::size_t group = 0; group < s.first_rows.size(); ++group) {
    core::Row row = std::move(s.first_rows[group]);
    for (CallState& call : s.calls) {
      core::ValuePtr value;
      if (!call.entered[group]) {
        no_rows.clear();
        value = call.function(no_rows);
      } else if (call.counts_only) {
        value = std::make_unique<core::IntValue>(call.counts[group]);
      } else {
        value = call.accumulators[group]->value();
        call.accumulators[group].reset();
      }
      store_value(row, call.target, std::move(value));
    }
    core::Group kept;
    kept.rows.push_back(std::move(row));
    table.groups.push_back(std::move(kept));
  }
  std::vector<core::Row>().swap(s.first_rows);
  table.aggregated_early = true;
  ++g_streams_finished;
  return true;
}

}  // namespace lorvo::engine
