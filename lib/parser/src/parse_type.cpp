// Type names of CAST and `::`, and the decision how a value reaches the named type.
#include <memory>
#include <string>
#include <utility>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/primary.h"
#include "lorvo/unicode.h"

namespace lorvo::parser {

namespace {

DiagError type_error(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

}  // namespace

DiagResult<ast::TypePtr> parse_type(const core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position) {
  if (position >= tokens.size()) {
    // Nothing to point at but the end of the text.
    if (tokens.empty()) return DiagError(Diagnostic::error("Expect Symbol to represent Type name").boxed());
    return type_error("Expect Symbol to represent Type name", tokens.back().location);
  }
  const Token& name_token = tokens[position];
  if (name_token.kind != TokenKind::Symbol && name_token.kind != TokenKind::Interval) {
    return type_error("Expect Symbol to represent Type name", name_token.location);
  }
  ++position;

  // A backticked name keeps its letters as written, so the lookup lower-cases again.
  const std::string name = unicode::to_lower(name_token.kind.display());
  const auto found = env.type_names.find(name);
  if (found == env.type_names.end() || !found->second) {
    return type_error(format_message("No available type in TypeTable with name `{}`", name), name_token.location);
  }
  ast::TypePtr type = found->second->clone_box();

  while (position < tokens.size() && tokens[position].kind == TokenKind::LeftBracket) {
    const Token& open = tokens[position];
    ++position;
    if (position >= tokens.size() || tokens[position].kind != TokenKind::RightBracket) {
      return type_error("Expect ']' After '[' in Array DataType", open.location);
    }
    ++position;
    type = ast::make_array_type(std::move(type));
  }
  return type;
}

DiagResult<ast::ExprPtr> check_cast(ast::ExprPtr expr, ast::TypePtr target, const SourceLocation& location) {
  // A text literal that spells a Boolean, Date, Time or DateTime converts directly.
  if (target->has_implicit_cast_from(*expr)) {
    return std::make_unique<ast::CastExpr>(std::move(expr), std::move(target));
  }

  const ast::TypePtr source = expr->expr_type();
  if (source->equals(*target)) return expr;

  for (const auto& allowed : source->can_perform_explicit_cast_op_to()) {
    if (allowed->equals(*target)) return std::make_unique<ast::CastExpr>(std::move(expr), std::move(target));
  }

  // Two steps: a literal the target cannot take directly may still reach one of the
  // target's own cast sources ('1' is a Boolean, and a Boolean casts to Int).
  for (auto& intermediate : target->can_perform_explicit_cast_op_to()) {
    if (intermediate->has_implicit_cast_from(*expr)) {
      auto inner = std::make_unique<ast::CastExpr>(std::move(expr), std::move(intermediate));
      return std::make_unique<ast::CastExpr>(std::move(inner), std::move(target));
    }
  }

  return type_error(format_message("Unsupported `CAST` operator from type `{}` to type `{}`", source->literal(),
                                   target->literal()),
                    location);
}

}  // namespace lorvo::parser
