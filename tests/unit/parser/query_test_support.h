#pragma once
// Whole query texts parsed against a small schema and function set of the tests' own:
//   commits(commit_id, title, message, author_name, parents_count, datetime, repo)
//   branches(name, commit_count, is_head, repo)
//   tags(name, repo)
// Scalar functions lower, len, left, right, mod; aggregations count, max, sum; window
// functions row_number, first_value. `nosig` and `nosig_window` are registered without
// a signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"

namespace lorvo::parser::testing {

// The registries need entries; the parser only looks the names up and never calls them.
inline core::ValuePtr never_called(core::ValueList&) { return nullptr; }
inline core::ValuePtr never_called_aggregation(std::vector<core::ValueList>&) { return nullptr; }
inline core::ValueList never_called_window(core::WindowPartition&) { return {}; }

inline ast::TypeList types_of(ast::TypePtr a = nullptr, ast::TypePtr b = nullptr) {
  ast::TypeList list;
  if (a) list.push_back(std::move(a));
  if (b) list.push_back(std::move(b));
  return list;
}

class QueryTest : public ::testing::Test {
 protected:
  QueryTest() {
    using namespace ast;
    env.register_type_names();
    env.schema.add_table({"commits",
                          {{"commit_id", make_text_type()},
                           {"title", make_text_type()},
                           {"message", make_text_type()},
                           {"author_name", make_text_type()},
                           {"parents_count", make_int_type()},
                           {"datetime", make_date_time_type()},
                           {"repo", make_text_type()}}});
    env.schema.add_table({"branches",
                          {{"name", make_text_type()},
                           {"commit_count", make_int_type()},
                           {"is_head", make_boolean_type()},
                           {"repo", make_text_type()}}});
    env.schema.add_table({"tags", {{"name", make_text_type()}, {"repo", make_text_type()}}});

    add_std("lower", types_of(make_text_type()), make_text_type());
    add_std("len", types_of(make_text_type()), make_int_type());
    add_std("left", types_of(make_text_type(), make_int_type()), make_text_type());
    add_std("right", types_of(make_text_type(), make_int_type()), make_text_type());
    add_std("mod", types_of(make_int_type(), make_int_type()), make_int_type());
    env.std_functions.emplace("nosig", &never_called);

    add_aggregation("count", types_of(make_any_type()), make_int_type());
    add_aggregation("max", types_of(make_int_type()), make_int_type());
    add_aggregation("sum", types_of(make_int_type()), make_int_type());

    add_window("row_number", types_of(), make_int_type());
    add_window("first_value", types_of(make_any_type()), make_any_type());
    env.window_functions.emplace("nosig_window", &never_called_window);
  }

  void add_std(const std::string& name, ast::TypeList parameters, ast::TypePtr return_type) {
    env.std_functions.emplace(name, &never_called);
    env.std_signatures.emplace(name, core::Signature(std::move(parameters), std::move(return_type)));
  }
  void add_aggregation(const std::string& name, ast::TypeList parameters, ast::TypePtr return_type) {
    env.aggregation_functions.emplace(name, &never_called_aggregation);
    env.aggregation_signatures.emplace(name, core::Signature(std::move(parameters), std::move(return_type)));
  }
  void add_window(const std::string& name, ast::TypeList parameters, ast::TypePtr return_type) {
    env.window_functions.emplace(name, &never_called_window);
    env.window_signatures.emplace(name, core::Signature(std::move(parameters), std::move(return_type)));
  }

  DiagResult<std::vector<Query>> parse(std::string_view text) {
    auto tokenized = tokenize(text);
    EXPECT_TRUE(tokenized.has_value()) << "tokenizing " << text;
    tokens = tokenized ? std::move(*tokenized) : TokenList{};
    return parse_queries(tokens, env);
  }

  // The queries of a text that must parse.
  const std::vector<Query>& queries(std::string_view text) {
    result = parse(text);
    EXPECT_TRUE(result.has_value()) << text << "\n  failed with: " << (result ? "" : result.error()->message);
    static const std::vector<Query> kNone;
    return result ? *result : kNone;
  }

  // The only query of a text that must parse to one SELECT.
  const SelectQuery& select(std::string_view text) {
    const auto& list = queries(text);
    static const SelectQuery kNone;
    EXPECT_EQ(list.size(), 1U) << text;
    if (list.size() != 1 || !list.front().is<SelectQuery>()) {
      ADD_FAILURE() << text << " is not one SELECT";
      return kNone;
    }
    return list.front().as<SelectQuery>();
  }

  // The diagnostic of a text that must fail, with its message checked.
  const Diagnostic& failure(std::string_view text, std::string_view message) {
    result = parse(text);
    EXPECT_FALSE(result.has_value()) << text << " parsed";
    static const Diagnostic kNone = Diagnostic::error("<parsed>");
    if (result) return kNone;
    EXPECT_EQ(result.error()->label, "Error") << text;
    EXPECT_EQ(result.error()->message, message) << text;
    return *result.error();
  }

  // As `failure`, and located at the nth token shown as `token` (see `at`).
  const Diagnostic& failure_at(std::string_view text, std::string_view message, std::string_view token,
                               std::size_t nth = 0) {
    const Diagnostic& diagnostic = failure(text, message);
    if (result) return diagnostic;
    EXPECT_EQ(diagnostic.location, at(token, nth)) << text << " expected at " << token << " #" << nth;
    return diagnostic;
  }

  // The location of the nth token (from 0) whose display text is `text`, compared
  // without regard to case; "$" is the last token.
  SourceLocation at(std::string_view text, std::size_t nth = 0) const {
    if (text == "$") return tokens.back().location;
    auto same = [&](const std::string& display) {
      return std::equal(display.begin(), display.end(), text.begin(), text.end(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    for (const auto& token : tokens) {
      if (same(token.kind.display()) && nth-- == 0) return token.location;
    }
    ADD_FAILURE() << "no token " << text;
    return SourceLocation{};
  }

  core::Environment env;
  TokenList tokens;
  DiagResult<std::vector<Query>> result;
};

// The clause field of a statement type.
template <typename T>
const std::optional<T>& clause_field(const SelectQuery& query) {
  if constexpr (std::is_same_v<T, SelectStatement>) return query.select;
  else if constexpr (std::is_same_v<T, WhereStatement>) return query.where;
  else if constexpr (std::is_same_v<T, GroupByStatement>) return query.group_by;
  else if constexpr (std::is_same_v<T, AggregationsStatement>) return query.aggregations;
  else if constexpr (std::is_same_v<T, HavingStatement>) return query.having;
  else if constexpr (std::is_same_v<T, WindowFunctionsStatement>) return query.window_functions;
  else if constexpr (std::is_same_v<T, QualifyStatement>) return query.qualify;
  else if constexpr (std::is_same_v<T, OrderByStatement>) return query.order_by;
  else if constexpr (std::is_same_v<T, OffsetStatement>) return query.offset;
  else if constexpr (std::is_same_v<T, LimitStatement>) return query.limit;
  else return query.into;
}

// The clause of a type that must be present; `key` names it in the failure message.
template <typename T>
const T& statement_of(const SelectQuery& query, const std::string& key) {
  const auto& field = clause_field<T>(query);
  if (!field) {
    ADD_FAILURE() << "no statement " << key << " of the expected kind";
    static const T kNone{};
    return kNone;
  }
  return *field;
}

// The names of the clauses present, sorted.
inline std::vector<std::string> keys_of(const SelectQuery& query) {
  std::vector<std::string> keys;
  if (query.select) keys.push_back("select");
  if (query.where) keys.push_back("where");
  if (query.group_by) keys.push_back("group");
  if (query.aggregations) keys.push_back("aggregation");
  if (query.having) keys.push_back("having");
  if (query.window_functions) keys.push_back("window_functions");
  if (query.qualify) keys.push_back("qualify");
  if (query.order_by) keys.push_back("order");
  if (query.offset) keys.push_back("offset");
  if (query.limit) keys.push_back("limit");
  if (query.into) keys.push_back("into");
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline std::string symbol_name(const ast::Expr& expr) {
  const auto* symbol = expr.as_if<ast::SymbolExpr>();
  return symbol ? symbol->value : "<not a symbol>";
}

}  // namespace lorvo::parser::testing
