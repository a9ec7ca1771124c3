#include "engine_window_functions.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lorvo/core/group.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_group.h"
#include "engine_ordering.h"
#include "engine_executor.h"
#include "lorvo/cancellation.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

Result<std::size_t> find_target_column(const std::vector<std::string>& titles, const std::string& generated_name,
                                       const AliasTable& alias_table) {
  const auto alias = alias_table.find(generated_name);
  const std::string& name = alias == alias_table.end() ? generated_name : alias->second;
  // An alias may name a column a clause reads too, fetched as a hidden copy before the
  // visible ones: the value goes to the visible place, the last of that title.
  if (auto position = find_title_place(titles, name)) return *position;
  return make_error(format_message("Invalid column name `{}`", name));
}

Result<std::vector<core::ValueList>> build_argument_lists(core::Environment& env, const ast::ExprList& arguments,
                                                          const std::vector<std::string>& titles,
                                                          const std::vector<core::Row>& rows) {
  std::vector<core::ValueList> lists(rows.size());
  std::vector<BoundExpr> bound;
  for (const auto& argument : arguments) bound.push_back(bind_expression(env, *argument, titles));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    lists[r].reserve(arguments.size());
    for (const auto& argument : bound) {
      auto value = evaluate_bound(env, argument, rows[r]);
      if (!value) return make_error(std::move(value.error()));
      lists[r].push_back(std::move(*value));
    }
  }
  return lists;
}

void store_value(core::Row& row, std::size_t column, core::ValuePtr value) {
  if (!value) value = std::make_unique<core::NullValue>();
  if (column < row.size()) {
    row.set(column, std::move(value));
  } else {
    row.push_back(std::move(value));
  }
}

namespace {

// The rows of one row's frame, [begin, end) in partition order.
using FrameSpan = core::RowSpan;

// The frame as it applies: as written, else from the partition's start to the current
// row and its peers under an ORDER BY, else the whole partition.
parser::WindowFrame effective_frame(const parser::WindowDefinition& window) {
  using Kind = parser::FrameBound::Kind;
  if (window.frame) return *window.frame;
  parser::WindowFrame frame;
  frame.unit = parser::FrameUnit::Range;
  frame.start.kind = Kind::UnboundedPreceding;
  frame.end.kind = window.ordering ? Kind::CurrentRow : Kind::UnboundedFollowing;
  return frame;
}

std::size_t saturating_back(std::size_t i, std::uint64_t offset) {
  return offset >= i ? 0 : i - static_cast<std::size_t>(offset);
}

std::size_t capped_forward(std::size_t i, std::uint64_t offset, std::size_t n) {
  return offset >= n - i ? n : i + static_cast<std::size_t>(offset) + 1;
}

// Every row's peer group in a partition of `n` rows. `ties_previous` tells which rows
// tie the row before them in the window's ORDER BY (empty without one: all rows are peers).
std::vector<FrameSpan> peer_spans(std::size_t n, const std::vector<bool>& ties_previous) {
  std::vector<FrameSpan> peers(n, FrameSpan{0, n});
  if (ties_previous.size() < n) return peers;
  for (std::size_t i = 1; i < n; ++i) peers[i].begin = ties_previous[i] ? peers[i - 1].begin : i;
  for (std::size_t i = n; i-- > 0;) peers[i].end = i + 1 < n && ties_previous[i + 1] ? peers[i + 1].end : i + 1;
  return peers;
}

// Every row's frame, given every row's peer group.
std::vector<FrameSpan> frame_spans(const parser::WindowFrame& frame, const std::vector<FrameSpan>& peers) {
  using Kind = parser::FrameBound::Kind;
  const bool range = frame.unit == parser::FrameUnit::Range;
  const std::size_t n = peers.size();
  std::vector<FrameSpan> spans(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (frame.start.kind) {
      case Kind::UnboundedPreceding: spans[i].begin = 0; break;
      case Kind::Preceding: spans[i].begin = saturating_back(i, frame.start.offset); break;
      default: spans[i].begin = range ? peers[i].begin : i; break;
    }
    switch (frame.end.kind) {
      case Kind::UnboundedFollowing: spans[i].end = n; break;
      case Kind::Following: spans[i].end = capped_forward(i, frame.end.offset, n); break;
      default: spans[i].end = range ? peers[i].end : i + 1; break;
    }
  }
  return spans;
}

core::ValuePtr answer_of(core::AggregationFunction function, std::vector<core::ValueList>& rows) {
  core::ValuePtr value = function(rows);
  return value ? std::move(value) : std::make_unique<core::NullValue>();
}

// The aggregation over every row's frame. Frames start and end no earlier than the
// frame of the row before, so a running form takes each row in and out once; without
// one (or when rows would have to leave a form that only grows) each distinct frame is
// handed to the aggregation afresh, which takes long over many rows. The function may
// take values out of what it is given, so it gets copies. False when asked to stop.
bool aggregate_frames(core::AggregationFunction function, std::optional<core::FrameAccumulatorFactory> running,
                      std::vector<core::ValueList>& lists, const std::vector<FrameSpan>& spans,
                      std::vector<core::Row>& rows, std::size_t target) {
  const bool whole = std::all_of(spans.begin(), spans.end(),
                                 [&](const FrameSpan& span) { return span.begin == 0 && span.end == lists.size(); });
  if (whole) {
    const core::ValuePtr value = answer_of(function, lists);
    for (auto& row : rows) store_value(row, target, value->clone_box());
    return true;
  }

  std::unique_ptr<core::FrameAccumulator> accumulator = running ? (*running)() : nullptr;
  const bool starts_fixed = std::all_of(spans.begin(), spans.end(), [](const FrameSpan& span) { return span.begin == 0; });
  if (accumulator && !starts_fixed && !accumulator->can_leave()) accumulator.reset();

  std::vector<core::ValueList> none;
  std::size_t in_begin = 0;
  std::size_t in_end = 0;
  core::ValuePtr previous;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (cancel_requested()) return false;
    const FrameSpan& span = spans[i];
    if (i > 0 && span == spans[i - 1]) {
      store_value(rows[i], target, previous->clone_box());
      continue;
    }
    if (accumulator) {
      while (in_end < span.end) accumulator->enter(lists[in_end++]);
      while (in_begin < span.begin) accumulator->leave(lists[in_begin++]);
      previous = in_begin == in_end ? answer_of(function, none) : accumulator->value();
      if (!previous) previous = std::make_unique<core::NullValue>();
    } else {
      std::vector<core::ValueList> frame;
      frame.reserve(span.end - span.begin);
      for (std::size_t r = span.begin; r < span.end; ++r) {
        core::ValueList copy;
        copy.reserve(lists[r].size());
        for (const auto& value : lists[r]) copy.push_back(value ? value->clone_box() : nullptr);
        frame.push_back(std::move(copy));
      }
      previous = answer_of(function, frame);
    }
    store_value(rows[i], target, previous->clone_box());
  }
  return true;
}

// Two rows the sort leaves side by side as ties are peers only when their ORDER BY
// values are one value as GROUP BY, DISTINCT and PARTITION BY tell values apart: values
// the order cannot compare (of two kinds, a NaN) are left where they are, as ties,
// without being one value. `rows` are in the window's order.
Result<void> keep_ties_of_one_value(core::Environment& env, const parser::OrderByStatement& ordering,
                                    const std::vector<std::string>& titles, const std::vector<core::Row>& rows,
                                    std::vector<bool>& ties) {
  if (ties.size() < rows.size()) return {};
  std::vector<std::optional<std::size_t>> columns;
  std::vector<BoundExpr> bound;
  for (const auto& argument : ordering.arguments) {
    const auto* symbol = argument->as_if<ast::SymbolExpr>();
    columns.push_back(symbol ? find_title(titles, symbol->value) : std::nullopt);
    bound.push_back(bind_expression(env, *argument, titles));
  }
  std::string previous;
  std::string current;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    const bool needed = (r > 0 && ties[r]) || (r + 1 < rows.size() && ties[r + 1]);
    current.clear();
    for (std::size_t a = 0; needed && a < ordering.arguments.size(); ++a) {
      if (columns[a]) {
        core::append_cell_key(rows[r], *columns[a], current);
        continue;
      }
      auto value = evaluate_bound(env, bound[a], rows[r]);
      if (!value) return make_error(std::move(value.error()));
      core::append_value_key(**value, current);
    }
    if (r > 0 && ties[r]) ties[r] = current == previous;
    std::swap(previous, current);
  }
  return {};
}

Result<void> apply_window_function(core::Environment& env, const parser::WindowFunctionValue& call,
                                   std::size_t target, core::ResultTable& table) {
  if (call.window.partition_by) {
    parser::GroupByStatement partition;
    partition.values.push_back(call.window.partition_by->clone_box());
    if (auto status = execute_group_by(env, partition, table); !status) return status;
  }
  // Per partition, which rows tie the one before them in the window's order.
  std::vector<std::vector<bool>> ties(table.groups.size());
  if (call.window.ordering) {
    for (std::size_t g = 0; g < table.groups.size(); ++g) {
      if (auto status = execute_order_by(env, *call.window.ordering, table, g, ties[g]); !status) return status;
      if (auto status = keep_ties_of_one_value(env, *call.window.ordering, table.titles, table.groups[g].rows, ties[g]);
          !status) {
        return status;
      }
    }
  }

  // Looked up once: a partition per row is common (PARTITION BY a unique key).
  std::optional<core::WindowFunction> window_function;
  std::optional<core::AggregationFunction> aggregation_function;
  std::optional<core::FrameAccumulatorFactory> running;
  if (call.kind == parser::WindowCallKind::Window) {
    window_function = env.find_window_function(call.function_name);
    if (!window_function) return make_error(format_message("No window function named `{}`", call.function_name));
  } else {
    aggregation_function = env.find_aggregation_function(call.function_name);
    if (!aggregation_function) {
      return make_error(format_message("No aggregation function named `{}`", call.function_name));
    }
    running = env.find_frame_accumulator(call.function_name);
  }
  const parser::WindowFrame frame = effective_frame(call.window);

  for (std::size_t g = 0; g < table.groups.size(); ++g) {
    auto& partition = table.groups[g];
    if (partition.rows.empty()) continue;
    auto lists = build_argument_lists(env, call.arguments, table.titles, partition.rows);
    if (!lists) return make_error(std::move(lists.error()));
    std::vector<FrameSpan> peers = peer_spans(partition.rows.size(), ties[g]);
    std::vector<FrameSpan> spans = frame_spans(frame, peers);
    if (window_function) {
      core::WindowPartition input{std::move(*lists), std::move(peers), std::move(spans)};
      core::ValueList values = (*window_function)(input);
      const std::size_t count = std::min(values.size(), partition.rows.size());
      for (std::size_t i = 0; i < count; ++i) store_value(partition.rows[i], target, std::move(values[i]));
    } else {
      if (!aggregate_frames(*aggregation_function, running, *lists, spans, partition.rows, target)) {
        return make_error(std::string(kQueryCancelled));
      }
    }
  }
  core::merge_groups(table);
  return {};
}

}  // namespace

Result<void> execute_window_functions(core::Environment& env, const parser::WindowFunctionsStatement& statement,
                                      core::ResultTable& table, const AliasTable& alias_table) {
  if (table.groups.empty()) return {};
  if (table.groups.size() > 1) core::merge_groups(table);

  for (const auto& [name, window_value] : statement.window_values) {
    const auto* call = window_value.as_if<parser::WindowFunctionValue>();
    if (!call) continue;
    auto target = find_target_column(table.titles, name, alias_table);
    if (!target) return make_error(std::move(target.error()));
    if (auto status = apply_window_function(env, *call, *target, table); !status) return status;
  }

  for (const auto& [name, window_value] : statement.window_values) {
    const auto* expression = window_value.as_if<parser::WindowExpressionValue>();
    if (!expression) continue;
    auto target = find_target_column(table.titles, name, alias_table);
    if (!target) return make_error(std::move(target.error()));
    const BoundExpr bound = bind_expression(env, *expression->expression, table.titles);
    for (auto& group : table.groups) {
      for (auto& row : group.rows) {
        if (cancel_requested()) return make_error(std::string(kQueryCancelled));
        auto value = evaluate_bound(env, bound, row);
        if (!value) return make_error(std::move(value.error()));
        store_value(row, *target, std::move(*value));
      }
    }
  }
  return {};
}

}  // namespace lorvo::engine
