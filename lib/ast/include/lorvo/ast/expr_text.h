#pragma once
// An expression written back as query text, for plans and messages that show a user
// the part of their query they are about.
#include <functional>
#include <optional>
#include <string>

#include "lorvo/ast/expr.h"

namespace lorvo::ast {

// How a name is shown: the text to show instead of it, or nothing to show it as it is.
using NameText = std::function<std::optional<std::string>(const std::string& name)>;

// Operands that are themselves operators stand in parentheses, so the text reads as
// the tree is built whatever the precedence. A nested query is shown as `(SELECT ...)`.
std::string expression_text(const Expr& expr, const NameText& names = {});

}  // namespace lorvo::ast
