#pragma once
// Names resolved before rows are read. Every column an expression reads, and every outer
// value its correlated subqueries are asked for, is found once by the titles of the rows
// the step reads, so that reading a row looks nothing up by name: the evaluator finds a
// node's place by the node's address in a small sorted array.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/value.h"

namespace lorvo::engine {

// Where a row holds the value of one name.
struct BoundName {
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
  // Among the titles; kNoPosition when no title has the name.
  std::size_t position = kNoPosition;
  // The value a query around this one gave the name, read when the row holds none.
  const core::Value* outer = nullptr;
  // For the error of a name bound to nothing, raised only when a row reads it: a branch
  // that no row reaches may name anything.
  std::string_view name;
};

// An expression tree with the names it reads bound for rows of one set of titles. It
// borrows the tree and the titles, and the outer values of the run it was bound in: it
// serves only the step that bound it.
class BoundExpr {
 public:
  // The expression with no name bound: each is looked up by title as it is read, which
  // serves one evaluation and costs no binding.
  static BoundExpr unbound(const ast::Expr& expr, const std::vector<std::string>& titles);

  const ast::Expr& expr() const { return *expr_; }
  const std::vector<std::string>& titles() const { return *titles_; }

  // The names `node` reads: one for a column, the parameters in order for a correlated
  // subquery; empty for a node the binder did not meet, which the evaluator binds as it
  // reads it.
  std::span<const BoundName> names_of(const ast::Expr& node) const;

 private:
  friend BoundExpr bind_expression(const core::Environment& env, const ast::Expr& expr,
                                   const std::vector<std::string>& titles);
  const ast::Expr* expr_ = nullptr;
  const std::vector<std::string>* titles_ = nullptr;
  // Sorted by node address, each node's names beside it in `names_`; a subquery's
  // parameters stand together, in their order.
  std::vector<const ast::Expr*> nodes_;
  std::vector<BoundName> names_;
};

// Binds every column `expr` reads, and the parameters of every correlated subquery it
// holds that is known to `env`. The trees of subqueries are left alone: they run as
// steps of their own.
BoundExpr bind_expression(const core::Environment& env, const ast::Expr& expr, const std::vector<std::string>& titles);

// Where `name` is read from among `titles` and the outer values of the run.
BoundName bind_name(const core::Environment& env, const std::vector<std::string>& titles, std::string_view name);

// The same for a name a correlated subquery reads an outer value by: a column of the
// query being run stands under its own title in its rows.
BoundName bind_parameter(const core::Environment& env, const std::vector<std::string>& titles, std::string_view name);

}  // namespace lorvo::engine
