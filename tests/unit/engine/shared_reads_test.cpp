// A statement that reads a table more than once reads it from the provider once, and
// every answer and error is the one the reads give each on their own.
#include <map>

#include "engine_test_support.h"
#include "engine_shared_reads.h"

namespace lorvo::engine::testing {
namespace {

bool asks(const std::vector<std::string>& columns, const std::string& name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// A provider shaped like the repository tables: it serves the conditions on a few
// columns (here `city`, as commit ids are served), says so when asked without reading,
// and tells whether the table has rows as they do. It counts its reads and can be made
// to fail on a column or after some rows.
class CountingProvider final : public DataProvider {
 public:
  explicit CountingProvider(MemoryProvider& tables) : tables_(tables) {}

  std::vector<std::size_t> serves(const ScanRequest& request) override {
    std::vector<std::size_t> served;
    const auto& conditions = request.filter.conditions;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      if (conditions[i].column == "city" && asks(request.columns, "city")) served.push_back(i);
    }
    return served;
  }

  Result<void> scan(const ScanRequest& request, ScanOutcome& outcome, const RowSink& sink) override {
    ++reads[request.table];
    outcome = {};
    outcome.served = serves(request);
    if (!failing_column.empty() && asks(request.columns, failing_column)) {
      return make_error("cannot read " + failing_column);
    }
    auto rows = tables_.rows(request.table, request.columns);
    if (!rows) return make_error(rows.error());
    const bool any = !rows->empty();
    const auto city = std::find(request.columns.begin(), request.columns.end(), "city") - request.columns.begin();
    std::size_t taken = 0;
    for (auto& row : *rows) {
      if (taken == request.row_budget) break;
      const bool passes = std::all_of(outcome.served.begin(), outcome.served.end(), [&](std::size_t i) {
        const auto cell = row.at(static_cast<std::size_t>(city));
        const auto* text = cell->as_if<core::TextValue>();
        return text != nullptr && request.filter.conditions[i].holds(text->value);
      });
      if (!passes) continue;
      if (taken == fail_after_rows) return make_error("broken after " + std::to_string(taken) + " rows");
      ++taken;
      if (!sink(std::move(row))) break;
    }
    const bool handed = taken > 0;
    outcome.table_has_rows = handed || request.filter.empty() || !request.needs_table_has_rows ? handed : any;
    return {};
  }

  std::map<std::string, int> reads;
  std::string failing_column;
  std::size_t fail_after_rows = SIZE_MAX;

 private:
  MemoryProvider& tables_;
};

class SharedReadsTest : public EngineTest {
 protected:
  SharedReadsTest() { add_std_aggregations(env); }

  std::string shown(Result<std::vector<EvaluationResult>> results) {
    if (!results) return "error: " + results.error();
    if (results->empty()) return "<no result>";
    const auto* selected = results->back().as_if<SelectedValuesResult>();
    return selected ? render(selected->table) : "<not a table>";
  }

  Result<std::vector<EvaluationResult>> run_on(DataProvider& source, std::string_view text) {
    auto tokens = parser::tokenize(text);
    if (!tokens) return make_error("tokenizer: " + tokens.error()->message);
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) return make_error("parser: " + queries.error()->message);
    return evaluate_queries(env, source, std::move(*queries));
  }

  // The answer with the statement's reads shared.
  std::string shared(std::string_view text) {
    counting.reads.clear();
    return shown(run_on(counting, text));
  }

  // The answer with every read made on its own: a statement run under a wrapper that
  // shares nothing does not share again.
  std::string alone(std::string_view text) {
    SharedReads unshared(counting, {});
    counting.reads.clear();
    return shown(run_on(unshared, text));
  }

  CountingProvider counting{provider};
};

TEST_F(SharedReadsTest, OneReadServesATableTheStatementReadsTwice) {
  const std::string text = "SELECT name, age FROM people WHERE age = (SELECT max(age) FROM people)";
  EXPECT_EQ(alone(text), "name|age\ndan|41\n");
  EXPECT_EQ(counting.reads["people"], 2);
  EXPECT_EQ(shared(text), "name|age\ndan|41\n");
  EXPECT_EQ(counting.reads["people"], 1);
}

TEST_F(SharedReadsTest, AnswersAsEachReadAlone) {
  struct Case {
    std::string text;
    int shared_reads;  // of the table the text reads
  };
  const std::vector<Case> cases = {
      // A subquery at depth two, and the same subquery in two clauses.
      {"SELECT name FROM people WHERE age IN (SELECT age FROM people WHERE age < (SELECT max(age) FROM people))", 1},
      {"SELECT name, (SELECT min(age) FROM people) AS m FROM people ORDER BY (SELECT min(age) FROM people), name", 1},
      // A table joined with itself, and a WITH entry over the table the query reads.
      {"SELECT a.name, b.city FROM people a CROSS JOIN people b", 1},
      {"WITH top AS (SELECT max(age) AS oldest FROM people) SELECT name FROM people CROSS JOIN top WHERE age = oldest",
       1},
      // A row budget taken from the kept rows: the second subquery asks for one row.
      {"SELECT name FROM people WHERE age = (SELECT max(age) FROM people) AND name <> (SELECT name FROM people LIMIT 1)",
       1},
      // A LIMIT that may stop the outer read early: not worth a whole read.
      {"SELECT name FROM people WHERE age < (SELECT max(age) FROM people) LIMIT 2", 2},
      // A read the provider narrows by its served condition is made on its own.
      {"SELECT name FROM people WHERE city IN (SELECT city FROM people WHERE name = 'bob')", 2},
      // A condition the provider does not serve is checked by the query, from the kept
      // rows too, and a WHERE that leaves no row still aggregates to one row.
      {"SELECT count(name) AS c FROM people WHERE age = (SELECT max(age) FROM people) AND name = 'nobody'", 1},
      {"SELECT age, count(name) AS c FROM people WHERE age = (SELECT min(age) FROM people) AND name = 'x' GROUP BY age",
       1},
      // The queries a set operation combines, in a subquery and as the statement itself.
      {"SELECT name FROM people WHERE age IN (SELECT age FROM people UNION SELECT max(age) FROM people)", 1},
      {"SELECT name FROM people EXCEPT SELECT name FROM people WHERE age > 30", 1},
      // A table without rows.
      {"SELECT count(void_col) AS c FROM nothing WHERE void_col = (SELECT max(void_col) FROM nothing)", 1},
      {"SELECT void_col, count() AS c FROM nothing WHERE void_col IN (SELECT void_col FROM nothing) GROUP BY void_col",
       1},
      // An error between the two reads: the subquery stops at its second row, then reads
      // whole to count its rows for the message; the outer read never comes.
      {"SELECT name FROM people WHERE age = (SELECT age FROM people)", 2},
  };
  for (const auto& c : cases) {
    const std::string table = c.text.find("nothing") != std::string::npos ? "nothing" : "people";
    const std::string expected = alone(c.text);
    EXPECT_EQ(shared(c.text), expected) << c.text;
    EXPECT_EQ(counting.reads[table], c.shared_reads) << c.text;
    // EXPLAIN tells the one read from the plan's own decision: a statement that reads the
    // table once shows it at its scans, one that reads it on each scan shows it nowhere.
    if (expected.starts_with("error:")) continue;
    const std::string plan = shared("EXPLAIN " + c.text);
    EXPECT_EQ(plan.find("one read of " + table) != std::string::npos, c.shared_reads == 1) << c.text << "\n" << plan;
  }
  EXPECT_EQ(shared(cases.back().text), "error: A subquery used as a value gave more than one row (5 rows)");
}

TEST_F(SharedReadsTest, AFailingReadFailsAsItWouldAlone) {
  struct Case {
    std::string failing_column;
    std::size_t fail_after_rows;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      // The shared read asks for a column only the later read needs; the first read
      // alone succeeds, and the error is the later read's.
      {"score", SIZE_MAX, "SELECT name, score FROM people WHERE age = (SELECT max(age) FROM people)",
       "error: cannot read score"},
      // The subquery's own error comes first, as it does when each read stands alone.
      {"score", SIZE_MAX, "SELECT name, score FROM people WHERE age = (SELECT age FROM people)",
       "error: A subquery used as a value gave more than one row (5 rows)"},
      // A read that breaks after some rows.
      {"", 2, "SELECT name FROM people WHERE age = (SELECT max(age) FROM people)", "error: broken after 2 rows"},
  };
  for (const auto& c : cases) {
    counting.failing_column = c.failing_column;
    counting.fail_after_rows = c.fail_after_rows;
    EXPECT_EQ(alone(c.text), c.error) << c.text;
    EXPECT_EQ(shared(c.text), c.error) << c.text;
  }
}

// A table joined with itself on a column the provider serves: neither the ON's keys nor
// keys one side hands the other may turn the second read into a read of its own, while
// a side the provider narrows still reads alone and hands its keys on.
TEST_F(SharedReadsTest, AJoinOfATableWithItselfReadsItOnce) {
  struct Case {
    std::string text;
    int reads;
    bool keys;  // whether EXPLAIN shows keys handed on
  };
  const std::vector<Case> cases = {
      // The keys of the ON, and a second condition over both sides.
      {"SELECT a.name, b.name FROM people a JOIN people b ON a.city = b.city ORDER BY a.name, b.name", 1, false},
      {"SELECT count() AS n FROM people a JOIN people b ON a.city = b.city AND a.name < b.name", 1, false},
      // A LIMIT stops no read of a join early.
      {"SELECT a.name AS x, b.name AS y FROM people a JOIN people b ON a.city = b.city ORDER BY x, y LIMIT 2", 1, false},
      // A side narrowed by a condition the provider does not serve would hand its keys
      // on; the other side takes the shared read instead, the join alone pairing them.
      {"SELECT a.name, b.name FROM people a JOIN people b ON a.city = b.city WHERE a.age > 26 ORDER BY a.name, b.name",
       1, false},
      {"SELECT a.name AS mine, b.name AS other, count() AS n FROM people a JOIN people b ON a.city = b.city "
       "WHERE a.score < 8 GROUP BY mine, other ORDER BY mine, other",
       1, false},
      {"SELECT a.name, b.name FROM people a LEFT JOIN people b ON a.city = b.city AND b.age > 26 ORDER BY a.name, b.name",
       1, false},
      // A LIKE that is no prefix is never asked of the provider; a prefix is, below.
      {"SELECT a.name, b.name FROM people a JOIN people b ON a.city = b.city WHERE a.city LIKE '%ri%' "
       "ORDER BY a.name, b.name",
       1, false},
      // A third read, whole, in a subquery.
      {"SELECT a.name FROM people a JOIN people b ON a.city = b.city WHERE a.age = (SELECT max(age) FROM people)", 1,
       false},
      // A side the provider narrows reads on its own and hands its keys on: there is no
      // second read of every row to share.
      {"SELECT a.name, b.name FROM people a JOIN people b ON a.city = b.city WHERE a.city = 'rome'", 2, true},
      {"SELECT a.name, b.name FROM people a JOIN people b ON a.city = b.city WHERE a.city LIKE 'ro%'", 2, true},
      // A column only the keyed side asks for would make the one read dearer for every
      // row: that side keeps its keys and reads alone.
      {"SELECT a.name, b.score FROM people a JOIN people b ON a.city = b.city WHERE a.age > 26 ORDER BY a.name, b.score",
       2, true},
      // The narrowed side's condition is its own: the other side shares the whole read a
      // subquery makes of the columns it asks for, and takes no keys.
      {"SELECT a.name, b.name, (SELECT max(name) FROM people WHERE city <> 'rome') AS m FROM people a "
       "JOIN people b ON a.city = b.city WHERE a.city = 'paris' ORDER BY a.name, b.name",
       2, false},
  };
  for (const auto& c : cases) {
    const std::string expected = alone(c.text);
    EXPECT_EQ(shared(c.text), expected) << c.text;
    EXPECT_EQ(counting.reads["people"], c.reads) << c.text;
    const std::string plan = shared("EXPLAIN " + c.text);
    EXPECT_EQ(plan.find("one read of people") != std::string::npos, !c.keys) << c.text << "\n" << plan;
    EXPECT_EQ(plan.find("keys: ") != std::string::npos, c.keys) << c.text << "\n" << plan;
  }
  // What the run counts: the side that gave up its keys is handed every row.
  const std::string analyzed =
      shared("EXPLAIN ANALYZE SELECT count() AS n FROM people a JOIN people b ON a.city = b.city WHERE a.age > 26");
  EXPECT_EQ(counting.reads["people"], 1);
  EXPECT_NE(analyzed.find("Scan people AS a (rows: 3,"), std::string::npos) << analyzed;
  EXPECT_NE(analyzed.find("Scan people AS b (rows: 5,"), std::string::npos) << analyzed;
}

// Each request as the wrapper hands it over, against the provider's own answer.
TEST_F(SharedReadsTest, KeptRowsAreHandedOverAsTheProviderHandsThem) {
  auto request = [](std::vector<std::string> columns, std::size_t budget = kEveryRow) {
    ScanRequest r;
    r.table = "people";
    r.columns = std::move(columns);
    r.row_budget = budget;
    return r;
  };
  // A condition on a column the provider does not serve, on a read that must tell
  // whether the table has rows, with a budget of no rows.
  ScanRequest emptied = request({"name"}, 0);
  emptied.filter.conditions.push_back(TextCondition{"name", TextCondition::Kind::OneOf, {"nobody"}});
  emptied.needs_table_has_rows = true;
  // A condition the provider serves: the read is its own.
  ScanRequest narrowed = request({"city", "name"});
  narrowed.filter.conditions.push_back(TextCondition{"city", TextCondition::Kind::OneOf, {"rome"}});

  const std::vector<ScanRequest> requests = {
      request({"age", "name"}),  request({"name", "age", "name"}, 2), emptied, narrowed,
      request({"score"}),        request({"name", "computed later"}), request({"age", "name"}),
  };
  auto answer = [](DataProvider& source, const ScanRequest& r) {
    ScanOutcome outcome;
    std::string out;
    auto status = source.scan(r, outcome, [&](core::Row row) {
      out += join_literals(row.clone_values(), ",") + ";";
      return true;
    });
    if (!status) return "error: " + status.error();
    out += outcome.table_has_rows ? " has rows" : " no rows";
    for (const std::size_t i : outcome.served) out += " served " + std::to_string(i);
    return out;
  };

  std::vector<PlannedRead> planned;
  for (const auto& r : requests) {
    PlannedRead& read = planned.emplace_back();
    read.table = "people";
    read.columns = r.columns;
    read.table_columns = provider.tables["people"].columns;
  }
  // The statement was not expected to ask for `score`: the kept rows lack it.
  planned[4].columns = {"name"};
  SharedReads wrapper(counting, planned);
  for (const auto& r : requests) {
    const std::string expected = answer(counting, r);
    EXPECT_EQ(answer(wrapper, r), expected) << r.columns.front();
  }
  // Each request once on its own, then one read kept for the wrapper, and the narrowed
  // read and the one for `score` made on their own.
  EXPECT_EQ(counting.reads["people"], static_cast<int>(requests.size()) + 3);
}

}  // namespace
}  // namespace lorvo::engine::testing
