/*
 * Turns an expression tree back into SQL-like text. expression_text switches on the node kind and
 * recurses into operands. operand() wraps any operator node in parentheses, so the text keeps the
 * tree's grouping without a precedence table. For example, (1 + 2) * 3 prints as "(1 + 2) * 3" and
 * 1 + 2 * 3 as "1 + (2 * 3)". The optional names callback is handed down through every recursive
 * call and may replace the text of a symbol. Subqueries print as a fixed "(SELECT ...)" text, so
 * their query is never rendered.
 */
#include "lorvo/ast/expr_text.h"

#include <initializer_list>
#include <string_view>

#include "lorvo/ast/group_comparison.h"
#include "lorvo/ast/interval.h"
#include "lorvo/float_text.h"

namespace lorvo::ast {

namespace {

// Pieces joined by appending: GCC 12 warns falsely about a literal added to a string.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

// Wraps the text in single quotes and doubles any quote inside, the SQL escape: it's becomes
// 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// The "?" after each switch covers values outside the enumerators, so an unknown operator still
// yields text.
std::string_view comparison_text(ComparisonOperator op) {
  switch (op) {
    case ComparisonOperator::Greater: return ">";
    case ComparisonOperator::GreaterEqual: return ">=";
    case ComparisonOperator::Less: return "<";
    case ComparisonOperator::LessEqual: return "<=";
    case ComparisonOperator::Equal: return "=";
    case ComparisonOperator::NotEqual: return "!=";
    case ComparisonOperator::NullSafeEqual: return "<=>";
  }
  return "?";
}

std::string_view arithmetic_text(ArithmeticOperator op) {
  switch (op) {
    case ArithmeticOperator::Plus: return "+";
    case ArithmeticOperator::Minus: return "-";
    case ArithmeticOperator::Star: return "*";
    case ArithmeticOperator::Slash: return "/";
    case ArithmeticOperator::Modulus: return "%";
    case ArithmeticOperator::Exponentiation: return "^";
  }
  return "?";
}

std::string_view bitwise_text(BitwiseOperator op) {
  switch (op) {
    case BitwiseOperator::Or: return "|";
    case BitwiseOperator::And: return "&";
    // Bitwise XOR prints as #, which keeps it apart from ^, the text arithmetic_text gives to
    // exponentiation.
    case BitwiseOperator::Xor: return "#";
    case BitwiseOperator::RightShift: return ">>";
    case BitwiseOperator::LeftShift: return "<<";
  }
  return "?";
}

std::string_view logical_text(LogicalOperator op) {
  switch (op) {
    case LogicalOperator::Or: return "OR";
    case LogicalOperator::And: return "AND";
    case LogicalOperator::Xor: return "XOR";
  }
  return "?";
}

// These are the kinds whose text has an operator at its top level, and they are the only ones
// operand() wraps. Column, Call, Cast, Row and MemberAccess print their own brackets.
bool is_operator(const Expr& expr) {
  switch (expr.kind()) {
    case ExprKind::Arithmetic:
    case ExprKind::Comparison:
    case ExprKind::GroupComparison:
    case ExprKind::Contains:
    case ExprKind::ContainedBy:
    case ExprKind::Like:
    case ExprKind::Regex:
    case ExprKind::Glob:
    case ExprKind::Logical:
    case ExprKind::Bitwise:
    case ExprKind::Between:
    case ExprKind::In:
    case ExprKind::IsNull:
    case ExprKind::Unary:
    case ExprKind::Assignment:
      return true;
    default:
      return false;
  }
}

// This is used for operands of operators and for the base of an index or slice. Text that already
// sits inside brackets, such as call arguments or an index, goes straight to expression_text.
std::string operand(const Expr& expr, const NameText& names) {
  std::string text = expression_text(expr, names);
  return is_operator(expr) ? cat({"(", text, ")"}) : text;
}

// An absent item in the middle prints as empty text but keeps its comma: a, missing, b gives "a, ,
// b".
std::string list_text(const ExprList& list, const NameText& names) {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += ", ";
    out += item ? expression_text(*item, names) : std::string();
  }
  return out;
}

// Both sides go through operand and the operator gets a space on each side, so a word operator
// such as AND or LIKE needs no special case.
std::string binary(const Expr& left, std::string_view op, const Expr& right, const NameText& names) {
  std::string out = operand(left, names);
  out += ' ';
  out += op;
  out += ' ';
  out += operand(right, names);
  return out;
}

}  // namespace

std::string expression_text(const Expr& expr, const NameText& names) {
  switch (expr.kind()) {
    case ExprKind::Assignment: {
      const auto& node = expr.as<AssignmentExpr>();
      // The assigned value is parenthesised when it is an operator: x := (a + 1).
      return cat({node.symbol, " := ", operand(*node.value, names)});
    }
    case ExprKind::String: return quoted(expr.as<StringExpr>().value);
    case ExprKind::Symbol: {
      const std::string& name = expr.as<SymbolExpr>().value;
      // The callback is used only when it is set and gives a text for this name; otherwise the
      // stored name is printed as is.
      if (names) {
        if (auto shown = names(name)) return *shown;
      }
      return name;
    }
    case ExprKind::Array: return cat({"[", list_text(expr.as<ArrayExpr>().values, names), "]"});
    case ExprKind::GlobalVariable: return expr.as<GlobalVariableExpr>().name;
    case ExprKind::Number: {
      const Number& number = expr.as<NumberExpr>().value;
      // An integer prints through std::to_string and a float through format_float.
      return number.is_int() ? std::to_string(number.int_value) : format_float(number.float_value);
    }
    case ExprKind::Boolean: return expr.as<BooleanExpr>().is_true ? "true" : "false";
    // The interval's own to_string text is quoted like a string literal after the INTERVAL
    // keyword.
    case ExprKind::Interval: return cat({"INTERVAL ", quoted(expr.as<IntervalExpr>().interval.to_string())});
    case ExprKind::Unary: {
      const auto& node = expr.as<UnaryExpr>();
      switch (node.op) {
        case PrefixUnaryOperator::Plus: return cat({"+", operand(*node.right, names)});
        case PrefixUnaryOperator::Minus: return cat({"-", operand(*node.right, names)});
        case PrefixUnaryOperator::Not: return cat({"NOT ", operand(*node.right, names)});
        case PrefixUnaryOperator::BitwiseNot: return cat({"~", operand(*node.right, names)});
      }
      // Reached only for an operator value outside the enumerators, and it prints the operand with
      // no sign.
      return operand(*node.right, names);
    }
    case ExprKind::Index: {
      const auto& node = expr.as<IndexExpr>();
      // The collection goes through operand, so indexing a + b prints (a + b)[i]. The index sits
      // in brackets and needs no parentheses.
      return cat({operand(*node.collection, names), "[", expression_text(*node.index, names), "]"});
    }
    case ExprKind::Slice: {
      const auto& node = expr.as<SliceExpr>();
      // Absent bounds print as empty text, giving x[:5], x[2:] or x[:].
      return cat({operand(*node.collection, names), "[",
                  node.start ? expression_text(*node.start, names) : std::string(), ":",
                  node.end ? expression_text(*node.end, names) : std::string(), "]"});
    }
    case ExprKind::Arithmetic: {
      const auto& node = expr.as<ArithmeticExpr>();
      return binary(*node.left, arithmetic_text(node.op), *node.right, names);
    }
    case ExprKind::Comparison: {
      const auto& node = expr.as<ComparisonExpr>();
      return binary(*node.left, comparison_text(node.op), *node.right, names);
    }
    case ExprKind::GroupComparison: {
      const auto& node = expr.as<GroupComparisonExpr>();
      // Any group operator other than All prints as ANY.
      const std::string_view group = node.group_operator == GroupComparisonOperator::All ? "ALL" : "ANY";
      // The right side always gets its own parentheses after ANY or ALL, whatever its kind.
      return cat({operand(*node.left, names), " ", comparison_text(node.comparison_operator), " ", group, "(",
                  expression_text(*node.right, names), ")"});
    }
    case ExprKind::Contains: {
      const auto& node = expr.as<ContainsExpr>();
      return binary(*node.left, "@>", *node.right, names);
    }
    case ExprKind::ContainedBy: {
      const auto& node = expr.as<ContainedByExpr>();
      return binary(*node.left, "<@", *node.right, names);
    }
    case ExprKind::Like: {
      const auto& node = expr.as<LikeExpr>();
      return binary(*node.input, "LIKE", *node.pattern, names);
    }
    case ExprKind::Regex: {
      const auto& node = expr.as<RegexExpr>();
      return binary(*node.input, "REGEXP", *node.pattern, names);
    }
    case ExprKind::Glob: {
      const auto& node = expr.as<GlobExpr>();
      return binary(*node.input, "GLOB", *node.pattern, names);
    }
    case ExprKind::Logical: {
      const auto& node = expr.as<LogicalExpr>();
      return binary(*node.left, logical_text(node.op), *node.right, names);
    }
    case ExprKind::Bitwise: {
      const auto& node = expr.as<BitwiseExpr>();
      return binary(*node.left, bitwise_text(node.op), *node.right, names);
    }
    case ExprKind::Call: {
      const auto& node = expr.as<CallExpr>();
      return cat({node.function_name, "(", list_text(node.arguments, names), ")"});
    }
    case ExprKind::BenchmarkCall: {
      const auto& node = expr.as<BenchmarkCallExpr>();
      // The count is printed first, before the expression, in the order BENCHMARK(count,
      // expression).
      return cat({"BENCHMARK(", expression_text(*node.count, names), ", ", expression_text(*node.expression, names),
                  ")"});
    }
    case ExprKind::Between: {
      const auto& node = expr.as<BetweenExpr>();
      // SYMMETRIC is printed only for that kind, so any other kind prints a plain BETWEEN.
      return cat({operand(*node.value, names), " BETWEEN ",
                  node.between_kind == BetweenKind::Symmetric ? "SYMMETRIC " : "", operand(*node.range_start, names),
                  " AND ", operand(*node.range_end, names)});
    }
    case ExprKind::Case: {
      const auto& node = expr.as<CaseExpr>();
      std::string out = "CASE";
      // Conditions and values are paired by index, and the loop stops at the shorter list, so an
      // unpaired trailing entry is not printed.
      for (std::size_t i = 0; i < node.conditions.size() && i < node.values.size(); ++i) {
        out += cat({" WHEN ", expression_text(*node.conditions[i], names), " THEN ",
                    expression_text(*node.values[i], names)});
      }
      // ELSE appears only when a default is present; otherwise the text goes straight to END.
      if (node.default_value) out += cat({" ELSE ", expression_text(*node.default_value, names)});
      out += " END";
      return out;
    }
    case ExprKind::In: {
      const auto& node = expr.as<InExpr>();
      return cat({operand(*node.argument, names), node.has_not_keyword ? " NOT IN (" : " IN (",
                  list_text(node.values, names), ")"});
    }
    case ExprKind::IsNull: {
      const auto& node = expr.as<IsNullExpr>();
      return cat({operand(*node.argument, names), node.has_not ? " IS NOT NULL" : " IS NULL"});
    }
    case ExprKind::Null: return "NULL";
    case ExprKind::Cast: {
      const auto& node = expr.as<CastExpr>();
      // The target type prints through its literal, the same text display_data_type gives.
      return cat({"CAST(", expression_text(*node.value, names), " AS ", node.result_type->literal(), ")"});
    }
    // A column reference always prints in parentheses, which is why is_operator leaves it out: the
    // brackets would otherwise be doubled.
    case ExprKind::Column: return cat({"(", expression_text(*expr.as<ColumnExpr>().expr, names), ")"});
    case ExprKind::Row: return cat({"ROW(", list_text(expr.as<RowExpr>().exprs, names), ")"});
    case ExprKind::MemberAccess: {
      const auto& node = expr.as<MemberAccessExpr>();
      // The composite is always parenthesised before the dot: (r).name.
      return cat({"(", expression_text(*node.composite, names), ").", node.member_name});
    }
    case ExprKind::Subquery: {
      const auto& node = expr.as<SubqueryExpr>();
      switch (node.form) {
        case SubqueryForm::Scalar: return "(SELECT ...)";
        case SubqueryForm::In:
          // The IN form prints its operand when one is present; the query itself is replaced by a
          // fixed text.
          return cat({node.argument ? operand(*node.argument, names) : std::string(),
                      node.negated ? " NOT IN (SELECT ...)" : " IN (SELECT ...)"});
        case SubqueryForm::Exists: return node.negated ? "NOT EXISTS (SELECT ...)" : "EXISTS (SELECT ...)";
      }
      return "(SELECT ...)";
    }
  }
  // Reached only if the kind holds a value outside the enumerators handled above.
  return "?";
}

}  // namespace lorvo::ast
