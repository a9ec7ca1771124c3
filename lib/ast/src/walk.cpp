/*
 * Traverses expression trees: children_of knows each expression kind's operands and their order,
 * and hands each operand slot to a callback. for_each_child reads children, for_each_child_slot
 * passes the owning pointer so a visitor can replace a child, and both skip empty slots. any_node
 * builds a depth-first search on them, and conjuncts_of splits an And chain into its terms,
 * looking through Column wrappers.
 */
#include "lorvo/ast/walk.h"

namespace lorvo::ast {

namespace {

// Both walks share the list of operands: `Slots` hands each slot to `one`.
template <typename Node, typename One>
void children_of(Node& expr, One one) {
  // Applies `one` to each slot of a list, in list order.
  auto all = [&](auto& list) {
    for (auto& child : list) one(child);
  };
  // With no default case, a kind missing here falls out of the switch and its operands are never
  // visited.
  switch (expr.kind()) {
    case ExprKind::Assignment: return one(expr.template as<AssignmentExpr>().value);
    case ExprKind::Array: return all(expr.template as<ArrayExpr>().values);
    case ExprKind::Unary: return one(expr.template as<UnaryExpr>().right);
    case ExprKind::Index: {
      auto& node = expr.template as<IndexExpr>();
      one(node.collection);
      return one(node.index);
    }
    case ExprKind::Slice: {
      auto& node = expr.template as<SliceExpr>();
      one(node.collection);
      one(node.start);
      return one(node.end);
    }
    case ExprKind::Arithmetic: {
      auto& node = expr.template as<ArithmeticExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::Comparison: {
      auto& node = expr.template as<ComparisonExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::GroupComparison: {
      auto& node = expr.template as<GroupComparisonExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::Contains: {
      auto& node = expr.template as<ContainsExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::ContainedBy: {
      auto& node = expr.template as<ContainedByExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::Like: {
      auto& node = expr.template as<LikeExpr>();
      one(node.input);
      return one(node.pattern);
    }
    case ExprKind::Regex: {
      auto& node = expr.template as<RegexExpr>();
      one(node.input);
      return one(node.pattern);
    }
    case ExprKind::Glob: {
      auto& node = expr.template as<GlobExpr>();
      one(node.input);
      return one(node.pattern);
    }
    case ExprKind::Logical: {
      auto& node = expr.template as<LogicalExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::Bitwise: {
      auto& node = expr.template as<BitwiseExpr>();
      one(node.left);
      return one(node.right);
    }
    case ExprKind::Call: return all(expr.template as<CallExpr>().arguments);
    case ExprKind::BenchmarkCall: {
      auto& node = expr.template as<BenchmarkCallExpr>();
      one(node.expression);
      return one(node.count);
    }
    case ExprKind::Between: {
      auto& node = expr.template as<BetweenExpr>();
      one(node.value);
      one(node.range_start);
      return one(node.range_end);
    }
    // Case visits all conditions first, then all values, then the default, rather than pairing
    // each condition with its value.
    case ExprKind::Case: {
      auto& node = expr.template as<CaseExpr>();
      all(node.conditions);
      all(node.values);
      return one(node.default_value);
    }
    case ExprKind::In: {
      auto& node = expr.template as<InExpr>();
      one(node.argument);
      return all(node.values);
    }
    case ExprKind::IsNull: return one(expr.template as<IsNullExpr>().argument);
    case ExprKind::Cast: return one(expr.template as<CastExpr>().value);
    case ExprKind::Column: return one(expr.template as<ColumnExpr>().expr);
    case ExprKind::Row: return all(expr.template as<RowExpr>().exprs);
    case ExprKind::MemberAccess: return one(expr.template as<MemberAccessExpr>().composite);
    case ExprKind::Subquery: return one(expr.template as<SubqueryExpr>().argument);
    // Leaf kinds own no operands.
    case ExprKind::String:
    case ExprKind::Symbol:
    case ExprKind::GlobalVariable:
    case ExprKind::Number:
    case ExprKind::Boolean:
    case ExprKind::Interval:
    case ExprKind::Null:
      return;
  }
}

}  // namespace

void for_each_child(const Expr& expr, const std::function<void(const Expr&)>& visit) {
  // Empty slots are filtered here, so the visitor only ever gets a real node.
  children_of(expr, [&](const ExprPtr& child) {
    if (child) visit(*child);
  });
}

// The visitor gets the owning pointer, so it can swap the child in place.
void for_each_child_slot(Expr& expr, const std::function<void(ExprPtr&)>& visit) {
  children_of(expr, [&](ExprPtr& child) {
    if (child) visit(child);
  });
}

// Pre-order: the node is tested before its children. After a match, the remaining siblings are
// still iterated but not searched.
bool any_node(const Expr& expr, const std::function<bool(const Expr&)>& test) {
  if (test(expr)) return true;
  bool found = false;
  for_each_child(expr, [&](const Expr& child) {
    if (!found) found = any_node(child, test);
  });
  return found;
}

const Expr& unwrapped(const Expr& expr) {
  // Column wrappers are peeled off recursively; the inner expression is dereferenced unchecked, so
  // a ColumnExpr must hold one.
  if (const auto* column = expr.as_if<ColumnExpr>()) return unwrapped(*column->expr);
  return expr;
}

void conjuncts_of(const Expr& condition, std::vector<const Expr*>& out) {
  const Expr& e = unwrapped(condition);
  // And chains flatten left to right, so (a AND b) AND c yields a, b, c, while an Or stays a
  // single conjunct. The unwrapped node is stored, and the pointers stay valid only while the tree
  // lives.
  if (const auto* logical = e.as_if<LogicalExpr>(); logical && logical->op == LogicalOperator::And) {
    conjuncts_of(*logical->left, out);
    conjuncts_of(*logical->right, out);
    return;
  }
  out.push_back(&e);
}

}  // namespace lorvo::ast
