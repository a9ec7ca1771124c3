#include "engine_set_operation.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/cancellation.h"
#include "lorvo/core/group.h"
#include "lorvo/core/value_key.h"
#include "lorvo/format_message.h"
#include "engine_executor.h"
#include "engine_ordering.h"
#include "engine_plan.h"
#include "engine_shared_reads.h"

namespace lorvo::engine {

namespace {

using Rows = std::vector<core::Row>;

// The key of a row's first `width` values: two rows are one row exactly when their keys
// are equal.
void row_key(const core::Row& row, std::size_t width, std::string& key) {
  key.clear();
  for (std::size_t i = 0; i < width; ++i) core::append_cell_key(row, i, key);
}

Error cancelled() { return make_error(std::string(kQueryCancelled)); }

// Each row once, at its first place.
Result<void> keep_distinct(Rows& rows, std::size_t width) {
  core::KeyIndex seen;
  std::string key;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (cancel_requested()) return cancelled();
    row_key(rows[i], width, key);
    if (!seen.insert(key).second) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return {};
}

// How often each row of `rows` stands there, by the number `index` gives its key.
Result<std::vector<std::size_t>> key_counts(const Rows& rows, std::size_t width, core::KeyIndex& index) {
  std::vector<std::size_t> counts;
  std::string key;
  for (const auto& row : rows) {
    if (cancel_requested()) return cancelled();
    row_key(row, width, key);
    const auto [number, added] = index.insert(key);
    if (added) counts.push_back(0);
    ++counts[number];
  }
  return counts;
}

// INTERSECT and EXCEPT: the rows so far that the next query's rows let through. With
// ALL each row of the next query meets one row so far: INTERSECT keeps that many copies
// of a row at most, EXCEPT takes that many away.
Result<void> filter_by(Rows& rows, const Rows& next, std::size_t width, parser::SetStep step) {
  core::KeyIndex index;
  auto counts = key_counts(next, width, index);
  if (!counts) return make_error(std::move(counts.error()));
  const bool intersect = step.op == parser::SetOperator::Intersect;
  std::string key;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (cancel_requested()) return cancelled();
    row_key(rows[i], width, key);
    const std::size_t number = index.find(key);
    const bool met = number != core::KeyIndex::kNone && (*counts)[number] > 0;
    if (met && step.all) --(*counts)[number];
    if (met != intersect) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  if (!step.all) return keep_distinct(rows, width);
  return {};
}

Result<void> combine(Rows& rows, Rows next, std::size_t width, parser::SetStep step) {
  if (step.op == parser::SetOperator::Union) {
    rows.reserve(rows.size() + next.size());
    std::move(next.begin(), next.end(), std::back_inserter(rows));
    if (!step.all) return keep_distinct(rows, width);
    return {};
  }
  return filter_by(rows, next, width, step);
}

class SetOperationRun {
 public:
  SetOperationRun(core::Environment& env, const SetOperationRuns& runs) : env_(env), runs_(runs) {}

  Result<EvaluationResult> run(DataProvider& provider, const parser::SelectQuery& query) {
    return runs_.with_tables(provider, query, [&](DataProvider& inner) { return run_over(inner, query); });
  }

 private:
  // The rows of one query of the operation, its values of the types the operation's
  // columns have: an Int where the column is a Float is read as that Float.
  Result<Rows> operand_rows(DataProvider& provider, const parser::SetOperation& operation,
                            const ast::QueryBody& operand) {
    auto result = operand.query.set_operation ? run(provider, operand.query) : runs_.select(provider, operand.query);
    if (!result) return make_error(std::move(result.error()));
    Rows rows;
    auto* selected = result->as_if<SelectedValuesResult>();
    if (selected == nullptr) return rows;
    for (auto& group : selected->table.groups) {
      std::move(group.rows.begin(), group.rows.end(), std::back_inserter(rows));
    }
    const std::size_t width = operation.columns.size();
    std::vector<std::size_t> widened;
    for (std::size_t c = 0; c < width && c < operand.columns.size(); ++c) {
      if (operation.columns[c].type->is(ast::DataTypeKind::Float) &&
          !operand.columns[c].type->is(ast::DataTypeKind::Float)) {
        widened.push_back(c);
      }
    }
    const ast::TypePtr float_type = ast::make_float_type();
    for (auto& row : rows) {
      if (row.size() != width) {
        return make_error(format_message("A query of the set operation gave {} columns where {} were expected",
                                         row.size(), width));
      }
      for (const std::size_t c : widened) {
        if (!row.has(c) || !row.at(c)->is(core::ValueKind::Int)) continue;
        auto value = row.at(c)->perform_cast(*float_type);
        if (!value) return make_error(std::move(value.error()));
        row.set(c, std::move(*value));
      }
    }
    return rows;
  }

  Result<EvaluationResult> run_over(DataProvider& provider, const parser::SelectQuery& query) {
    const parser::SetOperation& operation = *query.set_operation;
    // The steps are described only where EXPLAIN ANALYZE shows what they counted.
    PlanAnalysis* analysis = PlanAnalysis::active();
    std::unique_ptr<SelectPlan> plan;
    if (analysis != nullptr) {
      PlanOptions options;
      options.nesting = env_.query_depth;
      plan = std::make_unique<SelectPlan>(plan_select(env_, provider, query, kEveryRow, options));
    }
    // The plan goes to the analysis however the run ends.
    struct Recorded {
      PlanAnalysis* analysis;
      std::unique_ptr<SelectPlan>& plan;
      ~Recorded() {
        if (analysis != nullptr) analysis->record(std::move(plan));
      }
    } recorded{analysis, plan};
    const std::vector<PlanNode*> nodes = step_nodes(plan.get());

    const std::size_t width = operation.columns.size();
    auto first = operand_rows(provider, operation, *operation.operands.front());
    if (!first) return make_error(std::move(first.error()));
    Rows rows = std::move(*first);
    std::size_t group = 0;
    for (std::size_t i = 0; i < operation.steps.size(); ++i) {
      auto next = operand_rows(provider, operation, *operation.operands[i + 1]);
      if (!next) return make_error(std::move(next.error()));
      PlanNode* node = group < nodes.size() ? nodes[group] : nullptr;
      const auto started = std::chrono::steady_clock::now();
      if (auto status = combine(rows, std::move(*next), width, operation.steps[i]); !status) {
        return make_error(std::move(status.error()));
      }
      if (node != nullptr) {
        node->time += std::chrono::steady_clock::now() - started;
        node->timed = true;
      }
      const bool group_ends = i + 1 == operation.steps.size() || !same_step(operation.steps[i + 1], operation.steps[i]);
      if (group_ends) {
        count_rows(node, rows.size());
        ++group;
      }
    }

    core::ResultTable table;
    table.groups.emplace_back();
    table.groups.front().rows = std::move(rows);
    if (query.order_by) {
      StepMeter meter(plan ? plan->find(PlanStep::Sort) : nullptr);
      // The keys read the columns by their place, whatever their names.
      for (std::size_t i = 0; i < width; ++i) table.titles.push_back(parser::set_column_title(i));
      if (auto status = execute_order_by(env_, *query.order_by, table, 0); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    table.titles.clear();
    for (const auto& column : operation.columns) table.titles.push_back(column.name);
    if (query.offset) {
      StepMeter meter(plan ? plan->find(PlanStep::Offset) : nullptr);
      if (auto status = execute_offset(env_, *query.offset, table); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.limit) {
      StepMeter meter(plan ? plan->find(PlanStep::Limit) : nullptr);
      execute_limit(*query.limit, table);
      meter.rows(core::row_count(table));
    }
    // Every format writes its document for a result without rows.
    if (table.groups.empty()) table.groups.emplace_back();
    if (query.into) {
      StepMeter meter(plan ? plan->find(PlanStep::Write) : nullptr);
      meter.rows(core::row_count(table));
      if (auto status = provider.write_into(*query.into, table); !status) {
        return make_error(std::move(status.error()));
      }
      return EvaluationResult(SelectedToFileResult{});
    }
    return EvaluationResult(SelectedValuesResult{std::move(table)});
  }

  // The nodes of the runs of equal steps, the first run's first.
  static std::vector<PlanNode*> step_nodes(const SelectPlan* plan) {
    std::vector<PlanNode*> nodes;
    PlanNode* node = plan != nullptr ? plan->find(PlanStep::SetOperation) : nullptr;
    while (node != nullptr && node->step == PlanStep::SetOperation) {
      nodes.push_back(node);
      node = node->inputs.empty() ? nullptr : node->inputs.front().get();
    }
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
  }

  core::Environment& env_;
  const SetOperationRuns& runs_;
};

}  // namespace

Result<EvaluationResult> evaluate_set_operation(core::Environment& env, DataProvider& provider,
                                                const parser::SelectQuery& query, const SetOperationRuns& runs) {
  // A statement that is a set operation reads each table once for all its queries where
  // it can, as one query with subqueries does.
  std::optional<SharedReads> shared;
  if (env.query_depth == 0 && dynamic_cast<SharedReads*>(&provider) == nullptr) {
    shared.emplace(provider, planned_reads(env, query));
  }
  SetOperationRun run(env, runs);
  return run.run(shared ? static_cast<DataProvider&>(*shared) : provider, query);
}

}  // namespace lorvo::engine
