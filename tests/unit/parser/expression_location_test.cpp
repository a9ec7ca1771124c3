// Every node the parser builds knows the text it was read from, so an error met while
// evaluating it can be shown there.
#include <string>
#include <string_view>
#include <vector>

#include "expression_test_support.h"
#include "lorvo/ast/walk.h"

namespace lorvo::parser::testing {
namespace {

// The text each node covers, the node before its operands; "?" for a node without a place.
void collect_covered(const ast::Expr& expr, std::string_view text, std::vector<std::string>& out) {
  if (!expr.location) {
    out.emplace_back("?");
  } else {
    EXPECT_EQ(expr.location->first_line, expr.location->last_line);
    const auto& l = *expr.location;
    out.emplace_back(text.substr(l.start_column, l.end_column - l.start_column));
  }
  ast::for_each_child(expr, [&](const ast::Expr& child) { collect_covered(child, text, out); });
}

std::vector<std::string> covered(const ast::Expr& expr, std::string_view text) {
  std::vector<std::string> out;
  collect_covered(expr, text, out);
  return out;
}

class ExpressionLocationTest : public ExpressionTest {};

TEST_F(ExpressionLocationTest, EachNodeCoversItsWholeText) {
  struct Case {
    std::string text;
    std::vector<std::string> covered;
  };
  const std::vector<Case> cases = {
      {"x + y * 2", {"x + y * 2", "x", "y * 2", "y", "2"}},
      {"x + y + z", {"x + y + z", "x + y", "x", "y", "z"}},
      // The parentheses belong to the column node around the operation, not to it.
      {"(x - 1) / y", {"(x - 1) / y", "(x - 1)", "x - 1", "x", "1", "y"}},
      {"-x % 3", {"-x % 3", "-x", "x", "3"}},
      {"NOT b AND c", {"NOT b AND c", "NOT b", "b", "c"}},
      {"CAST(t AS Int) + 1", {"CAST(t AS Int) + 1", "CAST(t AS Int)", "t", "1"}},
      {"t::Int", {"t::Int", "t"}},
      // An implicit cast stands where the value it converts is written.
      {"f + x", {"f + x", "f", "x", "x"}},
      {"d = '2024-01-31'", {"d = '2024-01-31'", "d", "'2024-01-31'", "'2024-01-31'"}},
      {"name LIKE 'a%'", {"name LIKE 'a%'", "name", "'a%'"}},
      // A negated test is a test under a NOT, both read from the one text.
      {"name NOT REGEXP '^a'", {"name NOT REGEXP '^a'", "name NOT REGEXP '^a'", "name", "'^a'"}},
      {"x NOT BETWEEN 1 AND 2", {"x NOT BETWEEN 1 AND 2", "x NOT BETWEEN 1 AND 2", "x", "1", "2"}},
      {"x BETWEEN 1 AND y", {"x BETWEEN 1 AND y", "x", "1", "y"}},
      {"x IN (1, y)", {"x IN (1, y)", "x", "1", "y"}},
      {"name IS NULL", {"name IS NULL", "name"}},
      {"CASE WHEN b THEN x ELSE 2 END", {"CASE WHEN b THEN x ELSE 2 END", "b", "x", "2"}},
      {"a[x]", {"a[x]", "a", "x"}},
      {"[1, 2]", {"[1, 2]", "1", "2"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(covered(**parsed.result, c.text), c.covered) << c.text;
    // A copy stands for the same text.
    const ast::ExprPtr copy = ast::clone_expr(*parsed.result);
    EXPECT_EQ(covered(*copy, c.text), c.covered) << c.text;
  }
}

TEST_F(ExpressionLocationTest, AnOperationOverSeveralLinesSpansThemAll) {
  auto parsed = parse("x +\n  y * 2");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ((*parsed.result)->location, (SourceLocation{1, 2, 0, 7}));
}

}  // namespace
}  // namespace lorvo::parser::testing
