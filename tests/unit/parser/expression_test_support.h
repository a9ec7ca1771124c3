/*
 * Builds a gtest fixture whose environment holds one table of typed columns, tokenizes a text and
 * runs parse_expression over it from position zero. It keeps the tokens of the last parse so token
 * locations can be looked up afterwards. render turns a tree into a prefix string, so a grouping
 * or an implicit cast can be compared as plain text. Parsed bundles the result with the position
 * the parse stopped at and the token count, so a test can check both the shape and how far the
 * parse got. env and state live as long as the fixture, so registrations, counters and recorded
 * types carry over from one parse call to the next within a test.
 */
#pragma once
// Parses expression texts against a small environment of columns and renders trees in
// a compact prefix form, so grouping and implicit casts can be compared as text:
// `2 * 3 ^ 2` renders as (^ (* 2 3) 2).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/tokenizer.h"

namespace lorvo::parser::testing {

// Declared ahead because render and render_list each call the other.
inline std::string render(const ast::Expr& expr);

// Puts a space before each element, so an empty list gives "" and an IN over 1 and 2 renders as
// "(IN x" + " 1 2" + ")".
inline std::string render_list(const ast::ExprList& list) {
  std::string out;
  for (const auto& e : list) {
    out += ' ';
    out += render(*e);
  }
  return out;
}

inline std::string render(const ast::Expr& expr) {
  using namespace ast;
  switch (expr.kind()) {
    case ExprKind::Number: {
      const auto& n = expr.as<NumberExpr>().value;
      if (n.is_int()) return std::to_string(n.int_value);
      // std::to_string prints six decimals. Trailing zeros are dropped, so 2.5 becomes "2.500000"
      // and then "2.5".
      std::string text = std::to_string(n.float_value);
      while (text.back() == '0') text.pop_back();
      return text;
    }
    case ExprKind::String: return "'" + expr.as<StringExpr>().value + "'";
    case ExprKind::Boolean: return expr.as<BooleanExpr>().is_true ? "TRUE" : "FALSE";
    case ExprKind::Null: return "NULL";
    case ExprKind::Symbol: return expr.as<SymbolExpr>().value;
    case ExprKind::GlobalVariable: return expr.as<GlobalVariableExpr>().name;
    // Braces mark a parenthesized group, so (x + 1) * 2 renders as (* {(+ x 1)} 2).
    case ExprKind::Column: {
      std::string out(1, '{');
      out += render(*expr.as<ColumnExpr>().expr);
      out += '}';
      return out;
    }
    case ExprKind::Array: return "(ARRAY" + render_list(expr.as<ArrayExpr>().values) + ")";
    case ExprKind::Assignment: {
      const auto& a = expr.as<AssignmentExpr>();
      return "(:= " + a.symbol + " " + render(*a.value) + ")";
    }
    case ExprKind::Arithmetic: {
      // The table is indexed by the operator's enumerator value, so its order must follow the
      // enumeration's order. The same holds for each kText below.
      static constexpr const char* kText[] = {"+", "-", "*", "/", "%", "^"};
      const auto& a = expr.as<ArithmeticExpr>();
      return std::string("(") + kText[static_cast<int>(a.op)] + " " + render(*a.left) + " " + render(*a.right) + ")";
    }
    case ExprKind::Bitwise: {
      static constexpr const char* kText[] = {"|", "&", "#", ">>", "<<"};
      const auto& b = expr.as<BitwiseExpr>();
      return std::string("(") + kText[static_cast<int>(b.op)] + " " + render(*b.left) + " " + render(*b.right) + ")";
    }
    case ExprKind::Logical: {
      static constexpr const char* kText[] = {"OR", "AND", "XOR"};
      const auto& l = expr.as<LogicalExpr>();
      return std::string("(") + kText[static_cast<int>(l.op)] + " " + render(*l.left) + " " + render(*l.right) + ")";
    }
    case ExprKind::Comparison: {
      static constexpr const char* kText[] = {">", ">=", "<", "<=", "=", "!=", "<=>"};
      const auto& c = expr.as<ComparisonExpr>();
      return std::string("(") + kText[static_cast<int>(c.op)] + " " + render(*c.left) + " " + render(*c.right) + ")";
    }
    case ExprKind::GroupComparison: {
      static constexpr const char* kText[] = {">", ">=", "<", "<=", "=", "!=", "<=>"};
      const auto& g = expr.as<GroupComparisonExpr>();
      // Any group operator other than All renders as ANY.
      return std::string("(") + kText[static_cast<int>(g.comparison_operator)] +
             (g.group_operator == GroupComparisonOperator::All ? " ALL " : " ANY ") + render(*g.left) + " " +
             render(*g.right) + ")";
    }
    case ExprKind::Contains: {
      const auto& c = expr.as<ContainsExpr>();
      return "(@> " + render(*c.left) + " " + render(*c.right) + ")";
    }
    case ExprKind::ContainedBy: {
      const auto& c = expr.as<ContainedByExpr>();
      return "(<@ " + render(*c.left) + " " + render(*c.right) + ")";
    }
    case ExprKind::Like: {
      const auto& m = expr.as<LikeExpr>();
      return "(LIKE " + render(*m.input) + " " + render(*m.pattern) + ")";
    }
    case ExprKind::Regex: {
      const auto& m = expr.as<RegexExpr>();
      return "(REGEXP " + render(*m.input) + " " + render(*m.pattern) + ")";
    }
    case ExprKind::Glob: {
      const auto& m = expr.as<GlobExpr>();
      return "(GLOB " + render(*m.input) + " " + render(*m.pattern) + ")";
    }
    case ExprKind::Unary: {
      static constexpr const char* kText[] = {"+", "-", "NOT", "~"};
      const auto& u = expr.as<UnaryExpr>();
      return std::string("(") + kText[static_cast<int>(u.op)] + " " + render(*u.right) + ")";
    }
    // SYMMETRIC appears only for the symmetric kind. A negated BETWEEN shows up as a separate NOT
    // node wrapped around this one.
    case ExprKind::Between: {
      const auto& b = expr.as<BetweenExpr>();
      return std::string("(BETWEEN") + (b.between_kind == BetweenKind::Symmetric ? " SYMMETRIC " : " ") +
             render(*b.value) + " " + render(*b.range_start) + " " + render(*b.range_end) + ")";
    }
    case ExprKind::In: {
      const auto& i = expr.as<InExpr>();
      // The flag selects "NOT IN". The candidate values follow the argument through render_list.
      return std::string(i.has_not_keyword ? "(NOT IN " : "(IN ") + render(*i.argument) + render_list(i.values) + ")";
    }
    case ExprKind::IsNull: {
      const auto& i = expr.as<IsNullExpr>();
      return std::string(i.has_not ? "(IS NOT NULL " : "(IS NULL ") + render(*i.argument) + ")";
    }
    case ExprKind::Cast: {
      const auto& c = expr.as<CastExpr>();
      return "(CAST " + render(*c.value) + " " + c.result_type->literal() + ")";
    }
    case ExprKind::Index: {
      const auto& i = expr.as<IndexExpr>();
      return "(INDEX " + render(*i.collection) + " " + render(*i.index) + ")";
    }
    case ExprKind::Slice: {
      const auto& s = expr.as<SliceExpr>();
      // A missing bound renders as "_", so a[:2] becomes (SLICE a _ 2).
      return "(SLICE " + render(*s.collection) + " " + (s.start ? render(*s.start) : "_") + " " +
             (s.end ? render(*s.end) : "_") + ")";
    }
    // Kinds without a case, CASE among them, render as "?", and tests compare against that marker.
    default: return "?";
  }
}

// One parse of a text: the result, where the position stopped, and the token count.
struct Parsed {
  DiagResult<ast::ExprPtr> result;
  // The token index where parse_expression left off. It equals token_count when the whole text was
  // consumed.
  std::size_t position = 0;
  std::size_t token_count = 0;

  bool ok() const { return result.has_value(); }
  // shape, type and message return placeholder text on the other outcome, but diagnostic
  // dereferences the error and is meaningful only when ok() is false.
  std::string shape() const { return ok() ? render(**result) : "<error>"; }
  std::string type() const { return ok() ? (*result)->expr_type()->literal() : "<error>"; }
  const Diagnostic& diagnostic() const { return *result.error(); }
  std::string message() const { return ok() ? "<no error>" : result.error()->message; }
};

// Columns: x, y, z Int; f Float; name, t Text; b, c Boolean; d Date; a Array(Int);
// n of Any type.
class ExpressionTest : public ::testing::Test {
 protected:
  // Builds one table named "values" with the columns listed above. It then calls
  // env.register_type_names so type names can be read, as in CAST or `::`.
  ExpressionTest() {
    using namespace ast;
    core::SchemaTable table{"values", {}};
    auto& columns = table.columns;
    for (const char* column : {"x", "y", "z"}) columns.push_back({column, std::make_unique<IntType>()});
    columns.push_back({"f", std::make_unique<FloatType>()});
    columns.push_back({"name", std::make_unique<TextType>()});
    columns.push_back({"t", std::make_unique<TextType>()});
    columns.push_back({"b", std::make_unique<BooleanType>()});
    columns.push_back({"c", std::make_unique<BooleanType>()});
    columns.push_back({"d", std::make_unique<DateType>()});
    columns.push_back({"a", std::make_unique<ArrayType>(std::make_unique<IntType>())});
    columns.push_back({"n", std::make_unique<AnyType>()});
    env.schema.add_table(std::move(table));
    env.register_type_names();
  }

  // When tokenizing fails, the expectation fails and a Parsed with a "not tokenized" diagnostic
  // and zero counts comes back. Otherwise the parse always starts at token 0.
  Parsed parse(std::string_view text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens.has_value()) << "tokenizing " << text;
    Parsed parsed{DiagError(Diagnostic::error("not tokenized").boxed()), 0, 0};
    if (!tokens) return parsed;
    // Tokens are kept in the fixture so token_location can still read them after this call. Each
    // parse replaces the previous text's tokens.
    tokens_ = std::move(*tokens);
    std::size_t position = 0;
    parsed.result = parse_expression(state, env, tokens_, position);
    parsed.position = position;
    parsed.token_count = tokens_.size();
    return parsed;
  }

  // The location of the index-th token of the last parsed text.
  SourceLocation token_location(std::size_t index) const { return tokens_.at(index).location; }

  // Both persist across parse calls, so generated names, implicit columns and variable types
  // accumulate within one test.
  core::Environment env;
  QueryParseState state;

 private:
  TokenList tokens_;
};

}  // namespace lorvo::parser::testing
