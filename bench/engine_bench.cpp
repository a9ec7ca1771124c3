// Runs WHERE, GROUP BY with count and ORDER BY over one million in-memory rows and
// reports rows per second. Only the engine is timed: the rows are prepared and the
// query text parsed while the timer is paused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"
#include "lorvo/std/registry.h"

namespace {

using namespace lorvo;

constexpr std::int64_t kRows = 1'000'000;
const std::vector<std::string> kColumns = {"id", "name", "value", "category"};

// Hands out rows built from records prepared beforehand, packed the way the git
// tables pack theirs (straight from their records), in the order the engine asks
// for (hidden columns first).
class PreparedProvider : public engine::DataProvider {
 public:
  Result<std::vector<core::Row>> provide(const std::string&, const std::vector<std::string>& names) override {
    std::vector<std::size_t> positions;
    for (const auto& name : names) {
      std::size_t i = 0;
      while (i < kColumns.size() && kColumns[i] != name) ++i;
      positions.push_back(i);
    }
    std::vector<core::Row> rows;
    rows.reserve(prepared_.size());
    core::CompactRowBuilder builder;
    for (const auto& record : prepared_) {
      for (std::size_t p : positions) {
        switch (p) {
          case 0: builder.add_int(record.id); break;
          case 1: builder.add_text(record.name); break;
          case 2: builder.add_int(record.value); break;
          case 3: builder.add_text(record.category); break;
          default: builder.add_null(); break;
        }
      }
      rows.push_back(builder.finish());
    }
    prepared_.clear();
    return rows;
  }

  void prepare() {
    prepared_.clear();
    prepared_.reserve(kRows);
    std::uint64_t state = 42;
    for (std::int64_t i = 0; i < kRows; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      Record& record = prepared_.emplace_back();
      record.id = i;
      record.name = "row" + std::to_string(i);
      record.value = static_cast<std::int64_t>((state >> 33) % 1000);
      record.category = "c" + std::to_string((state >> 17) % 100);
    }
  }

 private:
  struct Record {
    std::int64_t id = 0;
    std::string name;
    std::int64_t value = 0;
    std::string category;
  };
  std::vector<Record> prepared_;
};

core::Environment make_environment() {
  core::Environment env;
  env.schema.add_table("big", kColumns);
  env.schema.tables_fields_types["id"] = ast::make_int_type();
  env.schema.tables_fields_types["name"] = ast::make_text_type();
  env.schema.tables_fields_types["value"] = ast::make_int_type();
  env.schema.tables_fields_types["category"] = ast::make_text_type();
  env.register_type_names();
  for (const auto& [name, function] : stdlib::aggregation_function_registry()) env.aggregation_functions[name] = function;
  env.aggregation_signatures = stdlib::build_aggregation_signatures();
  for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
  env.window_signatures = stdlib::build_window_signatures();
  return env;
}

void run_query(benchmark::State& state, const char* text) {
  core::Environment env = make_environment();
  PreparedProvider provider;
  auto tokens = parser::tokenize(text);
  if (!tokens) {
    state.SkipWithError("the query does not tokenize");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    provider.prepare();
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) {
      state.SkipWithError(queries.error()->message.c_str());
      break;
    }
    state.ResumeTiming();
    auto results = engine::evaluate_queries(env, provider, std::move(*queries));
    if (!results) {
      state.SkipWithError(results.error().c_str());
      break;
    }
    state.PauseTiming();
    results->clear();
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Where(benchmark::State& state) { run_query(state, "SELECT id, name FROM big WHERE value > 500"); }
void BM_GroupByCount(benchmark::State& state) {
  run_query(state, "SELECT category, count() FROM big GROUP BY category");
}
void BM_OrderBy(benchmark::State& state) { run_query(state, "SELECT id, value FROM big ORDER BY value DESC"); }

}  // namespace

BENCHMARK(BM_Where)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupByCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderBy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
