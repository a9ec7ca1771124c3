#include "engine_shared_reads.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/memory_budget.h"
#include "engine_pushdown.h"

namespace lorvo::engine {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names the engine asks of the table for a selection, in its order: the hidden
// names first, then the selected ones, each column by its table's own name.
std::vector<std::string> asked_columns(const parser::SelectQuery& query, const parser::TableSelection& selection) {
  return fetched_columns(query, selection).columns;
}

bool is_symbol(const ast::Expr& expr) { return ast::unwrapped(expr).is(ast::ExprKind::Symbol); }

// The kinds of condition a conjunct that reads one column could ask the provider to
// serve on it, by the shapes the pushdown turns into conditions: the column equal to a
// value, IN a list or a subquery, LIKE a pattern that may be a prefix, compared with or
// BETWEEN times, or `is_ancestor` of a revision. Other shapes are never asked of it.
std::vector<TextCondition::Kind> servable_kinds(const ast::Expr& conjunct) {
  using Kind = TextCondition::Kind;
  using Op = ast::ComparisonOperator;
  const ast::Expr& e = ast::unwrapped(conjunct);
  if (const auto* node = e.as_if<ast::ComparisonExpr>()) {
    if (!is_symbol(*node->left) && !is_symbol(*node->right)) return {};
    if (node->op == Op::Equal) return {Kind::OneOf, Kind::TimeRange};
    if (node->op == Op::Greater || node->op == Op::GreaterEqual || node->op == Op::Less || node->op == Op::LessEqual) {
      return {Kind::TimeRange};
    }
    return {};
  }
  if (const auto* node = e.as_if<ast::BetweenExpr>()) {
    return is_symbol(*node->value) ? std::vector<Kind>{Kind::TimeRange} : std::vector<Kind>{};
  }
  if (const auto* node = e.as_if<ast::InExpr>()) {
    return !node->has_not_keyword && is_symbol(*node->argument) ? std::vector<Kind>{Kind::OneOf} : std::vector<Kind>{};
  }
  if (const auto* node = e.as_if<ast::SubqueryExpr>()) {
    const bool in = node->form == ast::SubqueryForm::In && !node->negated && node->argument && is_symbol(*node->argument);
    return in ? std::vector<Kind>{Kind::OneOf} : std::vector<Kind>{};
  }
  if (const auto* node = e.as_if<ast::LikeExpr>()) {
    // Only a pattern whose one wildcard is a trailing `%` is a prefix.
    const ast::Expr& pattern = ast::unwrapped(*node->pattern);
    const auto* text = pattern.as_if<ast::StringExpr>();
    const bool prefix = text != nullptr && text->value.size() >= 2 && text->value.back() == '%' &&
                        text->value.find_first_of("%_") == text->value.size() - 1;
    return prefix && is_symbol(*node->input) ? std::vector<Kind>{Kind::LikePrefix} : std::vector<Kind>{};
  }
  bool negated = false;
  const ast::Expr* call = &e;
  if (const auto* node = e.as_if<ast::UnaryExpr>(); node && node->op == ast::PrefixUnaryOperator::Not) {
    negated = true;
    call = &ast::unwrapped(*node->right);
  }
  if (const auto* node = call->as_if<ast::CallExpr>(); node && node->function_name == "is_ancestor") {
    return {negated ? Kind::NotAncestorOf : Kind::AncestorOf};
  }
  return {};
}

// The conditions one of a query's tables may be asked to serve, by column (the table's
// own name) and kind, from the conjuncts of its WHERE and ONs: where the provider serves
// one, the table's read may ask for few rows. Only a conjunct that reads one column can
// become such a condition; one over two columns (an order of two paths) narrows no read
// by itself, nor do the keys of a join unless another table, narrowed as it is read,
// hands its keys on to this one. A conjunct's column that another table of the query
// fetches is that table's; a name no table fetches (a column of a query outside)
// counts for every table.
// What the conjuncts of a query's WHERE and ONs may ask of one of its tables' reads.
struct ReadConditions {
  std::vector<TextCondition> conditions;
  bool may_take_keys = false;
};

ReadConditions read_conditions(const parser::SelectQuery& query, std::size_t table) {
  std::vector<FetchedColumns> fetched;
  if (query.select) {
    for (const auto& selection : query.select->table_selections) fetched.push_back(fetched_columns(query, selection));
  }
  auto fetches = [](const FetchedColumns& columns, const std::string& name) {
    return contains(columns.names, name) || contains(columns.titles, name);
  };
  // The one table that fetches a name, if one does.
  auto owner = [&](const std::string& name) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < fetched.size(); ++k) {
      if (!fetches(fetched[k], name)) continue;
      if (found) return std::nullopt;
      found = k;
    }
    return found;
  };
  std::vector<const ast::Expr*> conjuncts;
  std::vector<const ast::Expr*> on_conjuncts;
  if (query.where) ast::conjuncts_of(*query.where->condition, conjuncts);
  if (query.select) {
    for (const auto& join : query.select->joins) {
      if (join.predicate) ast::conjuncts_of(*join.predicate, on_conjuncts);
    }
  }
  conjuncts.insert(conjuncts.end(), on_conjuncts.begin(), on_conjuncts.end());
  auto symbols_of = [](const ast::Expr& conjunct) {
    std::vector<std::string> symbols;
    ast::any_node(conjunct, [&](const ast::Expr& node) {
      if (const auto* symbol = node.as_if<ast::SymbolExpr>(); symbol && !contains(symbols, symbol->value)) {
        symbols.push_back(symbol->value);
      }
      return false;
    });
    return symbols;
  };

  ReadConditions out;
  // A table a conjunct reads alone may be narrowed as it is read, and then hand the keys
  // it read to a table an ON equates them with.
  std::vector<char> narrowed(fetched.size(), 0);
  for (const ast::Expr* conjunct : conjuncts) {
    const auto symbols = symbols_of(*conjunct);
    if (symbols.size() != 1) continue;
    if (const auto k = owner(symbols.front())) narrowed[*k] = 1;
  }
  for (const ast::Expr* conjunct : on_conjuncts) {
    const auto* equal = ast::unwrapped(*conjunct).as_if<ast::ComparisonExpr>();
    if (!equal || equal->op != ast::ComparisonOperator::Equal) continue;
    const ast::Expr& one = ast::unwrapped(*equal->left);
    const ast::Expr& other = ast::unwrapped(*equal->right);
    if (!one.is(ast::ExprKind::Symbol) || !other.is(ast::ExprKind::Symbol)) continue;
    const auto one_owner = owner(one.as<ast::SymbolExpr>().value);
    const auto other_owner = owner(other.as<ast::SymbolExpr>().value);
    if (!one_owner || !other_owner || *one_owner == *other_owner) continue;
    if ((*one_owner == table && narrowed[*other_owner]) || (*other_owner == table && narrowed[*one_owner])) {
      out.may_take_keys = true;
    }
  }

  std::vector<TextCondition>& conditions = out.conditions;
  for (const ast::Expr* conjunct : conjuncts) {
    const auto symbols = symbols_of(*conjunct);
    if (symbols.size() != 1) continue;
    const std::string& symbol = symbols.front();
    const bool own = table < fetched.size() && fetches(fetched[table], symbol);
    bool other = false;
    for (std::size_t k = 0; k < fetched.size() && !own; ++k) other = other || (k != table && fetches(fetched[k], symbol));
    if (other) continue;
    const auto qualified = query.qualified_columns.find(symbol);
    const std::string* name = qualified == query.qualified_columns.end() ? &symbol : &qualified->second;
    if (own) {
      const FetchedColumns& columns = fetched[table];
      const auto title = std::find(columns.titles.begin(), columns.titles.end(), symbol);
      if (title != columns.titles.end()) name = &columns.columns[static_cast<std::size_t>(title - columns.titles.begin())];
    }
    for (const auto kind : servable_kinds(*conjunct)) {
      const bool known = std::any_of(conditions.begin(), conditions.end(), [&](const TextCondition& c) {
        return c.column == *name && c.kind == kind;
      });
      if (known) continue;
      TextCondition& condition = conditions.emplace_back();
      condition.column = *name;
      condition.kind = kind;
      // The kinds that read a text read one: the empty prefix, the empty revision.
      if (kind != TextCondition::Kind::OneOf && kind != TextCondition::Kind::TimeRange) condition.texts.emplace_back();
    }
  }
  return out;
}

// Every table name a query and the queries nested in it read.
void names_read(const parser::SelectQuery& query, std::set<std::string>& names,
                std::set<const ast::QueryBody*>& visited) {
  if (query.select) {
    for (const auto& selection : query.select->table_selections) names.insert(selection.table_name);
  }
  auto nested = [&](const ast::QueryBody* body) {
    if (body != nullptr && visited.insert(body).second) names_read(body->query, names, visited);
  };
  for (const auto& derived : query.derived_tables) nested(derived.body.get());
  if (query.set_operation) {
    for (const auto& operand : query.set_operation->operands) nested(operand.get());
  }
  parser::for_each_expression(query, [&](const ast::Expr& expr) {
    ast::any_node(expr, [&](const ast::Expr& node) {
      if (const auto* subquery = node.as_if<ast::SubqueryExpr>()) nested(subquery->query.get());
      return false;
    });
  });
}

class ReadCollector {
 public:
  ReadCollector(const core::Environment& env, const parser::SelectQuery& statement) : env_(env) {
    std::set<const ast::QueryBody*> visited;
    names_read(statement, referenced_, visited);
  }

  // `scope`: the names of the tables the queries around this one define, which a read
  // by that name gets from them and not from the provider.
  void collect(const parser::SelectQuery& query, std::vector<std::string> scope) {
    for (const auto& derived : query.derived_tables) scope.push_back(derived.name);
    if (query.select) {
      const auto& selections = query.select->table_selections;
      for (std::size_t index = 0; index < selections.size(); ++index) {
        const auto& selection = selections[index];
        const std::string& table = selection.table_name;
        const core::SchemaTable* schema = contains(scope, table) ? nullptr : env_.schema.find_table(table);
        if (schema == nullptr) continue;
        PlannedRead& read = reads_.emplace_back();
        read.table = table;
        read.columns = asked_columns(query, selection);
        for (const auto& column : schema->columns) read.table_columns.push_back(column.name);
        ReadConditions conditions = read_conditions(query, index);
        read.conditions = std::move(conditions.conditions);
        read.may_take_keys = conditions.may_take_keys;
        // Only the one table of a query without joins is ever asked for its first rows.
        read.may_stop_early = query.limit.has_value() && selections.size() == 1 && query.select->joins.empty();
      }
    }
    // Each query a set operation combines runs once.
    if (query.set_operation) {
      for (const auto& operand : query.set_operation->operands) nested(operand.get(), scope);
    }
    // Each subquery runs once a statement, however many of its copies the clauses hold.
    parser::for_each_expression(query, [&](const ast::Expr& expr) {
      ast::any_node(expr, [&](const ast::Expr& node) {
        if (const auto* subquery = node.as_if<ast::SubqueryExpr>()) nested(subquery->query.get(), scope);
        return false;
      });
    });
    // A defined table runs once, the first time a read asks for it.
    for (const auto& derived : query.derived_tables) {
      if (referenced_.contains(derived.name)) nested(derived.body.get(), scope);
    }
  }

  std::vector<PlannedRead> take() { return std::move(reads_); }

 private:
  void nested(const ast::QueryBody* body, const std::vector<std::string>& scope) {
    if (body != nullptr && visited_.insert(body).second) collect(body->query, scope);
  }

  const core::Environment& env_;
  std::set<std::string> referenced_;
  std::set<const ast::QueryBody*> visited_;
  std::vector<PlannedRead> reads_;
};

// How many rows are kept between two looks at the memory in use.
constexpr std::size_t kRowsBetweenChecks = 64;

// The row the provider would have built with the request's columns, from a kept row:
// `positions` name, for each requested column, its place among the kept ones.
// A name that is no column of the table has no place there, and reads Null.
constexpr std::size_t kNoPlace = SIZE_MAX;

core::Row project(const core::Row& row, const std::vector<std::size_t>& positions, core::CompactRowBuilder& out) {
  for (const std::size_t position : positions) {
    if (position == kNoPlace) {
      out.add_null();
      continue;
    }
    // A provider's row may leave a place empty, which only a boxed row can.
    if (!row.has(position)) {
      core::ValueList values;
      for (const std::size_t place : positions) {
        if (place == kNoPlace) {
          values.push_back(std::make_unique<core::NullValue>());
        } else {
          values.push_back(row.has(place) ? row.at(place)->clone_box() : nullptr);
        }
      }
      out.finish();
      return core::Row(std::move(values));
    }
    const auto payload = row.payload(position);
    if (!payload) {
      out.add_value(row.at(position)->clone_box());
      continue;
    }
    switch (payload->kind) {
      case core::ValueKind::Null: out.add_null(); break;
      case core::ValueKind::Int: out.add_int(payload->integer); break;
      case core::ValueKind::Boolean: out.add_boolean(payload->integer != 0); break;
      case core::ValueKind::DateTime: out.add_date_time(payload->integer); break;
      case core::ValueKind::Text: out.add_text(payload->bytes); break;
      default: out.add_value(row.at(position)->clone_box()); break;
    }
  }
  return out.finish();
}

}  // namespace

std::vector<PlannedRead> planned_reads(const core::Environment& env, const parser::SelectQuery& query) {
  ReadCollector collector(env, query);
  collector.collect(query, {});
  return collector.take();
}

SharedReads::SharedReads(DataProvider& base, const std::vector<PlannedRead>& reads) : base_(base) {
  std::vector<Table> tables;
  // Reads that may be handed keys, whole otherwise: counted once the others are.
  std::vector<std::pair<const PlannedRead*, Table*>> keyed;
  tables.reserve(reads.size());
  for (const auto& read : reads) {
    const auto same_table = [&](const PlannedRead& other) { return other.table == read.table; };
    if (std::count_if(reads.begin(), reads.end(), same_table) < 2) continue;
    auto table = std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.name == read.table; });
    if (table == tables.end()) {
      tables.emplace_back().name = read.table;
      tables.back().table_columns = read.table_columns;
      table = std::prev(tables.end());
    }
    ++table->planned;
    if (read.may_stop_early) continue;
    // Asked whether it would serve any condition the read's conjuncts may state, the
    // provider tells, without reading, whether the read may be narrowed.
    ScanRequest probe;
    probe.table = read.table;
    probe.columns = read.columns;
    probe.filter.conditions = read.conditions;
    if (!probe.filter.empty() && !base_.serves(probe).empty()) continue;
    if (read.may_take_keys) {
      keyed.emplace_back(&read, &*table);
      continue;
    }
    ++table->planned_whole;
    // Names that are no column of the table (values computed later) read Null and are
    // not kept.
    for (const auto& column : read.columns) {
      if (contains(read.table_columns, column) && !contains(table->columns, column)) table->columns.push_back(column);
    }
  }
  // A read handed keys walks only the rows they name. It takes the shared read instead
  // where that read holds every column it asks for anyway; a column only it asks for
  // (line counts, say) would make the one read dearer for every row, and the keyed read
  // stays its own.
  for (const auto& [read, table] : keyed) {
    const bool covered = std::all_of(read->columns.begin(), read->columns.end(), [&](const std::string& column) {
      return contains(table->columns, column) || !contains(read->table_columns, column);
    });
    if (covered) ++table->planned_whole;
  }
  // Only a table that at least two reads ask of whole pays for the one read.
  for (auto& table : tables) {
    if (table.planned_whole >= 2) tables_.push_back(std::move(table));
  }
}

SharedReads::Table* SharedReads::find(const std::string& name) {
  for (auto& table : tables_) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

bool SharedReads::reads_whole(const ScanRequest& request) {
  return request.row_budget == kEveryRow && (request.filter.empty() || base_.serves(request).empty());
}

bool SharedReads::covers(const Table& table, const ScanRequest& request) {
  return std::all_of(request.columns.begin(), request.columns.end(), [&](const std::string& column) {
    return contains(table.columns, column) || !contains(table.table_columns, column);
  });
}

bool SharedReads::shares_read(const ScanRequest& request) {
  const Table* table = find(request.table);
  return table != nullptr && reads_whole(request) && covers(*table, request);
}

bool SharedReads::keep_rows(Table& table) {
  ScanRequest whole;
  whole.table = table.name;
  whole.columns = table.columns;
  ScanOutcome outcome;
  // Kept in pieces: no list that doubles holds them twice while it grows.
  std::deque<core::Row> kept;
  const std::uint64_t limit = memory::limit();
  bool too_large = false;
  try {
    auto status = base_.scan(whole, outcome, [&](core::Row row) {
      kept.push_back(std::move(row));
      // Rows kept past half the budget would leave the rest of the statement less
      // room than it has when each read stands alone.
      if (limit != memory::kNoLimit && kept.size() % kRowsBetweenChecks == 0 && memory::in_use() > limit / 2) {
        too_large = true;
        return false;
      }
      return true;
    });
    if (!status || too_large) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  table.rows.emplace(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return true;
}

void SharedReads::hand_over(Table& table, const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) {
  outcome = {};
  std::vector<core::Row>& rows = *table.rows;
  std::vector<std::size_t> positions;
  for (const auto& column : request.columns) {
    const auto place = std::find(table.columns.begin(), table.columns.end(), column);
    positions.push_back(place == table.columns.end() ? kNoPlace : static_cast<std::size_t>(place - table.columns.begin()));
  }
  bool same_columns = positions.size() == table.columns.size();
  for (std::size_t i = 0; same_columns && i < positions.size(); ++i) same_columns = positions[i] == i;
  // The statement's last read of the table takes the kept rows themselves.
  const bool last = table.seen >= table.planned;
  core::CompactRowBuilder out;
  std::size_t taken = 0;
  for (auto& row : rows) {
    if (taken == request.row_budget) break;
    ++taken;
    core::Row given = !same_columns ? project(row, positions, out) : last ? std::move(row) : row.clone();
    if (!sink(std::move(given))) break;
  }
  // As the provider tells it: whether a row was handed over, unless the request needs
  // to know whether the table has rows past a filter that left none.
  const bool handed = taken > 0;
  outcome.table_has_rows = handed || request.filter.empty() || !request.needs_table_has_rows ? handed : !rows.empty();
}

Result<void> SharedReads::scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) {
  Table* table = find(request.table);
  if (table == nullptr) return base_.scan(request, outcome, sink);
  ++table->seen;
  const bool whole = reads_whole(request);
  if (whole) ++table->seen_whole;
  const bool last = table->seen >= table->planned;
  const bool covered = covers(*table, request);
  // The first read that asks for every row, with another such read still to come,
  // reads the table for both.
  if (!table->rows && !table->tried && whole && covered && table->planned_whole > table->seen_whole) {
    table->tried = true;
    // Failing, it is run as it stands, so that its error and its rows are its own.
    if (!keep_rows(*table)) return base_.scan(request, outcome, sink);
  }
  // A row budget is the kept rows' to apply as well as the provider's; a condition the
  // provider would serve is not.
  if (table->rows && covered && (request.filter.empty() || base_.serves(request).empty())) {
    hand_over(*table, request, outcome, sink);
    if (last) table->rows.reset();
    return {};
  }
  if (last) table->rows.reset();
  return base_.scan(request, outcome, sink);
}

}  // namespace lorvo::engine
