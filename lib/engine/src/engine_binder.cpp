/*
 * Resolves, before any row is read, where each column an expression reads and each outer value of
 * its correlated subqueries is found. bind_expression walks the tree through collect, pairing each
 * symbol node with one BoundName and each known correlated subquery node with one BoundName per
 * parameter. It then sorts both arrays together by node address. names_of later finds a node's run
 * of names in them, by linear scan when there are few and by binary search when there are many.
 */
#include "engine_binder.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "lorvo/ast/walk.h"
#include "engine_evaluator.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::engine {

namespace {

// Up to this many nodes a scan finds one sooner than a binary search does.
constexpr std::size_t kScannedNodes = 8;

// Appends in walk order, pushing onto nodes and names in step, so that index i of one always pairs
// with index i of the other.
void collect(const core::Environment& env, const std::vector<std::string>& titles, const ast::Expr& expr,
             std::vector<const ast::Expr*>& nodes, std::vector<BoundName>& names) {
  if (const auto* symbol = expr.as_if<ast::SymbolExpr>()) {
    nodes.push_back(&expr);
    names.push_back(bind_name(env, titles, symbol->value));
  } else if (const auto* subquery = expr.as_if<ast::SubqueryExpr>()) {
    // Its query is not walked; only the outer values it is asked for belong to this step.
    if (const auto found = env.correlated_subqueries.find(subquery->query.get());
        found != env.correlated_subqueries.end()) {
      for (const auto& parameter : found->second->parameters()) {
        nodes.push_back(&expr);
        names.push_back(bind_parameter(env, titles, parameter));
      }
    }
  }
  ast::for_each_child(expr, [&](const ast::Expr& child) { collect(env, titles, child, nodes, names); });
}

}  // namespace

std::span<const BoundName> BoundExpr::names_of(const ast::Expr& node) const {
  const auto first = nodes_.begin();
  const auto last = nodes_.end();
  auto at = first;
  // With eight nodes or fewer a linear scan; beyond that, lower_bound relies on nodes_ being
  // sorted by the same std::less that bind_expression used.
  if (nodes_.size() <= kScannedNodes) {
    while (at != last && *at != &node) ++at;
  } else {
    at = std::lower_bound(first, last, &node, std::less<const ast::Expr*>());
  }
  if (at == last || *at != &node) return {};
  // Only a subquery's parameters share a node.
  auto end = at + 1;
  while (end != last && *end == &node) ++end;
  // Because nodes_ and names_ share indices, the offset and length of the node's run in nodes_
  // select exactly its names.
  return std::span<const BoundName>(names_).subspan(static_cast<std::size_t>(at - first),
                                                    static_cast<std::size_t>(end - at));
}

BoundName bind_name(const core::Environment& env, const std::vector<std::string>& titles, std::string_view name) {
  BoundName bound;
  bound.name = name;
  if (const auto position = find_title(titles, name)) bound.position = *position;
  // When there are no outer values, this skips building a std::string for the lookup.
  if (!env.outer_values.empty()) {
    if (const auto outer = env.outer_values.find(std::string(name)); outer != env.outer_values.end()) {
      bound.outer = outer->second.get();
    }
  }
  return bound;
}

BoundName bind_parameter(const core::Environment& env, const std::vector<std::string>& titles, std::string_view name) {
  const auto outer = parser::outer_column(name);
  // A parameter whose depth equals the current query depth is a column of these rows, so only its
  // title part is bound; any other parameter is bound by its whole name.
  if (outer && outer->depth == env.query_depth) return bind_name(env, titles, name.substr(0, outer->title.size()));
  return bind_name(env, titles, name);
}

BoundExpr BoundExpr::unbound(const ast::Expr& expr, const std::vector<std::string>& titles) {
  BoundExpr bound;
  bound.expr_ = &expr;
  bound.titles_ = &titles;
  return bound;
}

BoundExpr bind_expression(const core::Environment& env, const ast::Expr& expr, const std::vector<std::string>& titles) {
  BoundExpr bound = BoundExpr::unbound(expr, titles);
  auto& nodes = bound.nodes_;
  auto& names = bound.names_;
  collect(env, titles, expr, nodes, names);
  // By address, by insertion: stable, so a subquery's parameters keep their order, and
  // the walk meets nodes mostly in the order they were made.
  const std::less<const ast::Expr*> before;
  // Insertion sort: j moves left only past strictly greater addresses, so equal addresses keep
  // their insertion order, and both rotates move the same element to the same place.
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && before(nodes[i], nodes[j - 1])) --j;
    if (j == i) continue;
    std::rotate(nodes.begin() + static_cast<std::ptrdiff_t>(j), nodes.begin() + static_cast<std::ptrdiff_t>(i),
                nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    std::rotate(names.begin() + static_cast<std::ptrdiff_t>(j), names.begin() + static_cast<std::ptrdiff_t>(i),
                names.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return bound;
}

}  // namespace lorvo::engine
