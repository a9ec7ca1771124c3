// Named windows: WINDOW name AS (...) clauses, and the resolution of the names that
// OVER clauses use once the whole query has been read (a WINDOW clause may come after
// the calls that name it).
#include <utility>

#include "expression_support.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/function_call.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

DiagResult<void> parse_window_named_definition(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::Symbol)) {
    return detail::error_at("Expect `Identifier` as window over clauses name.", detail::location_at(tokens, position));
  }
  const Token& name_token = tokens[position];
  std::string name = name_token.kind.text();
  ++position;

  if (!detail::token_is(tokens, position, TokenKind::As)) {
    return detail::error_at("Expect `AS` keyword after window name.", detail::location_at(tokens, position));
  }
  ++position;

  auto definition = parse_over_clause(state, env, tokens, position);
  if (!definition) return DiagError(std::move(definition.error()));

  if (state.named_windows.contains(name)) {
    return DiagError(Diagnostic::error(format_message("There is already defined window clauses with name {}", name))
                         .add_note("Window over clauses names must be unique from each other")
                         .with_location(name_token.location)
                         .boxed());
  }
  state.named_windows.emplace(std::move(name), std::move(*definition));
  return {};
}

DiagResult<void> resolve_window_definitions(QueryParseState& state) {
  for (auto& [column, value] : state.window_calls) {
    auto* call = value.as_if<WindowValue::Function>();
    if (call == nullptr || !call->window.name) continue;

    // One lookup only: a definition that is itself just another name stays that name.
    const auto named = state.named_windows.find(*call->window.name);
    if (named == state.named_windows.end()) {
      return DiagError(
          Diagnostic::error(format_message("Can't resolve `WINDOW Definition` with name {}", *call->window.name))
              .add_note("Make sure you already defined window over clause with this name")
              .boxed());
    }
    call->window = named->second.clone();
  }
  return {};
}

}  // namespace lorvo::parser
