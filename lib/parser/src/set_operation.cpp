// Queries combined by UNION, INTERSECT and EXCEPT. INTERSECT binds tighter than UNION
// and EXCEPT, which combine left to right; a query in parentheses is one operand and may
// order and cut its own rows. The ORDER BY, OFFSET, LIMIT and INTO after the last query
// take the whole result, whose columns are the first query's.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "expression_support.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/select.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::parser {

namespace {

// Queries in parentheses nested deeper than this are refused: each level is a recursion
// of the query parser.
constexpr std::uint32_t kMaxParentheses = 32;

struct Operand {
  std::shared_ptr<ast::QueryBody> body;
  SourceLocation location;
  // Made from several queries here: the clauses after the last query are its own. A query
  // in parentheses keeps its own and is ordered or cut as one operand.
  bool combined = false;
};

SourceLocation span_of(const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  const SourceLocation& start = tokens[first].location;
  const Token& end = tokens[std::min(last, tokens.size() - 1)];
  return detail::span_to_token(start, end);
}

// Whether a set operator follows the query that starts at `position`, outside any
// parentheses, before the statement or the parentheses around the query end.
bool set_operator_ahead(const std::vector<Token>& tokens, std::size_t position) {
  std::size_t depth = 0;
  for (std::size_t at = position; at < tokens.size(); ++at) {
    const auto kind = tokens[at].kind.value;
    if (kind == TokenKind::LeftParen) {
      ++depth;
    } else if (kind == TokenKind::RightParen) {
      if (depth == 0) return false;
      --depth;
    } else if (depth == 0 && kind == TokenKind::Semicolon) {
      return false;
    } else if (depth == 0 && is_set_operator(tokens[at].kind)) {
      return true;
    }
  }
  return false;
}

bool starts_union_or_except(const std::vector<Token>& tokens, std::size_t position) {
  return detail::token_is(tokens, position, TokenKind::Union) || detail::token_is(tokens, position, TokenKind::Except);
}

// UNION, INTERSECT or EXCEPT with ALL or DISTINCT after it; the position is on the operator.
SetStep read_step(const std::vector<Token>& tokens, std::size_t& position) {
  SetStep step;
  switch (tokens[position].kind.value) {
    case TokenKind::Intersect: step.op = SetOperator::Intersect; break;
    case TokenKind::Except: step.op = SetOperator::Except; break;
    default: step.op = SetOperator::Union; break;
  }
  ++position;
  if (detail::token_is(tokens, position, TokenKind::All)) {
    step.all = true;
    ++position;
  } else if (detail::token_is(tokens, position, TokenKind::Distinct)) {
    ++position;
  }
  return step;
}

// What every query of one set operation shares: the query around them, the WITH tables
// they may read, and the counter of generated names, which runs on through all of them.
SelectContext operand_context(const SelectContext& context) {
  SelectContext inner;
  inner.outer = context.outer;
  inner.depth = context.depth;
  inner.generated_name_counter = context.generated_name_counter;
  inner.names_tables = context.names_tables;
  inner.with_entries = context.with_entries;
  inner.parentheses = context.parentheses;
  return inner;
}

void take_back(SelectContext& context, const SelectContext& inner) {
  context.generated_name_counter = inner.generated_name_counter;
  context.reach = std::max(context.reach, inner.reach);
}

DiagResult<Operand> parse_chain(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                SelectContext& context);

// One query of a set operation: a SELECT that ends before the clauses of the whole, or a
// query in parentheses. `after` is the operator before it, if any.
DiagResult<Operand> parse_operand(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                  SelectContext& context, const Token* after) {
  const std::size_t start = position;
  SelectContext inner = operand_context(context);
  std::optional<DiagResult<Query>> query;
  if (detail::token_is(tokens, position, TokenKind::Select)) {
    inner.operand = true;
    // The names one query defines (aliases, computed columns) are not the next one's.
    ScopeSwap own_names(env);
    query.emplace(parse_select_query(env, tokens, position, inner));
  } else if (opens_query(tokens, position)) {
    if (context.parentheses >= kMaxParentheses) {
      return detail::error_at("Queries in parentheses are nested too deeply", tokens[position].location);
    }
    ++position;
    ++inner.parentheses;
    {
      ScopeSwap own_names(env);
      query.emplace(detail::token_is(tokens, position, TokenKind::With)
                        ? parse_with_query(env, tokens, position, inner)
                        : parse_query_expression(env, tokens, position, inner));
    }
    if (!*query) return DiagError(std::move(query->error()));
    if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
      return DiagError(Diagnostic::error("Expect `)` at the end of the query in parentheses")
                           .with_location(detail::location_at(tokens, position))
                           .boxed());
    }
    ++position;
    if ((*query)->as<SelectQuery>().into) {
      return DiagError(Diagnostic::error("A query in parentheses cannot write its result to a file")
                           .add_help("Write `INTO` at the end of the whole statement")
                           .with_location(span_of(tokens, start, position - 1))
                           .boxed());
    }
  } else {
    const std::string what = after != nullptr ? after->kind.display() : std::string("(");
    return DiagError(Diagnostic::error(format_message("Expect `SELECT` or a query in parentheses after `{}`", what))
                         .with_location(after != nullptr ? after->location : detail::location_at(tokens, position))
                         .boxed());
  }
  if (!*query) return DiagError(std::move(query->error()));
  take_back(context, inner);
  auto body = std::make_shared<ast::QueryBody>();
  body->query = std::move((*query)->as<SelectQuery>());
  body->columns = result_columns(body->query, env);
  return Operand{std::move(body), span_of(tokens, start, position - 1), false};
}

// The type a column has in every query so far and `next`, its type in one more query:
// Null beside any type is that type, an Int beside a Float a Float; none for two others.
ast::TypePtr unified_type(const ast::DataType& so_far, const ast::DataType& next) {
  if (next.is(ast::DataTypeKind::Null)) return so_far.clone_box();
  if (so_far.is(ast::DataTypeKind::Null)) return next.clone_box();
  if (detail::is_int_beside_float(so_far, next)) return ast::make_float_type();
  if (so_far.equals(next)) return so_far.clone_box();
  return nullptr;
}

// The set operation of `operands`, combined by `steps` in order, after checking that
// every query answers as many columns as the first, each of one type.
DiagResult<Operand> combine(std::vector<Operand> operands, std::vector<SetStep> steps) {
  auto operation = std::make_shared<SetOperation>();
  for (const auto& column : operands.front().body->columns) {
    operation->columns.push_back(ResultColumn{column.name, column.type->clone_box()});
  }
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const auto& columns = operands[i].body->columns;
    const std::string step = set_step_text(steps[i - 1]);
    if (columns.size() != operation->columns.size()) {
      return DiagError(
          Diagnostic::error(format_message("Each query of `{}` must select as many columns as the first one: it "
                                           "selects {}, this one selects {}",
                                           step, operation->columns.size(), columns.size()))
              .add_help("Select the same number of columns in every query the set operation combines")
              .with_location(operands[i].location)
              .boxed());
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      ResultColumn& column = operation->columns[c];
      ast::TypePtr type = unified_type(*column.type, *columns[c].type);
      if (!type) {
        return DiagError(
            Diagnostic::error(format_message("Column {} of this query has type {}, but {} in the queries before `{}`",
                                             c + 1, columns[c].type->literal(), column.type->literal(), step))
                .add_note("Each column of a set operation has one type; an Int beside a Float is read as a Float")
                .add_help("Cast the column to the type it has in the other queries")
                .with_location(operands[i].location)
                .boxed());
      }
      column.type = std::move(type);
    }
  }
  Operand made;
  made.location = detail::span(operands.front().location, operands.back().location);
  made.combined = true;
  made.body = std::make_shared<ast::QueryBody>();
  for (const auto& column : operation->columns) {
    made.body->columns.push_back(ResultColumn{column.name, column.type->clone_box()});
  }
  for (auto& operand : operands) operation->operands.push_back(std::move(operand.body));
  operation->steps = std::move(steps);
  made.body->query.set_operation = std::move(operation);
  return made;
}

// Operands joined by INTERSECT, which binds tighter than UNION and EXCEPT.
DiagResult<Operand> parse_intersection(core::Environment& env, const std::vector<Token>& tokens,
                                       std::size_t& position, SelectContext& context, const Token* after) {
  auto first = parse_operand(env, tokens, position, context, after);
  if (!first) return first;
  if (!detail::token_is(tokens, position, TokenKind::Intersect)) return first;
  std::vector<Operand> operands;
  std::vector<SetStep> steps;
  operands.push_back(std::move(*first));
  while (detail::token_is(tokens, position, TokenKind::Intersect)) {
    const Token& op = tokens[position];
    steps.push_back(read_step(tokens, position));
    auto next = parse_operand(env, tokens, position, context, &op);
    if (!next) return next;
    operands.push_back(std::move(*next));
  }
  return combine(std::move(operands), std::move(steps));
}

// Intersections joined by UNION and EXCEPT, left to right.
DiagResult<Operand> parse_chain(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                SelectContext& context) {
  auto first = parse_intersection(env, tokens, position, context, nullptr);
  if (!first) return first;
  if (!starts_union_or_except(tokens, position)) return first;
  std::vector<Operand> operands;
  std::vector<SetStep> steps;
  operands.push_back(std::move(*first));
  while (starts_union_or_except(tokens, position)) {
    const Token& op = tokens[position];
    steps.push_back(read_step(tokens, position));
    auto next = parse_intersection(env, tokens, position, context, &op);
    if (!next) return next;
    operands.push_back(std::move(*next));
  }
  return combine(std::move(operands), std::move(steps));
}

// Whether the token starts a clause of one SELECT.
bool starts_query_clause(const TokenKind& kind) {
  switch (kind.value) {
    case TokenKind::Select:
    case TokenKind::From:
    case TokenKind::Join:
    case TokenKind::Where:
    case TokenKind::Group:
    case TokenKind::Having:
    case TokenKind::Qualify:
    case TokenKind::Window:
    case TokenKind::Order:
    case TokenKind::Limit:
    case TokenKind::Offset:
    case TokenKind::Into:
      return true;
    default:
      return false;
  }
}

// Whether a key of the ordering list ends at the position: what follows is the next key,
// a clause, or the end of the query.
bool ends_ordering_list(const std::vector<Token>& tokens, std::size_t position) {
  if (position >= tokens.size()) return true;
  const TokenKind& kind = tokens[position].kind;
  return kind == TokenKind::Comma || kind == TokenKind::Semicolon || kind == TokenKind::RightParen ||
         is_set_operator(kind) || starts_query_clause(kind);
}

DiagError not_a_result_column(const SourceLocation& location) {
  return DiagError(Diagnostic::error("`ORDER BY` after a set operation takes the names or positions of its columns")
                       .add_help("To order by an expression, select it in every query, or read the result as a "
                                 "table: `SELECT * FROM (...) AS t ORDER BY ...`")
                       .with_location(location)
                       .boxed());
}

// ORDER BY over the result of a set operation: each key names a column of the result by
// its name or its position (from 1), as the first query shows it.
DiagResult<OrderByStatement> parse_result_ordering(const std::vector<Token>& tokens, std::size_t& position,
                                                   const std::vector<ResultColumn>& columns) {
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::By)) {
    return detail::error_at("Expect keyword `BY` after keyword `ORDER", detail::location_at(tokens, position));
  }
  ++position;
  std::vector<std::string> names;
  for (const auto& column : columns) names.push_back(column.name);

  OrderByStatement order_by;
  while (true) {
    if (position >= tokens.size()) return not_a_result_column(detail::location_at(tokens, position));
    const Token& key = tokens[position];
    std::size_t index = 0;
    if (key.kind == TokenKind::Integer) {
      const std::int64_t number = key.kind.integer_value();
      if (number < 1 || static_cast<std::uint64_t>(number) > columns.size()) {
        return DiagError(Diagnostic::error(format_message("`ORDER BY` position {} is not a column of the result",
                                                          number))
                             .add_note(format_message("The columns of the result are numbered from 1 to {}",
                                                      columns.size()))
                             .with_location(key.location)
                             .boxed());
      }
      index = static_cast<std::size_t>(number - 1);
    } else if (key.kind == TokenKind::Symbol) {
      const std::string name = key.kind.display();
      const auto found = std::find(names.begin(), names.end(), name);
      if (found == names.end()) {
        // A call or a qualified name is no column of the result, whatever it names.
        if (detail::token_is(tokens, position + 1, TokenKind::LeftParen) ||
            detail::token_is(tokens, position + 1, TokenKind::Dot)) {
          return not_a_result_column(key.location);
        }
        return DiagError(unresolved_name_diagnostic(name, names, key.location));
      }
      index = static_cast<std::size_t>(found - names.begin());
    } else {
      return not_a_result_column(key.location);
    }
    ++position;

    SortingOrder sorting = SortingOrder::Ascending;
    NullsOrderPolicy nulls = NullsOrderPolicy::NullsLast;
    if (auto read = parse_ordering_modifiers(tokens, position, sorting, nulls); !read) {
      return DiagError(std::move(read.error()));
    }
    if (!ends_ordering_list(tokens, position)) return not_a_result_column(key.location);

    order_by.arguments.push_back(std::make_unique<ast::SymbolExpr>(
        set_column_title(index), columns[index].type->clone_box(), ast::SymbolFlag::None));
    order_by.sorting_orders.push_back(sorting);
    order_by.nulls_order_policies.push_back(nulls);

    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }
  return order_by;
}

DiagError repeated_clause(std::string_view clause, const SourceLocation& location) {
  return DiagError(Diagnostic::error(format_message("You already used `{}` statement", clause))
                       .add_note(format_message("Can't use more than one `{}` statement in the same query", clause))
                       .with_location(location)
                       .boxed());
}

// ORDER BY, OFFSET, LIMIT and INTO after the last query, in any order, each once. The
// first keyword read is kept in `first` for the diagnostics about what follows.
DiagResult<void> parse_result_clauses(core::Environment& env, const std::vector<Token>& tokens,
                                      std::size_t& position, const SelectContext& context,
                                      const std::vector<ResultColumn>& columns, SelectQuery& query,
                                      std::optional<std::size_t>& first) {
  // OFFSET's value reads no row: it is computed before the result's rows are known.
  QueryParseState state;
  state.outer = context.outer;
  state.depth = context.depth;
  state.generated_name_counter = context.generated_name_counter;
  while (position < tokens.size()) {
    const Token& keyword = tokens[position];
    if (!first && (keyword.kind == TokenKind::Order || keyword.kind == TokenKind::Limit ||
                   keyword.kind == TokenKind::Offset || keyword.kind == TokenKind::Into)) {
      first = position;
    }
    if (keyword.kind == TokenKind::Order) {
      if (query.order_by) return repeated_clause("ORDER BY", keyword.location);
      auto order_by = parse_result_ordering(tokens, position, columns);
      if (!order_by) return DiagError(std::move(order_by.error()));
      query.order_by = std::move(*order_by);
    } else if (keyword.kind == TokenKind::Limit) {
      if (query.limit) return repeated_clause("LIMIT", keyword.location);
      if (auto limited = parse_limit_statement(state, env, tokens, position, query); !limited) {
        return DiagError(std::move(limited.error()));
      }
    } else if (keyword.kind == TokenKind::Offset) {
      if (query.offset) return repeated_clause("OFFSET", keyword.location);
      auto offset = parse_offset_statement(state, env, tokens, position);
      if (!offset) return DiagError(std::move(offset.error()));
      if (!state.referenced_columns.empty()) {
        const NamedAt& first = state.referenced_columns.front();
        return DiagError(unresolved_name_diagnostic(first.name, {}, first.location));
      }
      if (!state.aggregations.empty() || !state.window_calls.empty()) {
        return detail::error_at("`OFFSET` after a set operation takes a value that reads no row",
                                keyword.location);
      }
      query.set(std::move(*offset));
    } else if (keyword.kind == TokenKind::Into) {
      if (query.into) return repeated_clause("INTO", keyword.location);
      auto into = parse_into_statement(state, env, tokens, position);
      if (!into) return DiagError(std::move(into.error()));
      query.set(std::move(*into));
    } else {
      break;
    }
  }
  return {};
}

std::string clause_name(const Token& keyword) {
  if (keyword.kind == TokenKind::Order) return "ORDER BY";
  if (keyword.kind == TokenKind::Group) return "GROUP BY";
  return keyword.kind.display();
}

}  // namespace

bool is_set_operator(const TokenKind& kind) {
  return kind == TokenKind::Union || kind == TokenKind::Intersect || kind == TokenKind::Except;
}

DiagResult<Query> parse_query_expression(core::Environment& env, const std::vector<Token>& tokens,
                                         std::size_t& position, SelectContext& context) {
  if (detail::token_is(tokens, position, TokenKind::Select) && !set_operator_ahead(tokens, position)) {
    return parse_select_query(env, tokens, position, context);
  }
  auto whole = parse_chain(env, tokens, position, context);
  if (!whole) return DiagError(std::move(whole.error()));

  SelectQuery clauses;
  std::optional<std::size_t> first_clause;
  if (auto read = parse_result_clauses(env, tokens, position, context, whole->body->columns, clauses, first_clause);
      !read) {
    return DiagError(std::move(read.error()));
  }
  if (position < tokens.size()) {
    const Token& next = tokens[position];
    if (is_set_operator(next.kind) && first_clause) {
      const Token& clause = tokens[*first_clause];
      return DiagError(Diagnostic::error(format_message("`{}` must follow the last query of the set operation",
                                                        clause_name(clause)))
                           .add_help(format_message("To apply it to one query, put that query in parentheses: "
                                                    "`(SELECT ... {} ...) {} ...`",
                                                    clause_name(clause), next.kind.display()))
                           .with_location(clause.location)
                           .boxed());
    }
    if (starts_query_clause(next.kind)) {
      return DiagError(Diagnostic::error(format_message("`{}` cannot follow the queries of a set operation",
                                                        clause_name(next)))
                           .add_help("Only `ORDER BY`, `OFFSET`, `LIMIT` and `INTO` take the whole result; put a "
                                     "clause of one query before the set operator, or the query in parentheses")
                           .with_location(next.location)
                           .boxed());
    }
  }

  const bool has_clauses = clauses.order_by || clauses.offset || clauses.limit || clauses.into;
  // Built in place: a query moved into its variant at the end trips a false warning.
  Query result{SelectQuery{}};
  SelectQuery& query = result.as<SelectQuery>();
  if (whole->combined || !has_clauses) {
    // A query in parentheses with nothing after it is that query.
    query = std::move(whole->body->query);
  } else {
    auto operation = std::make_shared<SetOperation>();
    for (const auto& column : whole->body->columns) {
      operation->columns.push_back(ResultColumn{column.name, column.type->clone_box()});
    }
    operation->operands.push_back(std::move(whole->body));
    query.set_operation = std::move(operation);
  }
  if (clauses.order_by) query.order_by = std::move(clauses.order_by);
  if (clauses.offset) query.offset = std::move(clauses.offset);
  if (clauses.limit) query.limit = std::move(clauses.limit);
  if (clauses.into) query.into = std::move(clauses.into);
  // The WITH tables come before the query's own, which may read them.
  if (!context.with.empty()) {
    std::vector<DerivedTable> tables = std::move(context.with);
    std::move(query.derived_tables.begin(), query.derived_tables.end(), std::back_inserter(tables));
    query.derived_tables = std::move(tables);
    context.with.clear();
  }
  return result;
}

}  // namespace lorvo::parser
