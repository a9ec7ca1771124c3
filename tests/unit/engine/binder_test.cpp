// An expression bound once for the titles of a step answers on each row as the names it
// reads say: the row's own cell first, then the value a query around it gave the name;
// a name bound to nothing fails only the rows that read it.
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_binder.h"
#include "engine_evaluator.h"

namespace lorvo::engine::testing {
namespace {

ast::ExprPtr column(const std::string& name) {
  return std::make_unique<ast::SymbolExpr>(name, ast::make_any_type(), ast::SymbolFlag::None);
}

ast::ExprPtr array_of(std::vector<ast::ExprPtr> items) {
  ast::ExprList list;
  for (auto& item : items) list.push_back(std::move(item));
  return std::make_unique<ast::ArrayExpr>(std::move(list), ast::make_any_type());
}

std::string answer(core::ValueResult result) { return result ? (*result)->literal() : "error: " + result.error(); }

// Records the outer values it was asked for.
class RecordingSubquery : public core::CorrelatedSubquery {
 public:
  explicit RecordingSubquery(std::vector<std::string> names) : names_(std::move(names)) {}
  const std::vector<std::string>& parameters() const override { return names_; }
  Result<core::SubqueryAnswer*> answer(const core::ValueList& values) override {
    asked.push_back(join_literals(values, ","));
    answer_.values.clear();
    answer_.values.push_back(T(asked.back()));
    answer_.has_rows = true;
    return &answer_;
  }
  std::vector<std::string> asked;

 private:
  std::vector<std::string> names_;
  core::SubqueryAnswer answer_;
};

using BinderTest = EngineTest;

TEST_F(BinderTest, ColumnsOuterValuesAndUnknownNames) {
  const std::vector<std::string> titles = {"a", "b", "shared"};
  env.outer_values["outer`0"] = I(7);
  env.outer_values["shared"] = T("outer");
  env.outer_values["b"] = T("outer b");
  std::vector<ast::ExprPtr> items;
  items.push_back(column("b"));
  items.push_back(column("outer`0"));
  items.push_back(column("shared"));
  items.push_back(column("a"));
  const auto expr = array_of(std::move(items));
  const BoundExpr bound = bind_expression(env, *expr, titles);

  const struct {
    core::Row row;
    const char* expected;
  } cases[] = {
      {core::Row(values(I(1), T("x"), T("row"))), "[x, 7, row, 1]"},
      {core::Row(values(I(2), T("y"), T("again"))), "[y, 7, again, 2]"},
      // A cell the row does not hold reads the outer value of that name.
      {core::Row(values(I(3), nullptr, nullptr)), "[outer b, 7, outer, 3]"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(evaluate_bound(env, bound, c.row)), c.expected);

  // A name neither a title nor an outer value fails the rows that read it, and only
  // those: a branch no row takes may name anything.
  ast::ExprList conditions;
  conditions.push_back(column("a"));
  ast::ExprList branches;
  branches.push_back(column("missing"));
  const ast::CaseExpr choice(std::move(conditions), std::move(branches), column("b"), ast::make_any_type());
  const BoundExpr chosen = bind_expression(env, choice, {"a", "b"});
  EXPECT_EQ(answer(evaluate_bound(env, chosen, core::Row(values(B(false), T("else"))))), "else");
  EXPECT_EQ(answer(evaluate_bound(env, chosen, core::Row(values(B(true), T("else"))))),
            "error: Invalid column name `missing`");
}

// Many names, so that the nodes are found by search rather than by a scan; a correlated
// subquery is asked for its outer values in the order of its parameters, with a name of
// the query being run read from the row under its own title.
TEST_F(BinderTest, SubqueryParametersInTheirOrderAmongManyNames) {
  std::vector<std::string> titles;
  std::vector<ast::ExprPtr> items;
  core::ValueList cells;
  for (int i = 0; i < 12; ++i) {
    titles.push_back("c" + std::to_string(i));
    items.push_back(column("c" + std::to_string(i)));
    cells.push_back(I(i));
  }
  env.outer_values["far`0"] = T("far");
  env.query_depth = 1;
  auto subquery = std::make_unique<RecordingSubquery>(std::vector<std::string>{"c9`1", "far`0", "c2`1", "c0`1"});
  RecordingSubquery& recorded = *subquery;
  auto node = std::make_unique<ast::SubqueryExpr>(nullptr, ast::SubqueryForm::Scalar, nullptr, false,
                                                  ast::make_text_type());
  env.correlated_subqueries.emplace(nullptr, std::move(subquery));
  items.insert(items.begin() + 5, std::move(node));
  const auto expr = array_of(std::move(items));
  const BoundExpr bound = bind_expression(env, *expr, titles);

  const core::Row row(std::move(cells));
  EXPECT_EQ(answer(evaluate_bound(env, bound, row)), "[0, 1, 2, 3, 4, 9,far,2,0, 5, 6, 7, 8, 9, 10, 11]");
  ASSERT_EQ(recorded.asked.size(), 1u);
  // Evaluated without binding first, the same.
  EXPECT_EQ(answer(evaluate_expression(env, *expr, titles, row)), "[0, 1, 2, 3, 4, 9,far,2,0, 5, 6, 7, 8, 9, 10, 11]");
  env.correlated_subqueries.clear();
}

}  // namespace
}  // namespace lorvo::engine::testing
