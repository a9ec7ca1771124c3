#pragma once
// Runs whole query texts through the tokenizer, the statement parser and the engine
// against in-memory tables, and renders results as text so expectations read as
// tables.
//
// Tables (column types are per column name, as in the real schema):
//   people(name Text, age Int, city Text, score Int): Nulls and a duplicate row
//   cities(city_name Text, country Text)
//   pets(pet Text, owner Text)
//   nums(n Int, label Text, ratio Float, ok Boolean)
//   nothing(void_col Int): no rows
//
// The function families of the standard library live in another component; the
// engine's steps are exercised here through small fixture functions whose answers
// show exactly which argument lists, in which order, they were given:
//   aggregation trace(...Any) -> Text: "a,b|c,d" (rows split by '|', arguments by ',')
//   aggregation tally(Any?) -> Int: the number of argument lists
//   window position() -> Int: 1, 2, 3 ... in frame order
//   window frame_trace(Any) -> Text: every row gets the frame's first arguments "x>y>z"
//   scalar twice(Int) -> Int
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"
#ifdef LORVO_ENGINE_TESTS_WITH_STD
#include "lorvo/std/registry.h"
#endif

namespace lorvo::engine::testing {

inline core::ValuePtr I(std::int64_t v) { return std::make_unique<core::IntValue>(v); }
inline core::ValuePtr F(double v) { return std::make_unique<core::FloatValue>(v); }
inline core::ValuePtr T(std::string v) { return std::make_unique<core::TextValue>(std::move(v)); }
inline core::ValuePtr B(bool v) { return std::make_unique<core::BooleanValue>(v); }
inline core::ValuePtr N() { return std::make_unique<core::NullValue>(); }

template <typename... Vs>
core::ValueList values(Vs... vs) {
  core::ValueList list;
  (list.push_back(std::move(vs)), ...);
  return list;
}

struct MemoryTable {
  std::vector<std::string> columns;
  std::vector<core::ValueList> rows;
};

// Answers the requested names of every row; a name that is no column answers Null.
class MemoryProvider : public DataProvider {
 public:
  // Every row of the table, with one value per requested name.
  Result<std::vector<core::Row>> rows(const std::string& table_name,
                                      const std::vector<std::string>& selected_columns) const {
    auto found = tables.find(table_name);
    if (found == tables.end()) return make_error("no table " + table_name);
    const auto& table = found->second;
    std::vector<core::Row> rows;
    // Packed like the git tables' rows, so every engine step is run over compact rows.
    core::CompactRowBuilder builder;
    for (const auto& source : table.rows) {
      for (const auto& name : selected_columns) {
        std::size_t i = 0;
        while (i < table.columns.size() && table.columns[i] != name) ++i;
        builder.add_value(i < table.columns.size() ? source[i]->clone_box() : N());
      }
      rows.push_back(builder.finish());
    }
    return rows;
  }

  Result<void> write_into(const parser::IntoStatement& statement, const core::ResultTable& table) override {
    return into ? into(statement, table) : DataProvider::write_into(statement, table);
  }
  // What writes a result INTO names; without one INTO fails as it does outside the
  // command line.
  std::function<Result<void>(const parser::IntoStatement&, const core::ResultTable&)> into;
  // What a scan of the request reports served, told without reading: a statement that
  // reads a table twice counts on it to tell a narrowed read from a whole one.
  std::vector<std::size_t> serves(const ScanRequest& request) override {
    std::vector<std::size_t> served;
    const auto& conditions = request.filter.conditions;
    for (std::size_t c = 0; c < conditions.size(); ++c) {
      const auto& columns = request.columns;
      const bool asked = std::find(columns.begin(), columns.end(), conditions[c].column) != columns.end();
      if ((serves_applied && asked) || claims_unapplied) served.push_back(c);
    }
    return served;
  }

  // Applies every condition on a requested column, as strictly as it may: a row whose
  // column fails one is left out. Reports those conditions served, unless
  // `serves_applied` is off; with `claims_unapplied` it reports every condition served
  // and applies none.
  Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override {
    requests.emplace_back(request.table, request.columns);
    if (request.row_budget != kEveryRow) row_budgets.push_back(request.row_budget);
    const auto& conditions = request.filter.conditions;
    // Where each condition's column stands in a row; none: not requested.
    std::vector<std::optional<std::size_t>> positions;
    outcome = {};
    for (std::size_t c = 0; c < conditions.size(); ++c) {
      const auto& columns = request.columns;
      const auto found = std::find(columns.begin(), columns.end(), conditions[c].column);
      positions.push_back(claims_unapplied || found == columns.end()
                              ? std::nullopt
                              : std::optional<std::size_t>(static_cast<std::size_t>(found - columns.begin())));
      if ((serves_applied && positions.back()) || claims_unapplied) outcome.served.push_back(c);
    }
    auto all = rows(request.table, request.columns);
    if (!all) return make_error(all.error());
    handed = 0;
    bool sink_ended = false;
    outcome.table_has_rows = !all->empty();
    for (auto& row : *all) {
      if (handed == request.row_budget) break;
      bool kept = true;
      for (std::size_t c = 0; c < conditions.size(); ++c) {
        if (!positions[c]) continue;
        const auto cell = row.at(*positions[c]);  // a compact row's cell lives as long as this
        // A Null holds no condition, as the language decides it.
        if (cell->is(core::ValueKind::Null)) {
          kept = false;
          continue;
        }
        const auto* text = cell->as_if<core::TextValue>();
        if (!text) {
          ADD_FAILURE() << "a condition went down on " << conditions[c].column << ", which holds " << cell->literal();
          continue;
        }
        if (!conditions[c].holds(text->value)) kept = false;
      }
      if (!kept) continue;
      ++handed;
      if (!sink(std::move(row))) {
        sink_ended = true;
        break;
      }
    }
    // Scans that had conditions to serve, or that the sink ended: a WHERE streaming.
    if (!conditions.empty() || sink_ended) {
      std::string described;
      for (const auto& condition : conditions) {
        if (!described.empty()) described += ";";
        described += condition.column + (condition.kind == TextCondition::Kind::OneOf ? "=" : "~");
        for (std::size_t i = 0; i < condition.texts.size(); ++i) described += (i > 0 ? "|" : "") + condition.texts[i];
      }
      filters.push_back(described);
      streamed.push_back(sink_ended);
    }
    return {};
  }

  std::map<std::string, MemoryTable> tables;
  std::vector<std::pair<std::string, std::vector<std::string>>> requests;
  std::vector<std::size_t> row_budgets;  // the budget of each scan that did not ask for every row
  std::vector<std::string> filters;  // the conditions of each scan with a filter or a stream, described
  std::vector<bool> streamed;        // whether the sink ended each such scan before its rows did
  std::size_t handed = 0;            // rows the last scan handed over
  bool serves_applied = true;
  bool claims_unapplied = false;
};

inline std::string join_literals(const core::ValueList& list, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += separator;
    out += list[i]->literal();
  }
  return out;
}

inline core::ValuePtr fixture_trace(std::vector<core::ValueList>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "|";
    out += join_literals(rows[r], ",");
  }
  return T(out);
}

inline core::ValuePtr fixture_tally(std::vector<core::ValueList>& rows) {
  return I(static_cast<std::int64_t>(rows.size()));
}

inline core::ValueList fixture_position(core::WindowPartition& partition) {
  const auto& frame = partition.rows;
  core::ValueList out;
  for (std::size_t i = 0; i < frame.size(); ++i) out.push_back(I(static_cast<std::int64_t>(i) + 1));
  return out;
}

inline core::ValueList fixture_frame_trace(core::WindowPartition& partition) {
  const auto& frame = partition.rows;
  std::string text;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i > 0) text += ">";
    text += frame[i].empty() ? "?" : frame[i][0]->literal();
  }
  core::ValueList out;
  for (std::size_t i = 0; i < frame.size(); ++i) out.push_back(T(text));
  return out;
}

inline core::ValuePtr fixture_twice(core::ValueList& args) {
  const auto* v = args.empty() ? nullptr : args[0]->as_if<core::IntValue>();
  return v ? I(static_cast<std::int64_t>(static_cast<std::uint64_t>(v->value) * 2)) : N();
}

// Renders a result table as "title|title" then one line per row, groups separated
// by "--" lines.
inline std::string render(const core::ResultTable& table) {
  std::string out;
  for (std::size_t i = 0; i < table.titles.size(); ++i) out += (i > 0 ? "|" : "") + table.titles[i];
  out += "\n";
  for (std::size_t g = 0; g < table.groups.size(); ++g) {
    if (g > 0) out += "--\n";
    for (const auto& row : table.groups[g].rows) out += join_literals(row.clone_values(), "|") + "\n";
  }
  return out;
}

#ifdef LORVO_ENGINE_TESTS_WITH_STD
// The library's aggregations, for tests that run queries through the real ones.
inline void add_std_aggregations(core::Environment& env) {
  for (const auto& [name, function] : stdlib::aggregation_function_registry()) {
    env.aggregation_functions[name] = function;
  }
  for (auto& [name, signature] : stdlib::build_aggregation_signatures()) {
    env.aggregation_signatures[name] = std::move(signature);
  }
  for (const auto& [name, factory] : stdlib::frame_accumulator_registry()) env.frame_accumulators[name] = factory;
}

// Some of the library's scalar functions, with their signatures.
inline void add_std_functions(core::Environment& env, std::initializer_list<const char*> names) {
  auto signatures = stdlib::build_standard_signatures();
  for (const char* name : names) {
    env.std_functions[name] = stdlib::standard_function_registry().at(name);
    env.std_signatures[name] = std::move(signatures.at(name));
  }
}
#endif

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    using namespace ast;
    add_table("people", {"name", "age", "city", "score"},
              {{"name", make_text_type}, {"age", make_int_type}, {"city", make_text_type},
               {"score", make_int_type}});
    auto& people = provider.tables["people"].rows;
    people.push_back(values(T("ann"), I(30), T("paris"), I(10)));
    people.push_back(values(T("bob"), I(25), T("rome"), N()));
    people.push_back(values(T("cid"), N(), T("paris"), I(7)));
    people.push_back(values(T("ann"), I(30), T("paris"), I(10)));
    people.push_back(values(T("dan"), I(41), N(), I(3)));

    add_table("cities", {"city_name", "country"}, {{"city_name", make_text_type}, {"country", make_text_type}});
    auto& cities = provider.tables["cities"].rows;
    cities.push_back(values(T("paris"), T("fr")));
    cities.push_back(values(T("rome"), T("it")));
    cities.push_back(values(T("oslo"), T("no")));

    add_table("pets", {"pet", "owner"}, {{"pet", make_text_type}, {"owner", make_text_type}});
    auto& pets = provider.tables["pets"].rows;
    pets.push_back(values(T("rex"), T("bob")));
    pets.push_back(values(T("tom"), T("ann")));
    pets.push_back(values(T("kit"), T("zed")));

    add_table("nums", {"n", "label", "ratio", "ok"},
              {{"n", make_int_type}, {"label", make_text_type}, {"ratio", make_float_type}, {"ok", make_boolean_type}});
    auto& nums = provider.tables["nums"].rows;
    nums.push_back(values(I(3), T("c"), F(0.5), B(true)));
    nums.push_back(values(N(), T("n"), F(1.5), N()));
    nums.push_back(values(I(1), T("a"), N(), B(false)));
    nums.push_back(values(I(2), T("b"), F(2.5), B(true)));

    add_table("nothing", {"void_col"}, {{"void_col", make_int_type}});

    env.register_type_names();
    env.aggregation_functions["trace"] = fixture_trace;
    env.aggregation_signatures["trace"] = core::Signature(make_type_list(make_varargs_type(make_any_type())),
                                                          make_text_type());
    env.aggregation_functions["tally"] = fixture_tally;
    env.aggregation_signatures["tally"] = core::Signature(make_type_list(make_optional_type(make_any_type())),
                                                          make_int_type());
    env.window_functions["position"] = fixture_position;
    env.window_signatures["position"] = core::Signature({}, make_int_type());
    env.window_functions["frame_trace"] = fixture_frame_trace;
    env.window_signatures["frame_trace"] = core::Signature(make_type_list(make_any_type()), make_text_type());
    env.std_functions["twice"] = fixture_twice;
    env.std_signatures["twice"] = core::Signature(make_type_list(make_int_type()), make_int_type());
  }

  void add_table(const std::string& name, std::vector<std::string> columns,
                 std::vector<std::pair<std::string, ast::TypePtr (*)()>> types) {
    // A column given no type here has the one a table added before gives its name.
    core::SchemaTable table{name, {}};
    for (const auto& column : columns) {
      const auto typed = std::find_if(types.begin(), types.end(), [&](const auto& entry) { return entry.first == column; });
      const ast::TypePtr* earlier = env.schema.fixed_column_type(column);
      ast::TypePtr type = typed != types.end() ? typed->second() : earlier != nullptr ? *earlier : nullptr;
      table.columns.push_back(core::SchemaColumn{column, std::move(type)});
    }
    env.schema.add_table(std::move(table));
    provider.tables[name].columns = std::move(columns);
  }

  // Says that every row holds a value in each of `columns` ("table.column"); no column
  // does unless a test says so.
  void mark_never_null(std::initializer_list<std::string_view> columns) {
    for (const auto column : columns) {
      const auto dot = column.find('.');
      for (auto& table : env.schema.tables) {
        if (table.name != column.substr(0, dot)) continue;
        for (auto& entry : table.columns) {
          if (entry.name == column.substr(dot + 1)) entry.never_null = true;
        }
      }
    }
  }

  // Parses and runs a whole text; a parse failure fails the test and answers its
  // message as the error.
  Result<std::vector<EvaluationResult>> run(std::string_view text) {
    auto tokens = parser::tokenize(text);
    if (!tokens) {
      ADD_FAILURE() << "tokenizing " << text << ": " << tokens.error()->message;
      return make_error("tokenizer: " + tokens.error()->message);
    }
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) {
      ADD_FAILURE() << "parsing " << text << ": " << queries.error()->message;
      return make_error("parser: " + queries.error()->message);
    }
    return evaluate_queries(env, provider, std::move(*queries));
  }

  // The rendered table of the text's last result, or "error: <text>".
  std::string table(std::string_view text) {
    auto results = run(text);
    if (!results) return "error: " + results.error();
    if (results->empty()) return "<no result>";
    const auto* selected = results->back().as_if<SelectedValuesResult>();
    if (!selected) return "<not a table>";
    return render(selected->table);
  }

  // The table of `text` from a provider that hands over every row whatever it is
  // asked, and promises nothing about Null: nothing goes down, nothing streams,
  // nothing stops early. What an early stop or a filter gives must equal it.
  std::string table_from_all_rows(std::string_view text) {
    auto results = run_on_all_rows(text);
    if (!results) return "error: " + results.error();
    return render(results->back().as<SelectedValuesResult>().table);
  }

  // How many groups the last result of `text` ends in, from the provider as it is and
  // from one that hands over every row. A result without rows may hold one empty
  // group or none, which no rendering shows; -1: the text failed.
  std::pair<long, long> group_counts(std::string_view text) {
    auto count = [](const Result<std::vector<EvaluationResult>>& results) {
      if (!results || results->empty()) return -1L;
      const auto* selected = results->back().as_if<SelectedValuesResult>();
      return selected ? static_cast<long>(selected->table.groups.size()) : -1L;
    };
    return {count(run(text)), count(run_on_all_rows(text))};
  }

  Result<std::vector<EvaluationResult>> run_on_all_rows(std::string_view text) {
    // Hands over every row of the table whatever the request asks, and serves nothing.
    struct AllRows final : DataProvider {
      explicit AllRows(MemoryProvider& inner) : inner(inner) {}
      Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override {
        outcome = {};
        auto rows = inner.rows(request.table, request.columns);
        if (!rows) return make_error(rows.error());
        outcome.table_has_rows = !rows->empty();
        for (auto& row : *rows) {
          if (!sink(std::move(row))) break;
        }
        return {};
      }
      MemoryProvider& inner;
    } all_rows(provider);
    auto tokens = parser::tokenize(text);
    if (!tokens) return make_error("tokenizer error");
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) return make_error("parse error");
    return evaluate_queries(env, all_rows, std::move(*queries));
  }

  // The engine's error text of a text that parses.
  std::string error(std::string_view text) {
    auto results = run(text);
    return results ? "<no error>" : results.error();
  }

  core::Environment env;
  MemoryProvider provider;
};

}  // namespace lorvo::engine::testing
