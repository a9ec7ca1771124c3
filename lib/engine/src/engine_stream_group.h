#pragma once
// Grouping and aggregation that consume the selection's rows as they come, for the
// queries whose every aggregation call has a running form: each group keeps its first
// row (only the values read after grouping) and each call's running state, not its
// rows. The answers are those of filtering, grouping and aggregating a table of all
// rows, group by group in the order their keys were first met.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Whether grouping may consume rows as they come; on unless turned off. Off, every
// query groups a table of all its rows: the reference the streamed answers must equal.
void allow_group_stream(bool allowed);
// How many queries have grouped their rows as they came, since the program started.
std::uint64_t group_streams_finished();

class GroupStream {
 public:
  // Nothing when the query must keep its rows: no aggregation call, a call without a
  // running form, window functions, ROLLUP, or an expression whose value may differ
  // between two evaluations or that changes something (an assignment, the clock).
  // `titles` are the selection's rows' titles, the first `hidden_count` hidden.
  // `checked` are WHERE conjuncts that hold on every row already (checked as the
  // tables were read), which are not evaluated again.
  static std::optional<GroupStream> plan(core::Environment& env, const parser::SelectQuery& query,
                                         const std::vector<std::string>& titles, std::size_t hidden_count,
                                         std::vector<const ast::Expr*> checked = {});

  GroupStream();
  ~GroupStream();
  GroupStream(GroupStream&&) noexcept;
  GroupStream& operator=(GroupStream&&) noexcept;

  // Which positions of a row `add` reads (1 = read), the titles' positions: the WHERE,
  // the grouping and the calls' arguments read them on every row, the steps after the
  // grouping on a group's first row. A row may leave the others empty.
  const std::vector<char>& positions_read() const;

  // Passes one row through the WHERE into its group. False when the row needs the
  // path over a table of all rows to answer exactly (an evaluation failed): the caller
  // then drops the stream and takes that path, which reports what it reports.
  bool add(const core::Row& row);

  // Whether every row that reaches `add` only adds one to the counts of the one group:
  // no WHERE to check, no GROUP BY, and every call a count of rows. Then, once a row
  // is added, `add_more(n)` stands for n more rows.
  bool counts_rows_only() const;
  void add_more(std::uint64_t rows);

  // Puts the groups into `table`, one row each with the calls' values in place, and
  // marks the table as grouped. False, leaving the table as it was, when no row got
  // through the WHERE: the steps over no rows then answer as they do.
  bool finish(core::ResultTable& table);
  // How many groups the rows made, once finished: more than the table holds where only
  // the groups a sort shows first were kept.
  std::size_t groups_made() const { return groups_made_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t groups_made_ = 0;
};

}  // namespace lorvo::engine
