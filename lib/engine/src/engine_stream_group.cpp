#include "engine_stream_group.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_executor.h"
#include "engine_filter.h"
#include "engine_group.h"
#include "engine_ordering.h"
#include "engine_pushdown.h"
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
  core::LargeVector<std::int64_t> counts;
  std::vector<std::unique_ptr<core::FrameAccumulator>> accumulators;
  // Whether a row entered the group's state: with DISTINCT a group may end with none.
  core::LargeVector<char> entered;
  // With DISTINCT, the values met in each group: the group's number, then the value.
  core::KeyIndex seen;
};

// Whether evaluating `expr` twice gives the same and changes nothing: the stream may
// evaluate a row's expressions and then leave the row to the path over all rows.
bool repeatable(const core::Environment& env, const ast::Expr& expr) {
  return (expression_effects(env, expr) & (kAssigns | kMayVary)) == 0;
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
  // A key of two values is the pair of their numbers (see GroupKeys::number): the pairs
  // of paths that change together make millions of groups.
  bool pair_keys = false;
  core::KeyIndex others;
  core::NumberPairIndex pairs;
  std::optional<BoundExpr> where;
  // Which positions of a group's first row are read after grouping.
  std::vector<char> kept;
  // Which positions of a row are read at all.
  std::vector<char> read;
  std::vector<CallState> calls;
  // The call whose value lands at each position of the titles, or -1.
  std::vector<int> call_at;

  // Where an ORDER BY argument reads a group's value.
  struct OrderSource {
    enum class Kind : std::uint8_t { Literal, Call, Position } kind = Kind::Literal;
    std::size_t index = 0;  // the call, or the position
  };
  // Set when the groups are sorted and only the first of them shown, and nothing
  // between the grouping and the sort reads every group (see `plan`): then only those
  // groups are made into rows.
  struct FirstOnly {
    const parser::OrderByStatement* order_by = nullptr;
    std::size_t keep = 0;
    std::vector<OrderSource> sources;
  };
  std::optional<FirstOnly> first_only;

  // With two grouping values read in place from columns, a group whose two values and
  // whose other kept values (beside the calls' places) are texts keeps no row: its row
  // is made from the texts at the end, each text kept once in `texts`. What each
  // position then holds; an `Other` position holds the text numbered in `group_others`.
  enum class Rebuilt : std::uint8_t { Null, Call, First, Second, Other };
  bool rebuild = false;
  std::vector<Rebuilt> rebuilt;
  // In that case each group's pair, or kStoredRow for a group whose first row is kept
  // in `first_rows` (which then holds those rows alone, in the groups' order).
  static constexpr std::uint64_t kStoredRow = UINT64_MAX;
  core::LargeVector<std::uint64_t> group_pairs;
  // The `Other` positions, in order, and each group's texts there (their numbers in
  // `texts`), `other_positions.size()` per group; a stored group's are unused.
  std::vector<std::size_t> other_positions;
  std::vector<std::size_t> other_slot;
  core::LargeVector<std::uint32_t> group_others;

  // With rebuilt groups whose calls only count rows, a row of texts needs no more than
  // its pair and its other texts' numbers: those wait in a ring of kAhead while the
  // slots of their pairs are fetched, and go into the groups in the order they came.
  static constexpr std::size_t kAhead = 16;
  bool defer = false;
  std::array<std::uint64_t, kAhead> waiting{};
  std::vector<std::uint32_t> waiting_others;
  std::size_t waiting_first = 0;
  std::size_t waiting_count = 0;
  // Puts the row of texts whose pair is `pair` into the ring; false, leaving it as it
  // was, when one of the row's other kept values is not a text.
  bool wait(const core::Row& row, std::uint64_t pair);
  // Counts the oldest row of the ring into its group.
  void count_oldest();
  // Where the numbers of the other texts of the group being made go.
  std::uint32_t* others_of_new_group() {
    group_others.resize(group_others.size() + other_positions.size());
    return group_others.data() + group_others.size() - other_positions.size();
  }
  void count_waiting() {
    while (waiting_count > 0) count_oldest();
  }
  // Gives each call its state for a group just made.
  void open_group_calls() {
    for (CallState& call : calls) {
      call.entered.push_back(0);
      if (call.counts_only) {
        call.counts.push_back(0);
      } else {
        call.accumulators.push_back(call.factory());
      }
    }
  }

  core::KeyIndex groups;
  std::vector<core::Row> first_rows;
  std::string key;
  std::string seen_key;
  core::ValueList arguments;
  core::CompactRowBuilder builder;
  bool saw_rows = false;

  std::size_t group_count() const { return rebuild ? group_pairs.size() : first_rows.size(); }
  core::Row first_row_of(const core::Row& row) const;
  core::ValuePtr value_of(CallState& call, std::size_t group) const;
  // The text of a rebuilt group's value at a position that holds one.
  std::string_view rebuilt_text(std::size_t group, std::size_t position) const;
  // Whether the group just made from `row`, whose key is the pair of text numbers, keeps
  // no row: every other kept value is a text, its number written to `out` (one place
  // per other position).
  bool numbers_others(const core::Row& row, std::uint32_t first, std::uint32_t second, std::uint32_t* out);
  // The group's row; `stored` is the group's first row when it has one.
  core::Row row_of(std::size_t group, core::Row* stored);
  std::optional<std::vector<std::size_t>> first_of_order();
  static std::optional<FirstOnly> plan_first_only(core::Environment& env, const parser::SelectQuery& query,
                                                  const State& state, bool any_subquery);
};

// Whether the groups are sorted with only the first of them shown, by arguments that
// read a group's own values, with nothing between the grouping and the sort that reads
// every group or could fail on one: then the groups past the first need no row.
std::optional<GroupStream::State::FirstOnly> GroupStream::State::plan_first_only(core::Environment& env,
                                                                                 const parser::SelectQuery& query,
                                                                                 const State& state,
                                                                                 bool any_subquery) {
  using Source = OrderSource;
  if (!query.order_by || !query.select->distinct.is<parser::NoDistinct>() || query.having || query.qualify ||
      any_subquery) {
    return std::nullopt;
  }
  const auto shown = offset_plus_limit(env, query);
  if (!shown || *shown == 0) return std::nullopt;
  // Expressions over the calls and computed selections are evaluated on every group
  // after the grouping, and may fail on one that is not shown.
  for (const auto& [name, aggregate] : query.aggregations->aggregations) {
    if (!aggregate.is<parser::AggregateFunctionValue>()) return std::nullopt;
  }
  for (const auto& expr : query.select->selected_exprs) {
    if (!expr->is(ast::ExprKind::Symbol)) return std::nullopt;
  }
  FirstOnly only;
  only.order_by = &*query.order_by;
  only.keep = *shown;
  for (const auto& argument : query.order_by->arguments) {
    Source source;
    if (!is_literal_expression(*argument)) {
      const auto* symbol = argument->as_if<ast::SymbolExpr>();
      const auto position = symbol ? find_title(state.titles, symbol->value) : std::nullopt;
      if (!position) return std::nullopt;
      const int call = state.call_at[*position];
      source.kind = call >= 0 ? Source::Kind::Call : Source::Kind::Position;
      source.index = call >= 0 ? static_cast<std::size_t>(call) : *position;
    }
    only.sources.push_back(source);
  }
  return only;
}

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
    state->pair_keys = query.group_by->values.size() == 2;
    state->number_texts = query.group_by->values.size() > 2;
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

  state->call_at.assign(titles.size(), -1);
  for (std::size_t c = 0; c < state->calls.size(); ++c) {
    // A later call to the same place overwrites an earlier one.
    if (state->calls[c].target < titles.size()) state->call_at[state->calls[c].target] = static_cast<int>(c);
  }
  state->first_only = State::plan_first_only(env, query, *state, any_subquery);
  if (state->pair_keys && state->keys->column(0) && state->keys->column(1)) {
    state->rebuild = true;
    state->rebuilt.assign(titles.size(), State::Rebuilt::Null);
    for (const CallState& call : state->calls) state->rebuild = state->rebuild && call.target < titles.size();
    for (std::size_t i = 0; i < titles.size() && state->rebuild; ++i) {
      if (state->call_at[i] >= 0) {
        state->rebuilt[i] = State::Rebuilt::Call;
      } else if (state->kept[i]) {
        if (state->keys->column(0) == i) {
          state->rebuilt[i] = State::Rebuilt::First;
        } else if (state->keys->column(1) == i) {
          state->rebuilt[i] = State::Rebuilt::Second;
        } else {
          // Often the same column as a key under another name (`SELECT a.path AS x ...
          // GROUP BY x`): its text is then the key's, numbered already.
          state->rebuilt[i] = State::Rebuilt::Other;
        }
      }
    }
    if (state->rebuild) {
      state->other_slot.assign(titles.size(), 0);
      for (std::size_t i = 0; i < titles.size(); ++i) {
        if (state->rebuilt[i] != State::Rebuilt::Other) continue;
        state->other_slot[i] = state->other_positions.size();
        state->other_positions.push_back(i);
      }
    }
  }

  if (state->rebuild) {
    state->defer = true;
    for (const CallState& call : state->calls) {
      state->defer = state->defer && call.counts_only && call.bound.empty() && !call.call->distinct;
    }
    state->waiting_others.assign(State::kAhead * state->other_positions.size(), 0);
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

  std::size_t group = 0;
  bool is_new = false;
  if (s.pair_keys) {
    const auto first = s.keys->number(env, 0, *row, s.texts, s.others, s.key);
    if (!first) return false;
    const auto second = s.keys->number(env, 1, *row, s.texts, s.others, s.key);
    if (!second) return false;
    const std::uint64_t pair = core::NumberPairIndex::pair(*first, *second);
    // Texts (even numbers) read from the row's own cells are what its first row holds.
    const bool key_texts = *first % 2 == 0 && *second % 2 == 0 && row->size() == s.rebuilt.size() &&
                           row->has(*s.keys->column(0)) && row->has(*s.keys->column(1));
    if (s.defer) {
      if (key_texts && s.wait(*row, pair)) return true;
      s.count_waiting();
    }
    std::tie(group, is_new) = s.pairs.insert(pair);
    if (is_new && s.rebuild) {
      const bool texts = key_texts && s.numbers_others(*row, *first / 2, *second / 2, s.others_of_new_group());
      s.group_pairs.push_back(texts ? pair : State::kStoredRow);
      // A stored group's places among the others' texts stand unused: the numbers met
      // before a value that is not a text stay there.
      s.group_others.resize(s.group_pairs.size() * s.other_positions.size());
      if (!texts) s.first_rows.push_back(s.first_row_of(*row));
    }
  } else if (!s.query->group_by) {
    // Every row is of the one group.
    is_new = s.first_rows.empty();
  } else {
    s.key.clear();
    for (std::size_t i = 0; i < s.query->group_by->values.size(); ++i) {
      const auto appended =
          s.number_texts ? s.keys->append(env, i, *row, s.key, s.texts) : s.keys->append(env, i, *row, s.key);
      if (!appended) return false;
    }
    std::tie(group, is_new) = s.groups.insert(s.key);
  }
  if (is_new) {
    if (!s.rebuild) s.first_rows.push_back(s.first_row_of(*row));
    s.open_group_calls();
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

bool GroupStream::State::wait(const core::Row& row, std::uint64_t pair) {
  if (waiting_count == kAhead) count_oldest();
  const std::size_t slot = (waiting_first + waiting_count) % kAhead;
  if (!numbers_others(row, static_cast<std::uint32_t>(pair >> 32) / 2, static_cast<std::uint32_t>(pair) / 2,
                      waiting_others.data() + slot * other_positions.size())) {
    return false;
  }
  waiting[slot] = pair;
  ++waiting_count;
  pairs.prefetch(pair);
  return true;
}

void GroupStream::State::count_oldest() {
  const std::uint64_t pair = waiting[waiting_first];
  const std::size_t width = other_positions.size();
  const auto [group, is_new] = pairs.insert(pair);
  if (is_new) {
    group_pairs.push_back(pair);
    const std::uint32_t* others = waiting_others.data() + waiting_first * width;
    std::uint32_t* kept = others_of_new_group();
    for (std::size_t i = 0; i < width; ++i) kept[i] = others[i];
    open_group_calls();
  }
  for (CallState& call : calls) {
    call.entered[group] = 1;
    ++call.counts[group];
  }
  waiting_first = (waiting_first + 1) % kAhead;
  --waiting_count;
}

bool GroupStream::State::numbers_others(const core::Row& row, std::uint32_t first, std::uint32_t second,
                                        std::uint32_t* out) {
  if (other_positions.empty()) return true;
  const auto first_text = texts.key(first);
  const auto second_text = texts.key(second);
  for (const std::size_t position : other_positions) {
    const auto payload = row.has(position) ? row.payload(position) : std::nullopt;
    if (!payload || payload->kind != core::ValueKind::Text) return false;
    std::size_t number = 0;
    if (payload->bytes == first_text) {
      number = first;
    } else if (payload->bytes == second_text) {
      number = second;
    } else {
      number = texts.insert(payload->bytes).first;
      // The numbers of texts share 31 bits with the keys' (see GroupKeys::number).
      if (number >= (std::size_t{1} << 31) - 1) throw std::bad_alloc();
    }
    *out++ = static_cast<std::uint32_t>(number);
  }
  return true;
}

bool GroupStream::counts_rows_only() const {
  const State& s = *state_;
  if (s.where || s.query->group_by || s.any_read_by_where || s.any_read_by_grouping) return false;
  for (const CallState& call : s.calls) {
    if (!call.counts_only || !call.bound.empty() || call.call->distinct) return false;
  }
  return true;
}

void GroupStream::add_more(std::uint64_t rows) {
  State& s = *state_;
  if (rows == 0) return;
  for (CallState& call : s.calls) {
    call.entered[0] = 1;
    call.counts[0] += static_cast<std::int64_t>(rows);
  }
}

core::ValuePtr GroupStream::State::value_of(CallState& call, std::size_t group) const {
  if (!call.entered[group]) {
    std::vector<core::ValueList> no_rows;
    return call.function(no_rows);
  }
  if (call.counts_only) return std::make_unique<core::IntValue>(call.counts[group]);
  return call.accumulators[group]->value();
}

std::string_view GroupStream::State::rebuilt_text(std::size_t group, std::size_t position) const {
  const Rebuilt which = rebuilt[position];
  if (which == Rebuilt::Other) {
    return texts.key(group_others[group * other_positions.size() + other_slot[position]]);
  }
  const std::uint64_t pair = group_pairs[group];
  const auto number = static_cast<std::uint32_t>(which == Rebuilt::First ? pair >> 32 : pair);
  return texts.key(number / 2);
}

// The group's row: its first row with each call's value in its place.
core::Row GroupStream::State::row_of(std::size_t group, core::Row* stored) {
  core::Row row;
  if (stored == nullptr) {
    // Rebuilt as its first row would have been packed, the calls' values in their places.
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
      switch (rebuilt[i]) {
        case Rebuilt::Null: builder.add_null(); break;
        case Rebuilt::Call: builder.add_value(value_of(calls[static_cast<std::size_t>(call_at[i])], group)); break;
        default: builder.add_text(rebuilt_text(group, i)); break;
      }
    }
    row = builder.finish();
  } else {
    row = std::move(*stored);
    bool in_row = row.size() == call_at.size();
    for (const CallState& call : calls) in_row = in_row && call.target < row.size();
    if (in_row) {
      // Made once, without packing the row again for each value.
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (call_at[i] >= 0) {
          builder.add_value(value_of(calls[static_cast<std::size_t>(call_at[i])], group));
        } else {
          builder.add_cell(row, i);
        }
      }
      row = builder.finish();
    } else {
      for (CallState& call : calls) store_value(row, call.target, value_of(call, group));
    }
  }
  for (CallState& call : calls) {
    if (!call.counts_only && call.entered[group]) call.accumulators[group].reset();
  }
  return row;
}

// The groups the sort shows first, by number; nothing when that takes every group's
// row: a group's row lacks a value an argument reads, or the keys do not order
// totally (the sort then depends on every key).
std::optional<std::vector<std::size_t>> GroupStream::State::first_of_order() {
  using Source = OrderSource;
  const FirstOnly& only = *first_only;
  FirstRows first(*only.order_by, only.keep);
  const std::size_t width = only.sources.size();
  std::vector<OrderKey> keys(width);
  // What the keys of a group kept point at outside its first row or the texts: values
  // computed or built from the row's compact cells. The elements stay put when a list
  // moves.
  std::unordered_map<std::size_t, std::vector<core::CellRef>> held;
  std::vector<core::CellRef> holding;
  std::size_t next_stored = 0;
  const std::size_t count = group_count();
  for (std::size_t group = 0; group < count; ++group) {
    const core::Row* row = nullptr;
    if (!rebuild || group_pairs[group] == kStoredRow) {
      row = &first_rows[next_stored++];
      if (row->size() != call_at.size()) return std::nullopt;
    }
    holding.clear();
    holding.reserve(width);
    for (std::size_t a = 0; a < width; ++a) {
      const Source& source = only.sources[a];
      keys[a] = OrderKey();
      if (source.kind == Source::Kind::Literal) continue;
      if (source.kind == Source::Kind::Call) {
        CallState& call = calls[source.index];
        if (call.entered[group] && call.counts_only) {
          core::ScalarPayload count;
          count.kind = core::ValueKind::Int;
          count.integer = call.counts[group];
          keys[a] = OrderKey::of(count);
          continue;
        }
        core::ValuePtr value = value_of(call, group);
        if (!value) value = std::make_unique<core::NullValue>();
        holding.emplace_back(std::move(value));
        keys[a] = OrderKey::of(*holding.back());
        continue;
      }
      if (row == nullptr) {
        const Rebuilt which = rebuilt[source.index];
        core::ScalarPayload payload;
        if (which == Rebuilt::First || which == Rebuilt::Second || which == Rebuilt::Other) {
          payload.kind = core::ValueKind::Text;
          payload.bytes = rebuilt_text(group, source.index);
        }
        keys[a] = OrderKey::of(payload);
        continue;
      }
      if (!row->has(source.index)) return std::nullopt;
      if (const auto payload = row->payload(source.index)) {
        keys[a] = OrderKey::of(*payload);
      } else {
        holding.push_back(row->at(source.index));
        keys[a] = OrderKey::of(*holding.back());
      }
    }
    const std::optional<std::size_t> dropped = first.offer(keys.data());
    if (!first.totally_ordered()) return std::nullopt;
    if (dropped != group && !holding.empty()) held.emplace(group, std::move(holding));
    holding = std::vector<core::CellRef>();
    if (dropped && *dropped != group) held.erase(*dropped);
  }
  std::vector<std::size_t> kept = first.kept();
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool GroupStream::finish(core::ResultTable& table) {
  State& s = *state_;
  s.count_waiting();
  const std::size_t groups = s.group_count();
  if (groups == 0) return false;
  groups_made_ = groups;
  // The keys are done with: their memory goes before the table's rows are made. The
  // texts stay while rows are made from them.
  s.groups = core::KeyIndex();
  s.others = core::KeyIndex();
  s.pairs = core::NumberPairIndex();
  for (CallState& call : s.calls) call.seen = core::KeyIndex();
  // The groups in their order, or only those the sort shows first: the sort of those
  // alone keeps them in its order, ties in the order of the groups.
  std::optional<std::vector<std::size_t>> shown;
  if (s.first_only && groups > s.first_only->keep) shown = s.first_of_order();
  table.groups.clear();
  table.groups.reserve(shown ? shown->size() : groups);
  std::size_t next_shown = 0;
  std::size_t next_stored = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    core::Row* stored = nullptr;
    if (!s.rebuild || s.group_pairs[group] == State::kStoredRow) stored = &s.first_rows[next_stored++];
    if (shown) {
      if (next_shown == shown->size()) break;
      if ((*shown)[next_shown] != group) continue;
      ++next_shown;
    }
    core::Group kept;
    kept.rows.push_back(s.row_of(group, stored));
    table.groups.push_back(std::move(kept));
  }
  std::vector<core::Row>().swap(s.first_rows);
  decltype(s.group_pairs)().swap(s.group_pairs);
  decltype(s.group_others)().swap(s.group_others);
  s.texts = core::KeyIndex();
  for (CallState& call : s.calls) {
    std::vector<std::unique_ptr<core::FrameAccumulator>>().swap(call.accumulators);
    decltype(call.counts)().swap(call.counts);
  }
  ++g_streams_finished;
  return true;
}

}  // namespace lorvo::engine
