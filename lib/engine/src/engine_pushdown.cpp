#include "engine_pushdown.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lorvo/core/regex_cache.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_executor.h"
#include "engine_full_join.h"

namespace lorvo::engine {

FetchedColumns fetched_columns(const parser::SelectQuery& query, const parser::TableSelection& selection) {
  FetchedColumns out;
  const std::string& source = selection.source_name.empty() ? selection.table_name : selection.source_name;
  std::vector<std::string> names = selection.columns_names;
  if (const auto entry = query.hidden_selections.find(source); entry != query.hidden_selections.end()) {
    for (const auto& name : entry->second) {
      // A column shown under an alias no longer answers to its own name: the hidden
      // copy does.
      if (std::find(names.begin(), names.end(), name) != names.end() && !query.alias_table.contains(name)) continue;
      names.insert(names.begin(), name);
      ++out.hidden_count;
    }
  }
  out.titles.reserve(names.size());
  out.columns.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto alias = i < out.hidden_count ? query.alias_table.end() : query.alias_table.find(names[i]);
    out.titles.push_back(alias == query.alias_table.end() ? names[i] : alias->second);
    // A column named with its table is asked of the table by its own name.
    const auto qualified = query.qualified_columns.find(names[i]);
    out.columns.push_back(qualified == query.qualified_columns.end() ? names[i] : qualified->second);
  }
  out.names = std::move(names);
  return out;
}

WorkingTitles working_titles(const parser::SelectQuery& query, const parser::SelectStatement& select) {
  WorkingTitles out;
  for (const auto& selection : select.table_selections) {
    FetchedColumns fetched = fetched_columns(query, selection);
    const auto hidden = static_cast<std::ptrdiff_t>(fetched.hidden_count);
    out.titles.insert(out.titles.begin() + static_cast<std::ptrdiff_t>(out.hidden_count), fetched.titles.begin(),
                      fetched.titles.begin() + hidden);
    out.titles.insert(out.titles.end(), fetched.titles.begin() + hidden, fetched.titles.end());
    out.hidden_count += fetched.hidden_count;
  }
  return out;
}

QueryTablesInSchema::QueryTablesInSchema(core::Schema& schema, const std::vector<parser::DerivedTable>& tables)
    : defined_(schema, names_) {
  for (const auto& table : tables) {
    schema.shadow_table(parser::defined_table_schema(table.name, *table.body));
    names_.push_back(table.name);
  }
}

namespace {

using ast::ExprKind;

const std::vector<std::string> kNoTitles;
const core::Row kNoRow;

// The one table a query reads, when it reads one without joins.
const parser::TableSelection* single_table(const parser::SelectStatement& select) {
  if (select.table_selections.size() != 1 || !select.joins.empty()) return nullptr;
  const auto& selection = select.table_selections.front();
  return selection.table_name.empty() ? nullptr : &selection;
}

// What an expression is on every row of the table: whether evaluating it can fail,
// and when it cannot, the one kind of every value it answers but Null (when there is
// one) and whether it may answer Null.
struct Known {
  bool never_fails = false;
  std::optional<ast::DataTypeKind> kind;
  bool may_be_null = true;
};

Known fails() { return {}; }
Known answers(std::optional<ast::DataTypeKind> kind, bool may_be_null) { return {true, kind, may_be_null}; }

std::optional<ast::DataTypeKind> kind_of(const core::Value& value) {
  switch (value.kind()) {
    case core::ValueKind::Int: return ast::DataTypeKind::Int;
    case core::ValueKind::Text: return ast::DataTypeKind::Text;
    case core::ValueKind::Boolean: return ast::DataTypeKind::Boolean;
    case core::ValueKind::DateTime: return ast::DataTypeKind::DateTime;
    default: return std::nullopt;
  }
}

// The columns a condition reads as columns of the query's tables, with the kind of
// value every row holds there. A name is resolved by the working table's titles, as the
// rows are laid out: a column shown under an alias is that column under another name,
// so a condition on it is served as on the column. A title that a computed value of the
// selection takes is left out: in the working table it may stand for that value. So is
// a title two of the tables fetch: which of them the working table answers depends on
// its layout.
class TableColumns {
 public:
  // With `outer_values_known`, a value a query around this one gave a name for the run
  // being planned counts as known: it is the same on every row of the run.
  TableColumns(core::Environment& env, const parser::SelectQuery& query,
               std::vector<const parser::TableSelection*> selections, bool outer_values_known = false)
      : env_(env), query_(query), selections_(std::move(selections)), outer_values_known_(outer_values_known) {
    for (const parser::TableSelection* selection : selections_) {
      fetched_.push_back(fetched_columns(query_, *selection));
    }
    note_computed_titles();
  }
  TableColumns(core::Environment& env, const parser::SelectQuery& query, const parser::TableSelection& selection,
               bool outer_values_known = false)
      : TableColumns(env, query, std::vector<const parser::TableSelection*>{&selection}, outer_values_known) {}

  // The table's own name of the column a query reads as `name`: `c.title` is `title`,
  // and a column shown under an alias answers its own name.
  const std::string& column_of(const std::string& name) const {
    if (const Place place = place_of(name); place.selection != nullptr) return *place.column;
    const auto qualified = query_.qualified_columns.find(name);
    return qualified == query_.qualified_columns.end() ? name : qualified->second;
  }

  // The one table that fetches the name as one of its columns, as it is.
  const parser::TableSelection* owner(const std::string& name) const { return place_of(name).selection; }

  bool fetched(const std::string& name) const { return owner(name) != nullptr; }

  // The kind of every value but Null the column holds. A table of the repository holds
  // a value of the column's type on every row, or Null where the schema allows it. A
  // table the query defines holds whatever its own query answers, which the type the
  // checker gave a column need not tell exactly: its columns have no known kind.
  std::optional<ast::DataTypeKind> kind(const std::string& name) const {
    const core::SchemaColumn* column = schema_column(name);
    if (column == nullptr || !column->type || schema_table(name)->derived) return std::nullopt;
    const auto kind = column->type->kind();
    if (kind != ast::DataTypeKind::Text && kind != ast::DataTypeKind::Int && kind != ast::DataTypeKind::Boolean &&
        kind != ast::DataTypeKind::DateTime) {
      return std::nullopt;
    }
    return kind;
  }

  // The name of a DateTime column the expression reads as it is, from `selection` when
  // one is named.
  const std::string* time_column(const ast::Expr& expr, const parser::TableSelection* selection) const {
    const ast::Expr& e = unwrapped(expr);
    if (!e.is(ExprKind::Symbol)) return nullptr;
    const auto& name = e.as<ast::SymbolExpr>().value;
    if (selection != nullptr && owner(name) != selection) return nullptr;
    return kind(name) == ast::DataTypeKind::DateTime ? &column_of(name) : nullptr;
  }

  // The seconds a constant part answers, when it answers a DateTime.
  std::optional<std::int64_t> constant_time(const ast::Expr& expr) const {
    const ast::Expr& e = unwrapped(expr);
    if (!is_constant_expression(env_, e)) return std::nullopt;
    auto value = evaluate_expression(env_, e, kNoTitles, kNoRow);
    const auto* time = value ? (*value)->as_if<core::DateTimeValue>() : nullptr;
    if (time == nullptr) return std::nullopt;
    return time->payload();
  }

  // The name of a Text column the expression reads as it is, from `selection` when one
  // is named.
  const std::string* text_column(const ast::Expr& expr, const parser::TableSelection* selection = nullptr) const {
    const ast::Expr& e = unwrapped(expr);
    if (!e.is(ExprKind::Symbol)) return nullptr;
    const auto& name = e.as<ast::SymbolExpr>().value;
    if (selection != nullptr && owner(name) != selection) return nullptr;
    return kind(name) == ast::DataTypeKind::Text ? &column_of(name) : nullptr;
  }

  // Whether every column the expression reads belongs to `selection`.
  bool reads_only(const ast::Expr& expr, const parser::TableSelection& selection) const {
    return !ast::any_node(expr, [&](const ast::Expr& node) {
      return node.is(ExprKind::Symbol) && owner(node.as<ast::SymbolExpr>().value) != &selection;
    });
  }

  bool never_fails(const ast::Expr& expr) const { return known(expr).never_fails; }
  // Whether the expression never fails and answers true or false, or Null where an
  // operand may be Null. A WHERE, and each conjunct of it a table is read through,
  // keeps only the rows where it is true, so a Null leaves a row out exactly as false
  // does.
  bool always_boolean(const ast::Expr& expr) const { return known(expr).kind == ast::DataTypeKind::Boolean; }

  // The rules follow each operator on the kinds it is given; a pair of kinds not
  // named here may fail. A Null operand does not make an operator fail: the operators
  // named here answer Null for it (IS NULL answers a Boolean), and AND, OR and XOR
  // answer by three-valued logic. A constant Null has no kind, so it counts only where
  // any kind does.
  Known known(const ast::Expr& expr) const {
    const ast::Expr& e = unwrapped(expr);
    // Evaluated here, once: it answers the same on every row.
    if (is_constant_expression(env_, e)) {
      auto value = evaluate_expression(env_, e, kNoTitles, kNoRow);
      if (!value) return fails();
      return answers(kind_of(**value), (*value)->is(core::ValueKind::Null));
    }
    const auto all_never_fail = [&](const ast::ExprList& list) {
      return std::all_of(list.begin(), list.end(), [&](const auto& item) { return never_fails(*item); });
    };
    const auto any_may_be_null = [&](const ast::ExprList& list) {
      return std::any_of(list.begin(), list.end(), [&](const auto& item) { return known(*item).may_be_null; });
    };
    constexpr auto kBoolean = ast::DataTypeKind::Boolean;
    switch (e.kind()) {
      case ExprKind::Symbol: {
        const auto& name = e.as<ast::SymbolExpr>().value;
        if (!fetched(name)) {
          if (!outer_values_known_) return fails();
          const auto outer = parser::outer_column(name) ? env_.outer_values.find(name) : env_.outer_values.end();
          if (outer == env_.outer_values.end() || !outer->second) return fails();
          return answers(kind_of(*outer->second), outer->second->is(core::ValueKind::Null));
        }
        return answers(kind(name), may_be_null(name));
      }
      case ExprKind::Arithmetic: {
        // Int arithmetic wraps; division and the rest can fail on a value.
        const auto& node = e.as<ast::ArithmeticExpr>();
        using Op = ast::ArithmeticOperator;
        if (node.op != Op::Plus && node.op != Op::Minus && node.op != Op::Star) return fails();
        const Known left = known(*node.left);
        const Known right = known(*node.right);
        if (left.kind != ast::DataTypeKind::Int || right.kind != ast::DataTypeKind::Int) return fails();
        return answers(ast::DataTypeKind::Int, left.may_be_null || right.may_be_null);
      }
      case ExprKind::Unary: {
        const auto& node = e.as<ast::UnaryExpr>();
        const Known operand = known(*node.right);
        switch (node.op) {
          case ast::PrefixUnaryOperator::Not:
            if (operand.kind == kBoolean) return operand;
            return fails();
          case ast::PrefixUnaryOperator::Plus:
          case ast::PrefixUnaryOperator::Minus:
            if (operand.kind == ast::DataTypeKind::Int) return operand;
            return fails();
          default: return fails();
        }
      }
      case ExprKind::Comparison: {
        const auto& node = e.as<ast::ComparisonExpr>();
        const Known left = known(*node.left);
        const Known right = known(*node.right);
        if (!left.kind || left.kind != right.kind) return fails();
        // `<=>` takes a Null for a value of its own: true or false, never Null.
        if (node.op == ast::ComparisonOperator::NullSafeEqual) return answers(kBoolean, false);
        return answers(kBoolean, left.may_be_null || right.may_be_null);
      }
      case ExprKind::Like: {
        const auto& node = e.as<ast::LikeExpr>();
        const Known input = known(*node.input);
        if (input.kind != ast::DataTypeKind::Text) return fails();
        // A pattern that does not compile fails on every row; one that is not the same
        // on every row may fail on some.
        if (!is_constant_expression(env_, *node.pattern)) return fails();
        auto pattern = evaluate_expression(env_, *node.pattern, kNoTitles, kNoRow);
        const auto* text = pattern ? (*pattern)->as_if<core::TextValue>() : nullptr;
        if (!text || !core::compile_regex(text->value, core::PatternSyntax::Like)) return fails();
        return answers(kBoolean, input.may_be_null);
      }
      case ExprKind::In: {
        // Membership compares by equality, which never fails, whatever the kinds; it is
        // unknown for a Null argument, and for a value found nowhere in a list that
        // holds a Null.
        const auto& node = e.as<ast::InExpr>();
        const Known argument = known(*node.argument);
        if (!argument.never_fails || !all_never_fail(node.values)) return fails();
        return answers(kBoolean, argument.may_be_null || any_may_be_null(node.values));
      }
      case ExprKind::Subquery: {
        // Membership in a subquery's values compares by equality, as in a list; the
        // subquery ran before the rows are read, so its values are known.
        const auto& node = e.as<ast::SubqueryExpr>();
        if (node.form != ast::SubqueryForm::In || !node.argument) return fails();
        const Known argument = known(*node.argument);
        if (!argument.never_fails) return fails();
        const auto answer = env_.subquery_answers.find(node.query.get());
        if (answer == env_.subquery_answers.end()) return fails();
        const auto& values = answer->second.values;
        const bool null_value = std::any_of(values.begin(), values.end(), [](const core::ValuePtr& value) {
          return value == nullptr || value->is(core::ValueKind::Null);
        });
        return answers(kBoolean, argument.may_be_null || null_value);
      }
      case ExprKind::IsNull:
        if (!never_fails(*e.as<ast::IsNullExpr>().argument)) return fails();
        return answers(kBoolean, false);
      case ExprKind::Between: {
        // Two comparisons of values of one kind.
        const auto& node = e.as<ast::BetweenExpr>();
        const Known value = known(*node.value);
        const Known start = known(*node.range_start);
        const Known end = known(*node.range_end);
        if (!value.kind || value.kind != start.kind || value.kind != end.kind) return fails();
        return answers(kBoolean, value.may_be_null || start.may_be_null || end.may_be_null);
      }
      case ExprKind::Logical: {
        const auto& node = e.as<ast::LogicalExpr>();
        const Known left = known(*node.left);
        const Known right = known(*node.right);
        if (left.kind != kBoolean || right.kind != kBoolean) return fails();
        return answers(kBoolean, left.may_be_null || right.may_be_null);
      }
      case ExprKind::Call: {
        // A function answers a value or Null, never an error; which it answers depends
        // on the function, so the kind stays unknown. One that varies from call to call
        // is left out: rows left out would not call it.
        const auto& node = e.as<ast::CallExpr>();
        const auto* signature = env_.find_std_signature(node.function_name);
        if (!signature || !signature->deterministic || !env_.find_std_function(node.function_name)) return fails();
        if (!all_never_fail(node.arguments)) return fails();
        // Answers true, false or Null; a WHERE on it may be served by a walk of the history.
        if (node.function_name == "is_ancestor") return answers(kBoolean, true);
        return answers(std::nullopt, true);
      }
      default: return fails();
    }
  }

  // The condition `expr` states on one Text column, when it states one the provider
  // can use: equality with texts, or a LIKE whose only wildcard is one trailing `%`.
  std::optional<TextCondition> condition(const ast::Expr& expr, const parser::TableSelection* selection) const {
    const ast::Expr& e = unwrapped(expr);
    auto literal_text = [](const ast::Expr& side) -> const std::string* {
      const ast::Expr& s = unwrapped(side);
      return s.is(ExprKind::String) ? &s.as<ast::StringExpr>().value : nullptr;
    };
    if (auto range = time_range(e, selection)) return range;
    if (auto ancestry = ancestry_condition(e, selection)) return ancestry;
    if (const auto* node = e.as_if<ast::ComparisonExpr>()) {
      if (node->op != ast::ComparisonOperator::Equal) return std::nullopt;
      const std::string* column = text_column(*node->left, selection);
      const std::string* text = literal_text(*node->right);
      if (!column || !text) {
        column = text_column(*node->right, selection);
        text = literal_text(*node->left);
      }
      if (!column || !text) return std::nullopt;
      return TextCondition{*column, TextCondition::Kind::OneOf, {*text}};
    }
    if (const auto* node = e.as_if<ast::InExpr>()) {
      const std::string* column = text_column(*node->argument, selection);
      if (node->has_not_keyword || !column) return std::nullopt;
      TextCondition out{*column, TextCondition::Kind::OneOf, {}};
      for (const auto& value : node->values) {
        const std::string* text = literal_text(*value);
        if (!text) return std::nullopt;
        out.texts.push_back(*text);
      }
      return out;
    }
    if (const auto* node = e.as_if<ast::SubqueryExpr>();
        node && node->form == ast::SubqueryForm::In && !node->negated && node->argument) {
      const std::string* column = text_column(*node->argument, selection);
      const auto answer = env_.subquery_answers.find(node->query.get());
      if (!column || answer == env_.subquery_answers.end()) return std::nullopt;
      TextCondition out{*column, TextCondition::Kind::OneOf, {}};
      out.texts.reserve(answer->second.values.size());
      for (const auto& value : answer->second.values) {
        const auto* text = value->as_if<core::TextValue>();
        if (!text) return std::nullopt;
        out.texts.push_back(text->value);
      }
      return out;
    }
    if (const auto* node = e.as_if<ast::LikeExpr>()) {
      const std::string* column = text_column(*node->input, selection);
      const std::string* pattern = literal_text(*node->pattern);
      if (!column || !pattern || pattern->size() < 2 || pattern->back() != '%') return std::nullopt;
      const std::string_view prefix(pattern->data(), pattern->size() - 1);
      // Everything but the wildcards keeps its meaning in a regular expression, so
      // only characters that match just themselves make a plain prefix.
      constexpr std::string_view kSpecial = "%_\\.+*?()[]{}|^$";
      for (const char c : prefix) {
        if (c < 0x20 || c > 0x7e || kSpecial.find(c) != std::string_view::npos) return std::nullopt;
      }
      return TextCondition{*column, TextCondition::Kind::LikePrefix, {std::string(prefix)}};
    }
    return std::nullopt;
  }

  // `is_ancestor(column, 'revision')`, or its NOT: which commits a revision reaches.
  std::optional<TextCondition> ancestry_condition(const ast::Expr& e, const parser::TableSelection* selection) const {
    bool negated = false;
    const ast::Expr* call = &e;
    if (const auto* node = e.as_if<ast::UnaryExpr>(); node && node->op == ast::PrefixUnaryOperator::Not) {
      negated = true;
      call = &unwrapped(*node->right);
    }
    const auto* node = call->as_if<ast::CallExpr>();
    if (!node || node->function_name != "is_ancestor" || node->arguments.size() != 2) return std::nullopt;
    const std::string* column = text_column(*node->arguments[0], selection);
    const ast::Expr& revision = unwrapped(*node->arguments[1]);
    if (!column || !revision.is(ExprKind::String)) return std::nullopt;
    using Kind = TextCondition::Kind;
    return TextCondition{*column, negated ? Kind::NotAncestorOf : Kind::AncestorOf,
                         {revision.as<ast::StringExpr>().value}};
  }

  // The range of times a comparison or BETWEEN of a DateTime column with constant times
  // allows.
  std::optional<TextCondition> time_range(const ast::Expr& e, const parser::TableSelection* selection) const {
    TextCondition out{{}, TextCondition::Kind::TimeRange, {}};
    if (const auto* node = e.as_if<ast::BetweenExpr>()) {
      const std::string* column = time_column(*node->value, selection);
      const auto start = constant_time(*node->range_start);
      const auto end = constant_time(*node->range_end);
      if (!column || !start || !end) return std::nullopt;
      out.column = *column;
      out.earliest = *start;
      out.latest = *end;
      if (node->between_kind == ast::BetweenKind::Symmetric && *start > *end) std::swap(out.earliest, out.latest);
      return out;
    }
    const auto* node = e.as_if<ast::ComparisonExpr>();
    if (node == nullptr) return std::nullopt;
    using Op = ast::ComparisonOperator;
    Op op = node->op;
    const std::string* column = time_column(*node->left, selection);
    auto bound = constant_time(*node->right);
    if (!column || !bound) {
      column = time_column(*node->right, selection);
      bound = constant_time(*node->left);
      // `t < column` is `column > t`.
      switch (op) {
        case Op::Greater: op = Op::Less; break;
        case Op::GreaterEqual: op = Op::LessEqual; break;
        case Op::Less: op = Op::Greater; break;
        case Op::LessEqual: op = Op::GreaterEqual; break;
        default: break;
      }
    }
    if (!column || !bound) return std::nullopt;
    out.column = *column;
    switch (op) {
      case Op::Equal: out.earliest = out.latest = *bound; break;
      case Op::GreaterEqual: out.earliest = *bound; break;
      case Op::LessEqual: out.latest = *bound; break;
      case Op::Greater:
        if (*bound == INT64_MAX) return std::nullopt;
        out.earliest = *bound + 1;
        break;
      case Op::Less:
        if (*bound == INT64_MIN) return std::nullopt;
        out.latest = *bound - 1;
        break;
      default: return std::nullopt;
    }
    return out;
  }

  // The conditions on `selection`'s Text columns among the conjuncts, for its scan.
  void collect_conditions(const std::vector<const ast::Expr*>& conjuncts, const parser::TableSelection* selection,
                          RowFilter& filter) const {
    for (const ast::Expr* conjunct : conjuncts) {
      if (auto condition_found = condition(*conjunct, selection)) {
        condition_found->conjunct = conjunct;
        condition_found->index_texts();
        filter.conditions.push_back(std::move(*condition_found));
      }
    }
  }

 private:
  // The schema's entries for the table and the column a query reads as `name`, when one
  // table fetches it.
  const core::SchemaTable* schema_table(const std::string& name) const {
    const parser::TableSelection* selection = owner(name);
    return selection == nullptr ? nullptr : env_.schema.find_table(selection->table_name);
  }
  const core::SchemaColumn* schema_column(const std::string& name) const {
    const core::SchemaTable* table = schema_table(name);
    return table == nullptr ? nullptr : table->find(column_of(name));
  }
  bool may_be_null(const std::string& name) const {
    const core::SchemaColumn* column = schema_column(name);
    return column == nullptr || !column->never_null;
  }

  // Where a title of the working table comes from: the one table selection that fetches
  // it and the table's own column, or nothing.
  struct Place {
    const parser::TableSelection* selection = nullptr;
    const std::string* column = nullptr;
  };
  Place place_of(const std::string& title) const {
    if (std::find(computed_titles_.begin(), computed_titles_.end(), title) != computed_titles_.end()) return {};
    Place found;
    for (std::size_t k = 0; k < selections_.size(); ++k) {
      const parser::TableSelection& selection = *selections_[k];
      const FetchedColumns& fetched = fetched_[k];
      for (std::size_t i = 0; i < fetched.titles.size(); ++i) {
        if (fetched.titles[i] != title) continue;
        if (selection.table_name.empty() || !env_.schema.has_column(selection.table_name, fetched.columns[i])) {
          return {};
        }
        if (found.selection != nullptr && (found.selection != &selection || *found.column != fetched.columns[i])) {
          return {};
        }
        found = Place{&selection, &fetched.columns[i]};
      }
    }
    return found;
  }

  // The titles the query gives to values it computes: a selected expression other than
  // a fetched column, and the aggregation and window values, under their generated
  // names and under the aliases the selection gives them.
  void note_computed_titles() {
    auto computed = [&](const std::string& name) {
      computed_titles_.push_back(name);
      if (const auto alias = query_.alias_table.find(name); alias != query_.alias_table.end()) {
        computed_titles_.push_back(alias->second);
      }
    };
    if (query_.select) {
      const auto& select = *query_.select;
      for (std::size_t i = 0; i < select.selected_exprs.size(); ++i) {
        const ast::Expr& expr = *select.selected_exprs[i];
        const auto* symbol = expr.as_if<ast::SymbolExpr>();
        const bool fetched = symbol != nullptr && std::any_of(fetched_.begin(), fetched_.end(), [&](const auto& f) {
          return std::find(f.names.begin() + static_cast<std::ptrdiff_t>(f.hidden_count), f.names.end(),
                           symbol->value) != f.names.end();
        });
        if (!fetched && i < select.selected_expr_titles.size()) computed_titles_.push_back(select.selected_expr_titles[i]);
      }
    }
    if (query_.aggregations) {
      for (const auto& [name, value] : query_.aggregations->aggregations) computed(name);
    }
    if (query_.window_functions) {
      for (const auto& [name, value] : query_.window_functions->window_values) computed(name);
    }
  }

  core::Environment& env_;
  const parser::SelectQuery& query_;
  std::vector<const parser::TableSelection*> selections_;
  std::vector<FetchedColumns> fetched_;
  std::vector<std::string> computed_titles_;
  bool outer_values_known_ = false;
};

using Kind = parser::StatementKind;

bool is_literal_or_symbol(const ast::Expr& expr) {
  const ast::Expr& e = unwrapped(expr);
  return e.is(ExprKind::Symbol) || is_literal_expression(e);
}

// Whether the selected values a condition reads by name, computed for every row it
// sees, never fail.
bool selected_never_fail(const TableColumns& columns, const parser::SelectStatement& select,
                         const ast::Expr& condition) {
  const auto read = selected_read_by(select, {&condition});
  for (std::size_t i = 0; i < read.size(); ++i) {
    const auto& expr = *select.selected_exprs[i];
    if (read[i] && !is_literal_or_symbol(expr) && !columns.never_fails(expr)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> offset_plus_limit(core::Environment& env, const parser::SelectQuery& query) {
  if (!query.limit) return std::nullopt;
  std::uint64_t rows = query.limit->count;
  if (query.offset) {
    const auto& count = *query.offset->count;
    if (!count.is(ExprKind::Number)) return std::nullopt;
    auto value = evaluate_expression(env, count, kNoTitles, kNoRow);
    const auto* skip = value ? (*value)->as_if<core::IntValue>() : nullptr;
    if (!skip || skip->value < 0) return std::nullopt;
    const auto skipped = static_cast<std::uint64_t>(skip->value);
    rows = rows > UINT64_MAX - skipped ? UINT64_MAX : rows + skipped;
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(rows, SIZE_MAX));
}

namespace {

// How many rows of its one table a query needs, when it reads the columns as they are
// and cuts them only by OFFSET and LIMIT: then no value past OFFSET+LIMIT is shown,
// and the provider need not make those rows. Whatever makes the whole read fail must
// still fail this one: the provider answers the same error for its first rows.
std::optional<std::size_t> row_budget(core::Environment& env, const parser::SelectQuery& query,
                                      const parser::SelectStatement& select) {
  if (query.has_aggregation_function || !query.only({Kind::Select, Kind::Offset, Kind::Limit})) return std::nullopt;
  if (!single_table(select) || !select.distinct.is<parser::NoDistinct>()) return std::nullopt;
  for (const auto& [table, hidden] : query.hidden_selections) {
    if (!hidden.empty()) return std::nullopt;
  }
  for (const auto& expr : select.selected_exprs) {
    if (!expr->is(ExprKind::Symbol)) return std::nullopt;
  }
  return offset_plus_limit(env, query);
}

}  // namespace

bool always_boolean(const parser::SelectQuery& query, const parser::SelectStatement& select, core::Environment& env,
                    const ast::Expr& condition) {
  const auto* selection = single_table(select);
  return selection && TableColumns(env, query, *selection, true).always_boolean(condition);
}

ScanRequest scan_request(const FetchPlan& plan, const std::string& table, const std::vector<std::string>& columns) {
  ScanRequest request;
  request.table = table;
  request.columns = columns;
  request.filter = plan.filter;
  // Behind a streaming WHERE the budget counts the rows that pass it, which only the
  // reader's sink can tell: the provider hands rows over until the sink has enough. A
  // budget of no rows is the provider's to apply either way.
  if (!plan.stream_condition || plan.row_budget == 0) request.row_budget = plan.row_budget;
  return request;
}

FetchPlan plan_fetch(core::Environment& env, const parser::SelectQuery& query, const parser::SelectStatement& select) {
  FetchPlan plan;
  if (!query.where) {
    plan.row_budget = row_budget(env, query, select).value_or(kEveryRow);
    return plan;
  }
  const auto* selection = single_table(select);
  // Every clause but the selection runs after the WHERE, over the rows it leaves, so
  // rows the WHERE removes may be left out before any of them. A table emptied that way
  // is told from a table without rows by what the provider reports.
  if (!selection) return plan;
  const TableColumns columns(env, query, *selection);
  const TableColumns run_columns(env, query, *selection, true);
  const ast::Expr& condition = *query.where->condition;
  // The WHERE is the first step after the fetch and sees the table's rows as they
  // are. Rows it rules out may be left out only when nothing could have failed on
  // them: neither the WHERE nor a selected value it reads by name.
  if (!run_columns.always_boolean(condition) || !selected_never_fail(run_columns, select, condition)) return plan;
  bool plain_columns = true;
  for (const auto& expr : select.selected_exprs) {
    if (!expr->is(ExprKind::Symbol)) plain_columns = false;
  }
  // A WHERE that compares values of a query around is handed to no provider: a
  // subquery's runs read their rows once for all, and each run stops where enough
  // rows passed.
  if (columns.always_boolean(condition) && selected_never_fail(columns, select, condition)) {
    std::vector<const ast::Expr*> conjuncts;
    ast::conjuncts_of(condition, conjuncts);
    columns.collect_conditions(conjuncts, selection, plan.filter);
  }
  // WHERE followed only by OFFSET and LIMIT: rows stream through it until enough passed.
  if (plain_columns && !query.has_aggregation_function && select.distinct.is<parser::NoDistinct>() &&
      query.only({Kind::Select, Kind::Where, Kind::Offset, Kind::Limit})) {
    if (const auto budget = offset_plus_limit(env, query)) {
      plan.row_budget = *budget;
      plan.stream_condition = &condition;
    }
  }
  return plan;
}

}  // namespace lorvo::engine

namespace lorvo::engine {

namespace {

std::vector<const parser::TableSelection*> selections_of(const parser::SelectStatement& select) {
  std::vector<const parser::TableSelection*> out;
  for (const auto& selection : select.table_selections) out.push_back(&selection);
  return out;
}

class ColumnsConditionCheck final : public JoinConditionCheck {
 public:
  ColumnsConditionCheck(core::Environment& env, const parser::SelectQuery& query,
                        const parser::SelectStatement& select)
      : columns_(env, query, selections_of(select)) {}
  bool never_fails(const ast::Expr& condition) const override { return columns_.never_fails(condition); }

 private:
  TableColumns columns_;
};

// The position of the table a join names, by the name the query reads it by.
std::optional<std::size_t> selection_named(const parser::SelectStatement& select, const std::string& name) {
  for (std::size_t i = 0; i < select.table_selections.size(); ++i) {
    const auto& selection = select.table_selections[i];
    const std::string& source = selection.source_name.empty() ? selection.table_name : selection.source_name;
    if (source == name) return i;
  }
  return std::nullopt;
}

// Each table after the one that hands it its keys, otherwise in the statement's order.
// A table that receives keys hands none on, so one pass after the others does.
void order_reads(JoinPlan& plan) {
  const std::size_t count = plan.tables.size();
  plan.read_order.clear();
  auto receives = [&](std::size_t table) {
    return std::any_of(plan.handoffs.begin(), plan.handoffs.end(), [&](const KeyHandoff& h) { return h.to == table; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!receives(i)) plan.read_order.push_back(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (receives(i)) plan.read_order.push_back(i);
  }
}

}  // namespace

JoinPlan plan_joins(core::Environment& env, const parser::SelectQuery& query, const parser::SelectStatement& select) {
  JoinPlan plan;
  const auto& selections = select.table_selections;
  plan.tables.resize(selections.size());
  for (std::size_t i = 0; i < selections.size(); ++i) plan.read_order.push_back(i);
  if (select.joins.empty()) return plan;
  plan.conditions = std::make_unique<ColumnsConditionCheck>(env, query, select);
  const TableColumns columns(env, query, selections_of(select));

  // A table an outer join pads with Null keeps a place in the result for the rows a
  // condition on it rules out, so no WHERE conjunct filters it before the join.
  std::vector<char> padded(selections.size(), 0);
  std::vector<std::size_t> joined;
  // The pairs each join narrows: `keyed[i]` is (left tables, right table, kind).
  struct JoinSides {
    std::vector<std::size_t> left;
    std::size_t right = 0;
    parser::JoinKind kind = parser::JoinKind::Plain;
    const ast::Expr* predicate = nullptr;
    // The tables an earlier outer join pads with Null.
    std::vector<char> padded_before;
  };
  std::vector<JoinSides> sides;
  bool on_never_fails = true;
  for (const auto& join : select.joins) {
    std::optional<std::size_t> right;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      const auto left = selection_named(select, first->left);
      if (!left) return plan;
      joined.push_back(*left);
      right = selection_named(select, first->right);
    } else {
      right = selection_named(select, join.operand.as<parser::InnerJoinOperand>().table);
    }
    if (!right) return plan;
    sides.push_back({joined, *right, join.kind, join.predicate.get(), padded});
    if (keeps_unmatched_left(join.kind)) padded[*right] = 1;
    if (keeps_unmatched_right(join.kind)) {
      for (const std::size_t table : joined) padded[table] = 1;
    }
    joined.push_back(*right);
    if (join.predicate && !columns.never_fails(*join.predicate)) on_never_fails = false;
  }
  // Every row of a table that the plan leaves out would only have met conditions and
  // keys that answer without error: the result is the same without it.
  if (!on_never_fails) return plan;

  // The one table a conjunct reads, when it reads a column and no other table.
  auto table_read_alone = [&](const ast::Expr& conjunct) -> std::optional<std::size_t> {
    const bool reads_a_column =
        ast::any_node(conjunct, [](const ast::Expr& node) { return node.is(ExprKind::Symbol); });
    if (!reads_a_column) return std::nullopt;
    for (std::size_t i = 0; i < selections.size(); ++i) {
      if (columns.reads_only(conjunct, selections[i])) return i;
    }
    return std::nullopt;
  };
  auto narrow = [&](std::size_t table, const ast::Expr* conjunct) {
    plan.tables[table].row_conditions.push_back(conjunct);
    columns.collect_conditions({conjunct}, &selections[table], plan.tables[table].filter);
  };
  std::vector<char> narrowed_by_where(selections.size(), 0);
  if (query.where && columns.always_boolean(*query.where->condition) &&
      selected_never_fail(columns, select, *query.where->condition)) {
    std::vector<const ast::Expr*> conjuncts;
    ast::conjuncts_of(*query.where->condition, conjuncts);
    for (const ast::Expr* conjunct : conjuncts) {
      const auto table = table_read_alone(*conjunct);
      if (!table || padded[*table]) continue;
      narrow(*table, conjunct);
      narrowed_by_where[*table] = 1;
    }
  }
  // A conjunct of an ON that reads one table alone rules out that table's rows before
  // they meet the join: a row it rules out pairs with nothing there, and a join that
  // drops rows without a partner drops it. The join still checks the whole ON, so a
  // row left in is judged as before. Not so for a table the join keeps whole (the left
  // of a LEFT join, the right of a RIGHT join, both sides of a FULL join), nor for one an
  // earlier outer join pads: a padded row reads Null there, which the conjunct may accept.
  for (const JoinSides& join : sides) {
    if (join.predicate == nullptr || join.kind == parser::JoinKind::Cross ||
        keeps_unmatched_right(join.kind)) {
      continue;
    }
    std::vector<const ast::Expr*> conjuncts;
    ast::conjuncts_of(*join.predicate, conjuncts);
    for (const ast::Expr* conjunct : conjuncts) {
      const auto table = table_read_alone(*conjunct);
      if (!table) continue;
      const bool introduced = *table == join.right;
      const bool on_the_left = std::find(join.left.begin(), join.left.end(), *table) != join.left.end();
      if (!introduced && !(on_the_left && !keeps_unmatched_left(join.kind) && !join.padded_before[*table])) {
        continue;
      }
      narrow(*table, conjunct);
    }
  }

  // Keys go from a table the WHERE narrows to one joined with it by an equality of Text
  // columns, when that join drops the second table's rows without a partner.
  // A table the WHERE narrows by a condition its scan may serve is read first, then one
  // the WHERE narrows otherwise, then the rest; between two alike the earlier goes first.
  auto rank = [&](std::size_t table) {
    if (plan.tables[table].row_conditions.empty()) return 0;
    return plan.tables[table].filter.empty() ? 1 : 2;
  };
  auto add_handoff = [&](std::size_t from, const std::string& from_title, std::size_t to,
                         const std::string& to_column) {
    if (rank(from) == 0 || rank(from) < rank(to) || (rank(from) == rank(to) && from > to)) return;
    // A table hands its keys on or receives them, not both, and receives them once.
    for (const KeyHandoff& handoff : plan.handoffs) {
      if (handoff.to == to || handoff.to == from || handoff.from == to) return;
    }
    plan.handoffs.push_back({from, to, from_title, to_column});
  };
  for (const JoinSides& join : sides) {
    if (join.predicate == nullptr || join.kind == parser::JoinKind::Cross) continue;
    std::vector<const ast::Expr*> conjuncts;
    ast::conjuncts_of(*join.predicate, conjuncts);
    for (const ast::Expr* conjunct : conjuncts) {
      const auto* equal = unwrapped(*conjunct).as_if<ast::ComparisonExpr>();
      if (!equal || equal->op != ast::ComparisonOperator::Equal) continue;
      const ast::Expr& one = unwrapped(*equal->left);
      const ast::Expr& other = unwrapped(*equal->right);
      if (!one.is(ExprKind::Symbol) || !other.is(ExprKind::Symbol)) continue;
      const std::string& one_name = one.as<ast::SymbolExpr>().value;
      const std::string& other_name = other.as<ast::SymbolExpr>().value;
      const auto* one_owner = columns.owner(one_name);
      const auto* other_owner = columns.owner(other_name);
      if (!one_owner || !other_owner || one_owner == other_owner) continue;
      if (!columns.text_column(one) || !columns.text_column(other)) continue;
      const std::size_t a = static_cast<std::size_t>(one_owner - selections.data());
      const std::size_t b = static_cast<std::size_t>(other_owner - selections.data());
      const bool a_left = std::find(join.left.begin(), join.left.end(), a) != join.left.end();
      const bool b_left = std::find(join.left.begin(), join.left.end(), b) != join.left.end();
      // One side of this join each.
      if (a_left == b_left || (a != join.right && b != join.right)) continue;
      // A LEFT join keeps its left rows, a RIGHT join its right rows, a FULL join both,
      // matched or not.
      auto drops_unmatched = [&](bool left_side) {
        return left_side ? !keeps_unmatched_left(join.kind) : !keeps_unmatched_right(join.kind);
      };
      if (drops_unmatched(b_left)) add_handoff(a, one_name, b, columns.column_of(other_name));
      if (drops_unmatched(a_left)) add_handoff(b, other_name, a, columns.column_of(one_name));
    }
  }

  // Rows an ON rules out are rows no pair keeps, not rows the WHERE removed; so are the
  // rows keys from such a table rule out.
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (!narrowed_by_where[i] && !plan.tables[i].row_conditions.empty()) plan.tables[i].join_only = true;
  }
  for (const KeyHandoff& handoff : plan.handoffs) {
    if (!narrowed_by_where[handoff.to] && !narrowed_by_where[handoff.from]) plan.tables[handoff.to].join_only = true;
  }

  order_reads(plan);
  return plan;
}

void give_up_keys(JoinPlan& plan, const std::vector<char>& keep_whole) {
  // The table's own conditions are unchanged, and so is what `join_only` says of them.
  std::erase_if(plan.handoffs, [&](const KeyHandoff& h) { return h.to < keep_whole.size() && keep_whole[h.to]; });
  order_reads(plan);
}

std::optional<std::vector<std::size_t>> tables_read(core::Environment& env, const parser::SelectQuery& query,
                                                    const parser::SelectStatement& select, const ast::Expr& expr) {
  const TableColumns columns(env, query, selections_of(select));
  std::vector<char> read(select.table_selections.size(), 0);
  bool known = true;
  ast::any_node(expr, [&](const ast::Expr& node) {
    if (const auto* symbol = node.as_if<ast::SymbolExpr>()) {
      const auto* owner = columns.owner(symbol->value);
      if (owner == nullptr) {
        known = false;
      } else {
        read[static_cast<std::size_t>(owner - select.table_selections.data())] = 1;
      }
    }
    return !known;
  });
  if (!known) return std::nullopt;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i]) out.push_back(i);
  }
  return out;
}

}  // namespace lorvo::engine
