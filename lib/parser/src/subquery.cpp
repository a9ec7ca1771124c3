// Subqueries, WITH entries and the tables of FROM and JOIN known before the selection.
#include "lorvo/parser/subquery.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "expression_support.h"
#include "lorvo/ast/walk.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/name_similarity.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

namespace {

// Subqueries nested deeper than this are refused: each level is a recursion of the
// whole query parser.
constexpr std::uint32_t kMaxSubqueryNesting = 32;

// Counts the links from `state` outward: a top-level query gives 0, its subquery 1, and a subquery
// inside that 2. The depth stored in an outer column's name uses this same count.
std::uint32_t nesting_of(const QueryParseState& state) {
  std::uint32_t levels = 0;
  for (const QueryParseState* at = state.outer; at != nullptr; at = at->outer) ++levels;
  return levels;
}

// The levels a WITH table takes to run, when `name` is one within reach of `state`.
std::optional<std::uint32_t> with_table_levels(const QueryParseState& state, const std::string& name) {
  // Searches one state's list of WITH tables and their levels. It takes a null state, so the
  // `with_entries` link can be passed whether or not it is set.
  const auto in = [&](const QueryParseState* defining) -> std::optional<std::uint32_t> {
    if (defining == nullptr) return std::nullopt;
    for (const auto& [table, levels] : defining->table_levels) {
      if (table == name) return levels;
    }
    return std::nullopt;
  };
  // Walks outward from `state`, checking each level's own list and then the WITH state it links
  // to. The nearest level that knows `name` gives the answer, so an inner WITH table hides an
  // outer one of the same name.
  for (const QueryParseState* at = &state; at != nullptr; at = at->outer) {
    if (auto levels = in(at)) return levels;
    if (auto levels = in(at->with_entries)) return levels;
  }
  return std::nullopt;
}

// Records that `levels` of queries run below `state`; the levels above it and
// below it together must stay within the nesting limit, or running the query
// would recurse past what the stack holds.
bool reaches_too_deep(QueryParseState& state, std::uint32_t levels) {
  // `reach` keeps the largest value recorded, so a shallow subquery read after a deep one cannot
  // lower it; the value is stored even when the check fails. Example: at nesting 30, a reach of 3
  // gives 33 > 32 and is refused, while 2 gives exactly 32 and passes.
  state.reach = std::max(state.reach, levels);
  return nesting_of(state) + state.reach > kMaxSubqueryNesting;
}

SourceLocation span_of(const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  const SourceLocation& start = tokens[first].location;
  // `last` is clamped to the final token, so a span asked to run past the end still ends on a real
  // token; `first` itself must be in range.
  const SourceLocation& end = tokens[std::min(last, tokens.size() - 1)].location;
  return SourceLocation{start.first_line, end.last_line, start.start_column, end.end_column};
}

// Makes `body` a table named `name` for the rest of the query. A WITH entry may take the
// name of one of the repository's tables, which it hides for the rest of the query as
// SQL's WITH does; any other table's name is taken.
DiagResult<void> define_table(core::Environment& env, const std::string& name, const SourceLocation& name_location,
                              const ParsedSubquery& subquery, std::vector<DerivedTable>& tables,
                              std::vector<std::string>& defined, bool may_shadow) {
  const core::SchemaTable* existing = env.schema.find_table(name);
  // A derived table's name is never taken again, whether by WITH or by FROM. A repository table's
  // name may be hidden only when `may_shadow` is set, which parse_with_query passes and
  // prepare_sources does not.
  if (existing != nullptr && (!may_shadow || existing->derived)) {
    return DiagError(Diagnostic::error(format_message("A table named `{}` exists already", name))
                         .add_help("Give the subquery a name of its own")
                         .with_location(name_location)
                         .boxed());
  }
  const auto& columns = subquery.body->columns;
  // Each column is compared only with the ones before it, so the second of two equal names is the
  // one reported. In `SELECT a, a`, the error is raised at the second `a`.
  for (auto column = columns.begin(); column != columns.end(); ++column) {
    const bool repeated =
        std::any_of(columns.begin(), column, [&](const auto& earlier) { return earlier.name == column->name; });
    if (repeated) {
      return DiagError(
          Diagnostic::error(format_message("Column `{}` stands twice in the result of `{}`", column->name, name))
              .add_help("Give each column a name of its own with `AS`")
              .with_location(subquery.location)
              .boxed());
    }
  }
  // Both checks run before anything is registered, so a refused table leaves the schema untouched.
  // The name goes into `defined` so that it can be removed again once the owning query is done.
  env.schema.shadow_table(defined_table_schema(name, *subquery.body));
  defined.push_back(name);
  tables.push_back(DerivedTable{name, subquery.body});
  return {};
}

// The columns of `state`'s own tables that `subquery` reads from inside are fetched
// with the rest of the query's columns, though no clause of the query names them.
void read_for_subquery(QueryParseState& state, const SelectQuery& subquery) {
  // An outer column carries in its name the nesting level it belongs to. Only the columns of this
  // level are fetched here; columns of levels further out are left to the query of their own
  // level.
  const std::uint32_t depth = nesting_of(state);
  for_each_outer_column(subquery, [&](const std::string& name) {
    const auto outer = outer_column(name);
    if (!outer || outer->depth != depth) return;
    const std::string& title = outer->title;
    // `c.title` is carried under its whole name, as when the query names it itself.
    if (const auto dot = title.find('.'); dot != std::string::npos && state.find_source(title.substr(0, dot))) {
      // For `c.title`, with `c` a source of this state, the map sends `c.title` to `title`, which
      // is the name result_columns shows for it.
      state.qualified_columns.insert_or_assign(title, title.substr(dot + 1));
      state.names_tables = true;
    }
    auto& implicit = state.implicit_columns;
    // Both lists keep the order in which names are first seen and hold no repeats, since
    // for_each_outer_column visits a name once for each use.
    if (std::find(implicit.begin(), implicit.end(), title) == implicit.end()) implicit.push_back(title);
    auto& read = state.subquery_columns;
    if (std::find(read.begin(), read.end(), title) == read.end()) read.push_back(title);
  });
}

// Only a Symbol counts, so keywords are refused as names. A backtick-quoted word, which the
// tokenizer also makes a Symbol, is accepted.
bool is_name_token(const std::vector<Token>& tokens, std::size_t position) {
  return detail::token_is(tokens, position, TokenKind::Symbol);
}

}  // namespace

// The columns keep the result's names and order; a result column with no known type gets the any
// type.
core::SchemaTable defined_table_schema(const std::string& name, const ast::QueryBody& body) {
  core::SchemaTable table{name, {}, true};
  for (const auto& column : body.columns) {
    table.columns.push_back(core::SchemaColumn{column.name, column.type ? column.type->clone_box() : ast::make_any_type()});
  }
  return table;
}

// Removes from the schema each table recorded in `names_`, so tables defined for one query do not
// outlive it.
DefinedTables::~DefinedTables() {
  // The latest first, so that a table hidden twice comes back as it was.
  for (auto name = names_.rbegin(); name != names_.rend(); ++name) schema_.remove_table(*name);
  names_.clear();
}

bool starts_subquery(const std::vector<Token>& tokens, std::size_t position) {
  // `position` must hold the opening parenthesis. All leading parentheses are counted, and the
  // token right after them must be SELECT or WITH.
  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) return false;
  std::size_t levels = 0;
  while (detail::token_is(tokens, position + levels, TokenKind::LeftParen)) ++levels;
  const std::size_t first = position + levels;
  if (!detail::token_is(tokens, first, TokenKind::Select) && !detail::token_is(tokens, first, TokenKind::With)) {
    return false;
  }
  // `((SELECT ...) UNION ...)` holds a query in each pair of parentheses, but in
  // `((SELECT ...) + 1)` the outer pair holds an expression. Each time one of the
  // leading parentheses closes, what follows tells what the pair around it holds.
  std::size_t depth = 0;
  // Example: `((SELECT 1) UNION (SELECT 2))` has two leading parentheses. The `)` after 1 closes
  // one of them and UNION lets the scan go on; the inner `(SELECT 2)` only moves `depth`, and the
  // last `)` closes the second, giving true. In `((SELECT 1) + 1)`, the `+` after the first close
  // gives false.
  for (std::size_t at = first; at < tokens.size(); ++at) {
    const auto kind = tokens[at].kind.value;
    if (kind == TokenKind::LeftParen) {
      ++depth;
    } else if (kind == TokenKind::RightParen) {
      if (depth > 0) {
        --depth;
        continue;
      }
      if (--levels == 0) return true;
      // Running out of tokens before every leading parenthesis has closed gives false, whether
      // that happens right after a close or at the end of the loop.
      if (at + 1 >= tokens.size()) return false;
      const auto next = tokens[at + 1].kind.value;
      const bool query_goes_on = next == TokenKind::RightParen || is_set_operator(tokens[at + 1].kind) ||
                                 next == TokenKind::Order || next == TokenKind::Limit || next == TokenKind::Offset;
      if (!query_goes_on) return false;
    }
  }
  return false;
}

// Unlike starts_subquery, this matches no parentheses: the first token after the leading ones
// decides, so `(SELECT 1) + 1` also counts. parse_with_query uses it to let the main query begin
// with a parenthesis.
bool opens_query(const std::vector<Token>& tokens, std::size_t position) {
  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) return false;
  while (detail::token_is(tokens, position, TokenKind::LeftParen)) ++position;
  return detail::token_is(tokens, position, TokenKind::Select) || detail::token_is(tokens, position, TokenKind::With);
}

// EXISTS is matched as a plain word rather than a keyword token, and counts only when a subquery
// follows it directly.
bool starts_exists(const std::vector<Token>& tokens, std::size_t position) {
  return detail::is_symbol_word(tokens, position, "exists") && starts_subquery(tokens, position + 1);
}

DiagResult<ParsedSubquery> parse_subquery(QueryParseState& state, core::Environment& env,
                                          const std::vector<Token>& tokens, std::size_t& position) {
  const std::size_t open = position;
  // Checked before the recursion, so a text nested too deeply fails without entering the nested
  // parser. `position` must be at the opening parenthesis and, on success, ends just past the
  // closing one.
  if (nesting_of(state) >= kMaxSubqueryNesting) {
    return detail::error_at("Subqueries are nested too deeply", tokens[open].location);
  }
  ++position;
  SelectContext context;
  context.outer = &state;
  // The nested query continues the outer counter and hands it back afterwards, so names generated
  // inside and outside the subquery do not share a number.
  context.generated_name_counter = state.generated_name_counter;
  context.depth = state.depth;
  auto parse_nested = [&]() -> DiagResult<Query> {
    ScopeSwap own_names(env);
    if (tokens[position].kind == TokenKind::With) return parse_with_query(env, tokens, position, context);
    return parse_query_expression(env, tokens, position, context);
  };
  DiagResult<Query> query = parse_nested();
  if (!query) return DiagError(std::move(query.error()));
  state.generated_name_counter = context.generated_name_counter;
  // Adds the subquery's own level to the deepest level reached inside it. Example: a subquery
  // holding one more subquery has a reach of 1 and so records 2 levels in `state`.
  if (reaches_too_deep(state, context.reach + 1)) {
    return detail::error_at("Subqueries are nested too deeply", tokens[open].location);
  }
  // The nested parse stops wherever its query ends, so any token other than `)` there means the
  // subquery has extra tokens or is never closed.
  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return DiagError(Diagnostic::error("Expect `)` at the end of the subquery")
                         .add_note("A subquery ends where its parentheses close")
                         .with_location(detail::location_at(tokens, position))
                         .boxed());
  }
  const SourceLocation location = span_of(tokens, open, position);
  // Only the statement's own result is written: a nested one is read by the query around
  // it, and a file written on its way would be a side effect of reading.
  if (query->as<SelectQuery>().into) {
    return DiagError(Diagnostic::error("A subquery cannot write its result to a file")
                         .add_help("Write `INTO` at the end of the whole statement")
                         .with_location(location)
                         .boxed());
  }
  ++position;
  auto body = std::make_shared<ast::QueryBody>();
  body->query = std::move(query->as<SelectQuery>());
  // Called before the body is handed back, so the outer query also fetches the columns the
  // subquery reads from it.
  read_for_subquery(state, body->query);
  body->columns = result_columns(body->query, env);
  return ParsedSubquery{std::move(body), location};
}

// The pointer aims into the shared body and stays valid as long as `subquery.body` is held. A
// result of zero or several columns is refused, with the count in the message.
DiagResult<const ResultColumn*> single_column(const ParsedSubquery& subquery, std::string_view place) {
  if (subquery.body->columns.size() != 1) {
    return DiagError(Diagnostic::error(format_message("A subquery {} must select one column, this one selects {}",
                                                      place, subquery.body->columns.size()))
                         .add_help("Select the one column the comparison needs")
                         .with_location(subquery.location)
                         .boxed());
  }
  return &subquery.body->columns.front();
}

DiagResult<Query> parse_with_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                   SelectContext& context) {
  // Kept for the final error, in case the tokens run out after the entries.
  const SourceLocation with_location = tokens[position].location;
  ++position;
  // The entries are read as subqueries of a query that has no columns of its own.
  QueryParseState entries;
  entries.outer = context.outer;
  entries.depth = context.depth;
  entries.generated_name_counter = context.generated_name_counter;
  // Declared after `entries`, so it is destroyed first. It is given `entries.defined_tables`, the
  // list that define_table fills below.
  DefinedTables defined(env.schema, entries.defined_tables);
  // `WITH RECURSIVE name AS ...`: an entry that reads itself is not something a query
  // here can say, and RECURSIVE is no table's name.
  if (detail::is_symbol_word(tokens, position, "recursive") && is_name_token(tokens, position + 1)) {
    return DiagError(Diagnostic::error("`WITH RECURSIVE` is not supported: a `WITH` entry cannot read itself")
                         .add_help("Leave out RECURSIVE: each entry may read the entries written before it")
                         .with_location(tokens[position].location)
                         .boxed());
  }
  while (true) {
    if (!is_name_token(tokens, position)) {
      return detail::error_at("Expect a name for the table after `WITH`", detail::location_at(tokens, position));
    }
    const Token& name = tokens[position];
    ++position;
    if (!detail::token_is(tokens, position, TokenKind::As)) {
      return detail::error_at(format_message("Expect `AS (SELECT ...)` after `{}`", name.kind.display()),
                              detail::location_at(tokens, position));
    }
    ++position;
    if (!starts_subquery(tokens, position)) {
      return detail::error_at(format_message("Expect `(SELECT ...)` after `{} AS`", name.kind.display()),
                              detail::location_at(tokens, position));
    }
    // Each entry is parsed with `entries` as its outer query and defined only afterwards, so it
    // can read the entries before it but not itself.
    auto subquery = parse_subquery(entries, env, tokens, position);
    if (!subquery) return DiagError(std::move(subquery.error()));
    if (auto status = define_table(env, name.kind.display(), name.location, *subquery, context.with,
                                   entries.defined_tables, true);
        !status) {
      return DiagError(std::move(status.error()));
    }
    // What parse_subquery recorded for this entry alone: the levels it takes.
    entries.table_levels.emplace_back(name.kind.display(), entries.reach);
    // Reset so that the next entry's levels are counted apart from this one's.
    entries.reach = 0;
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }
  // A parenthesised main query is accepted as well; only its first tokens are checked.
  if (!detail::token_is(tokens, position, TokenKind::Select) && !opens_query(tokens, position)) {
    return DiagError(Diagnostic::error("Expect a `SELECT` after the `WITH` tables")
                         .add_help("`WITH t AS (SELECT ...) SELECT ... FROM t`")
                         .with_location(position < tokens.size() ? tokens[position].location : with_location)
                         .boxed());
  }
  context.generated_name_counter = entries.generated_name_counter;
  context.names_tables = true;
  // `entries` lives on this frame, so this pointer is valid only until this function returns.
  context.with_entries = &entries;
  return parse_query_expression(env, tokens, position, context);
}

std::vector<ResultColumn> result_columns(const SelectQuery& query, const core::Environment& env) {
  std::vector<ResultColumn> columns;
  // A set operation's columns come ready-made from its own node, and a query with neither a set
  // operation nor a select part has no columns.
  if (query.set_operation) {
    for (const auto& column : query.set_operation->columns) {
      columns.push_back(ResultColumn{column.name, column.type->clone_box()});
    }
    return columns;
  }
  if (!query.select) return columns;
  const auto& select = *query.select;
  // Maps a qualified title such as `c.title` to the bare name recorded for it, `title`; any other
  // title is kept as it is.
  auto shown = [&](const std::string& title) {
    const auto qualified = query.qualified_columns.find(title);
    return qualified == query.qualified_columns.end() ? title : qualified->second;
  };
  if (select.selected_exprs.empty()) {
    // `*`: the tables' columns as they are fetched.
    for (const auto& selection : select.table_selections) {
      for (const auto& name : selection.columns_names) {
        const std::string column = shown(name);
        const ast::TypePtr* type = env.schema.column_type(selection.table_name, column);
        // A column the schema does not know takes the any type.
        columns.push_back(ResultColumn{column, type ? (*type)->clone_box() : ast::make_any_type()});
      }
    }
    return columns;
  }
  for (std::size_t i = 0; i < select.selected_exprs.size(); ++i) {
    // A selection with no title recorded gets an empty name.
    const std::string& title = i < select.selected_expr_titles.size() ? select.selected_expr_titles[i] : std::string();
    columns.push_back(ResultColumn{shown(title), select.selected_exprs[i]->expr_type()});
  }
  return columns;
}

DiagResult<void> prepare_sources(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                 std::size_t position) {
  // Scans from the token after `position` at parenthesis depth 0. The scan ends at a `)` that
  // closes the enclosing subquery, at a semicolon or at a set operator.
  std::size_t depth = 0;
  for (std::size_t at = position + 1; at < tokens.size();) {
    const auto kind = tokens[at].kind.value;
    if (kind == TokenKind::LeftParen) {
      ++depth;
      ++at;
      continue;
    }
    if (kind == TokenKind::RightParen) {
      if (depth == 0) break;
      --depth;
      ++at;
      continue;
    }
    // A join's USING merges columns the usual SQL way, which a query naming its tables
    // follows; the selection, read before the joins, must know it.
    if (depth == 0 && kind == TokenKind::Using && detail::token_is(tokens, at + 1, TokenKind::LeftParen)) {
      state.names_tables = true;
    }
    // The FROM of `IS [NOT] DISTINCT FROM` is a comparison's, and what follows it a value.
    const bool compares = kind == TokenKind::From && at > 0 && tokens[at - 1].kind.value == TokenKind::Distinct;
    // Only a FROM or JOIN at depth 0 names a table; tokens inside parentheses belong to nested
    // expressions or subqueries.
    if (depth > 0 || compares || (kind != TokenKind::From && kind != TokenKind::Join)) {
      // The tables of the next query of a set operation are that query's own.
      if (depth == 0 && (kind == TokenKind::Semicolon || is_set_operator(tokens[at].kind))) break;
      ++at;
      continue;
    }
    std::size_t next = at + 1;
    if (is_name_token(tokens, next)) {
      // A WITH table's levels count toward this query's reach, because reading the table runs its
      // query beneath this one.
      if (auto levels = with_table_levels(state, tokens[next].kind.display());
          levels && reaches_too_deep(state, *levels)) {
        return DiagError(Diagnostic::error("WITH tables read each other too deeply")
                             .add_note(format_message("A chain of WITH tables that read the one before, with the "
                                                      "subqueries around and inside them, may be {} deep",
                                                      kMaxSubqueryNesting))
                             .with_location(tokens[next].location)
                             .boxed());
      }
      // Example: both `FROM t AS x` and `FROM t x` give a source named x for table t and set
      // names_tables, while plain `FROM t` names the source t.
      QuerySource source{tokens[next].kind.display(), tokens[next].kind.display()};
      ++next;
      if (detail::token_is(tokens, next, TokenKind::As) && is_name_token(tokens, next + 1)) {
        source.name = tokens[next + 1].kind.display();
      } else if (is_name_token(tokens, next)) {
        source.name = tokens[next].kind.display();
      }
      if (source.name != source.table) state.names_tables = true;
      state.sources.push_back(std::move(source));
      at = next;
      continue;
    }
    // Anything else, such as a parenthesised join, is stepped into one token at a time; its `(`
    // then only raises the depth.
    if (!starts_subquery(tokens, next)) {
      at = next;
      continue;
    }
    const std::size_t open = next;
    auto subquery = parse_subquery(state, env, tokens, next);
    if (!subquery) return DiagError(std::move(subquery.error()));
    // A table of FROM or JOIN is read before any row of the tables beside it.
    std::optional<std::string> beside;
    for_each_outer_column(subquery->body->query, [&](const std::string& name) {
      const auto outer = outer_column(name);
      // The first column that comes from this very level is kept for the message; columns of
      // levels further out are allowed.
      if (!beside && outer && outer->depth == nesting_of(state)) beside = outer->title;
    });
    if (beside) {
      return DiagError(Diagnostic::error(format_message(
                           "A subquery in `FROM` or `JOIN` cannot read `{}`, a column of a table beside it", *beside))
                           .add_help("Join the table instead and compare in `ON` or `WHERE`")
                           .with_location(subquery->location)
                           .boxed());
    }
    if (detail::token_is(tokens, next, TokenKind::As)) ++next;
    if (!is_name_token(tokens, next)) {
      return DiagError(Diagnostic::error("A subquery in `FROM` or `JOIN` needs a name")
                           .add_help("Name it after its parentheses: `(SELECT ...) AS t`")
                           .with_location(detail::location_at(tokens, next))
                           .boxed());
    }
    const Token& name = tokens[next];
    ++next;
    if (auto status =
            define_table(env, name.kind.display(), name.location, *subquery, state.derived_tables, state.defined_tables,
                         false);
        !status) {
      return DiagError(std::move(status.error()));
    }
    // Keyed by the index of the subquery's `(`, the entry keeps the table's name and the position
    // just past that name, which is also where the scan resumes.
    state.derived_spans[open] = DerivedSpan{name.kind.display(), next};
    state.sources.push_back(QuerySource{name.kind.display(), name.kind.display()});
    state.names_tables = true;
    at = next;
  }
  return {};
}

// Example: title `c.title` at depth 1 becomes c.title`1. The tokenizer never puts a backtick into
// a Symbol, so the marker cannot clash with a name the user wrote.
std::string outer_column_name(std::string_view title, std::uint32_t depth) {
  std::string name(title);
  name += '`';
  name += std::to_string(depth);
  return name;
}

// Splits at the last backtick and needs only digits after it. c.title`1 gives `c.title` at depth
// 1; a name with no backtick, nothing after it, or other characters after the digits gives
// nothing.
std::optional<OuterColumn> outer_column(std::string_view name) {
  const auto mark = name.rfind('`');
  if (mark == std::string_view::npos || mark + 1 >= name.size()) return std::nullopt;
  std::uint32_t depth = 0;
  const char* first = name.data() + mark + 1;
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, depth);
  if (error != std::errc() || end != last) return std::nullopt;
  return OuterColumn{std::string(name.substr(0, mark)), depth};
}

// Visits each marked symbol wherever it stands: in the query's expressions, in subqueries inside
// them, in its derived tables and in each operand of a set operation. A name used twice is visited
// twice.
void for_each_outer_column(const SelectQuery& query, const std::function<void(const std::string&)>& visit) {
  std::function<void(const ast::Expr&)> walk = [&](const ast::Expr& expr) {
    ast::any_node(expr, [&](const ast::Expr& node) {
      if (const auto* symbol = node.as_if<ast::SymbolExpr>(); symbol != nullptr && outer_column(symbol->value)) {
        visit(symbol->value);
      } else if (const auto* subquery = node.as_if<ast::SubqueryExpr>()) {
        for_each_outer_column(subquery->query->query, visit);
      }
      return false;
    });
  };
  for_each_expression(query, walk);
  for (const auto& table : query.derived_tables) for_each_outer_column(table.body->query, visit);
  if (query.set_operation) {
    for (const auto& operand : query.set_operation->operands) for_each_outer_column(operand->query, visit);
  }
}

std::optional<OuterMatch> find_outer_column(const QueryParseState& state, const core::Environment& env,
                                            const std::string* prefix, const std::string& column) {
  // Starts at the query around `state` rather than at `state`, and goes outward, so the nearest
  // level wins. With a prefix, the first source of that name answers even when column_type finds
  // no such column; without a prefix, the first source whose table has the column answers.
  for (const QueryParseState* outer = state.outer; outer != nullptr; outer = outer->outer) {
    for (const auto& source : outer->sources) {
      if (prefix != nullptr) {
        if (source.name != *prefix) continue;
        // The title keeps its prefix, as in `c.title`, and the depth is that level's nesting
        // count, which is the form read_for_subquery expects.
        return OuterMatch{OuterColumn{*prefix + "." + column, nesting_of(*outer)},
                          env.schema.column_type(source.table, column), &source};
      }
      if (const ast::TypePtr* type = env.schema.column_type(source.table, column)) {
        return OuterMatch{OuterColumn{column, nesting_of(*outer)}, type, &source};
      }
    }
  }
  return std::nullopt;
}

// Gathers the column names of the sources of every outer level, nearest level first and without
// repeats; a source whose table the schema does not know adds nothing.
std::vector<std::string> outer_column_names(const QueryParseState& state, const core::Environment& env) {
  std::vector<std::string> names;
  for (const QueryParseState* outer = state.outer; outer != nullptr; outer = outer->outer) {
    for (const auto& source : outer->sources) {
      const core::SchemaTable* table = env.schema.find_table(source.table);
      if (table == nullptr) continue;
      for (const auto& column : table->columns) {
        if (std::find(names.begin(), names.end(), column.name) == names.end()) names.push_back(column.name);
      }
    }
  }
  return names;
}

}  // namespace lorvo::parser
