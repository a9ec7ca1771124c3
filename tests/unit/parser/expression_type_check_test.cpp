// What the operator check builds when it accepts: implicit casts of text literals on
// the side each shape allows, the result types of the nodes, and the `::` suffix.
#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

struct TypedCase {
  const char* text;
  const char* shape;
  const char* type;
};

class TypeCheckTest : public ExpressionTest {
 protected:
  void check(const TypedCase& c) {
    Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    EXPECT_EQ(parsed.shape(), c.shape) << c.text;
    EXPECT_EQ(parsed.type(), c.type) << c.text;
    EXPECT_EQ(parsed.position, parsed.token_count) << c.text;
  }
};

TEST_F(TypeCheckTest, TextLiteralsAreCastOnTheSideTheShapeAllows) {
  const TypedCase cases[] = {
      // full shape: the right operand first, else the left one (mirror)
      {"b AND 'yes'", "(AND b (CAST 'yes' Boolean))", "Boolean"},
      {"'yes' AND b", "(AND (CAST 'yes' Boolean) b)", "Boolean"},
      {"TRUE OR 'yes'", "(OR TRUE (CAST 'yes' Boolean))", "Boolean"},
      // A chain checks each operator against the type of everything to its left, cast or not.
      {"'yes' AND b AND 'no'", "(AND (AND (CAST 'yes' Boolean) b) (CAST 'no' Boolean))", "Boolean"},
      {"b OR 'yes' OR 'f' OR c", "(OR (OR (OR b (CAST 'yes' Boolean)) (CAST 'f' Boolean)) c)", "Boolean"},
      {"'f' XOR b", "(XOR (CAST 'f' Boolean) b)", "Boolean"},
      {"d = '2024-01-31'", "(= d (CAST '2024-01-31' Date))", "Boolean"},
      {"'2024-01-31' < d", "(< (CAST '2024-01-31' Date) d)", "Boolean"},
      // one-sided: only the right operand of @>
      {"ARRAY[TRUE] @> 'yes'", "(@> (ARRAY TRUE) (CAST 'yes' Boolean))", "Boolean"},
      // right-sided: the container on the right decides, the left operand is cast
      {"'yes' <@ ARRAY[TRUE]", "(<@ (CAST 'yes' Boolean) (ARRAY TRUE))", "Boolean"},
      // operands that already fit are never wrapped
      {"name LIKE 'a%'", "(LIKE name 'a%')", "Boolean"},
      {"name = 'yes'", "(= name 'yes')", "Boolean"},
      {"a @> 1", "(@> a 1)", "Boolean"},
      {"a @> ARRAY[1]", "(@> a (ARRAY 1))", "Boolean"},
      {"1 <@ a", "(<@ 1 a)", "Boolean"},
      {"x > ALL (a)", "(> ALL x a)", "Boolean"},
      {"x = SOME (a)", "(= ANY x a)", "Boolean"},
      {"x = ANY (a)", "(= ANY x a)", "Boolean"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TypeCheckTest, NodesCarryTheResultOperationsAnswer) {
  const TypedCase cases[] = {
      {"x + 1", "(+ x 1)", "Int"},
      {"f * 2.5", "(* f 2.5)", "Float"},
      {"f / f - f", "(- (/ f f) f)", "Float"},
      {"d + 1", "(+ d 1)", "Date"},
      {"d - x", "(- d x)", "Date"},
      {"x % 3 ^ 2", "(^ (% x 3) 2)", "Int"},
      {"x << 1 | y & z # 1", "(| (<< x 1) (# (& y z) 1))", "Int"},
      // Int's list entry accepts Any, and the node takes the left type's answer
      {"x >> n", "(>> x n)", "Int"},
      {"-x", "(- x)", "Int"},
      {"-f", "(- f)", "Float"},
      {"NOT b", "(NOT b)", "Boolean"},
      {"!b", "(NOT b)", "Boolean"},
      {"~TRUE", "(~ TRUE)", "Boolean"},
      {"x <= y", "(<= x y)", "Boolean"},
      {"x BETWEEN SYMMETRIC 3 AND 1", "(BETWEEN SYMMETRIC x 3 1)", "Boolean"},
      {"x BETWEEN ASYMMETRIC 1 AND 3", "(BETWEEN x 1 3)", "Boolean"},
      {"x BETWEEN (-1) AND 1", "(BETWEEN x {(- 1)} 1)", "Boolean"},
      {"x NOT BETWEEN 1 AND 3", "(NOT (BETWEEN x 1 3))", "Boolean"},
      {"x IN (1, 2)", "(IN x 1 2)", "Boolean"},
      {"n IN ('a', 'b')", "(IN n 'a' 'b')", "Boolean"},
      {"x NOT IN ()", "TRUE", "Boolean"},
      {"name IN ()", "FALSE", "Boolean"},
      {"a[1]", "(INDEX a 1)", "Int"},
      {"a[x]", "(INDEX a x)", "Int"},
      {"a[1:2]", "(SLICE a 1 2)", "Array(Int)"},
      {"a[:2]", "(SLICE a _ 2)", "Array(Int)"},
      {"a[1:]", "(SLICE a 1 _)", "Array(Int)"},
      {"a[:]", "a", "Array(Int)"},
      {"1[:]", "1", "Int"},
      {"a[1:2][1]", "(INDEX (SLICE a 1 2) 1)", "Int"},
      {"a[(1+1)]", "(INDEX a {(+ 1 1)})", "Int"},
      {"a[-1]", "(INDEX a (- 1))", "Int"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TypeCheckTest, IndexRecordsTheElementType) {
  Parsed parsed = parse("a[1]");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ((*parsed.result)->as<ast::IndexExpr>().element_type->literal(), "Int");
}

// In arithmetic and comparisons an Int beside a Float is cast to Float; two Ints stay
// Ints, so `/` between them is still integer division.
TEST_F(TypeCheckTest, IntsBesideFloatsBecomeFloats) {
  const TypedCase cases[] = {
      {"1 + 1.5", "(+ (CAST 1 Float) 1.5)", "Float"},
      {"f * 100", "(* f (CAST 100 Float))", "Float"},
      {"x / f", "(/ (CAST x Float) f)", "Float"},
      {"x / 2", "(/ x 2)", "Int"},
      {"x - 1 + f", "(+ (CAST (- x 1) Float) f)", "Float"},
      {"f + x * 2", "(+ f (CAST (* x 2) Float))", "Float"},
      {"x = f", "(= (CAST x Float) f)", "Boolean"},
      {"f >= 2", "(>= f (CAST 2 Float))", "Boolean"},
      {"x BETWEEN 1 AND 2.5", "(BETWEEN (CAST x Float) (CAST 1 Float) 2.5)", "Boolean"},
      {"f BETWEEN 1 AND 2", "(BETWEEN f (CAST 1 Float) (CAST 2 Float))", "Boolean"},
      // IN finds a number exactly: its Ints stay Ints among Floats.
      {"x IN (1.5, 2)", "(IN x 1.5 2)", "Boolean"},
      {"f IN (1, x)", "(IN f 1 x)", "Boolean"},
      {"x IN (1, 2)", "(IN x 1 2)", "Boolean"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TypeCheckTest, TextsBesideDatesAreReadAsDates) {
  const TypedCase cases[] = {
      // A day alone beside a DateTime is its midnight; the full form is read as before.
      {"d::DateTime >= '2023-01-01'", "(>= (CAST d DateTime) (CAST '2023-01-01' DateTime))", "Boolean"},
      {"d::DateTime < '2023-01-01 10:20:30'", "(< (CAST d DateTime) (CAST '2023-01-01 10:20:30' DateTime))", "Boolean"},
      {"'2023-01-01' = d::DateTime", "(= (CAST '2023-01-01' DateTime) (CAST d DateTime))", "Boolean"},
      {"d::DateTime BETWEEN '2023-01-01' AND '2023-12-31'",
       "(BETWEEN (CAST d DateTime) (CAST '2023-01-01' DateTime) (CAST '2023-12-31' DateTime))", "Boolean"},
      {"d BETWEEN '2023-01-01' AND d", "(BETWEEN d (CAST '2023-01-01' Date) d)", "Boolean"},
      {"d IN ('2023-01-01', '2023-01-02')", "(IN d (CAST '2023-01-01' Date) (CAST '2023-01-02' Date))", "Boolean"},
      {"'2023-01-01' IN (d)", "(IN (CAST '2023-01-01' Date) d)", "Boolean"},
      {"CASE WHEN b THEN d ELSE '2023-01-01' END", "?", "Date"},
      {"CASE WHEN b THEN '2023-01-01' WHEN c THEN d END", "?", "Date"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TypeCheckTest, CaseAndInTakeTheTypeOfTheirValuesNullsLeftOut) {
  const TypedCase cases[] = {
      {"CASE WHEN b THEN NULL ELSE 1 END", "?", "Int"},
      {"CASE WHEN b THEN NULL WHEN c THEN 'x' END", "?", "Text"},
      {"CASE WHEN b THEN 1 WHEN c THEN 2.5 END", "?", "Float"},
      {"CASE WHEN b THEN NULL END", "?", "Null"},
      {"CASE WHEN b THEN 1 ELSE 'x' END", "?", "Int"},
      {"x IN (1, NULL)", "(IN x 1 NULL)", "Boolean"},
      {"x IN (NULL)", "(IN x NULL)", "Boolean"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(TypeCheckTest, CastSuffixFollowsTheCastRules) {
  const TypedCase cases[] = {
      {"x::Float", "(CAST x Float)", "Float"},
      {"x::int", "x", "Int"},
      {"'yes'::Boolean", "(CAST 'yes' Boolean)", "Boolean"},
      {"'1'::Int", "(CAST '1' Int)", "Int"},
      {"name::Float", "(CAST name Float)", "Float"},
      {"x::Text", "(CAST x Text)", "Text"},
      {"a[1]::Float", "(CAST (INDEX a 1) Float)", "Float"},
      {"a[1:2]::Int[]", "(SLICE a 1 2)", "Array(Int)"},
  };
  for (const auto& c : cases) check(c);

  // Only one cast is read; a second `::` is left for the caller.
  Parsed twice = parse("x::Float::Int");
  ASSERT_TRUE(twice.ok()) << twice.message();
  EXPECT_EQ(twice.shape(), "(CAST x Float)");
  EXPECT_EQ(twice.position, 3u);
}

TEST_F(TypeCheckTest, AssignmentRecordsTheVariableType) {
  Parsed parsed = parse("@Total := x + 1");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed.shape(), "(:= @total (+ x 1))");
  EXPECT_EQ(parsed.type(), "Int");
  ASSERT_TRUE(env.globals_types.contains("@total"));
  EXPECT_EQ(env.globals_types.at("@total")->literal(), "Int");

  // A later assignment replaces the recorded type, and later references see it.
  ASSERT_TRUE(parse("@total := name").ok());
  EXPECT_EQ(env.globals_types.at("@total")->literal(), "Text");
  Parsed reference = parse("@total LIKE 'a'");
  ASSERT_TRUE(reference.ok()) << reference.message();
  EXPECT_EQ(reference.shape(), "(LIKE @total 'a')");
}

TEST_F(TypeCheckTest, ValueListsRecordBareColumnsAndAcceptATrailingComma) {
  // After SELECT, with the names selected, the symbol level records nothing itself.
  state.select_parsed = true;
  state.selection_names = {"x", "y"};
  env.scopes.emplace("x", std::make_unique<ast::IntType>());
  env.scopes.emplace("y", std::make_unique<ast::IntType>());

  Parsed parsed = parse("x IN (y, y + 1, y,)");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed.shape(), "(IN x y (+ y 1) y)");
  // Only bare names are appended, each time they occur, without a test for repeats.
  EXPECT_EQ(state.implicit_columns, (std::vector<std::string>{"y", "y"}));

  // The context text names the caller when the list does not open.
  auto tokens = tokenize("1, 2)");
  ASSERT_TRUE(tokens.has_value());
  std::size_t position = 0;
  auto list = parse_value_list(state, env, *tokens, position, "Column or Row");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error()->message, "Expect `(` after Column or Row");
  EXPECT_EQ(list.error()->location, (*tokens)[0].location);

  tokens = tokenize("()");
  ASSERT_TRUE(tokens.has_value());
  position = 0;
  list = parse_value_list(state, env, *tokens, position, "IN");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(position, 2u);
}

// A stand-in type whose `+` list is chosen by the test; its result operation answers
// the type it was asked with, so the tests see which type the check passed.
class ListedType final : public ast::DataType {
 public:
  static constexpr ast::DataTypeKind kKind = ast::DataTypeKind::Undef;
  explicit ListedType(bool lists_text) : lists_text_(lists_text) {}
  ast::TypePtr clone_box() const override { return std::make_unique<ListedType>(lists_text_); }
  std::string literal() const override { return lists_text_ ? "BooleanThenText" : "BooleanOnly"; }
  bool equals(const DataType& other) const override { return other.kind() == kKind; }
  ast::DataTypeKind kind() const override { return kKind; }
  ast::TypeList can_perform_add_op_with() const override {
    ast::TypeList list;
    list.push_back(std::make_unique<ast::BooleanType>());
    if (lists_text_) list.push_back(std::make_unique<ast::TextType>());
    return list;
  }
  ast::TypePtr add_op_result_type(const DataType& other) const override { return other.clone_box(); }

 private:
  bool lists_text_;
};

InfixOperator plus_operator(InfixCheckShape shape) {
  return InfixOperator{&ast::DataType::can_perform_add_op_with, &ast::DataType::add_op_result_type,
                       [](ast::ExprPtr l, ast::ExprPtr r, ast::TypePtr t) -> ast::ExprPtr {
                         return std::make_unique<ast::ArithmeticExpr>(std::move(l), std::move(r), std::move(t),
                                                                      ast::ArithmeticOperator::Plus);
                       },
                       "+", "a help", shape};
}

ast::ExprPtr listed(bool lists_text) {
  return std::make_unique<ast::SymbolExpr>("v", std::make_unique<ListedType>(lists_text), ast::SymbolFlag::None);
}

ast::ExprPtr yes() { return std::make_unique<ast::StringExpr>("yes"); }

TEST(CheckInfixOperator, AcceptsAsWrittenOrWithOneCast) {
  struct Case {
    const char* name;
    ast::ExprPtr left;
    ast::ExprPtr right;
    InfixCheckShape shape;
    const char* shape_text;
    const char* type;
  };
  Case cases[] = {
      // Boolean (listed first) could take 'yes' by a cast, but Text matches exactly.
      {"exact before cast", listed(true), yes(), InfixCheckShape::Full, "(+ v 'yes')", "Text"},
      {"right cast", listed(false), yes(), InfixCheckShape::Full, "(+ v (CAST 'yes' Boolean))", "Boolean"},
      {"mirror cast", yes(), listed(false), InfixCheckShape::Full, "(+ (CAST 'yes' Boolean) v)", "Boolean"},
      {"one-sided right cast", listed(false), yes(), InfixCheckShape::OneSided, "(+ v (CAST 'yes' Boolean))",
       "Boolean"},
      {"right-sided cast of the left", yes(), listed(false), InfixCheckShape::RightSided,
       "(+ (CAST 'yes' Boolean) v)", "Boolean"},
      {"right-sided exact", yes(), listed(true), InfixCheckShape::RightSided, "(+ 'yes' v)", "Text"},
  };
  for (auto& c : cases) {
    auto node = check_infix_operator(std::move(c.left), std::move(c.right), plus_operator(c.shape), SourceLocation{});
    ASSERT_TRUE(node.has_value()) << c.name << ": " << node.error()->message;
    EXPECT_EQ(render(**node), c.shape_text) << c.name;
    EXPECT_EQ((*node)->expr_type()->literal(), c.type) << c.name;
  }
}

TEST(CheckInfixOperator, ShapesWithoutTheMirrorRefuse) {
  const SourceLocation at{2, 2, 5, 5};
  struct Case {
    ast::ExprPtr left;
    ast::ExprPtr right;
    InfixCheckShape shape;
    const char* message;
  };
  Case cases[] = {
      {yes(), listed(false), InfixCheckShape::OneSided,
       "Operator `+` can't be performed between types `Text` and `BooleanOnly`"},
      {listed(false), yes(), InfixCheckShape::RightSided,
       "Operator `+` can't be performed between types `BooleanOnly` and `Text`"},
  };
  for (auto& c : cases) {
    auto node = check_infix_operator(std::move(c.left), std::move(c.right), plus_operator(c.shape), at);
    ASSERT_FALSE(node.has_value()) << c.message;
    EXPECT_EQ(node.error()->message, c.message);
    EXPECT_EQ(node.error()->helps, std::vector<std::string>{"a help"});
    EXPECT_EQ(node.error()->location, at);
  }
}

}  // namespace
}  // namespace lorvo::parser::testing
