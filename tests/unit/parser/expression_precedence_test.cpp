// How the ladder groups operators: which level binds tighter, left association, and
// which operators a level takes only once.
#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

struct ShapeCase {
  const char* text;
  const char* shape;
  // Index of the token the parse stops at; -1 when the whole text is consumed.
  int stop = -1;
};

class PrecedenceTest : public ExpressionTest {
 protected:
  void check(const ShapeCase& c) {
    Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed.shape(), c.shape) << c.text;
    EXPECT_EQ(parsed.position, c.stop < 0 ? parsed.token_count : static_cast<std::size_t>(c.stop)) << c.text;
  }
};

TEST_F(PrecedenceTest, ArithmeticAndBitwiseLevels) {
  const ShapeCase cases[] = {
      // left-associative within a level
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"10 - 2 - 3", "(- (- 10 2) 3)"},
      {"x - y + z", "(+ (- x y) z)"},
      {"2 ^ 3 ^ 2", "(^ (^ 2 3) 2)"},
      {"2 * 3 ^ 2", "(^ (* 2 3) 2)"},
      {"7 DIV 2 MOD 3", "(% (/ 7 2) 3)"},
      // | then # then & then the shifts, each looser than the next
      {"1 | 2 & 3", "(| 1 (& 2 3))"},
      {"1 | 2 # 3", "(| 1 (# 2 3))"},
      {"1 # 2 | 3", "(| (# 1 2) 3)"},
      {"1 & 2 # 3", "(# (& 1 2) 3)"},
      {"1 # 2 & 3", "(# 1 (& 2 3))"},
      {"1 & 2 << 3", "(& 1 (<< 2 3))"},
      {"1 << 2 + 3", "(<< 1 (+ 2 3))"},
      {"1 << 2 >> 3", "(>> (<< 1 2) 3)"},
  };
  for (const auto& c : cases) check(c);
}

// Every operator of the comparison level takes whole arithmetic and bitwise operands.
TEST_F(PrecedenceTest, ComparisonLevelTakesArithmeticOperands) {
  const ShapeCase cases[] = {
      {"x + 1 < y * 2", "(< (+ x 1) (* y 2))"},
      {"x = 1 + 2", "(= x (+ 1 2))"},
      {"x | 1 = y & 2", "(= (| x 1) (& y 2))"},
      {"x <> y", "(!= x y)"},
      {"x + 1 > ALL (a)", "(> ALL (+ x 1) a)"},
      {"2 * 3 IN (6)", "(IN (* 2 3) 6)"},
      {"x + 1 NOT IN (1, 2)", "(NOT IN (+ x 1) 1 2)"},
      {"x + 1 IS NULL", "(IS NULL (+ x 1))"},
      {"x - 1 IS NOT NULL", "(IS NOT NULL (- x 1))"},
      {"1 + 2 BETWEEN 2 AND 4", "(BETWEEN (+ 1 2) 2 4)"},
      {"x BETWEEN -1 AND 1", "(BETWEEN x (- 1) 1)"},
      {"x NOT BETWEEN SYMMETRIC y + 1 AND z * 2", "(NOT (BETWEEN SYMMETRIC x (+ y 1) (* z 2)))"},
      {"x BETWEEN 1 AND 2 + 1", "(BETWEEN x 1 (+ 2 1))"},
      {"a[1] BETWEEN a[2] AND 3", "(BETWEEN (INDEX a 1) (INDEX a 2) 3)"},
      {"d BETWEEN d - 1 AND d + 1", "(BETWEEN d (- d 1) (+ d 1))"},
      {"name LIKE t", "(LIKE name t)"},
      {"name NOT LIKE 'a%'", "(NOT (LIKE name 'a%'))"},
      {"name GLOB 'a*'", "(GLOB name 'a*')"},
      {"name REGEXP t", "(REGEXP name t)"},
      {"name NOT REGEXP t", "(NOT (REGEXP name t))"},
      {"name NOT GLOB 'a*'", "(NOT (GLOB name 'a*'))"},
      {"a @> x + 1", "(@> a (+ x 1))"},
      {"x * 2 <@ a", "(<@ (* x 2) a)"},
      // IS NULL may follow one other operator of the level and applies to its result
      {"x = y + 1 IS NOT NULL", "(IS NOT NULL (= x (+ y 1)))"},
      {"x IN (1) IS NULL", "(IS NULL (IN x 1))"},
      {"x IN () IS NULL", "(IS NULL FALSE)"},
      {"name LIKE t IS NULL", "(IS NULL (LIKE name t))"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PrecedenceTest, NotTakesAWholeComparison) {
  const ShapeCase cases[] = {
      {"NOT x = 2", "(NOT (= x 2))"},
      {"NOT x IN (2)", "(NOT (IN x 2))"},
      {"NOT name IS NULL", "(NOT (IS NULL name))"},
      {"NOT x BETWEEN 1 AND 2", "(NOT (BETWEEN x 1 2))"},
      {"NOT name LIKE t", "(NOT (LIKE name t))"},
      {"NOT NOT b", "(NOT (NOT b))"},
      {"NOT b AND c", "(AND (NOT b) c)"},
      {"b AND NOT c OR b", "(OR (AND b (NOT c)) b)"},
      {"NOT x NOT IN (2)", "(NOT (NOT IN x 2))"},
      // starting the operand of a tighter operator it still takes a whole comparison
      {"b = NOT c", "(= b (NOT c))"},
      {"b = NOT c AND b", "(AND (= b (NOT c)) b)"},
      {"b = NOT x = 1", "(= b (NOT (= x 1)))"},
      // `!` is a prefix operator of the tight level
      {"!b = c", "(= (NOT b) c)"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PrecedenceTest, LogicalLevels) {
  const ShapeCase cases[] = {
      {"b OR c AND b", "(OR b (AND c b))"},
      {"b || c && b", "(OR b (AND c b))"},
      {"b AND c OR b", "(OR (AND b c) b)"},
      {"b OR c OR b", "(OR (OR b c) b)"},
      // XOR sits between OR and AND
      {"b XOR c AND b", "(XOR b (AND c b))"},
      {"b AND c XOR b", "(XOR (AND b c) b)"},
      {"b OR c XOR b", "(OR b (XOR c b))"},
      {"b XOR c OR b", "(OR (XOR b c) b)"},
      // the comparison level binds tighter than all three
      {"x IN (1, 2) AND name = 'x'", "(AND (IN x 1 2) (= name 'x'))"},
      {"name = 'x' AND x IN (1, 2)", "(AND (= name 'x') (IN x 1 2))"},
      {"name IS NOT NULL AND x = 2", "(AND (IS NOT NULL name) (= x 2))"},
      {"x = 2 OR name IS NULL", "(OR (= x 2) (IS NULL name))"},
      {"x = 2 OR name REGEXP 'fix'", "(OR (= x 2) (REGEXP name 'fix'))"},
      {"name REGEXP 'a' OR b", "(OR (REGEXP name 'a') b)"},
      {"'ab' LIKE 'a%' AND 'b' LIKE 'b'", "(AND (LIKE 'ab' 'a%') (LIKE 'b' 'b'))"},
      {"1 > 2 OR 'x' IS NOT NULL", "(OR (> 1 2) (IS NOT NULL 'x'))"},
      {"x BETWEEN 1 AND 2 AND b", "(AND (BETWEEN x 1 2) b)"},
      {"b XOR x = 1", "(XOR b (= x 1))"},
      // on Booleans these read differently than with IN and IS NULL looser than OR
      {"b AND c IN (TRUE)", "(AND b (IN c TRUE))"},
      {"b OR c IS NULL", "(OR b (IS NULL c))"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PrecedenceTest, PrefixSuffixAndAssignment) {
  const ShapeCase cases[] = {
      {"- - 5", "(- (- 5))"},
      {"-x * y", "(* (- x) y)"},
      {"~b", "(~ b)"},
      // suffixes bind tighter than prefix operators
      {"-a[1]", "(- (INDEX a 1))"},
      {"-x::Float", "(- (CAST x Float))"},
      {"(x + 1) * 2", "(* {(+ x 1)} 2)"},
      {"(x IS NULL) AND b", "(AND {(IS NULL x)} b)"},
      {"@v := 1 + 2", "(:= @v (+ 1 2))"},
      {"@v := x > 1 OR b", "(:= @v (OR (> x 1) b))"},
      {"@v := NOT b AND c", "(:= @v (AND (NOT b) c))"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(PrecedenceTest, TokensNoLevelTakesAreLeftForTheCaller) {
  const ShapeCase cases[] = {
      {"@a := @b := 1", "(:= @a @b)", 3},
      // a NOT that starts no NOT IN / NOT LIKE / NOT GLOB / NOT REGEXP / NOT BETWEEN is not consumed
      {"x NOT", "x", 1},
      {"b ! c", "b", 1},
      {"a[:][1]", "a", 4},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace lorvo::parser::testing
