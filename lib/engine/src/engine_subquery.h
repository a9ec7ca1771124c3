#pragma once
// Subqueries that read columns of the queries around them: which outer values each one
// reads, whether it can run once for every key instead of once for every tuple of
// outer values, and the tables of answers by key.
#include <deque>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/core/value_key.h"
#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/value.h"
#include "lorvo/parser/query.h"

namespace lorvo::engine {

// The outer values a subquery reads when the query it stands in is nested `depth` deep:
// the names of the outer columns it reads, its own nested subqueries included, that
// belong to that query or one around it. Each name once, in the order first read.
std::vector<std::string> correlation_parameters(const parser::SelectQuery& subquery, std::uint32_t depth);

// How a subquery that reads outer values is answered. When the outer values stand only
// in conjuncts `inner = outer` of its WHERE, and nothing it computes after the WHERE can
// fail on a row, it runs once without those conjuncts and its rows are looked up by the
// key their inner sides make; otherwise it runs once for every tuple of outer values.
struct CorrelationPlan {
  std::vector<std::string> parameters;
  bool keyed = false;
  // With `keyed`: one aggregation over each key's rows (a key without rows answers the
  // aggregation over no rows), or the key's rows themselves.
  bool aggregates = false;
  // With `keyed`, one per conjunct: the inner side, the outer side (an outer column,
  // possibly widened to Float) and its position among the parameters.
  std::vector<const ast::Expr*> inner_keys;
  std::vector<const ast::Expr*> outer_keys;
  std::vector<std::size_t> outer_positions;
  std::vector<const ast::Expr*> key_conjuncts;
};

CorrelationPlan plan_correlation(const parser::SelectQuery& subquery, ast::SubqueryForm form, std::uint32_t depth);

// A key's outer side: the parameter's value as the conjunct compares it.
core::ValueResult outer_key_value(const ast::Expr& outer_key, const core::Value& parameter);

// A comparison `inner op outer` of a subquery's WHERE: `inner` reads the subquery's one
// table and no outer value, `outer` reads only outer values (and constants), and the
// operator is written as if `inner` stood on its left.
struct OuterComparison {
  const ast::Expr* inner = nullptr;
  ast::ComparisonOperator op = ast::ComparisonOperator::Equal;
  const ast::Expr* outer = nullptr;
};

// How a subquery that reads outer values, run once for each tuple of them, reads its
// one table once for all runs: every conjunct of its WHERE that reads an outer value
// is one of `bounds` (a comparison, or an OR of comparisons), and every other conjunct
// is in `residual`. A row that no bound admits, or that the residual rules out, is
// not handed to a run where neither could have failed on it.
struct ReadNarrowing {
  bool narrows = false;
  // One per conjunct; a conjunct holds where any of its comparisons holds.
  std::vector<std::vector<OuterComparison>> bounds;
  std::vector<const ast::Expr*> residual;
  // Whether conjuncts of the WHERE hold subqueries: from the first of them on, every
  // conjunct is the run's alone to evaluate, on the rows it is handed. A row may then be
  // left out only where a bound or a residual conjunct before them is false (a Null lets
  // the run go on to them), so that no row left out would have reached them.
  bool later_conjuncts = false;
};

// Nothing narrows a subquery that joins tables, defines tables, holds subqueries
// anywhere but in conjuncts of its WHERE, runs assignments in its WHERE before those,
// reads there by name a value its selection computes, or compares outer values in any
// other way.
ReadNarrowing plan_read_narrowing(const core::Environment& env, const parser::SelectQuery& subquery,
                                  std::uint32_t depth);

// Answers by a tuple of values, told apart by the one value identity of GROUP BY and
// joins. With `exact`, two tuples are one key only when every value is also of the same
// kind (Null one with Null): a memo of runs whose result may show the values. Otherwise
// a tuple holding a value `=` pairs with nothing (Null, NaN) is found under no key, the
// way a key conjunct compares.
class AnswersByKey {
 public:
  explicit AnswersByKey(bool exact) : exact_(exact) {}
  core::SubqueryAnswer* find(const core::ValueList& key);
  // The place of the entry under `key`, added when there is none;
  // entries stand in the order they were added.
  std::size_t place(const core::ValueList& key);
  core::SubqueryAnswer& insert(const core::ValueList& key) { return at(place(key)); }
  core::SubqueryAnswer& at(std::size_t place) { return answers_[place]; }
  std::size_t size() const { return answers_.size(); }

 private:
  // The bytes that stand for `key`.
  std::string encoded(const core::ValueList& key) const;

  bool exact_;
  // The answer of the key `index_` numbers n is `answers_[n]`; it stays in place as
  // more are added.
  std::deque<core::SubqueryAnswer> answers_;
  core::KeyIndex index_;
};

}  // namespace lorvo::engine
