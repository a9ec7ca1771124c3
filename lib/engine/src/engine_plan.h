#pragma once
// The plan of one run of a SELECT: built once, after the query's subqueries answered
// (what they answer decides what a table can serve), from the query alone. It holds the
// decisions the run follows (whether the rows flow, what each table is asked, the order
// the tables are read in and the keys they hand on) and the tree of the query's steps.
// EXPLAIN prints that tree; the run counts its rows and time into the same nodes, which
// `EXPLAIN ANALYZE` prints.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "engine_join.h"
#include "engine_pushdown.h"
#include "engine_stream_group.h"
#include "lorvo/parser/query.h"

namespace lorvo::engine {

// How the rows of a SELECT reach whoever takes them.
struct RowFlow {
  // Each row the one table hands over becomes a row of the result, or none, as it is
  // read: the WHERE, the selection, the OFFSET and the LIMIT take it in turn and pass it
  // on. The rows and the error are those of the run a step at a time over the whole
  // table.
  bool flows = false;
  // Whether a taker that has had enough rows may end the read with the answer
  // unchanged, whether the rows flow or the table is read before the steps run: no row
  // left unread could have failed.
  bool may_stop_early = false;
};

// The steps of a query, as the tree names them.
enum class PlanStep : std::uint8_t {
  Write,
  Limit,
  Offset,
  Distinct,
  Sort,
  Qualify,
  Window,
  Select,
  Having,
  Aggregate,
  Where,
  Join,
  Scan,
  Subquery,
  Table,
  // Queries combined by UNION, INTERSECT or EXCEPT: one node per run of equal steps, its
  // inputs the queries (and the node of the steps before) in order.
  SetOperation,
  // One query of a set operation: no line of its own, the query's plan in its place.
  Operand,
};

// One step: what EXPLAIN prints of it, its inputs, and what the runs counted.
struct PlanNode {
  PlanStep step = PlanStep::Select;
  // Printed at the step's depth: one line, or one per window for the Window step.
  std::vector<std::string> lines;
  // Printed one level deeper, before the inputs: what a scan is served, checks, keys.
  std::vector<std::string> notes;
  std::vector<std::unique_ptr<PlanNode>> inputs;
  // A Subquery, Table or Operand step: the query whose plan stands under it.
  const parser::SelectQuery* nested = nullptr;
  // A Scan: its table selection; a Join: its place among the joins.
  std::size_t index = 0;

  // What the runs counted: how often the step ran, the rows it handed on, and the time
  // it took itself, its inputs not included. A step that ran inside another one (a
  // join whose pairs went straight into a grouping) has its rows and no time.
  std::uint64_t runs = 0;
  std::uint64_t rows = 0;
  std::chrono::nanoseconds time{0};
  bool timed = false;
};

struct SelectPlan {
  const parser::SelectQuery* query = nullptr;
  RowFlow flow;
  // One read plan per table selection, the order they are read in, the keys handed on.
  JoinPlan reads;
  // What the selection shows first when the rows are sorted: OFFSET plus LIMIT, where
  // nothing after the sort needs more.
  std::size_t shown = SIZE_MAX;
  // How each join finds its pairs: through a hash, as decided, or, where nothing is
  // decided, by trying every pair.
  JoinDecisions join_decisions;
  // The grouping that takes the rows, or a join's pairs, as they come; none where the
  // query groups a table of all its rows. The run that follows the plan takes it.
  std::optional<GroupStream> grouping;
  std::unique_ptr<PlanNode> root;

  // The query's own step of that kind (not a nested query's), or null.
  PlanNode* find(PlanStep step) const;
  PlanNode* scan(std::size_t table_index) const;
  PlanNode* join(std::size_t join_index) const;
};

struct PlanOptions {
  // The lines of each step; a run that nobody shows needs none.
  bool texts = true;
  // The plans of subqueries and WITH entries under their steps: EXPLAIN describes them,
  // a run builds each when it runs.
  bool nested = true;
  // How deeply the query stands in its statement: a subquery's outer columns count from
  // there.
  std::uint32_t nesting = 0;
  // Every row of every table is read, no condition served and no keys handed on: for a
  // correlated subquery run once for all its keys, which no condition of its WHERE
  // narrows for every key.
  bool every_row = false;
};

// Whether two steps of a set operation are one kind of step, which one node shows.
bool same_step(parser::SetStep a, parser::SetStep b);

// How many of its rows a subquery's answer needs: EXISTS asks whether there is one, a
// value asks for one and a second only to tell that there are more. An early stop
// changes no answer: the subquery's rows stream through its WHERE only where no row
// left unread could have failed.
std::size_t rows_wanted(ast::SubqueryForm form);

// How each join of `query` finds its pairs, the one decision EXPLAIN prints and the run
// follows. `check` tells which ON conditions over both sides never fail.
JoinDecisions decide_joins(core::Environment& env, const parser::SelectQuery& query, const JoinConditionCheck* check);

// The plan of `query`, for a taker that needs its first `wanted` rows.
SelectPlan plan_select(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                       std::size_t wanted, const PlanOptions& options);

// Counts one run of a step: the time from here to the end of the scope, and the rows
// the step handed on, as `rows` says. A null node counts nothing.
class StepMeter {
 public:
  explicit StepMeter(PlanNode* node);
  ~StepMeter();
  StepMeter(const StepMeter&) = delete;
  StepMeter& operator=(const StepMeter&) = delete;
  void rows(std::uint64_t count) { rows_ = count; }
  // Counts nothing after all: the step's work was thrown away.
  void drop() { node_ = nullptr; }

 private:
  PlanNode* node_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t rows_ = 0;
};

// The rows a step handed on without a time of its own.
void count_rows(PlanNode* node, std::uint64_t rows);

// The plans a statement's queries ran by, kept while `EXPLAIN ANALYZE` runs it: each
// query's first run keeps its plan, and later runs of the same query (a correlated
// subquery, once per key) add their counts to it.
class PlanAnalysis {
 public:
  // The analysis of the statement running on this thread, or null.
  static PlanAnalysis* active();

  class Scope {
   public:
    explicit Scope(PlanAnalysis& analysis);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PlanAnalysis* saved_;
  };

  void record(std::unique_ptr<SelectPlan> plan);
  const SelectPlan* find(const parser::SelectQuery* query) const;

 private:
  std::unordered_map<const parser::SelectQuery*, std::unique_ptr<SelectPlan>> plans_;
};

// The tree as a table titled `plan`, one row per line, the last step first and each
// step's inputs indented under it. With an analysis, each step that ran shows what it
// counted, and a subquery or WITH entry that ran shows the plan it ran by.
core::ResultTable plan_table(const SelectPlan& plan, const PlanAnalysis* analysis = nullptr);

}  // namespace lorvo::engine
