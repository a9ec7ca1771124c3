#pragma once
// The one way every pass reaches the operands of an expression node, so that a pass
// cannot skip a kind of node the others see. A subquery's own operand (the value IN
// looks for) is a child; the query it runs is not: it is a scope of its own.
#include <functional>
#include <vector>

#include "lorvo/ast/expr.h"

namespace lorvo::ast {

// Calls `visit` with each direct operand of `expr` that is present, in source order.
void for_each_child(const Expr& expr, const std::function<void(const Expr&)>& visit);
// The same with the slots that hold the operands, for passes that replace them.
void for_each_child_slot(Expr& expr, const std::function<void(ExprPtr&)>& visit);

// Whether `expr` or any node below it satisfies `test` (subqueries' queries excluded).
bool any_node(const Expr& expr, const std::function<bool(const Expr&)>& test);

// The expression a column reference stands for: the parser wraps a selected name read
// again in a clause after the selection.
const Expr& unwrapped(const Expr& expr);

// The operands of the AND chain at the top of a condition, through column references.
void conjuncts_of(const Expr& condition, std::vector<const Expr*>& out);

}  // namespace lorvo::ast
