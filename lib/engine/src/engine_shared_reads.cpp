#include "engine_shared_reads.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <new>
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

// The names a query's WHERE and ON conditions read, each as its table's own column where
// a table fetches it under that title: where the provider serves a condition on one of
// them, a read of the query may ask for few rows.
std::vector<std::string> condition_columns(const parser::SelectQuery& query) {
  std::vector<FetchedColumns> fetched;
  if (query.select) {
    for (const auto& selection : query.select->table_selections) fetched.push_back(fetched_columns(query, selection));
  }
  std::vector<std::string> names;
  auto add_symbols = [&](const ast::Expr& expr) {
    ast::any_node(expr, [&](const ast::Expr& node) {
      const auto* symbol = node.as_if<ast::SymbolExpr>();
      if (symbol == nullptr) return false;
      const auto qualified = query.qualified_columns.find(symbol->value);
      const std::string* name = qualified == query.qualified_columns.end() ? &symbol->value : &qualified->second;
      for (const auto& columns : fetched) {
        const auto title = std::find(columns.titles.begin(), columns.titles.end(), symbol->value);
        if (title != columns.titles.end()) name = &columns.columns[static_cast<std::size_t>(title - columns.titles.begin())];
      }
      if (!contains(names, *name)) names.push_back(*name);
      return false;
    });
  };
  if (query.where) add_symbols(*query.where->condition);
  if (query.select) {
    for (const auto& join : query.select->joins) {
      if (join.predicate) add_symbols(*join.predicate);
    }
  }
  return names;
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
      for (const auto& selection : query.select->table_selections) {
        const std::string& table = selection.table_name;
        const core::SchemaTable* schema = contains(scope, table) ? nullptr : env_.schema.find_table(table);
        if (schema == nullptr) continue;
        PlannedRead& read = reads_.emplace_back();
        read.table = table;
        read.columns = asked_columns(query, selection);
        for (const auto& column : schema->columns) read.table_columns.push_back(column.name);
        read.condition_columns = condition_columns(query);
        read.may_stop_early = query.limit.has_value();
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
    // Asked whether it would serve a condition on any column the read's conditions
    // name, the provider tells, without reading, whether the read may be narrowed.
    ScanRequest probe;
    probe.table = read.table;
    probe.columns = read.columns;
    for (const auto& column : read.condition_columns) {
      for (const auto kind : {TextCondition::Kind::OneOf, TextCondition::Kind::TimeRange}) {
        TextCondition& condition = probe.filter.conditions.emplace_back();
        condition.column = column;
        condition.kind = kind;
      }
    }
    if (!probe.filter.empty() && !base_.serves(probe).empty()) continue;
    ++table->planned_whole;
    // Names that are no column of the table (values computed later) read Null and are
    // not kept.
    for (const auto& column : read.columns) {
      if (contains(read.table_columns, column) && !contains(table->columns, column)) table->columns.push_back(column);
    }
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
