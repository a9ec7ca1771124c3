#pragma once
// What the outer joins keep besides their pairs, and the columns a `JOIN ... USING`
// merges.
#include <cstddef>
#include <string>
#include <vector>

#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"

namespace lorvo::engine {

// Whether a join of this kind keeps a left row that pairs with nothing (padded with
// Null for the right side), and a right row alike.
bool keeps_unmatched_left(parser::JoinKind kind);
bool keeps_unmatched_right(parser::JoinKind kind);

// Whether the bare name of a USING column of the join reads a value the left table's
// column does not always hold: the right's (RIGHT) or the first that is not Null
// (FULL). Such a join's rows are made whole before the merged values are written in.
bool merges_right_values(const parser::Join& join);

// The merged value of each USING column of a join, written where its bare name stands
// in the join's rows. The bare name is read from the first table that has the column,
// the table whose column the USING compares on the left: an inner or left join leaves
// it as it is.
class MergedColumns {
 public:
  MergedColumns(const parser::Join& join, const std::vector<std::string>& titles);

  bool empty() const { return places_.empty(); }
  void apply(core::Row& row) const;

 private:
  struct Place {
    std::size_t merged = 0;
    std::size_t left = 0;
    std::size_t right = 0;
  };
  bool first_not_null_ = false;
  std::vector<Place> places_;
};

}  // namespace lorvo::engine
