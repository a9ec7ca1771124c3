#include "engine_subquery.h"

#include <algorithm>

#include "lorvo/ast/walk.h"
#include "lorvo/core/value_set.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::engine {

namespace {

bool reads_outer(std::string_view name, std::uint32_t depth) {
  const auto outer = parser::outer_column(name);
  return outer && outer->depth <= depth;
}

// Kinds whose `=` compares one payload, as the hash does.
bool keyable(ast::DataTypeKind kind) {
  switch (kind) {
    case ast::DataTypeKind::Int:
    case ast::DataTypeKind::Float:
    case ast::DataTypeKind::Text:
    case ast::DataTypeKind::Boolean:
    case ast::DataTypeKind::Date:
    case ast::DataTypeKind::Time:
    case ast::DataTypeKind::DateTime:
      return true;
    default:
      return false;
  }
}

// A column as it is, or an Int column widened to Float: neither fails on any row.
const ast::SymbolExpr* key_column(const ast::Expr& side) {
  const ast::Expr& e = unwrapped(side);
  if (const auto* symbol = e.as_if<ast::SymbolExpr>()) return symbol;
  const auto* cast = e.as_if<ast::CastExpr>();
  if (cast == nullptr || !cast->result_type->is(ast::DataTypeKind::Float)) return nullptr;
  const ast::Expr& value = unwrapped(*cast->value);
  const auto* symbol = value.as_if<ast::SymbolExpr>();
  if (symbol == nullptr || !symbol->result_type->is(ast::DataTypeKind::Int)) return nullptr;
  return symbol;
}

// Whether every value the query computes after its WHERE is a column or a literal, so
// that no row of another key can make it fail.
bool plain_value(const ast::Expr& expr) {
  const ast::Expr& e = unwrapped(expr);
  return (e.is(ast::ExprKind::Symbol) && !parser::outer_column(e.as<ast::SymbolExpr>().value)) ||
         is_literal_expression(e);
}

bool keyable_shape(const parser::SelectQuery& query, ast::SubqueryForm form, bool& aggregates) {
  if (query.group_by || query.having || query.window_functions || query.qualify || query.order_by || query.offset ||
      query.limit || query.into || !query.select || !query.where) {
    return false;
  }
  const auto& select = *query.select;
  const bool plain_selection = std::all_of(select.selected_exprs.begin(), select.selected_exprs.end(),
                                           [](const auto& expr) { return plain_value(*expr); });
  if (!plain_selection) return false;
  const bool distinct = !select.distinct.is<parser::NoDistinct>();
  if (query.has_aggregation_function || query.aggregations) {
    // One aggregation of columns, the value the subquery gives.
    if (form != ast::SubqueryForm::Scalar || distinct || !query.aggregations || select.selected_exprs.size() != 1) {
      return false;
    }
    for (const auto& [name, value] : query.aggregations->aggregations) {
      const auto* call = value.as_if<parser::AggregateFunctionValue>();
      if (call == nullptr) return false;
      for (const auto& argument : call->arguments) {
        if (!plain_value(*argument)) return false;
      }
    }
    aggregates = true;
    return true;
  }
  switch (form) {
    case ast::SubqueryForm::Exists:
      return true;
    case ast::SubqueryForm::In:
      return select.selected_exprs.size() == 1;
    case ast::SubqueryForm::Scalar:
      // DISTINCT would change how many rows a key has.
      return select.selected_exprs.size() == 1 && !distinct;
  }
  return false;
}

}  // namespace

std::vector<std::string> correlation_parameters(const parser::SelectQuery& subquery, std::uint32_t depth) {
  std::vector<std::string> names;
  parser::for_each_outer_column(subquery, [&](const std::string& name) {
    if (reads_outer(name, depth) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  });
  return names;
}

CorrelationPlan plan_correlation(const parser::SelectQuery& subquery, ast::SubqueryForm form, std::uint32_t depth) {
  CorrelationPlan plan;
  plan.parameters = correlation_parameters(subquery, depth);
  bool aggregates = false;
  if (plan.parameters.empty() || !keyable_shape(subquery, form, aggregates)) return plan;

  std::size_t reads = 0;
  parser::for_each_outer_column(subquery, [&](const std::string& name) {
    if (reads_outer(name, depth)) ++reads;
  });
  std::vector<const ast::Expr*> conjuncts;
  ast::conjuncts_of(*subquery.where->condition, conjuncts);
  CorrelationPlan keyed = plan;
  for (const ast::Expr* conjunct : conjuncts) {
    const auto* equal = conjunct->as_if<ast::ComparisonExpr>();
    if (equal == nullptr || equal->op != ast::ComparisonOperator::Equal) continue;
    const ast::SymbolExpr* left = key_column(*equal->left);
    const ast::SymbolExpr* right = key_column(*equal->right);
    if (left == nullptr || right == nullptr) continue;
    const bool left_outer = reads_outer(left->value, depth);
    const bool right_outer = reads_outer(right->value, depth);
    if (left_outer == right_outer || parser::outer_column(left_outer ? right->value : left->value)) continue;
    const ast::Expr* inner = left_outer ? equal->right.get() : equal->left.get();
    const ast::Expr* outer = left_outer ? equal->left.get() : equal->right.get();
    const ast::TypePtr inner_type = inner->expr_type();
    const ast::TypePtr outer_type = outer->expr_type();
    if (!keyable(inner_type->kind()) || inner_type->kind() != outer_type->kind()) continue;
    const std::string& name = (left_outer ? left : right)->value;
    const auto position = std::find(plan.parameters.begin(), plan.parameters.end(), name) - plan.parameters.begin();
    keyed.inner_keys.push_back(inner);
    keyed.outer_keys.push_back(outer);
    keyed.outer_positions.push_back(static_cast<std::size_t>(position));
    keyed.key_conjuncts.push_back(conjunct);
  }
  // Every outer value the subquery reads is read by a key conjunct, and by nothing else.
  if (keyed.key_conjuncts.empty() || keyed.key_conjuncts.size() != reads) return plan;
  keyed.keyed = true;
  keyed.aggregates = aggregates;
  return keyed;
}

core::ValueResult outer_key_value(const ast::Expr& outer_key, const core::Value& parameter) {
  const ast::Expr& e = unwrapped(outer_key);
  if (const auto* cast = e.as_if<ast::CastExpr>(); cast != nullptr && !parameter.is(core::ValueKind::Null)) {
    return parameter.perform_cast(*cast->result_type);
  }
  return parameter.clone_box();
}

namespace {

// Whether every node of `expr` answers alike however often it is evaluated on one row
// with the same outer values: no subquery, assignment, global or call that may answer
// differently.
bool stable(const core::Environment& env, const ast::Expr& expr) {
  return (expression_effects(env, expr) & (kRunsSubqueries | kAssigns | kReadsGlobals | kMayVary)) == 0;
}

enum class Reads : std::uint8_t { Nothing = 0, Inner = 1, Outer = 2, Both = 3, Deeper = 4 };

// Which side's columns `expr` reads: the subquery's own, the outer values, or both.
Reads reads_of(const ast::Expr& expr, std::uint32_t depth) {
  unsigned reads = 0;
  ast::any_node(expr, [&](const ast::Expr& node) {
    if (const auto* symbol = node.as_if<ast::SymbolExpr>()) {
      const auto outer = parser::outer_column(symbol->value);
      if (!outer) {
        reads |= static_cast<unsigned>(Reads::Inner);
      } else if (outer->depth <= depth) {
        reads |= static_cast<unsigned>(Reads::Outer);
      } else {
        reads |= static_cast<unsigned>(Reads::Deeper);
      }
    }
    return false;
  });
  if (reads & static_cast<unsigned>(Reads::Deeper)) return Reads::Deeper;
  return static_cast<Reads>(reads);
}

// The operator that compares `b` with `a` as `op` compares `a` with `b`.
ast::ComparisonOperator mirrored(ast::ComparisonOperator op) {
  using Op = ast::ComparisonOperator;
  switch (op) {
    case Op::Greater: return Op::Less;
    case Op::GreaterEqual: return Op::LessEqual;
    case Op::Less: return Op::Greater;
    case Op::LessEqual: return Op::GreaterEqual;
    default: return op;
  }
}

// The comparisons an OR of comparisons between the two sides is made of.
bool outer_comparisons(const ast::Expr& expr, std::uint32_t depth, std::vector<OuterComparison>& out) {
  const ast::Expr& e = unwrapped(expr);
  if (const auto* logical = e.as_if<ast::LogicalExpr>()) {
    return logical->op == ast::LogicalOperator::Or && outer_comparisons(*logical->left, depth, out) &&
           outer_comparisons(*logical->right, depth, out);
  }
  const auto* comparison = e.as_if<ast::ComparisonExpr>();
  if (comparison == nullptr) return false;
  using Op = ast::ComparisonOperator;
  if (comparison->op == Op::NullSafeEqual) return false;
  const Reads left = reads_of(*comparison->left, depth);
  const Reads right = reads_of(*comparison->right, depth);
  if (left == Reads::Inner && right == Reads::Outer) {
    out.push_back({comparison->left.get(), comparison->op, comparison->right.get()});
    return true;
  }
  if (left == Reads::Outer && right == Reads::Inner) {
    out.push_back({comparison->right.get(), mirrored(comparison->op), comparison->left.get()});
    return true;
  }
  return false;
}

}  // namespace

ReadNarrowing plan_read_narrowing(const core::Environment& env, const parser::SelectQuery& subquery,
                                  std::uint32_t depth) {
  ReadNarrowing plan;
  if (!subquery.where || !subquery.select) return plan;
  const auto& select = *subquery.select;
  if (select.table_selections.size() != 1 || !select.joins.empty() || select.table_selections[0].table_name.empty()) {
    return plan;
  }
  // The run's one read of its table is then the only read at its depth: none is
  // shared with a nested query's read of the same table.
  if (!subquery.derived_tables.empty()) return plan;
  const ast::Expr& where = *subquery.where->condition;
  const auto holds_subquery = [](const ast::Expr& expr) {
    return ast::any_node(expr, [](const ast::Expr& node) { return node.is(ast::ExprKind::Subquery); });
  };
  bool nests_elsewhere = false;
  parser::for_each_expression(subquery, [&](const ast::Expr& expr) {
    nests_elsewhere = nests_elsewhere || (&expr != &where && holds_subquery(expr));
  });
  if (nests_elsewhere) return plan;
  std::vector<const ast::Expr*> conjuncts;
  ast::conjuncts_of(where, conjuncts);
  // The conjuncts before the first that runs a subquery are evaluated here on every row;
  // the rest only by the runs.
  const auto later = std::find_if(conjuncts.begin(), conjuncts.end(),
                                  [&](const ast::Expr* conjunct) { return holds_subquery(*conjunct); });
  plan.later_conjuncts = later != conjuncts.end();
  conjuncts.erase(later, conjuncts.end());
  if (!std::all_of(conjuncts.begin(), conjuncts.end(), [&](const ast::Expr* c) { return stable(env, *c); })) {
    return ReadNarrowing{};
  }
  // A name the selection computes a value for reads that value, computed before the
  // WHERE on every row: a row left out could have failed there.
  bool reads_computed = false;
  ast::any_node(where, [&](const ast::Expr& node) {
    const auto* symbol = node.as_if<ast::SymbolExpr>();
    if (symbol == nullptr) return false;
    for (std::size_t i = 0; i < select.selected_exprs.size() && i < select.selected_expr_titles.size(); ++i) {
      const bool computed = !unwrapped(*select.selected_exprs[i]).is(ast::ExprKind::Symbol);
      if (computed && select.selected_expr_titles[i] == symbol->value) reads_computed = true;
    }
    return reads_computed;
  });
  if (reads_computed) return ReadNarrowing{};
  for (const ast::Expr* conjunct : conjuncts) {
    switch (reads_of(*conjunct, depth)) {
      case Reads::Nothing:
      case Reads::Inner:
        plan.residual.push_back(conjunct);
        break;
      case Reads::Outer:
      case Reads::Both: {
        std::vector<OuterComparison> alternatives;
        if (!outer_comparisons(*conjunct, depth, alternatives)) return ReadNarrowing{};
        plan.bounds.push_back(std::move(alternatives));
        break;
      }
      case Reads::Deeper:
        return ReadNarrowing{};
    }
  }
  plan.narrows = !plan.bounds.empty();
  if (!plan.narrows) plan.later_conjuncts = false;
  return plan;
}

std::string AnswersByKey::encoded(const core::ValueList& key) const {
  std::string bytes;
  for (const auto& value : key) {
    if (exact_) bytes.push_back(static_cast<char>(value->kind()));
    core::append_value_key(*value, bytes);
  }
  return bytes;
}

core::SubqueryAnswer* AnswersByKey::find(const core::ValueList& key) {
  if (!exact_ && std::any_of(key.begin(), key.end(), [](const auto& v) { return core::pairs_with_nothing(*v); })) {
    return nullptr;
  }
  const std::size_t number = index_.find(encoded(key));
  return number == core::KeyIndex::kNone ? nullptr : &answers_[number];
}

std::size_t AnswersByKey::place(const core::ValueList& key) {
  const auto [number, added] = index_.insert(encoded(key));
  if (added) answers_.emplace_back();
  return number;
}

}  // namespace lorvo::engine
