// Runs WHERE, GROUP BY with count and ORDER BY over one million in-memory rows, and
// an equality join of two in-memory tables at several sizes, and reports rows per
// second. Only the engine is timed: the rows are prepared and the query text parsed
// while the timer is paused.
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
// `stamp` and `at` hold the same random seconds, as an Int and as a DateTime, so
// their sorts do the same work.
const std::vector<std::string> kColumns = {"id", "name", "value", "category", "stamp", "at"};

// Hands out rows built from records prepared beforehand, packed the way the git
// tables pack theirs (straight from their records), in the order the engine asks
// for (hidden columns first).
class PreparedProvider : public engine::DataProvider {
 public:
  Result<void> scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                    const engine::RowSink& sink) override {
    outcome = {};
    outcome.table_has_rows = !prepared_.empty();
    std::vector<std::size_t> positions;
    for (const auto& name : request.columns) {
      std::size_t i = 0;
      while (i < kColumns.size() && kColumns[i] != name) ++i;
      positions.push_back(i);
    }
    core::CompactRowBuilder builder;
    for (const auto& record : prepared_) {
      for (std::size_t p : positions) {
        switch (p) {
          case 0: builder.add_int(record.id); break;
          case 1: builder.add_text(record.name); break;
          case 2: builder.add_int(record.value); break;
          case 3: builder.add_text(record.category); break;
          case 4: builder.add_int(record.stamp); break;
          case 5: builder.add_date_time(record.stamp); break;
          default: builder.add_null(); break;
        }
      }
      if (!sink(builder.finish())) break;
    }
    prepared_.clear();
    return {};
  }

  void prepare() {
    prepared_.clear();
    prepared_.reserve(kRows);
    std::uint64_t state = 42;
    for (std::int64_t i = 0; i < kRows; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      Record& record = prepared_.emplace_back();
      record.id = i;
      record.value = static_cast<std::int64_t>((state >> 33) % 1000);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
      record.name = "row" + std::to_string(i);
      record.category = "c" + std::to_string((state >> 17) % 100);
#pragma GCC diagnostic pop
      // Seconds within about thirty years, so that equal stamps are rare.
      record.stamp = 1'000'000'000 + static_cast<std::int64_t>((state >> 11) % 1'000'000'000);
    }
  }

 private:
  struct Record {
    std::int64_t id = 0;
    std::string name;
    std::int64_t value = 0;
    std::string category;
    std::int64_t stamp = 0;
  };
  std::vector<Record> prepared_;
};

// Two tables of `n` rows each for an equality join with exactly `n` matches: row i
// of `lhs` has key i, and the keys of `rhs` are a permutation of 0..n-1, so each
// left row meets its one partner somewhere in the right table.
class JoinProvider : public engine::DataProvider {
 public:
  explicit JoinProvider(std::int64_t n) : n_(n) {}

  Result<void> scan(const engine::ScanRequest& request, engine::ScanOutcome& outcome,
                    const engine::RowSink& sink) override {
    const bool left = request.table == "lhs";
    outcome = {};
    outcome.table_has_rows = n_ > 0;
    core::CompactRowBuilder builder;
    for (std::int64_t i = 0; i < n_; ++i) {
      // 2654435761 is prime and larger than any n here, so i -> i * p mod n permutes.
      const std::int64_t key = left ? i : static_cast<std::int64_t>((static_cast<std::uint64_t>(i) * 2654435761ULL) %
                                                                     static_cast<std::uint64_t>(n_));
      std::string text(1, left ? 'l' : 'r');
      text += std::to_string(i);
      for (const auto& name : request.columns) {
        if (name == "lk" || name == "rk") {
          builder.add_int(key);
        } else {
          builder.add_text(text);
        }
      }
      if (!sink(builder.finish())) break;
    }
    return {};
  }

  void prepare() {}

 private:
  std::int64_t n_;
};

core::Environment make_environment() {
  core::Environment env;
  env.schema.add_table({"big",
                        {{"id", ast::make_int_type()},
                         {"name", ast::make_text_type()},
                         {"value", ast::make_int_type()},
                         {"category", ast::make_text_type()},
                         {"stamp", ast::make_int_type()},
                         {"at", ast::make_date_time_type()}}});
  env.schema.add_table({"lhs", {{"lk", ast::make_int_type()}, {"lname", ast::make_text_type()}}});
  env.schema.add_table({"rhs", {{"rk", ast::make_int_type()}, {"rname", ast::make_text_type()}}});
  env.register_type_names();
  for (const auto& [name, function] : stdlib::aggregation_function_registry()) env.aggregation_functions[name] = function;
  env.aggregation_signatures = stdlib::build_aggregation_signatures();
  for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
  env.window_signatures = stdlib::build_window_signatures();
  return env;
}

// Times the engine over `provider`'s rows; `rows` is what one run counts as read.
template <typename Provider>
void run_query(benchmark::State& state, Provider& provider, std::int64_t rows, const char* text) {
  core::Environment env = make_environment();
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
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void run_query(benchmark::State& state, const char* text) {
  PreparedProvider provider;
  run_query(state, provider, kRows, text);
}

void BM_Where(benchmark::State& state) { run_query(state, "SELECT id, name FROM big WHERE value > 500"); }
void BM_GroupByCount(benchmark::State& state) {
  run_query(state, "SELECT category, count() FROM big GROUP BY category");
}
void BM_OrderBy(benchmark::State& state) { run_query(state, "SELECT id, value FROM big ORDER BY value DESC"); }
// The same random seconds sorted as an Int and as a DateTime.
void BM_OrderByInt(benchmark::State& state) { run_query(state, "SELECT id, stamp FROM big ORDER BY stamp"); }
void BM_OrderByDateTime(benchmark::State& state) { run_query(state, "SELECT id, at FROM big ORDER BY at"); }

// One side fetched and selected without a join: what the join's figures start from.
void BM_FetchOneSide(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  JoinProvider provider(n);
  run_query(state, provider, n, "SELECT lk, lname FROM lhs");
}

// Both tables are fetched inside the timed run: the provider builds them on request.
// Rows read are both sides plus the matches.
void BM_EqualityJoin(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  JoinProvider provider(n);
  run_query(state, provider, 3 * n, "SELECT lname, rname FROM lhs JOIN rhs ON lk = rk");
}

}  // namespace

BENCHMARK(BM_Where)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupByCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderBy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderByInt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderByDateTime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchOneSide)->Arg(250'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EqualityJoin)->Arg(250'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
