// The pairs a join hands to the streamed grouping hold only the values the grouping
// reads; the answers must be those of pairs that hold every value.
#include <map>
#include <string>

#include "engine_test_support.h"
#include "engine_join.h"
#include "engine_plan.h"
#include "engine_stream_group.h"

namespace lorvo::engine::testing {
namespace {

struct NeverFails final : JoinConditionCheck {
  bool never_fails(const ast::Expr&) const override { return true; }
};

class StreamPairsReadTest : public EngineTest {
 protected:
  StreamPairsReadTest() { add_std_aggregations(env); }

  struct Outcome {
    std::string answer;
    std::vector<char> read = {};
    std::vector<std::string> titles = {};
  };

  // The grouping's answer over the streamed pairs, each table's first column hidden,
  // with the pairs holding every value or only those the grouping reads.
  Outcome grouped(const std::string& text, bool only_read) {
    auto tokens = parser::tokenize(text);
    if (!tokens) return {"tokenizer: " + tokens.error()->message};
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) return {"parser: " + queries.error()->message};
    const auto& query = queries->front().as<parser::SelectQuery>();
    // Each table's columns as the query asks them: those only its clauses name hidden,
    // before the selected ones.
    std::map<std::string, FetchedTable> fetched;
    for (const auto& selection : query.select->table_selections) {
      std::vector<std::string> columns = selection.columns_names;
      std::size_t hidden = 0;
      if (auto entry = query.hidden_selections.find(selection.table_name); entry != query.hidden_selections.end()) {
        for (const auto& name : entry->second) {
          if (std::find(columns.begin(), columns.end(), name) != columns.end()) continue;
          columns.insert(columns.begin(), name);
          ++hidden;
        }
      }
      auto rows = provider.rows(selection.table_name, columns);
      if (!rows) return {"provider: " + rows.error()};
      std::vector<std::string> titles;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto alias = i < hidden ? query.alias_table.end() : query.alias_table.find(columns[i]);
        titles.push_back(alias == query.alias_table.end() ? columns[i] : alias->second);
      }
      fetched[selection.table_name] = FetchedTable{titles, hidden, std::move(*rows)};
    }
    const NeverFails never_fails;
    const std::function<FetchedTable*(const std::string&)> find = [&](const std::string& name) -> FetchedTable* {
      auto found = fetched.find(name);
      return found == fetched.end() ? nullptr : &found->second;
    };
    const auto titles = join_titles(query.select->joins, find);
    if (!titles) return {"no titles"};
    auto stream = JoinStream::plan(env, query.select->joins, find,
                                   decide_joins(env, query.select->joins, *titles, &never_fails));
    if (!stream) return {"no stream"};
    auto grouping = GroupStream::plan(env, query, stream->titles(), stream->hidden_count());
    if (!grouping) return {"no grouping"};
    if (only_read) stream->read_only(grouping->positions_read());
    auto run = stream->run(env, [&](core::Row row) { return grouping->add(row); });
    if (!run) return {"error: " + run.error()};
    if (!*run) return {"declined"};
    core::ResultTable table;
    table.titles = stream->titles();
    if (!grouping->finish(table)) return {"no rows"};
    return {render(table), grouping->positions_read(), stream->titles()};
  }
};

TEST_F(StreamPairsReadTest, PairsHoldWhatTheGroupingReads) {
  // The titles: what only the ON, the WHERE or a later clause names comes hidden first.
  const struct {
    const char* query;
    std::vector<char> read;
  } cases[] = {
      // The hidden keys (name, owner) are done with once the pairs are found.
      {"SELECT city, count() AS cnt FROM people JOIN pets ON name = owner GROUP BY city", {0, 0, 1, 1}},
      {"SELECT pet, count() AS cnt FROM people JOIN pets ON name = owner GROUP BY pet", {0, 0, 1, 1}},
      // A hidden column read by an argument, the WHERE or a later clause.
      {"SELECT city, count(DISTINCT name) AS cnt FROM people JOIN pets ON name = owner GROUP BY city", {1, 0, 1, 1}},
      {"SELECT city, count() AS cnt FROM people JOIN pets ON name = owner WHERE pet != 'rex' GROUP BY city",
       {0, 1, 0, 1, 1}},
      {"SELECT city, count() AS cnt FROM people JOIN pets ON name = owner GROUP BY city ORDER BY max(pet)",
       {1, 0, 1, 0, 1, 1}},
      // Read by the join's own check of each pair only, which the join keeps for itself.
      {"SELECT city, count() AS cnt FROM people LEFT JOIN pets ON name = owner AND pet < name GROUP BY city",
       {0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const Outcome every = grouped(c.query, false);
    const Outcome read = grouped(c.query, true);
    EXPECT_EQ(read.answer, every.answer) << c.query;
    EXPECT_EQ(read.read, c.read) << c.query << "\n" << ::testing::PrintToString(read.titles);
    EXPECT_NE(every.answer.find('|'), std::string::npos) << c.query << ": " << every.answer;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
