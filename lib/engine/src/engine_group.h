#pragma once
// Splitting the rows of a table's single group into groups of equal keys.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/value_key.h"
#include "engine_binder.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// WITH ROLLUP over n expressions forms 2^n - 1 grouping sets per row.
inline constexpr std::size_t kMaxRollupExpressions = 20;

// The GROUP BY values on rows of one set of titles, bound before the rows are read. The
// key of a plain column is read from the row in place instead of from a copy.
class GroupKeys {
 public:
  GroupKeys(const core::Environment& env, const parser::GroupByStatement& statement,
            const std::vector<std::string>& titles);
  // Appends the key of the value at `position` on `row` to `key`.
  Result<void> append(core::Environment& env, std::size_t position, const core::Row& row, std::string& key) const;
  // The same with a Text written by its number in `texts`, which numbers each text the
  // first time it is met (see core::append_text_number_key): for keys of many values
  // whose texts recur, as the pairs of paths do.
  Result<void> append(core::Environment& env, std::size_t position, const core::Row& row, std::string& key,
                      core::KeyIndex& texts) const;
  // The value at `position` on `row` as a number that two values share exactly when
  // they are one value: a Text by its number in `texts` (even), any other value by its
  // key's number in `others` (odd). `scratch` holds a key while it is looked up.
  Result<std::uint32_t> number(core::Environment& env, std::size_t position, const core::Row& row,
                               core::KeyIndex& texts, core::KeyIndex& others, std::string& scratch) const;
  // The column the value at `position` reads in place, if it is a plain column.
  std::optional<std::size_t> column(std::size_t position) const { return columns_[position]; }

 private:
  std::size_t text_number(std::size_t position, std::string_view text, core::KeyIndex& texts) const;

  std::vector<std::optional<std::size_t>> columns_;
  std::vector<BoundExpr> values_;
  // The number of the text each value last had: consecutive rows often share one.
  mutable std::vector<std::size_t> last_texts_;
  // The same for the values of other kinds.
  mutable std::vector<std::size_t> last_others_;
};

// Regroups the first group of the table by the statement's expressions (every
// non-empty subset of them with ROLLUP). Groups appear in the order their key was
// first met, rows keep their order inside a group. A group without rows leaves the
// table without any group.
Result<void> execute_group_by(core::Environment& env, const parser::GroupByStatement& statement,
                              core::ResultTable& table);

}  // namespace lorvo::engine
