#pragma once
// Joining the fetched tables of a selection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "engine_pushdown.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// One fetched table: its titles (hidden ones first) and rows.
struct FetchedTable {
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
  std::vector<core::Row> rows;
};

// The rows and titles of a join result. A row holds the hidden values of every joined
// table first, in join order, then their visible values; `titles` follow that layout.
struct JoinedRows {
  std::vector<std::string> titles;
  std::size_t hidden_count = 0;
  std::vector<core::Row> rows;
  // How many of the joins found their pairs through a hash of one side's keys, and how
  // many of those hashed the left side's, which had fewer rows that could pair.
  std::size_t hashed_joins = 0;
  std::size_t left_hashed_joins = 0;
};

// Which side of a join a name reads: the tables joined before it (left), or the table
// it brings in (right).
enum class JoinSide : std::uint8_t { Left = 1, Right = 2 };
// The side a name reads, nothing for a name of neither.
using JoinSideOf = std::function<std::optional<JoinSide>(const std::string& name)>;

// How a join finds its pairs through a hash, decided from its ON alone: the `=`
// conjuncts between an expression over each side are the keys, the conjuncts over one
// side are checked on that side's rows, and a conjunct over both sides that never fails
// (as `check` says) is checked on each pair of equal keys. The hash is built on the
// side with fewer rows that may pair, which only the rows tell. Nothing when every
// pair must be tried: no key, a conjunct over both sides that may fail, or an
// expression that cannot be evaluated once per row instead of once per pair (an unknown
// name, a call that may answer differently each time, an assignment, a subquery).
// When the join runs, a key whose kinds differ or that fails on some row tries every
// pair as well. EXPLAIN shows this decision; the joins run by it.
struct JoinDecision {
  // The `=` conjuncts that make the keys, in order, and each one's two sides.
  std::vector<const ast::Expr*> key_conjuncts;
  std::vector<const ast::Expr*> left_keys;
  std::vector<const ast::Expr*> right_keys;
  std::vector<const ast::Expr*> left_conditions;
  std::vector<const ast::Expr*> right_conditions;
  std::vector<const ast::Expr*> pair_conditions;
  // Every conjunct but the keys, in order.
  std::vector<const ast::Expr*> checked;
};
std::optional<JoinDecision> decide_join(const core::Environment& env, const ast::Expr& predicate,
                                        const JoinSideOf& side_of, const JoinConditionCheck* check);

// One decision per join of a query, in order: a hash, or, where none, every pair tried.
using JoinDecisions = std::vector<std::optional<JoinDecision>>;

// The titles of the two sides of each join, as the joins lay out their rows: the first
// join's left is its first table, a later join's left the pairs made before it, laid
// out left hidden, right hidden, left visible, right visible.
struct JoinTitles {
  std::vector<std::string> left;
  std::size_t left_hidden = 0;
  std::vector<std::string> right;
  std::size_t right_hidden = 0;
  // The pair's row: left hidden, right hidden, left visible, right visible.
  std::vector<std::string> pair;
  // The side of each title of the pair's row: a name reads the first title that has
  // it, as the rows are read.
  std::optional<JoinSide> side_of(const std::string& name) const;
};
// One per join; nothing where a join names a table `find_table` does not know.
std::optional<std::vector<JoinTitles>> join_titles(
    const std::vector<parser::Join>& joins, const std::function<const FetchedTable*(const std::string&)>& find_table);

// How each join finds its pairs, decided over the titles its rows will carry, so that
// a name reads the same value whether the pairs are hashed or every pair is tried.
JoinDecisions decide_joins(const core::Environment& env, const std::vector<parser::Join>& joins,
                           const std::vector<JoinTitles>& titles, const JoinConditionCheck* check);

// How the pairs of a join are found. Both give the same rows in the same order and
// the same errors; the nested loop tries every pair, the hash only pairs with equal
// keys and is used where it is known to answer exactly as the loop would.
enum class JoinMethod : std::uint8_t { HashWherePossible, NestedLoop };

// Runs the joins in order. `find_table` answers the fetched table of a name. LEFT and
// RIGHT joins keep a row without a partner once, padded with Null for the other side.
// Pairs come left row by left row, each with its partners in the right table's order,
// whichever side the hash is built on. Each join finds its pairs as the plan decided
// (`decisions`, one per join): through the hash it names, or by trying every pair.
Result<JoinedRows> execute_joins(core::Environment& env, const std::vector<parser::Join>& joins,
                                 const std::function<FetchedTable*(const std::string&)>& find_table,
                                 const JoinDecisions& decisions,
                                 JoinMethod method = JoinMethod::HashWherePossible);

// The joins of `execute_joins` with each joined row handed on as it is made, in the
// same order, instead of gathered into a table: for a consumer that keeps little of
// each row. Only joins whose pairs are found through a hash stream: the first join's
// pairs are found when the stream is planned, its hash on the smaller side, and each
// later join's right table is read into a hash of its keys then.
class JoinStream {
 public:
  // Answers false to stop the stream.
  using Sink = std::function<bool(core::Row row)>;

  // Nothing when a join cannot stream (no condition to hash, a key or a condition of
  // the right table that the nested loop must answer for).
  static std::optional<JoinStream> plan(core::Environment& env, const std::vector<parser::Join>& joins,
                                        const std::function<FetchedTable*(const std::string&)>& find_table,
                                        const JoinDecisions& decisions);

  JoinStream();
  ~JoinStream();
  JoinStream(JoinStream&&) noexcept;
  JoinStream& operator=(JoinStream&&) noexcept;

  // The joined rows' titles and hidden count, as `execute_joins` gives them.
  const std::vector<std::string>& titles() const;
  std::size_t hidden_count() const;

  // Tells the stream which positions of the rows it hands on the sink reads (1 = read),
  // `titles()` long, and that the sink only reads each row while it is handed over: the
  // other positions then read as Null, and a row handed on refers to the values the
  // stream holds instead of holding copies, so it is good only until the sink returns
  // (`core::Row::clone` keeps one). Without this, each row handed on is the sink's own.
  void read_only(std::vector<char> positions);

  // How many rows `run` would hand on, where that is known without making them: one
  // inner or left join whose pairs are found through the hash, with nothing to check
  // on a pair of equal keys (every error the join could meet was met in planning it).
  // Nothing otherwise. Fails only when the query is cancelled.
  Result<std::optional<std::uint64_t>> pair_count() const;

  // Hands every joined row to `sink`. True when every row was handed on; false when
  // the sink stopped the stream or a row met a join that `execute_joins` would answer
  // otherwise (a left row's key it cannot hash, a condition that fails): those are
  // `execute_joins`'s to answer, with whatever it answers. Fails only when the query
  // is cancelled. Runs once.
  Result<bool> run(core::Environment& env, const Sink& sink);

 private:
  struct Levels;
  std::unique_ptr<Levels> levels_;
};

}  // namespace lorvo::engine
