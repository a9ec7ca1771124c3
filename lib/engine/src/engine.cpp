#include "lorvo/engine/engine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <new>
#include <string_view>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/core/group.h"
#include "lorvo/core/values.h"
#include "engine_plan.h"
#include "engine_subquery.h"
#include "engine_correlated_reads.h"
#include "engine_distinct.h"
#include "engine_evaluator.h"
#include "engine_executor.h"
#include "engine_filter.h"
#include "engine_group.h"
#include "engine_ordering.h"
#include "engine_window_functions.h"
#include "engine_pushdown.h"
#include "engine_shared_reads.h"
#include "engine_set_operation.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

bool TextCondition::holds(std::string_view value) const {
  switch (kind) {
    case Kind::OneOf:
      if (sorted_texts) return std::binary_search(sorted_texts->begin(), sorted_texts->end(), value);
      return std::find(texts.begin(), texts.end(), value) != texts.end();
    case Kind::LikePrefix: {
      if (texts.empty()) return false;
      auto matched = core::TextValue(std::string(value)).perform_like(core::TextValue(texts.front() + "%"));
      const auto* flag = matched ? (*matched)->as_if<core::BooleanValue>() : nullptr;
      // A pattern that cannot be read rules nothing out.
      return !flag || flag->value;
    }
    case Kind::TimeRange:
      return false;  // no text is a time
    case Kind::AncestorOf:
    case Kind::NotAncestorOf:
      return true;  // only the history decides it: a provider that serves it walks the history
  }
  return true;
}

void TextCondition::index_texts() {
  // A few texts are compared faster one by one than searched.
  constexpr std::size_t kShortList = 16;
  if (kind != Kind::OneOf || texts.size() <= kShortList) return;
  auto sorted = std::make_shared<std::vector<std::string>>(texts);
  std::sort(sorted->begin(), sorted->end());
  sorted_texts = std::move(sorted);
}

namespace {

const std::vector<std::string> kNoTitles;
const core::Row kNoRow;

Result<void> answer_subqueries(core::Environment& env, DataProvider& provider, const ast::Expr& expr);

Result<EvaluationResult> evaluate_set(core::Environment& env, DataProvider& provider,
                                      const parser::SetGlobalQuery& query) {
  if (auto answered = answer_subqueries(env, provider, *query.value); !answered) {
    return make_error(std::move(answered.error()));
  }
  auto value = evaluate_expression(env, *query.value, kNoTitles, kNoRow);
  if (!value) return make_error(std::move(value.error()));
  env.globals.insert_or_assign(query.name, std::move(*value));
  return EvaluationResult(SetGlobalVariableResult{});
}

Result<EvaluationResult> evaluate_do(core::Environment& env, DataProvider& provider, const parser::DoQuery& query) {
  for (const auto& expression : query.expressions) {
    if (auto answered = answer_subqueries(env, provider, *expression); !answered) {
      return make_error(std::move(answered.error()));
    }
    auto value = evaluate_expression(env, *expression, kNoTitles, kNoRow);
    if (!value) return make_error(std::move(value.error()));
  }
  return EvaluationResult(DoResult{});
}

core::Row text_row(std::initializer_list<std::string> texts) {
  core::Row row;
  for (const auto& text : texts) row.push_back(std::make_unique<core::TextValue>(text));
  return row;
}

Result<EvaluationResult> evaluate_describe(const core::Environment& env, const parser::DescribeQuery& query) {
  const auto& schema = env.schema;
  const core::SchemaTable* described = schema.find_table(query.table_name);
  if (described == nullptr) {
    return make_error(format_message("Unknown table `{}`", query.table_name));
  }
  core::ResultTable table;
  table.titles = {"field", "type"};
  core::Group group;
  for (const auto& column : described->columns) {
    if (!column.type) return make_error(format_message("Missing type of column `{}`", column.name));
    group.rows.push_back(text_row({column.name, column.type->literal()}));
  }
  table.groups.push_back(std::move(group));
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

// Tables in the order the schema added them, so listings repeat from run to run.
Result<EvaluationResult> evaluate_show_tables(const core::Environment& env) {
  const auto& schema = env.schema;
  core::ResultTable table;
  table.titles = {"Tables"};
  core::Group group;
  for (const auto& listed : schema.tables) group.rows.push_back(text_row({listed.name}));
  table.groups.push_back(std::move(group));
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

// The titles the query selects: the rest of the working titles were fetched only
// because a clause needs them, and stand first.
std::size_t visible_title_count(const parser::SelectStatement& select) {
  std::size_t count = 0;
  for (const auto& selection : select.table_selections) count += selection.columns_names.size();
  return count;
}

// Hidden values lead every row, so they are removed by position: a visible column
// that shares a hidden column's name stays.
void remove_hidden_columns(core::ResultTable& table, std::size_t hidden_count) {
  hidden_count = std::min(hidden_count, table.titles.size());
  if (hidden_count == 0) return;
  table.titles.erase(table.titles.begin(), table.titles.begin() + static_cast<std::ptrdiff_t>(hidden_count));
  for (auto& group : table.groups) {
    for (auto& row : group.rows) {
      row.erase_front(hidden_count);
    }
  }
}

bool has_rows(const core::ResultTable& table) {
  return !table.groups.empty() && !table.groups.front().rows.empty();
}

void final_collapse(core::ResultTable& table) {
  if (table.groups.size() <= 1) return;
  for (auto& group : table.groups) {
    if (group.rows.size() > 1) group.rows.resize(1);
  }
  core::merge_groups(table);
}

// Rows gathered in pieces while their number is unknown, then joined into one list of
// exactly that size: the rows never exist twice over as in a list that doubles.
class RowPieces {
 public:
  void push(core::Row row) {
    constexpr std::size_t kPieceRows = 4096;
    if (pieces_.empty() || pieces_.back().size() == kPieceRows) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPieceRows);
    }
    pieces_.back().push_back(std::move(row));
    ++count_;
  }
  std::size_t size() const { return count_; }
  std::vector<core::Row> join() {
    std::vector<core::Row> rows;
    rows.reserve(count_);
    for (auto& piece : pieces_) {
      std::move(piece.begin(), piece.end(), std::back_inserter(rows));
      std::vector<core::Row>().swap(piece);
    }
    return rows;
  }

 private:
  std::vector<std::vector<core::Row>> pieces_;
  std::size_t count_ = 0;
};

// What the reads of a query's tables tell the steps after the selection.
struct FetchNotes {
  // Whether a table read through the WHERE had rows, even if none came through: then
  // the steps from the WHERE on run over no rows, as after a WHERE that removed every
  // row.
  bool table_has_rows = false;
  // Whether that is worth a provider's extra read: only grouping and aggregation answer
  // differently for a table the WHERE emptied and one without rows.
  bool needs_table_has_rows = false;
  // The conjuncts of the WHERE the provider served.
  ServedConjuncts served;
};

// The engine's one way to read a table: asks the provider for what the plan needs,
// passes the rows through the WHERE, or the conjuncts of it that read this table alone,
// as they stream in where the plan says so, and keeps them. Only the one table of a query
// without joins has a plan that asks for less than every row.
Result<std::vector<core::Row>> fetch_rows(DataProvider& provider, core::Environment& env, const FetchPlan& plan,
                                          const std::string& table_name, const std::vector<std::string>& columns,
                                          const std::vector<std::string>& titles, FetchNotes& notes) {
  ScanRequest request = scan_request(plan, table_name, columns);
  request.needs_table_has_rows = notes.needs_table_has_rows;

  ScanOutcome outcome;
  ServedReader served(outcome, request.filter);

  RowPieces kept;
  Result<void> failure;
  RowSink sink = [&](core::Row row) {
    kept.push(std::move(row));
    return true;
  };
  // True when the row passes, nothing when the check failed.
  auto passes = [&](const BoundExpr& condition, const core::Row& row) -> std::optional<bool> {
    auto value = evaluate_condition(env, condition, served.get(), row);
    if (!value) {
      failure = make_error(std::move(value.error()));
      return std::nullopt;
    }
    return condition_holds(**value);
  };
  std::vector<BoundExpr> row_conditions;
  for (const ast::Expr* condition : plan.row_conditions) row_conditions.push_back(bind_expression(env, *condition, titles));
  std::optional<BoundExpr> stream_condition;
  if (plan.stream_condition) stream_condition.emplace(bind_expression(env, *plan.stream_condition, titles));
  if (stream_condition) {
    sink = [&](core::Row row) {
      const auto pass = passes(*stream_condition, row);
      if (!pass) return false;
      if (*pass) kept.push(std::move(row));
      return kept.size() < plan.row_budget;
    };
  } else if (!plan.row_conditions.empty()) {
    sink = [&](core::Row row) {
      for (const BoundExpr& condition : row_conditions) {
        const auto pass = passes(condition, row);
        if (!pass) return false;
        if (!*pass) return true;
      }
      kept.push(std::move(row));
      return true;
    };
  }
  auto status = provider.scan(request, outcome, sink);
  if (!status) return make_error(std::move(status.error()));
  if (!failure) return make_error(std::move(failure.error()));
  const ServedConjuncts& served_conjuncts = served.get();
  if (!plan.join_only && (plan.stream_condition || !plan.filter.empty() || !plan.row_conditions.empty())) {
    notes.table_has_rows = notes.table_has_rows || outcome.table_has_rows || kept.size() > 0;
  }
  notes.served.insert(notes.served.end(), served_conjuncts.begin(), served_conjuncts.end());
  // What was checked on every row kept holds on every row made from them.
  notes.served.insert(notes.served.end(), plan.row_conditions.begin(), plan.row_conditions.end());
  return kept.join();
}

Result<EvaluationResult> evaluate_select(core::Environment& env, DataProvider& provider,
                                         const parser::SelectQuery& query, std::size_t wanted = kEveryRow);

// The first column of every row of a result, in order.
std::vector<core::ValuePtr> first_column(core::ResultTable& table) {
  std::vector<core::ValuePtr> values;
  for (auto& group : table.groups) {
    for (auto& row : group.rows) {
      core::ValueList cells = row.take_values();
      values.push_back(!cells.empty() && cells.front() ? std::move(cells.front())
                                                       : std::make_unique<core::NullValue>());
    }
  }
  return values;
}

// Runs a query nested one level below the query being run, and back.
class NestedDepth {
 public:
  NestedDepth(core::Environment& env, std::uint32_t outer) : env_(env), saved_(env.query_depth) {
    env.query_depth = outer + 1;
  }
  ~NestedDepth() { env_.query_depth = saved_; }
  NestedDepth(const NestedDepth&) = delete;
  NestedDepth& operator=(const NestedDepth&) = delete;

 private:
  core::Environment& env_;
  std::uint32_t saved_;
};

Error more_than_one_row(std::size_t rows) {
  return make_error(format_message("A subquery used as a value gave more than one row ({} rows)", rows));
}

// Runs a subquery with the query around it at `depth` and keeps what it answers.
Result<core::SubqueryAnswer> run_subquery(core::Environment& env, DataProvider& provider,
                                          const ast::SubqueryExpr& subquery, std::uint32_t depth) {
  NestedDepth nested(env, depth);
  const std::size_t wanted = rows_wanted(subquery.form);
  auto result = evaluate_select(env, provider, subquery.query->query, wanted);
  if (!result) return make_error(std::move(result.error()));
  core::SubqueryAnswer answer;
  if (auto* selected = result->as_if<SelectedValuesResult>()) {
    answer.values = first_column(selected->table);
    answer.has_rows = !answer.values.empty();
  }
  if (subquery.form == ast::SubqueryForm::Scalar && answer.values.size() > 1) {
    // The message counts every row: they are read to count them.
    if (wanted != kEveryRow) {
      auto every = evaluate_select(env, provider, subquery.query->query);
      if (!every) return make_error(std::move(every.error()));
      auto* selected = every->as_if<SelectedValuesResult>();
      return more_than_one_row(selected ? first_column(selected->table).size() : answer.values.size());
    }
    return more_than_one_row(answer.values.size());
  }
  return answer;
}

// A subquery that reads values of the queries around it, for one run of the query it
// stands in. It answers each tuple of outer values once, remembered; or, planned keyed,
// it runs once for all keys at the first question, and a key with no rows answers as a
// run over no rows does.
class CorrelatedAnswers final : public core::CorrelatedSubquery {
 public:
  CorrelatedAnswers(core::Environment& env, DataProvider& provider, const ast::SubqueryExpr& node,
                    CorrelationPlan plan)
      : env_(env),
        provider_(provider),
        node_(node),
        plan_(std::move(plan)),
        depth_(env.query_depth),
        runs_once_(env.outer_values.empty()) {}

  const std::vector<std::string>& parameters() const override { return plan_.parameters; }

  Result<core::SubqueryAnswer*> answer(const core::ValueList& values) override {
    if (!plan_.keyed) return remembered(values);
    core::ValueList key;
    for (std::size_t i = 0; i < plan_.outer_keys.size(); ++i) {
      auto value = outer_key_value(*plan_.outer_keys[i], *values[plan_.outer_positions[i]]);
      if (!value) return make_error(std::move(value.error()));
      key.push_back(std::move(*value));
    }
    // A key the narrowed run did not read is answered by a run over every key.
    if (by_key_ && expected_ && !expected(key)) {
      by_key_.reset();
      expected_.reset();
    }
    if (!by_key_) {
      if (auto status = run_keyed(); !status) return make_error(std::move(status.error()));
    }
    // A key holding a value `=` pairs with nothing (Null, NaN) is found under no key.
    if (core::SubqueryAnswer* found = by_key_->find(key)) {
      if (node_.form == ast::SubqueryForm::Scalar && found->values.size() > 1) {
        return more_than_one_row(found->values.size());
      }
      return found;
    }
    if (!plan_.aggregates) return &no_rows_;
    // The aggregation over no rows answers alike for every key without rows.
    if (!without_rows_) {
      auto run = remembered(values);
      if (!run) return run;
      without_rows_ = *run;
    }
    return without_rows_;
  }

  // Whether the rows about to ask may narrow the keyed run to their keys: the query
  // around runs once, and the keyed run is still to come.
  bool takes_keys() {
    if (!plan_.keyed || by_key_ || !runs_once_) return false;
    if (!served_key_) served_key_ = plan_served_key();
    return *served_key_ != nullptr;
  }

  // The rows that may ask (those `reaches` marks), of the working table whose titles
  // are `titles`: the keyed run then reads only the rows of their keys, handed to its
  // read as a condition the provider may serve, the way a join hands its keys on. Only
  // the outer value the served key compares is read from each row.
  void expect(const std::vector<std::string>& titles, const std::vector<core::Row>& rows,
              const std::vector<char>& reaches) {
    if (!takes_keys()) return;
    const std::size_t key = (*served_key_)->key;
    const BoundName name = bind_parameter(env_, titles, plan_.parameters[plan_.outer_positions[key]]);
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!reaches[r]) continue;
      core::CellRef cell;
      if (name.position != BoundName::kNoPosition && rows[r].has(name.position)) cell = rows[r].at(name.position);
      const core::Value* parameter = cell ? cell.get() : name.outer;
      if (parameter == nullptr) return;  // a name bound to nothing fails where it is read
      auto value = outer_key_value(*plan_.outer_keys[key], *parameter);
      if (!value) return;
      if (const auto* text = (*value)->as_if<core::TextValue>()) texts.push_back(text->value);
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    expected_ = std::move(texts);
  }

  // Whether its runs read through `provider`, made by the run of the query around it
  // that kept it: the next run may then take it on, answers and all.
  bool kept_for(const DataProvider& provider) const { return kept_ && &provider_ == &provider; }

 private:
  // The key conjunct a keyed run's read may be narrowed by: its inner side is a Text
  // column of the subquery's one table, read as it is. Nothing else the subquery
  // computes before its keys are told apart may fail on a row of another key, so
  // leaving such rows out changes no answer and no error.
  struct ServedKey {
    std::size_t key;
    std::string table;
    std::string column;
  };
  std::unique_ptr<const ServedKey> plan_served_key() const {
    const parser::SelectQuery& query = node_.query->query;
    if (!query.derived_tables.empty() || query.set_operation || !query.select || !query.where) return nullptr;
    const auto& select = *query.select;
    if (select.table_selections.size() != 1 || !select.joins.empty()) return nullptr;
    const auto& selection = select.table_selections.front();
    const core::SchemaTable* table = env_.schema.find_table(selection.table_name);
    if (selection.table_name.empty() || table == nullptr || table->derived) return nullptr;
    std::vector<const ast::Expr*> conjuncts;
    ast::conjuncts_of(*query.where->condition, conjuncts);
    for (const ast::Expr* conjunct : conjuncts) {
      const bool key = std::find(plan_.key_conjuncts.begin(), plan_.key_conjuncts.end(), conjunct) !=
                       plan_.key_conjuncts.end();
      if (!key && !always_boolean(query, select, env_, *conjunct)) return nullptr;
    }
    const FetchedColumns fetched = fetched_columns(query, selection);
    for (std::size_t k = 0; k < plan_.inner_keys.size(); ++k) {
      const ast::Expr& inner = unwrapped(*plan_.inner_keys[k]);
      const auto* symbol = inner.as_if<ast::SymbolExpr>();
      if (symbol == nullptr || !inner.expr_type()->is(ast::DataTypeKind::Text)) continue;
      for (std::size_t i = 0; i < fetched.names.size(); ++i) {
        if (fetched.names[i] == symbol->value) {
          return std::make_unique<const ServedKey>(ServedKey{k, selection.table_name, fetched.columns[i]});
        }
      }
    }
    return nullptr;
  }

  // Whether the narrowed run read the rows of the key.
  bool expected(const core::ValueList& key) const {
    const auto* text = key[(*served_key_)->key]->as_if<core::TextValue>();
    // A Null key is found under no key, read or not.
    return text == nullptr || std::binary_search(expected_->begin(), expected_->end(), text->value);
  }

  // Binds the parameters to `values` for one run, and unbinds them after; what the run
  // answered for its own subqueries belongs to these values and is forgotten.
  //
  // A subquery nested in the run that reads through the run's own reads answers by
  // the outer values it is asked for alone: it is taken out with the run, and put back
  // for the next, so that its answers and reads serve every run.
  class Binding {
   public:
    Binding(CorrelatedAnswers& owner, const core::ValueList& values)
        : owner_(owner),
          env_(owner.env_),
          answers_(keys_of(env_.subquery_answers)),
          correlated_(keys_of(env_.correlated_subqueries)) {
      const auto& names = owner.plan_.parameters;
      for (std::size_t i = 0; i < names.size(); ++i) {
        auto& slot = env_.outer_values[names[i]];
        saved_.emplace_back(names[i], std::move(slot));
        slot = values[i]->clone_box();
      }
      for (auto& [node, nested] : owner.nested_) {
        nested->kept_ = true;
        env_.correlated_subqueries.insert_or_assign(node, std::move(nested));
      }
      owner.nested_.clear();
    }
    ~Binding() {
      for (auto& [name, value] : saved_) {
        if (value) {
          env_.outer_values[name] = std::move(value);
        } else {
          env_.outer_values.erase(name);
        }
      }
      forget_new(env_.subquery_answers, answers_);
      for (auto at = env_.correlated_subqueries.begin(); at != env_.correlated_subqueries.end();) {
        if (std::find(correlated_.begin(), correlated_.end(), at->first) != correlated_.end()) {
          ++at;
          continue;
        }
        auto* nested = dynamic_cast<CorrelatedAnswers*>(at->second.get());
        if (nested != nullptr && &nested->provider_ == &owner_.reads_) {
          nested->kept_ = false;
          owner_.nested_.emplace_back(at->first, std::unique_ptr<CorrelatedAnswers>(nested));
          at->second.release();
        }
        at = env_.correlated_subqueries.erase(at);
      }
    }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    template <class Map>
    static std::vector<const void*> keys_of(const Map& map) {
      std::vector<const void*> keys;
      for (const auto& entry : map) keys.push_back(entry.first);
      return keys;
    }
    template <class Map>
    static void forget_new(Map& map, const std::vector<const void*>& kept) {
      for (auto at = map.begin(); at != map.end();) {
        if (std::find(kept.begin(), kept.end(), at->first) == kept.end()) {
          at = map.erase(at);
        } else {
          ++at;
        }
      }
    }

    CorrelatedAnswers& owner_;
    core::Environment& env_;
    std::vector<const void*> answers_;
    std::vector<const void*> correlated_;
    std::vector<std::pair<std::string, core::ValuePtr>> saved_;
  };

  Result<core::SubqueryAnswer*> remembered(const core::ValueList& values) {
    if (core::SubqueryAnswer* known = memo_.find(values)) return known;
    Result<core::SubqueryAnswer> run = make_error(std::string());
    {
      Binding binding(*this, values);
      run = run_subquery(env_, reads_, node_, depth_);
    }
    if (!run) return make_error(std::move(run.error()));
    core::SubqueryAnswer& kept = memo_.insert(values);
    kept = std::move(*run);
    return &kept;
  }

  Result<void> run_keyed();

  core::Environment& env_;
  DataProvider& provider_;
  const ast::SubqueryExpr& node_;
  CorrelationPlan plan_;
  std::uint32_t depth_;
  // The runs for each tuple read each table once.
  CorrelatedReads reads_{env_, provider_, node_.query->query, depth_};
  AnswersByKey memo_{true};
  std::optional<AnswersByKey> by_key_;
  core::SubqueryAnswer no_rows_;
  core::SubqueryAnswer* without_rows_ = nullptr;
  // Whether the query around it runs once, as the statement's own query does.
  bool runs_once_;
  // Planned when first asked; null when no key conjunct may narrow the read.
  std::optional<std::unique_ptr<const ServedKey>> served_key_;
  // The texts of the served key the next keyed run reads the rows of, sorted.
  std::optional<std::vector<std::string>> expected_;
  // The subqueries nested in its runs, between runs; and whether this one is, while
  // a run of the query around it holds it.
  std::vector<std::pair<const void*, std::unique_ptr<CorrelatedAnswers>>> nested_;
  bool kept_ = false;
};

// Runs every subquery the expression holds that has not run yet: once, before the rows
// of the query around it are read, however many rows then ask for its answer. One that
// reads values of the queries around it is made ready to answer for them instead.
Result<void> answer_subqueries(core::Environment& env, DataProvider& provider, const ast::Expr& expr) {
  if (const auto* subquery = expr.as_if<ast::SubqueryExpr>();
      subquery != nullptr && !env.subquery_answers.contains(subquery->query.get())) {
    CorrelationPlan plan = plan_correlation(subquery->query->query, subquery->form, env.query_depth);
    const auto known = env.correlated_subqueries.find(subquery->query.get());
    const auto* kept =
        known == env.correlated_subqueries.end() ? nullptr : dynamic_cast<CorrelatedAnswers*>(known->second.get());
    if (kept != nullptr && kept->kept_for(provider)) {
      // Taken on from the run before, with what it answered.
    } else if (!plan.parameters.empty()) {
      env.correlated_subqueries.insert_or_assign(
          subquery->query.get(), std::make_unique<CorrelatedAnswers>(env, provider, *subquery, std::move(plan)));
    } else {
      const std::uint64_t recorded_before = env.error_places_recorded;
      auto answer = run_subquery(env, provider, *subquery, env.query_depth);
      if (!answer) {
        // An error of the subquery's own rows keeps its place inside it; one of its answer
        // as a whole (more than one row) stands where the subquery is written.
        if (subquery->location) env.place_error_outside(recorded_before, answer.error(), *subquery->location);
        return make_error(std::move(answer.error()));
      }
      env.subquery_answers.insert_or_assign(subquery->query.get(), std::move(*answer));
    }
  }
  Result<void> status;
  ast::for_each_child(expr, [&](const ast::Expr& child) {
    if (status) status = answer_subqueries(env, provider, child);
  });
  return status;
}

Result<void> answer_query_subqueries(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query) {
  Result<void> status;
  parser::for_each_expression(query, [&](const ast::Expr& expr) {
    if (status) status = answer_subqueries(env, provider, expr);
  });
  return status;
}

// The tables a query defines for itself, each evaluated once, the first time a read asks
// for it; every other table comes from the provider underneath.
class DerivedTables final : public DataProvider {
 public:
  DerivedTables(core::Environment& env, DataProvider& base, const std::vector<parser::DerivedTable>& tables)
      : env_(env), base_(base), depth_(env.query_depth) {
    for (const auto& table : tables) entries_.push_back(Entry{&table, std::nullopt});
  }

  // A query's own table serves nothing; the others serve what their provider serves.
  std::vector<std::size_t> serves(const ScanRequest& request) override {
    return find(request.table) != nullptr ? std::vector<std::size_t>{} : base_.serves(request);
  }
  bool reads_cache(const ScanRequest& request) const override {
    return find(request.table) == nullptr && base_.reads_cache(request);
  }
  bool shares_read(const ScanRequest& request) override {
    return find(request.table) == nullptr && base_.shares_read(request);
  }
  Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) override {
    return base_.write_into(statement, table);
  }

  Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override {
    Entry* entry = find(request.table);
    if (entry == nullptr) return base_.scan(request, outcome, sink);
    if (!entry->result) {
      // Nested one below the query that defines it, wherever it is first read; it reads
      // the tables defined before it, and under the name of a table it hides, that table.
      NestedDepth nested(env_, depth_);
      const std::size_t visible = visible_;
      visible_ = static_cast<std::size_t>(entry - entries_.data());
      auto result = evaluate_select(env_, *this, entry->table->body->query);
      visible_ = visible;
      if (!result) return make_error(std::move(result.error()));
      auto* selected = result->as_if<SelectedValuesResult>();
      entry->result = selected ? std::move(selected->table) : core::ResultTable{};
    }
    const core::ResultTable& table = *entry->result;
    std::vector<std::optional<std::size_t>> positions;
    for (const auto& column : request.columns) positions.push_back(find_title(table.titles, column));
    std::size_t handed = 0;
    for (const auto& group : table.groups) {
      for (const auto& row : group.rows) {
        outcome.table_has_rows = true;
        if (handed >= request.row_budget) return {};
        core::Row out;
        for (const auto& position : positions) {
          const bool present = position && *position < row.size() && row.has(*position);
          out.push_back(present ? row.at(*position)->clone_box() : std::make_unique<core::NullValue>());
        }
        ++handed;
        if (!sink(std::move(out))) return {};
      }
    }
    return {};
  }

 private:
  struct Entry {
    const parser::DerivedTable* table;
    std::optional<core::ResultTable> result;
  };

  const Entry* find(const std::string& name) const {
    for (std::size_t i = 0; i < entries_.size() && i < visible_; ++i) {
      if (entries_[i].table->name == name) return &entries_[i];
    }
    return nullptr;
  }
  Entry* find(const std::string& name) {
    return const_cast<Entry*>(static_cast<const DerivedTables*>(this)->find(name));
  }

  core::Environment& env_;
  DataProvider& base_;
  std::uint32_t depth_;
  // The entries a read sees: all of them, or those before the one being computed.
  std::size_t visible_ = SIZE_MAX;
  std::vector<Entry> entries_;
};

// The expressions read before the rows are grouped: GROUP BY's and the aggregation
// calls' arguments.
std::vector<const ast::Expr*> grouping_readers(const parser::SelectQuery& query) {
  std::vector<const ast::Expr*> readers;
  if (query.group_by) {
    for (const auto& value : query.group_by->values) readers.push_back(value.get());
  }
  if (query.aggregations) {
    for (const auto& [name, aggregate] : query.aggregations->aggregations) {
      if (const auto* call = aggregate.as_if<parser::AggregateFunctionValue>()) {
        for (const auto& argument : call->arguments) readers.push_back(argument.get());
      } else if (const auto* expression = aggregate.as_if<parser::AggregateExpressionValue>()) {
        readers.push_back(expression->expression.get());
      }
    }
  }
  return readers;
}

// Where each column of the selection stands among the visible titles, for a query
// that asks for its columns in the order of the selection; nothing where they stand so
// already.
std::optional<std::vector<std::size_t>> selection_order(const std::vector<std::string>& titles,
                                                        const std::vector<std::string>& selected) {
  if (selected.size() != titles.size()) return std::nullopt;
  std::vector<std::size_t> order;
  for (const auto& title : selected) {
    const auto position = find_title(titles, title);
    if (!position || std::find(order.begin(), order.end(), *position) != order.end()) return std::nullopt;
    order.push_back(*position);
  }
  bool same = true;
  for (std::size_t i = 0; i < order.size(); ++i) same = same && order[i] == i;
  if (same) return std::nullopt;
  return order;
}

void reorder_row(core::Row& row, const std::vector<std::size_t>& order) {
  core::ValueList values = row.take_values();
  core::Row reordered;
  for (const std::size_t i : order) {
    reordered.push_back(i < values.size() && values[i] ? std::move(values[i]) : std::make_unique<core::NullValue>());
  }
  row = std::move(reordered);
}

// What a result shows: the visible columns in the order of the selection where the
// query asks for it, and a column named with its table under the column's own name.
// Answers the order the columns were put in, for rows still to come.
std::optional<std::vector<std::size_t>> show_titles(core::ResultTable& table, const parser::SelectQuery& query) {
  std::optional<std::vector<std::size_t>> order;
  if (query.selection_order && query.select) order = selection_order(table.titles, query.select->selected_expr_titles);
  if (order) {
    std::vector<std::string> titles;
    for (const std::size_t i : *order) titles.push_back(table.titles[i]);
    table.titles = std::move(titles);
    for (auto& group : table.groups) {
      for (auto& row : group.rows) reorder_row(row, *order);
    }
  }
  show_column_names(query, table.titles);
  return order;
}

// Runs `step` over the provider that serves the query's own tables (WITH entries and
// FROM subqueries) beside the others, once the query's subqueries have answered.
template <class Step>
auto with_query_tables(core::Environment& env, DataProvider& base_provider, const parser::SelectQuery& query,
                       Step step) -> decltype(step(base_provider)) {
  // A statement's reads of one table share a read; the queries nested in it read through
  // the statement's wrapper, under their own derived tables or not.
  std::optional<SharedReads> shared;
  // A correlated subquery's runs take their rows from its own reads, kept once for all.
  if (!dynamic_cast<SharedReads*>(&base_provider) && !dynamic_cast<DerivedTables*>(&base_provider) &&
      !dynamic_cast<CorrelatedReads*>(&base_provider)) {
    shared.emplace(base_provider, planned_reads(env, query));
  }
  DataProvider& below = shared ? static_cast<DataProvider&>(*shared) : base_provider;
  std::optional<DerivedTables> derived;
  std::optional<QueryTablesInSchema> known;
  if (!query.derived_tables.empty()) {
    derived.emplace(env, below, query.derived_tables);
    known.emplace(env.schema, query.derived_tables);
  }
  DataProvider& provider = derived ? static_cast<DataProvider&>(*derived) : below;
  if (auto answered = answer_query_subqueries(env, provider, query); !answered) {
    return make_error(std::move(answered.error()));
  }
  return step(provider);
}

// Tells each keyed subquery standing in a conjunct of the WHERE the outer values of
// the rows that may ask it: those whose earlier conjuncts are not false, the WHERE
// being evaluated left to right and stopping at a false one. The earlier conjuncts are
// evaluated here once more, so only as far as each answers alike however often it is
// evaluated; where one fails, the WHERE fails there by itself and nothing is told.
void announce_keys(core::Environment& env, const ast::Expr& condition, const core::ResultTable& table,
                   const ServedConjuncts& skipped) {
  if (table.groups.empty() || env.correlated_subqueries.empty()) return;
  const auto& rows = table.groups.front().rows;
  std::vector<const ast::Expr*> conjuncts;
  ast::conjuncts_of(condition, conjuncts);
  // The keyed subqueries of each conjunct; none past the last that has one is evaluated.
  std::vector<std::vector<CorrelatedAnswers*>> asked(conjuncts.size());
  std::size_t last = conjuncts.size();
  for (std::size_t c = 0; c < conjuncts.size(); ++c) {
    ast::any_node(*conjuncts[c], [&](const ast::Expr& node) {
      const auto* subquery = node.as_if<ast::SubqueryExpr>();
      if (subquery == nullptr) return false;
      const auto found = env.correlated_subqueries.find(subquery->query.get());
      auto* answers =
          found == env.correlated_subqueries.end() ? nullptr : dynamic_cast<CorrelatedAnswers*>(found->second.get());
      if (answers != nullptr && answers->takes_keys()) {
        asked[c].push_back(answers);
        last = c;
      }
      return false;
    });
  }
  if (last == conjuncts.size()) return;
  std::vector<char> reaches(rows.size(), 1);
  for (std::size_t c = 0; c <= last; ++c) {
    const ast::Expr* conjunct = conjuncts[c];
    for (CorrelatedAnswers* answers : asked[c]) answers->expect(table.titles, rows, reaches);
    if (std::find(skipped.begin(), skipped.end(), conjunct) != skipped.end()) continue;
    if ((expression_effects(env, *conjunct) & (kRunsSubqueries | kAssigns | kMayVary)) != 0) return;
    const BoundExpr bound = bind_expression(env, *conjunct, table.titles);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!reaches[r]) continue;
      auto value = evaluate_bound(env, bound, rows[r]);
      if (!value) return;
      const auto* flag = (*value)->as_if<core::BooleanValue>();
      if (flag != nullptr && !flag->value) reaches[r] = 0;
    }
  }
}

// The WHERE over the rows read, with the selected values it reads computed first, then
// the selected values the grouping reads: every step before the groups. The conjuncts
// in `skipped` hold on every row and are not evaluated.
Result<void> filter_for_grouping(core::Environment& env, const parser::SelectQuery& query, SelectionValues& selection,
                                 core::ResultTable& table, const ServedConjuncts& skipped) {
  if (query.where) {
    if (auto status = selection.compute_read_by(env, {query.where->condition.get()}, table); !status) return status;
    announce_keys(env, *query.where->condition, table, skipped);
    if (auto status = filter_rows(env, *query.where->condition, table, false, skipped); !status) return status;
  }
  return selection.compute_read_by(env, grouping_readers(query), table);
}

Result<std::optional<EvaluationResult>> select_rows(core::Environment& env, DataProvider& provider,
                                                    const parser::SelectQuery& query, std::size_t wanted,
                                                    RowStream* out);

// The result of a SELECT, or none where its rows flow and went to `out` as they came.
Result<std::optional<EvaluationResult>> evaluate_select_into(core::Environment& env, DataProvider& base_provider,
                                                             const parser::SelectQuery& query, std::size_t wanted,
                                                             RowStream* out) {
  if (query.set_operation) {
    // Each query of a set operation runs as a SELECT of its own; the tables the whole
    // defines for itself serve them all.
    const SetOperationRuns runs{
        [&env](DataProvider& provider, const parser::SelectQuery& operand) {
          return evaluate_select(env, provider, operand);
        },
        [&env](DataProvider& provider, const parser::SelectQuery& whole, const SetOperationStep& step) {
          return with_query_tables(env, provider, whole, step);
        }};
    auto combined = evaluate_set_operation(env, base_provider, query, runs);
    if (!combined) return make_error(std::move(combined.error()));
    return std::optional<EvaluationResult>(std::move(*combined));
  }
  return with_query_tables(env, base_provider, query,
                           [&](DataProvider& provider) { return select_rows(env, provider, query, wanted, out); });
}

Result<EvaluationResult> evaluate_select(core::Environment& env, DataProvider& base_provider,
                                         const parser::SelectQuery& query, std::size_t wanted) {
  auto result = evaluate_select_into(env, base_provider, query, wanted, nullptr);
  if (!result) return make_error(std::move(result.error()));
  return std::move(**result);
}

// The whole-table run meets errors step by step over every row: the WHERE on any row,
// then a selected expression on any row the WHERE keeps, then the OFFSET. Rows that flow
// meet them row by row, so an error found is held until no earlier step can fail any
// more.
enum class Step : std::uint8_t { None, Offset, Selection, Where };

// Reads the one table of a query whose rows flow, and hands each row of the result to
// `out` as it is known. `titles` are the working titles, the first `hidden_count` of
// them hidden.
// How many rows each step of a flow handed on.
struct FlowCounts {
  std::uint64_t read = 0;
  std::uint64_t passed_where = 0;
  std::uint64_t selected = 0;
  std::uint64_t past_offset = 0;
  std::uint64_t written = 0;
};

Result<void> read_flowing(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                          const FetchPlan& plan, const ScanRequest& request, const std::vector<std::string>& titles,
                          const SelectionValues& values, std::size_t hidden_count,
                          const std::optional<std::vector<std::size_t>>& order, RowStream& out, FlowCounts& counts) {
  const parser::SelectStatement& select = *query.select;
  const bool computes = std::any_of(select.selected_exprs.begin(), select.selected_exprs.end(),
                                    [](const ast::ExprPtr& expr) { return !expr->is(ast::ExprKind::Symbol); });
  ScanOutcome outcome;
  ServedReader served(outcome, request.filter);

  const ast::Expr* where = query.where ? query.where->condition.get() : nullptr;
  const std::uint64_t limit = query.limit ? query.limit->count : UINT64_MAX;
  std::size_t passed = 0;
  std::optional<std::uint64_t> skip;
  std::uint64_t skipped = 0;
  std::uint64_t written = 0;
  Step failed_at = Step::None;
  std::string failure;
  // The read goes on after an error: an earlier step may still fail on a later row, and
  // the read itself may still fail.
  auto fail = [&](Step step, std::string error) {
    failed_at = step;
    failure = std::move(error);
  };
  // Behind a streaming WHERE the budget counts the rows that passed it.
  auto wants_more = [&] { return !plan.stream_condition || passed < plan.row_budget; };

  std::optional<BoundExpr> bound_where;
  if (where) bound_where.emplace(bind_expression(env, *where, titles));
  const std::vector<BoundExpr> selected = computes ? values.bind(env, titles) : std::vector<BoundExpr>{};

  const RowSink sink = [&](core::Row row) -> bool {
    ++counts.read;
    if (failed_at == Step::Where) return true;
    if (bound_where) {
      auto passes = evaluate_condition(env, *bound_where, served.get(), row);
      if (!passes) {
        fail(Step::Where, std::move(passes.error()));
        return true;
      }
      if (!condition_holds(**passes)) return wants_more();
    }
    ++counts.passed_where;
    if (failed_at == Step::Selection) return true;
    if (computes) {
      if (auto status = values.compute_rest_of_row(env, selected, row); !status) {
        fail(Step::Selection, std::move(status.error()));
        return true;
      }
    }
    ++passed;
    ++counts.selected;
    if (failed_at == Step::Offset) return wants_more();
    // The OFFSET is read on the first row the WHERE leaves, as OFFSET's step reads it.
    if (!skip && query.offset) {
      auto count = offset_count(env, *query.offset, titles, row);
      if (!count) {
        fail(Step::Offset, std::move(count.error()));
        return wants_more();
      }
      skip = *count;
    }
    if (skipped < skip.value_or(0)) {
      ++skipped;
      return wants_more();
    }
    ++counts.past_offset;
    if (written == limit) return wants_more();
    ++written;
    ++counts.written;
    row.erase_front(hidden_count);
    if (order) reorder_row(row, *order);
    return out.row(std::move(row)) && wants_more();
  };
  auto status = provider.scan(request, outcome, sink);
  if (!status) return make_error(std::move(status.error()));
  if (failed_at != Step::None) return make_error(std::move(failure));
  return {};
}

// The rows of a result gathered for its table, as they flow; a taker that needs only
// the first `enough` asks for no more once it has them.
class CollectedRows final : public RowStream {
 public:
  explicit CollectedRows(std::size_t enough) : enough_(enough) {}
  // The table takes its titles where every result does.
  void titles(const std::vector<std::string>&) override {}
  bool row(core::Row row) override {
    rows_.push(std::move(row));
    return rows_.size() < enough_;
  }
  std::vector<core::Row> take() { return rows_.join(); }

 private:
  RowPieces rows_;
  std::size_t enough_;
};

// A query whose rows flow: the selection step reads its table, and the rows flow from
// the read through the later steps to `out`. `table` ends with the result's titles and
// one group, which holds no row.
Result<void> flow_select(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                         SelectPlan& plan, core::ResultTable& table, RowStream& out) {
  const parser::SelectStatement& select = *query.select;
  const std::size_t visible = visible_title_count(select);
  std::size_t hidden_count = 0;
  FlowCounts counts;
  const FetchRows fetch = [&](const FetchPlan& table_plan, const std::string& table_name,
                              const std::vector<std::string>& columns,
                              const std::vector<std::string>& titles) -> Result<std::vector<core::Row>> {
    hidden_count = titles.size() > visible ? titles.size() - visible : 0;
    auto values = SelectionValues::resolve(select, titles);
    if (!values) {
      // Run a step at a time, the table is read before a selected expression is found
      // to have no place: a failed read is what it reports.
      FetchNotes notes;
      auto rows = fetch_rows(provider, env, table_plan, table_name, columns, titles, notes);
      if (!rows) return make_error(std::move(rows.error()));
      return make_error(std::move(values.error()));
    }
    core::ResultTable shown;
    shown.titles = titles;
    remove_hidden_columns(shown, hidden_count);
    const auto order = show_titles(shown, query);
    out.titles(shown.titles);
    const ScanRequest request = scan_request(table_plan, table_name, columns);
    auto status =
        read_flowing(env, provider, query, table_plan, request, titles, *values, hidden_count, order, out, counts);
    if (!status) return make_error(std::move(status.error()));
    return std::vector<core::Row>{};
  };
  auto status = execute_select(env, query, fetch, table, plan);
  // The steps a flow runs row by row took their time inside the scan's.
  if (PlanNode* scan = plan.scan(0)) scan->rows += counts.read;
  count_rows(plan.find(PlanStep::Where), counts.passed_where);
  count_rows(plan.find(PlanStep::Select), counts.selected);
  count_rows(plan.find(PlanStep::Offset), counts.past_offset);
  count_rows(plan.find(PlanStep::Limit), counts.written);
  if (!status) return make_error(std::move(status.error()));
  remove_hidden_columns(table, hidden_count);
  show_titles(table, query);
  return {};
}

// The result of a query, or none where its rows flow and went to `out` as they came.
Result<std::optional<EvaluationResult>> select_rows(core::Environment& env, DataProvider& provider,
                                                    const parser::SelectQuery& query, std::size_t wanted,
                                                    RowStream* out) {
  core::ResultTable table;
  if (!query.select) return make_error("SELECT query without a selection");
  const auto& select_statement = *query.select;
  // The steps are described only where EXPLAIN ANALYZE shows what they counted.
  PlanAnalysis* analysis = PlanAnalysis::active();
  PlanOptions options;
  options.texts = analysis != nullptr;
  options.nested = analysis != nullptr;
  options.nesting = env.query_depth;
  auto planned = std::make_unique<SelectPlan>(plan_select(env, provider, query, wanted, options));
  // The plan goes to the analysis however the run ends.
  struct Recorded {
    PlanAnalysis* analysis;
    std::unique_ptr<SelectPlan>& plan;
    ~Recorded() {
      if (analysis != nullptr) analysis->record(std::move(plan));
    }
  } recorded{analysis, planned};
  SelectPlan& plan = *planned;
  const RowFlow& flow = plan.flow;
  if (flow.flows) {
    CollectedRows collected(flow.may_stop_early ? wanted : kEveryRow);
    if (auto status = flow_select(env, provider, query, plan, table, out ? *out : collected); !status) {
      return make_error(std::move(status.error()));
    }
    if (out != nullptr) return std::nullopt;
    table.groups.front().rows = collected.take();
    return EvaluationResult(SelectedValuesResult{std::move(table)});
  }
  FetchNotes notes;
  notes.needs_table_has_rows = query.group_by.has_value() || query.has_aggregation_function;
  const FetchRows fetch = [&](const FetchPlan& table_plan, const std::string& table_name,
                              const std::vector<std::string>& columns, const std::vector<std::string>& titles) {
    return fetch_rows(provider, env, table_plan, table_name, columns, titles, notes);
  };
  // An aggregating selection without GROUP BY makes the whole input one group, which is
  // one row from the aggregation step on, as every group of a GROUP BY is: the window
  // functions, QUALIFY, ORDER BY, DISTINCT, OFFSET and LIMIT see the result's rows.
  const bool one_row_per_group = query.group_by.has_value() || query.has_aggregation_function;

  auto selected = execute_select(env, query, fetch, table, plan);
  if (!selected) return make_error(std::move(selected.error()));
  // A grouping that took the rows as they came ran the WHERE and the calls already.
  const bool grouped_early = *selected == SelectedRows::Grouped;
  auto selection = SelectionValues::resolve(select_statement, table.titles);
  if (!selection) return make_error(std::move(selection.error()));
  const std::size_t visible = visible_title_count(select_statement);
  const std::size_t hidden_count = table.titles.size() > visible ? table.titles.size() - visible : 0;

  // Rows the provider left out for the WHERE count as rows the WHERE removed.
  const bool selected_rows = has_rows(table) || notes.table_has_rows;
  std::optional<StepMeter> aggregate_meter;
  if (selected_rows && !grouped_early) {
    {
      StepMeter meter(plan.find(PlanStep::Where));
      // What the provider served holds on every row already and is not evaluated again.
      if (auto status = filter_for_grouping(env, query, *selection, table, notes.served); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.group_by) {
      aggregate_meter.emplace(plan.find(PlanStep::Aggregate));
      if (auto status = execute_group_by(env, *query.group_by, table); !status) {
        return make_error(std::move(status.error()));
      }
    }
  }
  // Aggregating the whole input answers one row, even when no row is left to aggregate:
  // a count of nothing is 0; so does a HAVING without GROUP BY, which makes the whole
  // input one group. Groups of a GROUP BY exist only where rows are.
  const bool whole_input_group = query.has_aggregation_function || query.having.has_value();
  const bool over_no_rows = whole_input_group && !query.group_by && !has_rows(table);
  if (selected_rows || over_no_rows) {
    // The grouping that took the rows as they came counted its groups into the step.
    if (!aggregate_meter) aggregate_meter.emplace(grouped_early ? nullptr : plan.find(PlanStep::Aggregate));
    // What HAVING does not read of the values over the groups is computed for the groups
    // it keeps.
    const std::vector<std::string> deferred =
        query.having && query.aggregations && !over_no_rows
            ? aggregate_expressions_after(*query.aggregations, *query.having->condition)
            : std::vector<std::string>{};
    if (over_no_rows) {
      if (auto status = answer_no_rows(env, query.aggregations ? &*query.aggregations : nullptr, table,
                                       query.alias_table);
          !status) {
        return make_error(std::move(status.error()));
      }
    } else if (query.aggregations) {
      if (auto status = execute_aggregations(env, *query.aggregations, table, query.alias_table, one_row_per_group,
                                             deferred, grouped_early);
          !status) {
        return make_error(std::move(status.error()));
      }
    }
    // One row per group from here on, whether or not aggregation calls cut the groups
    // already: the clauses after this point may merge the groups.
    if (one_row_per_group) {
      for (auto& group : table.groups) {
        if (group.rows.size() > 1) group.rows.resize(1);
      }
    }
    aggregate_meter->rows(core::row_count(table));
    aggregate_meter.reset();
    if (query.having) {
      StepMeter meter(plan.find(PlanStep::Having));
      if (!over_no_rows) {
        if (auto status = selection->compute_read_by(env, {query.having->condition.get()}, table); !status) {
          return make_error(std::move(status.error()));
        }
      }
      if (auto status = filter_rows(env, *query.having->condition, table, true); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (!deferred.empty()) {
      if (auto status = execute_deferred_aggregate_expressions(env, *query.aggregations, table, query.alias_table,
                                                               deferred);
          !status) {
        return make_error(std::move(status.error()));
      }
    }
    // The one row that stands for an aggregation over no rows keeps Null where the
    // selection would read a row.
    {
      StepMeter meter(plan.find(PlanStep::Select));
      auto status = over_no_rows ? selection->compute_row_free(env, table) : selection->compute_rest(env, table);
      if (!status) return make_error(std::move(status.error()));
      meter.rows(core::row_count(table));
    }
    if (query.window_functions) {
      StepMeter meter(plan.find(PlanStep::Window));
      if (auto status = execute_window_functions(env, *query.window_functions, table, query.alias_table); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.qualify) {
      StepMeter meter(plan.find(PlanStep::Qualify));
      if (auto status = filter_rows(env, *query.qualify->condition, table, false); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.order_by && !table.groups.empty()) {
      StepMeter meter(plan.find(PlanStep::Sort));
      if (table.groups.size() > 1) core::merge_groups(table);
      if (auto status = execute_order_by(env, *query.order_by, table, 0, plan.shown); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    // DISTINCT runs before OFFSET and LIMIT so that they count distinct rows. Groups
    // still apart hold one row each by now; merging them lets DISTINCT see them all.
    if (!select_statement.distinct.is<parser::NoDistinct>()) {
      StepMeter meter(plan.find(PlanStep::Distinct));
      if (table.groups.size() > 1) core::merge_groups(table);
      if (auto status = apply_distinct(select_statement.distinct, table, hidden_count); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.offset) {
      StepMeter meter(plan.find(PlanStep::Offset));
      if (auto status = execute_offset(env, *query.offset, table); !status) {
        return make_error(std::move(status.error()));
      }
      meter.rows(core::row_count(table));
    }
    if (query.limit) {
      StepMeter meter(plan.find(PlanStep::Limit));
      execute_limit(*query.limit, table);
      meter.rows(core::row_count(table));
    }
    remove_hidden_columns(table, hidden_count);
    final_collapse(table);
  } else {
    remove_hidden_columns(table, hidden_count);
  }
  // A grouping over no rows leaves no group; the result is then one group without rows,
  // as for any other query that keeps none, so that every format writes its document.
  if (table.groups.empty()) table.groups.emplace_back();
  show_titles(table, query);

  if (query.into) {
    StepMeter meter(plan.find(PlanStep::Write));
    meter.rows(core::row_count(table));
    if (auto status = provider.write_into(*query.into, table); !status) return make_error(std::move(status.error()));
    return EvaluationResult(SelectedToFileResult{});
  }
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

// The subquery once, without its key conjuncts, over every row of its tables: each row
// that passes the rest of the WHERE goes to its key, and each key's rows answer as a run
// for that key would, aggregated where the subquery aggregates.
Result<void> CorrelatedAnswers::run_keyed() {
  NestedDepth nested(env_, depth_);
  const parser::SelectQuery& query = node_.query->query;
  AnswersByKey answers(false);
  auto done = with_query_tables(env_, provider_, query, [&](DataProvider& provider) -> Result<EvaluationResult> {
    const auto& select = *query.select;
    // Every row is read: no condition of the WHERE holds for every key.
    PlanOptions options;
    options.texts = false;
    options.nested = false;
    options.nesting = env_.query_depth;
    options.every_row = true;
    SelectPlan plan = plan_select(env_, provider, query, kEveryRow, options);
    FetchNotes notes;
    const FetchRows fetch = [&](const FetchPlan& table_plan, const std::string& table_name,
                                const std::vector<std::string>& columns, const std::vector<std::string>& titles) {
      if (!expected_ || table_name != (*served_key_)->table) {
        return fetch_rows(provider, env_, table_plan, table_name, columns, titles, notes);
      }
      // Rows of other keys pair with no row that asks; a provider that does not serve
      // the condition hands them over all the same, and they go to keys nobody asks for.
      FetchPlan narrowed = table_plan;
      TextCondition keys{(*served_key_)->column, TextCondition::Kind::OneOf, *expected_};
      keys.index_texts();
      narrowed.filter.conditions.push_back(std::move(keys));
      return fetch_rows(provider, env_, narrowed, table_name, columns, titles, notes);
    };
    core::ResultTable table;
    if (auto status = execute_select(env_, query, fetch, table, plan); !status) {
      return make_error(std::move(status.error()));
    }
    auto selection = SelectionValues::resolve(select, table.titles);
    if (!selection) return make_error(std::move(selection.error()));
    if (auto status = filter_for_grouping(env_, query, *selection, table, plan_.key_conjuncts); !status) {
      return make_error(std::move(status.error()));
    }
    // The rows of each key, keys in the order first met.
    core::ResultTable keyed;
    keyed.titles = table.titles;
    std::vector<BoundExpr> inner_keys;
    for (const ast::Expr* inner : plan_.inner_keys) inner_keys.push_back(bind_expression(env_, *inner, table.titles));
    for (auto& group : table.groups) {
      for (auto& row : group.rows) {
        core::ValueList key;
        bool matches = true;
        for (const BoundExpr& inner : inner_keys) {
          auto value = evaluate_bound(env_, inner, row);
          if (!value) return make_error(std::move(value.error()));
          matches = matches && !core::pairs_with_nothing(**value);
          key.push_back(std::move(*value));
        }
        if (!matches) continue;
        const std::size_t place = answers.place(key);
        if (place == keyed.groups.size()) keyed.groups.emplace_back();
        keyed.groups[place].rows.push_back(std::move(row));
      }
    }
    table.groups.clear();
    if (plan_.aggregates) {
      if (auto status = execute_aggregations(env_, *query.aggregations, keyed, query.alias_table, true, {}); !status) {
        return make_error(std::move(status.error()));
      }
      for (auto& group : keyed.groups) {
        if (group.rows.size() > 1) group.rows.resize(1);
      }
    }
    const bool with_values = node_.form != ast::SubqueryForm::Exists;
    std::optional<std::size_t> position;
    if (with_values) {
      position = find_title_place(keyed.titles, select.selected_expr_titles.front());
      if (!position) return make_error(format_message("Invalid column name `{}`", select.selected_expr_titles.front()));
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
      core::SubqueryAnswer& answer = answers.at(i);
      answer.has_rows = true;
      if (!with_values) continue;
      for (const auto& row : keyed.groups[i].rows) {
        answer.values.push_back(row.has(*position) ? row.at(*position)->clone_box()
                                                   : std::make_unique<core::NullValue>());
      }
    }
    return EvaluationResult(DoResult{});
  });
  if (!done) return make_error(std::move(done.error()));
  by_key_.emplace(std::move(answers));
  return {};
}

// The plan a query's tables are read by depends on what its subqueries answer (a list
// of ids a table serves), so they run; the query's own tables are not read, unless the
// plan is to be analysed: then the query runs by the plan shown, which counts each
// step's rows and time, and its rows are dropped.
Result<EvaluationResult> evaluate_explain(core::Environment& env, DataProvider& base_provider,
                                          const parser::ExplainQuery& explain) {
  const parser::SelectQuery& query = *explain.query;
  if (!explain.analyze) {
    return with_query_tables(env, base_provider, query, [&](DataProvider& provider) -> Result<EvaluationResult> {
      PlanOptions options;
      options.nesting = env.query_depth;
      const SelectPlan plan = plan_select(env, provider, query, kEveryRow, options);
      return EvaluationResult(SelectedValuesResult{plan_table(plan)});
    });
  }
  PlanAnalysis analysis;
  {
    const PlanAnalysis::Scope scope(analysis);
    auto ran = evaluate_select(env, base_provider, query);
    if (!ran) return make_error(std::move(ran.error()));
  }
  const SelectPlan* plan = analysis.find(&query);
  if (plan == nullptr) return make_error(std::string("The query ran by no plan"));
  return EvaluationResult(SelectedValuesResult{plan_table(*plan, &analysis)});
}

// The result of a query, or none where it is a SELECT whose rows flow and went to `out`.
Result<std::optional<EvaluationResult>> evaluate_query(core::Environment& env, DataProvider& provider,
                                                       const parser::Query& query, RowStream* out) {
  switch (query.kind()) {
    case parser::QueryKind::Select:
      return evaluate_select_into(env, provider, query.as<parser::SelectQuery>(), kEveryRow, out);
    case parser::QueryKind::SetGlobal:
      return evaluate_set(env, provider, query.as<parser::SetGlobalQuery>());
    case parser::QueryKind::Do:
      return evaluate_do(env, provider, query.as<parser::DoQuery>());
    case parser::QueryKind::Describe:
      return evaluate_describe(env, query.as<parser::DescribeQuery>());
    case parser::QueryKind::ShowTables:
      return evaluate_show_tables(env);
    case parser::QueryKind::Explain:
      return evaluate_explain(env, provider, query.as<parser::ExplainQuery>());
  }
  return make_error(std::string());
}

}  // namespace

namespace {

Result<bool> run_queries(core::Environment& env, DataProvider& provider, parser::QueryList queries,
                         std::vector<EvaluationResult>& results, RowStream* last) {
  results.reserve(results.size() + queries.size());
  bool streamed = false;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    RowStream* out = i + 1 == queries.size() ? last : nullptr;
    Result<std::optional<EvaluationResult>> result = make_error(std::string());
    // A query that outgrows memory ends as an error like any other: its working table
    // is released as the exception passes, and the session goes on.
    try {
      result = evaluate_query(env, provider, queries[i], out);
    } catch (const std::bad_alloc&) {
      result = make_error(std::string(kOutOfMemory));
    }
    // A statement's subqueries answer for it alone, and what was kept by node belongs to
    // this query's tree: a later tree may reuse its addresses.
    env.subquery_answers.clear();
    env.correlated_subqueries.clear();
    env.outer_values.clear();
    env.query_depth = 0;
    env.constant_lists.clear();
    if (!result) return make_error(std::move(result.error()));
    if (*result) {
      results.push_back(std::move(**result));
    } else {
      streamed = true;
    }
  }
  return streamed;
}

}  // namespace

Result<std::vector<EvaluationResult>> evaluate_queries(core::Environment& env, DataProvider& provider,
                                                       parser::QueryList queries) {
  std::vector<EvaluationResult> results;
  if (auto status = run_queries(env, provider, std::move(queries), results, nullptr); !status) {
    return make_error(std::move(status.error()));
  }
  return results;
}

Result<bool> evaluate_queries(core::Environment& env, DataProvider& provider, parser::QueryList queries,
                              std::vector<EvaluationResult>& results, RowStream& last) {
  return run_queries(env, provider, std::move(queries), results, &last);
}

}  // namespace lorvo::engine
