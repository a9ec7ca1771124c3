// How the ladder groups operators: which level binds tighter, left association, and
// which levels take their operator only once and leave a second one for the caller.
#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

struct ShapeCase {
  const char* text;
  const char* shape;
  // Index of the token the parse stops at; -1 when the whole text is consumed.
  int stop = -1;
};

class PrecedenceTest : public ExpressionTest {};

TEST_F(PrecedenceTest, GroupsOperatorsByLevel) {
  const ShapeCase cases[] = {
      // arithmetic, left-associative within a level
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"10 - 2 - 3", "(- (- 10 2) 3)"},
      {"x - y + z", "(+ (- x y) z)"},
      {"2 ^ 3 ^ 2", "(^ (^ 2 3) 2)"},
      {"2 * 3 ^ 2", "(^ (* 2 3) 2)"},
      {"7 DIV 2 MOD 3", "(% (/ 7 2) 3)"},
      // bitwise and shifts
      {"1 | 2 & 3", "(| 1 (& 2 3))"},
      {"1 # 2 | 3", "(| (# 1 2) 3)"},
      {"1 & 2 # 3", "(# (& 1 2) 3)"},
      {"1 << 2 + 3", "(<< 1 (+ 2 3))"},
      {"1 << 2 >> 3", "(>> (<< 1 2) 3)"},
      // comparisons sit between & and the arithmetic levels
      {"x + 1 < y * 2", "(< (+ x 1) (* y 2))"},
      {"x = 1 + 2", "(= x (+ 1 2))"},
      {"x <> y", "(!= x y)"},
      {"x != y", "(!= x y)"},
      // logical: AND over OR, XOR tighter than AND, comparisons tighter than all three
      {"b OR c AND b", "(OR b (AND c b))"},
      {"b || c && b", "(OR b (AND c b))"},
      {"b AND c OR b", "(OR (AND b c) b)"},
      {"b XOR c AND b", "(AND (XOR b c) b)"},
      {"b OR c XOR b", "(OR b (XOR c b))"},
      {"b AND x = 1", "(AND b (= x 1))"},
      {"b OR c OR b", "(OR (OR b c) b)"},
      // LIKE and GLOB bind tighter than arithmetic, REGEXP looser than OR
      {"b AND name LIKE t", "(AND b (LIKE name t))"},
      {"name NOT LIKE 'a%'", "(NOT (LIKE name 'a%'))"},
      {"name GLOB 'a*'", "(GLOB name 'a*')"},
      {"name NOT REGEXP t", "(NOT (REGEXP name t))"},
      {"name LIKE t = b", "(= (LIKE name t) b)"},
      // prefix operators bind tighter than infix ones and than suffixes; BETWEEN is tighter still
      {"NOT b = c", "(= (NOT b) c)"},
      {"NOT b AND c", "(AND (NOT b) c)"},
      {"- - 5", "(- (- 5))"},
      {"-x * y", "(* (- x) y)"},
      {"~b", "(~ b)"},
      {"NOT x BETWEEN 1 AND 2", "(NOT (BETWEEN x 1 2))"},
      {"-x::Float", "(CAST (- x) Float)"},
      {"(x + 1) * 2", "(* {(+ x 1)} 2)"},
      // IN and IS NULL end the OR level
      {"x IN (1, 2)", "(IN x 1 2)"},
      {"x NOT IN (1)", "(NOT IN x 1)"},
      {"b OR c IN (TRUE)", "(IN (OR b c) TRUE)"},
      {"x IN (1) IS NULL", "(IS NULL (IN x 1))"},
      {"x IS NOT NULL", "(IS NOT NULL x)"},
      {"(x IS NULL) AND b", "(AND {(IS NULL x)} b)"},
      {"x IN () IS NULL", "(IS NULL FALSE)"},
      // assignment
      {"@v := 1 + 2", "(:= @v (+ 1 2))"},
      {"@v := x > 1 OR b", "(:= @v (OR (> x 1) b))"},
  };
  for (const auto& c : cases) {
    Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed.shape(), c.shape) << c.text;
    EXPECT_EQ(parsed.position, c.stop < 0 ? parsed.token_count : static_cast<std::size_t>(c.stop)) << c.text;
  }
}

TEST_F(PrecedenceTest, OnceLevelsLeaveTheSecondOperatorForTheCaller) {
  const ShapeCase cases[] = {
      {"a @> a @> a", "(@> a a)", 3},
      {"x = y = z", "(= x y)", 3},
      {"name LIKE t LIKE t", "(LIKE name t)", 3},
      {"name GLOB t GLOB t", "(GLOB name t)", 3},
      {"name REGEXP t REGEXP t", "(REGEXP name t)", 3},
      {"1 <@ a <@ a", "(<@ 1 a)", 3},
      {"@a := @b := 1", "(:= @a @b)", 3},
      // IN and IS NULL return from the OR level, so a later operator is not taken
      {"x IN (1) OR b", "(IN x 1)", 5},
      {"x IS NULL AND b", "(IS NULL x)", 3},
      // a NOT that starts no NOT IN / NOT LIKE / NOT REGEXP / NOT BETWEEN is not consumed
      {"name NOT GLOB 'a*'", "name", 1},
      {"x NOT", "x", 1},
      {"b ! c", "b", 1},
      // BETWEEN reads single operands, so a suffix on its value stops it
      {"a[1] BETWEEN 1 AND 2", "(INDEX a 1)", 4},
      {"a[:][1]", "a", 4},
  };
  for (const auto& c : cases) {
    Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed.shape(), c.shape) << c.text;
    EXPECT_EQ(parsed.position, static_cast<std::size_t>(c.stop)) << c.text;
  }
}

}  // namespace
}  // namespace lorvo::parser::testing
