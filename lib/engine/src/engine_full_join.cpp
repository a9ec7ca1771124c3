#include "engine_full_join.h"

#include <memory>

#include "lorvo/core/values.h"
#include "engine_evaluator.h"

namespace lorvo::engine {

bool keeps_unmatched_left(parser::JoinKind kind) {
  return kind == parser::JoinKind::Left || kind == parser::JoinKind::Full;
}

bool keeps_unmatched_right(parser::JoinKind kind) {
  return kind == parser::JoinKind::Right || kind == parser::JoinKind::Full;
}

bool merges_right_values(const parser::Join& join) {
  return !join.using_columns.empty() && keeps_unmatched_right(join.kind);
}

MergedColumns::MergedColumns(const parser::Join& join, const std::vector<std::string>& titles)
    : first_not_null_(join.kind == parser::JoinKind::Full) {
  if (!merges_right_values(join)) return;
  for (const parser::UsingColumn& column : join.using_columns) {
    const auto left = find_title(titles, column.left);
    const auto right = find_title(titles, column.right);
    if (!left || !right) continue;
    // A bare name no clause reads is not fetched: there is nothing to write. One the
    // selection shows under an alias stands under the alias, and also under its own
    // name where another clause reads it.
    for (const std::string* title : {&column.name, &column.shown}) {
      if (title->empty()) continue;
      if (const auto merged = find_title(titles, *title)) places_.push_back(Place{*merged, *left, *right});
    }
  }
}

void MergedColumns::apply(core::Row& row) const {
  for (const Place& place : places_) {
    const bool left_known = row.has(place.left) && !row.at(place.left)->is(core::ValueKind::Null);
    if (first_not_null_ && left_known) {
      if (place.merged != place.left) row.set(place.merged, row.at(place.left).take());
      continue;
    }
    row.set(place.merged, row.has(place.right) ? row.at(place.right).take()
                                               : core::ValuePtr(std::make_unique<core::NullValue>()));
  }
}

}  // namespace lorvo::engine
