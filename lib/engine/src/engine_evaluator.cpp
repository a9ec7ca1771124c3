#include "engine_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "lorvo/ast/types.h"
#include "lorvo/cancellation.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::engine {

using ast::Expr;
using ast::ExprKind;
using core::Value;
using core::ValuePtr;
using core::ValueResult;

std::optional<std::size_t> find_title(const std::vector<std::string>& titles, std::string_view name) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == name) return i;
  }
  return std::nullopt;
}

bool is_literal_expression(const Expr& expr) {
  switch (expr.kind()) {
    case ExprKind::String:
    case ExprKind::Number:
    case ExprKind::Boolean:
    case ExprKind::Null:
      return true;
    default:
      return false;
  }
}

unsigned expression_effects(const core::Environment& env, const Expr& expr) {
  unsigned effects = 0;
  ast::any_node(expr, [&](const Expr& node) {
    switch (node.kind()) {
      case ExprKind::Symbol: effects |= kReadsColumns; break;
      case ExprKind::GlobalVariable: effects |= kReadsGlobals; break;
      case ExprKind::Assignment:
      case ExprKind::BenchmarkCall: effects |= kAssigns; break;
      case ExprKind::Subquery: effects |= kRunsSubqueries; break;
      case ExprKind::Call: {
        const auto* signature = env.find_std_signature(node.as<ast::CallExpr>().function_name);
        if (!signature || !signature->deterministic) effects |= kMayVary;
        break;
      }
      default: break;
    }
    return false;
  });
  return effects;
}

bool is_constant_expression(const core::Environment& env, const Expr& expr) {
  return expression_effects(env, expr) == 0;
}

namespace {

// An operand is either borrowed from the row (a plain column read) or owned (anything
// computed, or a column built from a compact row). Operators only read their
// operands, so a column used as an operand needs no copy of its own.
using Operand = core::CellRef;

using OperandResult = Result<Operand>;

bool is_null(const Value& value) { return value.is(core::ValueKind::Null); }

ValueResult null_value() { return ValuePtr(std::make_unique<core::NullValue>()); }


class Evaluator {
 public:
  Evaluator(core::Environment& env, const BoundExpr& bound, const core::Row& row)
      : env_(env), bound_(bound), row_(row) {}

  // Evaluates the node; when it fails, records where, unless a node inside it already did.
  ValueResult evaluate(const Expr& expr) {
    const std::uint64_t recorded_before = env_.error_places_recorded;
    auto value = evaluate_node(expr);
    if (!value && expr.location) env_.place_error_outside(recorded_before, value.error(), *expr.location);
    return value;
  }

 private:
  ValueResult evaluate_node(const Expr& expr);

  OperandResult read(const BoundName& name) const {
    if (name.position != BoundName::kNoPosition && row_.has(name.position)) return row_.at(name.position);
    // A column of a query around the subquery being run.
    if (name.outer != nullptr) return Operand(name.outer);
    return make_error(format_message("Invalid column name `{}`", name.name));
  }

  OperandResult column(const Expr& node) const {
    const auto names = bound_.names_of(node);
    if (!names.empty()) return read(names.front());
    // Not bound (one evaluation by titles): looked up as it is read.
    return read(bind_name(env_, bound_.titles(), node.as<ast::SymbolExpr>().value));
  }

  Result<core::SubqueryAnswer*> subquery_answer(const ast::SubqueryExpr& node);

  OperandResult operand(const Expr& expr) {
    if (expr.is(ExprKind::Symbol)) return column(expr);
    if (const auto* wrapped = expr.as_if<ast::ColumnExpr>()) return operand(*wrapped->expr);
    auto value = evaluate(expr);
    if (!value) return make_error(std::move(value.error()));
    return Operand(std::move(*value));
  }

  // Both operands, then `op` on them; with `null_flows`, a Null on either side is the
  // answer without asking the operator, as SQL's operators answer an unknown operand.
  template <typename Op>
  ValueResult binary(const Expr& left, const Expr& right, Op op, bool null_flows = true) {
    auto l = operand(left);
    if (!l) return make_error(std::move(l.error()));
    auto r = operand(right);
    if (!r) return make_error(std::move(r.error()));
    if (null_flows && (is_null(**l) || is_null(**r))) return null_value();
    return op(**l, **r);
  }

  ValueResult evaluate_call(const ast::CallExpr& call);
  ValueResult evaluate_benchmark(const ast::BenchmarkCallExpr& node);
  ValueResult evaluate_between(const ast::BetweenExpr& node);
  ValueResult evaluate_case(const ast::CaseExpr& node);
  ValueResult evaluate_in(const ast::InExpr& node);
  const core::OwnedValueSet* constant_list(const ast::InExpr& node);
  ValueResult evaluate_subquery(const ast::SubqueryExpr& node);
  Result<void> evaluate_list(const ast::ExprList& exprs, core::ValueList& out);

  core::Environment& env_;
  const BoundExpr& bound_;
  const core::Row& row_;
};

ValueResult boolean_value(bool value) { return ValuePtr(std::make_unique<core::BooleanValue>(value)); }

// A truth of SQL's three-valued logic: a Boolean or Null (unknown).
enum class Truth : std::uint8_t { False, True, Unknown };

ValueResult truth_value(Truth truth) {
  if (truth == Truth::Unknown) return null_value();
  return boolean_value(truth == Truth::True);
}

Truth truth_and(Truth a, Truth b) {
  if (a == Truth::False || b == Truth::False) return Truth::False;
  if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
  return Truth::True;
}

Truth truth_or(Truth a, Truth b) {
  if (a == Truth::True || b == Truth::True) return Truth::True;
  if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
  return Truth::False;
}


// Membership in a list that is not empty, as SQL decides it: a Null argument is unknown,
// and so is an argument that matches nothing when the list holds a Null, since that
// Null might have been it. NOT IN over a list with a Null thus keeps no row. A member
// matches when it is one value with the argument (value_key.h), as every other pairing
// of values by `=` decides it.
ValueResult membership(const Value& argument, const core::ValueSet& set, bool negated) {
  if (is_null(argument)) return null_value();
  if (set.contains(argument)) return boolean_value(!negated);
  if (set.contains(core::NullValue())) return null_value();
  return boolean_value(negated);
}

ValueResult arithmetic(const Value& l, const Value& r, ast::ArithmeticOperator op) {
  switch (op) {
    case ast::ArithmeticOperator::Plus: return l.perform_add(r);
    case ast::ArithmeticOperator::Minus: return l.perform_sub(r);
    case ast::ArithmeticOperator::Star: return l.perform_mul(r);
    case ast::ArithmeticOperator::Slash: return l.perform_div(r);
    case ast::ArithmeticOperator::Modulus: return l.perform_rem(r);
    case ast::ArithmeticOperator::Exponentiation: return l.perform_caret(r);
  }
  return make_error(core::kUnsupportedOperator);
}

ValueResult comparison(const Value& l, const Value& r, ast::ComparisonOperator op) {
  switch (op) {
    case ast::ComparisonOperator::Greater: return l.perform_gt(r);
    case ast::ComparisonOperator::GreaterEqual: return l.perform_gte(r);
    case ast::ComparisonOperator::Less: return l.perform_lt(r);
    case ast::ComparisonOperator::LessEqual: return l.perform_lte(r);
    case ast::ComparisonOperator::Equal: return l.perform_eq(r);
    case ast::ComparisonOperator::NotEqual: return l.perform_not_eq(r);
    case ast::ComparisonOperator::NullSafeEqual:
      // Null is a value like any other here: equal to Null, unequal to everything else.
      if (is_null(l) || is_null(r)) return boolean_value(is_null(l) && is_null(r));
      return l.perform_null_safe_eq(r);
  }
  return make_error(core::kUnsupportedOperator);
}

ValueResult group_comparison(const Value& l, const Value& r, ast::ComparisonOperator op,
                             core::GroupComparisonOperator group) {
  switch (op) {
    case ast::ComparisonOperator::Greater: return l.perform_group_gt(r, group);
    case ast::ComparisonOperator::GreaterEqual: return l.perform_group_gte(r, group);
    case ast::ComparisonOperator::Less: return l.perform_group_lt(r, group);
    case ast::ComparisonOperator::LessEqual: return l.perform_group_lte(r, group);
    case ast::ComparisonOperator::Equal: return l.perform_group_eq(r, group);
    case ast::ComparisonOperator::NotEqual: return l.perform_group_not_eq(r, group);
    case ast::ComparisonOperator::NullSafeEqual: return l.perform_group_null_safe_eq(r, group);
  }
  return make_error(core::kUnsupportedOperator);
}

ValueResult bitwise(const Value& l, const Value& r, ast::BitwiseOperator op) {
  switch (op) {
    case ast::BitwiseOperator::Or: return l.perform_or(r);
    case ast::BitwiseOperator::And: return l.perform_and(r);
    case ast::BitwiseOperator::Xor: return l.perform_xor(r);
    case ast::BitwiseOperator::RightShift: return l.perform_shr(r);
    case ast::BitwiseOperator::LeftShift: return l.perform_shl(r);
  }
  return make_error(core::kUnsupportedOperator);
}

ValueResult logical(const Value& l, const Value& r, ast::LogicalOperator op) {
  switch (op) {
    case ast::LogicalOperator::Or: return l.perform_logical_or(r);
    case ast::LogicalOperator::And: return l.perform_logical_and(r);
    case ast::LogicalOperator::Xor: return l.perform_logical_xor(r);
  }
  return make_error(core::kUnsupportedOperator);
}

ValueResult unary(const Value& v, ast::PrefixUnaryOperator op) {
  switch (op) {
    case ast::PrefixUnaryOperator::Plus: return v.perform_unary_plus();
    case ast::PrefixUnaryOperator::Minus: return v.perform_unary_minus();
    case ast::PrefixUnaryOperator::Not: return v.perform_not();
    case ast::PrefixUnaryOperator::BitwiseNot: return v.perform_bitwise_not();
  }
  return make_error(core::kUnsupportedOperator);
}

// Whether `value` is at least (`upper` false) or at most (`upper` true) `bound`; unknown
// beside a Null.
Truth bounded(const Value& value, const Value& bound, bool upper) {
  if (is_null(value) || is_null(bound)) return Truth::Unknown;
  const core::Ordering o = value.compare(bound);
  if (o == core::Ordering::Equal) return Truth::True;
  return o == (upper ? core::Ordering::Less : core::Ordering::Greater) ? Truth::True : Truth::False;
}

Truth within(const Value& value, const Value& lower, const Value& upper) {
  return truth_and(bounded(value, lower, false), bounded(value, upper, true));
}

Result<void> Evaluator::evaluate_list(const ast::ExprList& exprs, core::ValueList& out) {
  out.reserve(exprs.size());
  for (const auto& e : exprs) {
    auto value = evaluate(*e);
    if (!value) return make_error(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return {};
}

ValueResult Evaluator::evaluate_call(const ast::CallExpr& call) {
  core::ValueList arguments;
  if (auto status = evaluate_list(call.arguments, arguments); !status) return make_error(std::move(status.error()));
  const auto function = env_.find_std_function(call.function_name);
  if (!function) return make_error(format_message("No function named `{}`", call.function_name));
  ValuePtr result = (*function)(arguments);
  if (!result) return ValuePtr(std::make_unique<core::NullValue>());
  return result;
}

ValueResult Evaluator::evaluate_benchmark(const ast::BenchmarkCallExpr& node) {
  auto count = evaluate(*node.count);
  if (!count) return count;
  if (const auto* n = (*count)->as_if<core::IntValue>()) {
    for (std::int64_t i = 0; i < n->value; ++i) {
      // A count of a billion runs for minutes: Ctrl-C is looked at every time round.
      if (cancel_requested()) return make_error(std::string(kQueryCancelled));
      auto value = evaluate(*node.expression);
      if (!value) return value;
    }
  }
  return ValuePtr(std::make_unique<core::IntValue>(0));
}

// A value that cannot be ordered against a bound (NaN, arrays and the like) is not
// between them, for both kinds of BETWEEN. A Null value or bound is unknown, and the
// answer is that of `value >= low AND value <= high` in three-valued logic (for
// SYMMETRIC, of either order of the bounds), so a Null bound still lets the other one
// rule the value out.
ValueResult Evaluator::evaluate_between(const ast::BetweenExpr& node) {
  auto value = operand(*node.value);
  if (!value) return make_error(std::move(value.error()));
  auto start = operand(*node.range_start);
  if (!start) return make_error(std::move(start.error()));
  auto end = operand(*node.range_end);
  if (!end) return make_error(std::move(end.error()));
  const Value* lower = start->get();
  const Value* upper = end->get();
  const Value& tested = **value;
  if (node.between_kind == ast::BetweenKind::Symmetric) {
    if (is_null(*lower) || is_null(*upper)) {
      return truth_value(truth_or(within(tested, *lower, *upper), within(tested, *upper, *lower)));
    }
    if (lower->compare(*upper) == core::Ordering::Greater) std::swap(lower, upper);
  }
  return truth_value(within(tested, *lower, *upper));
}

ValueResult Evaluator::evaluate_case(const ast::CaseExpr& node) {
  for (std::size_t i = 0; i < node.conditions.size(); ++i) {
    auto condition = operand(*node.conditions[i]);
    if (!condition) return make_error(std::move(condition.error()));
    const auto* flag = (*condition)->as_if<core::BooleanValue>();
    if (flag && flag->value) {
      if (i >= node.values.size()) break;
      return evaluate(*node.values[i]);
    }
  }
  if (node.default_value) return evaluate(*node.default_value);
  return null_value();
}

Result<core::SubqueryAnswer*> Evaluator::subquery_answer(const ast::SubqueryExpr& node) {
  if (const auto found = env_.subquery_answers.find(node.query.get()); found != env_.subquery_answers.end()) {
    return &found->second;
  }
  const auto correlated = env_.correlated_subqueries.find(node.query.get());
  if (correlated == env_.correlated_subqueries.end()) return make_error("A subquery was not run before its query");
  core::CorrelatedSubquery& subquery = *correlated->second;
  const auto& parameters = subquery.parameters();
  const auto names = bound_.names_of(node);
  core::ValueList values;
  values.reserve(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // Looked up here in one evaluation by titles, or when the subquery was made ready
    // after the expression was bound.
    auto value = names.size() == parameters.size() ? read(names[i])
                                                   : read(bind_parameter(env_, bound_.titles(), parameters[i]));
    if (!value) return make_error(std::move(value.error()));
    values.push_back(std::move(*value).take());
  }
  return subquery.answer(values);
}

ValueResult Evaluator::evaluate_subquery(const ast::SubqueryExpr& node) {
  auto found = subquery_answer(node);
  if (!found) return make_error(std::move(found.error()));
  core::SubqueryAnswer& answer = **found;
  switch (node.form) {
    case ast::SubqueryForm::Scalar:
      if (answer.values.empty()) return ValuePtr(std::make_unique<core::NullValue>());
      return answer.values.front()->clone_box();
    case ast::SubqueryForm::Exists:
      return ValuePtr(std::make_unique<core::BooleanValue>(answer.has_rows != node.negated));
    case ast::SubqueryForm::In: {
      auto argument = operand(*node.argument);
      if (!argument) return make_error(std::move(argument.error()));
      // The same membership as a list of values: equality with one of them.
      core::SubqueryAnswer& held = answer;
      if (held.values.empty()) return boolean_value(node.negated);
      if (!held.membership) held.membership.emplace(held.values);
      return membership(**argument, *held.membership, node.negated);
    }
  }
  return make_error(core::kUnsupportedOperator);
}

// The list's values when every member is the same on every row and none fails: the
// rows then look their value up in one set, built on the first row, instead of each
// comparing it with every member. Otherwise nothing: a member that fails fails only the
// rows that reach it (a match before it ends the scan), so those lists are scanned.
// Evaluation runs on the engine's one thread, so the cache needs no lock.
const core::OwnedValueSet* Evaluator::constant_list(const ast::InExpr& node) {
  if (const auto known = env_.constant_lists.find(&node); known != env_.constant_lists.end()) {
    return known->second.get();
  }
  std::unique_ptr<const core::OwnedValueSet> list;
  const bool constant = std::all_of(node.values.begin(), node.values.end(),
                                    [&](const auto& value) { return is_constant_expression(env_, *value); });
  if (constant) {
    core::ValueList values;
    if (evaluate_list(node.values, values)) list = std::make_unique<const core::OwnedValueSet>(std::move(values));
  }
  // Inserted after the members were evaluated: one of them may hold an IN of its own.
  return env_.constant_lists.insert_or_assign(&node, std::move(list)).first->second.get();
}

ValueResult Evaluator::evaluate_in(const ast::InExpr& node) {
  auto argument = operand(*node.argument);
  if (!argument) return make_error(std::move(argument.error()));
  if (const core::OwnedValueSet* list = constant_list(node)) {
    return membership(**argument, list->set(), node.has_not_keyword);
  }
  // A Null argument is still unknown only once the list has been read, so a member that
  // fails fails the row as it always did. A NaN argument matches no member, as no NaN
  // member matches anything.
  const bool null_argument = is_null(**argument);
  const bool matches_nothing = core::pairs_with_nothing(**argument);
  bool unknown = null_argument;
  std::string argument_key;
  if (!matches_nothing) core::append_value_key(**argument, argument_key);
  std::string member_key;
  for (const auto& candidate : node.values) {
    auto value = operand(*candidate);
    if (!value) return make_error(std::move(value.error()));
    if (null_argument) continue;
    if (is_null(**value)) {
      unknown = true;
    } else if (!matches_nothing && !core::pairs_with_nothing(**value)) {
      member_key.clear();
      core::append_value_key(**value, member_key);
      if (member_key == argument_key) return boolean_value(!node.has_not_keyword);
    }
  }
  if (unknown) return null_value();
  return boolean_value(node.has_not_keyword);
}

ValueResult Evaluator::evaluate_node(const Expr& expr) {
  switch (expr.kind()) {
    case ExprKind::Assignment: {
      const auto& node = expr.as<ast::AssignmentExpr>();
      auto value = evaluate(*node.value);
      if (!value) return value;
      env_.globals.insert_or_assign(node.symbol, (*value)->clone_box());
      return value;
    }
    case ExprKind::String:
      return ValuePtr(std::make_unique<core::TextValue>(expr.as<ast::StringExpr>().value));
    case ExprKind::Symbol: {
      auto value = column(expr);
      if (!value) return make_error(std::move(value.error()));
      return std::move(*value).take();
    }
    case ExprKind::Array: {
      const auto& node = expr.as<ast::ArrayExpr>();
      core::ValueList values;
      if (auto status = evaluate_list(node.values, values); !status) return make_error(std::move(status.error()));
      ast::TypePtr element = node.element_type ? node.element_type->clone_box() : ast::make_any_type();
      return ValuePtr(std::make_unique<core::ArrayValue>(std::move(values), std::move(element)));
    }
    case ExprKind::GlobalVariable: {
      const auto& name = expr.as<ast::GlobalVariableExpr>().name;
      const auto found = env_.globals.find(name);
      if (found == env_.globals.end() || !found->second) {
        return make_error(format_message("The value of `{}` may be not exists or calculated yet", name));
      }
      return found->second->clone_box();
    }
    case ExprKind::Number: {
      const auto& number = expr.as<ast::NumberExpr>().value;
      if (number.is_float()) return ValuePtr(std::make_unique<core::FloatValue>(number.float_value));
      return ValuePtr(std::make_unique<core::IntValue>(number.int_value));
    }
    case ExprKind::Boolean:
      return ValuePtr(std::make_unique<core::BooleanValue>(expr.as<ast::BooleanExpr>().is_true));
    case ExprKind::Interval:
      return ValuePtr(std::make_unique<core::IntervalValue>(expr.as<ast::IntervalExpr>().interval));
    case ExprKind::Unary: {
      const auto& node = expr.as<ast::UnaryExpr>();
      auto right = operand(*node.right);
      if (!right) return make_error(std::move(right.error()));
      if (is_null(**right)) return null_value();
      return unary(**right, node.op);
    }
    case ExprKind::Index: {
      const auto& node = expr.as<ast::IndexExpr>();
      return binary(*node.collection, *node.index, [](const Value& c, const Value& i) { return c.perform_index(i); });
    }
    case ExprKind::Slice: {
      const auto& node = expr.as<ast::SliceExpr>();
      auto collection = operand(*node.collection);
      if (!collection) return make_error(std::move(collection.error()));
      bool unknown = is_null(**collection);
      Operand start, end;
      if (node.start) {
        auto s = operand(*node.start);
        if (!s) return make_error(std::move(s.error()));
        unknown = unknown || is_null(**s);
        start = std::move(*s);
      }
      if (node.end) {
        auto e = operand(*node.end);
        if (!e) return make_error(std::move(e.error()));
        unknown = unknown || is_null(**e);
        end = std::move(*e);
      }
      if (unknown) return null_value();
      return (*collection)->perform_slice(start.get(), end.get());
    }
    case ExprKind::Arithmetic: {
      const auto& node = expr.as<ast::ArithmeticExpr>();
      return binary(*node.left, *node.right, [&](const Value& l, const Value& r) { return arithmetic(l, r, node.op); });
    }
    case ExprKind::Comparison: {
      const auto& node = expr.as<ast::ComparisonExpr>();
      return binary(
          *node.left, *node.right, [&](const Value& l, const Value& r) { return comparison(l, r, node.op); },
          node.op != ast::ComparisonOperator::NullSafeEqual);
    }
    case ExprKind::GroupComparison: {
      const auto& node = expr.as<ast::GroupComparisonExpr>();
      return binary(*node.left, *node.right, [&](const Value& l, const Value& r) {
        return group_comparison(l, r, node.comparison_operator, node.group_operator);
      });
    }
    case ExprKind::Contains: {
      const auto& node = expr.as<ast::ContainsExpr>();
      return binary(*node.left, *node.right, [](const Value& l, const Value& r) { return l.perform_contains(r); });
    }
    case ExprKind::ContainedBy: {
      const auto& node = expr.as<ast::ContainedByExpr>();
      return binary(*node.left, *node.right, [](const Value& l, const Value& r) { return r.perform_contains(l); });
    }
    case ExprKind::Like: {
      const auto& node = expr.as<ast::LikeExpr>();
      return binary(*node.input, *node.pattern, [](const Value& i, const Value& p) { return i.perform_like(p); });
    }
    case ExprKind::Regex: {
      const auto& node = expr.as<ast::RegexExpr>();
      return binary(*node.input, *node.pattern, [](const Value& i, const Value& p) { return i.perform_regexp(p); });
    }
    case ExprKind::Glob: {
      const auto& node = expr.as<ast::GlobExpr>();
      return binary(*node.input, *node.pattern, [](const Value& i, const Value& p) { return i.perform_glob(p); });
    }
    case ExprKind::Logical: {
      const auto& node = expr.as<ast::LogicalExpr>();
      // Left to right, and the right side only when the left does not settle the answer:
      // a guard such as `n > 0 AND 10 / n > 1` guards. The values answer SQL's
      // three-valued truth tables themselves.
      auto l = operand(*node.left);
      if (!l) return make_error(std::move(l.error()));
      if (const auto* settled = (*l)->as_if<core::BooleanValue>()) {
        if (node.op == ast::LogicalOperator::And && !settled->value) return boolean_value(false);
        if (node.op == ast::LogicalOperator::Or && settled->value) return boolean_value(true);
      }
      auto r = operand(*node.right);
      if (!r) return make_error(std::move(r.error()));
      return logical(**l, **r, node.op);
    }
    case ExprKind::Bitwise: {
      const auto& node = expr.as<ast::BitwiseExpr>();
      return binary(*node.left, *node.right, [&](const Value& l, const Value& r) { return bitwise(l, r, node.op); });
    }
    case ExprKind::Call:
      return evaluate_call(expr.as<ast::CallExpr>());
    case ExprKind::BenchmarkCall:
      return evaluate_benchmark(expr.as<ast::BenchmarkCallExpr>());
    case ExprKind::Between:
      return evaluate_between(expr.as<ast::BetweenExpr>());
    case ExprKind::Case:
      return evaluate_case(expr.as<ast::CaseExpr>());
    case ExprKind::In:
      return evaluate_in(expr.as<ast::InExpr>());
    case ExprKind::IsNull: {
      const auto& node = expr.as<ast::IsNullExpr>();
      auto argument = operand(*node.argument);
      if (!argument) return make_error(std::move(argument.error()));
      const bool is_null = (*argument)->is(core::ValueKind::Null);
      return ValuePtr(std::make_unique<core::BooleanValue>(is_null != node.has_not));
    }
    case ExprKind::Null:
      return ValuePtr(std::make_unique<core::NullValue>());
    case ExprKind::Cast: {
      const auto& node = expr.as<ast::CastExpr>();
      auto value = operand(*node.value);
      if (!value) return make_error(std::move(value.error()));
      if (is_null(**value)) return null_value();
      return (*value)->perform_cast(*node.result_type);
    }
    case ExprKind::Column:
      return evaluate(*expr.as<ast::ColumnExpr>().expr);
    case ExprKind::Row: {
      const auto& node = expr.as<ast::RowExpr>();
      core::ValueList values;
      if (auto status = evaluate_list(node.exprs, values); !status) return make_error(std::move(status.error()));
      return ValuePtr(std::make_unique<core::RowValue>(std::move(values), node.row_type));
    }
    case ExprKind::MemberAccess: {
      auto composite = operand(*expr.as<ast::MemberAccessExpr>().composite);
      if (!composite) return make_error(std::move(composite.error()));
      return make_error("Invalid value for Member access expression");
    }
    case ExprKind::Subquery:
      return evaluate_subquery(expr.as<ast::SubqueryExpr>());
  }
  return make_error(core::kUnsupportedOperator);
}

}  // namespace

core::ValueResult evaluate_expression(core::Environment& env, const ast::Expr& expr,
                                      const std::vector<std::string>& titles, const core::Row& row) {
  return evaluate_bound(env, BoundExpr::unbound(expr, titles), row);
}

core::ValueResult evaluate_bound(core::Environment& env, const BoundExpr& bound, const core::Row& row) {
  return Evaluator(env, bound, row).evaluate(bound.expr());
}

core::ValueResult evaluate_bound(core::Environment& env, const BoundExpr& bound, const ast::Expr& part,
                                 const core::Row& row) {
  return Evaluator(env, bound, row).evaluate(part);
}

}  // namespace lorvo::engine
